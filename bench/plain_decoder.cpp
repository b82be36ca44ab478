// Plain LZHUF decoding: the stream read with getc, the output written with
// putc, every code bit fetched by its own call.
#include "plain_decoder.h"

#include <cstdint>

namespace {

// Decodes adaptive Huffman codes mixed with copies from a 4096-byte ring. After a four-byte
// little-endian size, plainDecode resets tree and ring, then takes symbols from getSymbol: those
// below 256 are literals, the others copy lengths followed by getPosition's distance. Each symbol
// changes the tree before the next is read. The state sits in one static object, so two decodes
// cannot overlap.
const int Window = 4096, Longest = 60, Symbols = 314, Nodes = 2 * Symbols - 1, Root = Nodes - 1;
const unsigned Limit = 0x8000;

struct Plain {
    std::FILE* in;
    unsigned bits;  // 16 bits, the next in bit 15
    int held;
    unsigned freq[Nodes + 1];
    // A value of Nodes or more is a leaf for symbol value - Nodes; a smaller one names a sibling
    // pair, value and value + 1.
    int child[Nodes];
    int parent[Nodes + Symbols];
    uint8_t ring[Window];
};

Plain plain;

int nextByte()
{
    int c = std::getc(plain.in);
    // Past the end, zero bytes keep the decode running to its announced size.
    return c == EOF ? 0 : c;
}

int getBit()
{
    while (plain.held <= 8) {
        plain.bits |= (unsigned)nextByte() << (8 - plain.held);
        plain.held += 8;
    }
    int bit = (plain.bits >> 15) & 1;
    plain.bits = (plain.bits << 1) & 0xFFFF;
    plain.held--;
    return bit;
}

void startTree()
{
    for (int s = 0; s < Symbols; s++) {
        plain.freq[s] = 1;
        plain.child[s] = s + Nodes;
        plain.parent[s + Nodes] = s;
    }
    for (int i = 0, n = Symbols; n <= Root; i += 2, n++) {
        plain.freq[n] = plain.freq[i] + plain.freq[i + 1];
        plain.child[n] = i;
        plain.parent[i] = plain.parent[i + 1] = n;
    }
    // Sentinel above Limit, which stops count's scan at the root.
    plain.freq[Nodes] = 0xFFFF;
    // Ends count's climb; node 0 is always a leaf, so 0 is never a real parent.
    plain.parent[Root] = 0;
}

void halveTree()
{
    int j = 0;
    for (int i = 0; i < Nodes; i++) {
        if (plain.child[i] >= Nodes) {
            // Rounding up keeps a frequency of 1 from becoming 0.
            plain.freq[j] = (plain.freq[i] + 1) / 2;
            plain.child[j] = plain.child[i];
            j++;
        }
    }
    for (int i = 0, n = Symbols; n < Nodes; i += 2, n++) {
        unsigned f = plain.freq[i] + plain.freq[i + 1];
        // Insertion keeps frequencies ascending: a sum of 5 passes a 7 and lands after an existing
        // 5.
        int k = n - 1;
        while (f < plain.freq[k]) k--;
        k++;
        for (int m = n; m > k; m--) {
            plain.freq[m] = plain.freq[m - 1];
            plain.child[m] = plain.child[m - 1];
        }
        plain.freq[k] = f;
        plain.child[k] = i;
    }
    for (int i = 0; i < Nodes; i++) {
        int c = plain.child[i];
        plain.parent[c] = i;
        if (c < Nodes) plain.parent[c + 1] = i;
    }
}

void count(int symbol)
{
    if (plain.freq[Root] == Limit) halveTree();
    int n = plain.parent[symbol + Nodes];
    do {
        unsigned k = ++plain.freq[n];
        if (k > plain.freq[n + 1]) {
            // Finds the last node of the old frequency: with 3, 3, 3, 5 and the first raised to 4,
            // the third is swapped with it, keeping the order.
            int l = n + 1;
            while (k > plain.freq[l + 1]) l++;
            plain.freq[n] = plain.freq[l];
            plain.freq[l] = k;
            int a = plain.child[n];
            plain.parent[a] = l;
            if (a < Nodes) plain.parent[a + 1] = l;
            int b = plain.child[l];
            plain.child[l] = a;
            plain.parent[b] = n;
            if (b < Nodes) plain.parent[b + 1] = n;
            plain.child[n] = b;
            n = l;
        }
        n = plain.parent[n];
    } while (n != 0);
}

int getSymbol()
{
    int c = plain.child[Root];
    while (c < Nodes) c = plain.child[c + getBit()];
    c -= Nodes;
    count(c);
    return c;
}

// The upper 6 bits by their prefix code lengths, the lower 6 in plain.
int getPosition()
{
    static const int firstOfLength[9] = {0, 0, 0, 0, 1, 4, 12, 24, 48};
    static const int codesOfLength[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
    int code = 0, length = 0, first = 0;  // first code value of this length
    for (;;) {
        code = (code << 1) | getBit();
        length++;
        if (length >= 3 && code - first < codesOfLength[length]) break;
        // Bits 01011 miss at lengths 3 and 4, first going 0, 2, 10; then 11 - 10 = 1 gives upper 4
        // + 1 = 5.
        if (length >= 3) first = (first + codesOfLength[length]) << 1;
    }
    int upper = firstOfLength[length] + (code - first);
    int lower = 0;
    for (int i = 0; i < 6; i++) lower = (lower << 1) | getBit();
    return upper << 6 | lower;
}

}  // namespace

long plainDecode(std::FILE* in, std::FILE* out)
{
    plain.in = in;
    plain.bits = 0;
    plain.held = 0;
    uint32_t size = 0;
    for (int i = 0; i < 4; i++) size |= (uint32_t)nextByte() << (8 * i);
    int32_t total = (int32_t)size;
    if (total == 0) return 0;
    startTree();
    for (int i = 0; i < Window - Longest; i++) plain.ring[i] = ' ';
    int r = Window - Longest;
    long done = 0;
    while (done < total) {
        int s = getSymbol();
        if (s < 256) {
            std::putc(s, out);
            plain.ring[r] = (uint8_t)s;
            r = (r + 1) & (Window - 1);
            done++;
        } else {
            int start = (r - getPosition() - 1) & (Window - 1);
            // 256 means 3 bytes, 313 means 60.
            int length = s - 253;
            for (int k = 0; k < length; k++) {
                // Bytewise, since a copy may overlap its own output: distance 0 repeats the last
                // byte.
                uint8_t c = plain.ring[(start + k) & (Window - 1)];
                std::putc(c, out);
                plain.ring[r] = c;
                r = (r + 1) & (Window - 1);
                done++;
            }
        }
    }
    return done;
}
