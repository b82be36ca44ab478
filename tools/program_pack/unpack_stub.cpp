/*
** The start of the packed installer: the program's code and data are kept
** as one LZHUF stream, and this stub expands them to where they were
** linked, makes the code read-only again, and jumps to the program's own
** start with the stack as the kernel left it. Freestanding: no C library,
** no data of its own but the parameters that program_pack writes in.
*/
#include <stdint.h>

/* Filled in by program_pack. */
struct PackParams {
    uint64_t stream, streamSize; /* the LZHUF stream in this file's mapping */
    uint64_t image;              /* where the program's bytes go */
    uint64_t codeSize;           /* bytes from image on to make read-only and executable */
    uint64_t memorySize;         /* and up to here readable and writable only */
    uint64_t entry;              /* the program's own start */
};

extern "C" {
__attribute__((section(".params"), used)) volatile PackParams packParams = {1, 0, 0, 0, 0, 0};
uint64_t unpack(void);
}

enum {
    RingSize = 4096, MatchMax = 60, Threshold = 2, Symbols = 256 - Threshold + MatchMax,
    Nodes = 2 * Symbols - 1, Root = Nodes - 1, FrequencyMax = 0x8000
};

/* The adaptive Huffman tree, the ring and the bit reader. */
struct Decoder {
    uint16_t freq[Nodes + 1], parent[Nodes + Symbols], son[Nodes];
    uint8_t ring[RingSize];
    const uint8_t *in, *end;
    unsigned bits, bitCount;
};

static unsigned nextBit(Decoder* d)
{
    if (d->bitCount == 0) {
        d->bits = d->in < d->end ? *d->in++ : 0;
        d->bitCount = 8;
    }
    d->bitCount--;
    return (d->bits >> d->bitCount) & 1;
}

static unsigned nextBits(Decoder* d, int count)
{
    unsigned value = 0;
    while (count--) value = value << 1 | nextBit(d);
    return value;
}

static void rebuild(Decoder* d)
{
    unsigned j = 0;
    for (unsigned i = 0; i < Nodes; i++)
        if (d->son[i] >= Nodes) d->freq[j] = (uint16_t)((d->freq[i] + 1) / 2), d->son[j] = d->son[i], j++;
    for (unsigned i = 0, k = Symbols; k < Nodes; i += 2, k++) {
        unsigned f = d->freq[i] + d->freq[i + 1], at = k;
        while (f < d->freq[at - 1]) at--;
        for (unsigned m = k; m > at; m--) d->freq[m] = d->freq[m - 1], d->son[m] = d->son[m - 1];
        d->freq[at] = (uint16_t)f, d->son[at] = (uint16_t)i;
    }
    for (unsigned i = 0; i < Nodes; i++) {
        d->parent[d->son[i]] = (uint16_t)i;
        if (d->son[i] < Nodes) d->parent[d->son[i] + 1] = (uint16_t)i;
    }
}

static void update(Decoder* d, unsigned c)
{
    if (d->freq[Root] == FrequencyMax) rebuild(d);
    unsigned n = d->parent[c + Nodes]; /* the leaf's node, which may be node 0 */
    do {
        unsigned k = ++d->freq[n];
        if (k > d->freq[n + 1]) {
            unsigned l = n + 1;
            while (k > d->freq[l + 1]) l++;
            d->freq[n] = d->freq[l], d->freq[l] = (uint16_t)k;
            unsigned a = d->son[n], b = d->son[l];
            d->parent[a] = (uint16_t)l;
            if (a < Nodes) d->parent[a + 1] = (uint16_t)l;
            d->son[l] = (uint16_t)a;
            d->parent[b] = (uint16_t)n;
            if (b < Nodes) d->parent[b + 1] = (uint16_t)n;
            d->son[n] = (uint16_t)b;
            n = l;
        }
        n = d->parent[n];
    } while (n != 0);
}

/* A position: its upper six bits in a prefix code of 3 to 8 bits (this
** many codes of each length, in order), then its lower six bits. */
static const uint8_t codesOfLength[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};

static unsigned position(Decoder* d)
{
    unsigned code = 0, first = 0, upper = 0;
    for (unsigned length = 1;; length++) {
        code = code << 1 | nextBit(d);
        if (length < 3) continue;
        if (code - first < codesOfLength[length]) break;
        upper += codesOfLength[length];
        first = (first + codesOfLength[length]) << 1;
    }
    return (upper + code - first) << 6 | nextBits(d, 6);
}

static void protect(uint64_t start, uint64_t size, long access)
{
    long result;
    __asm__ volatile("syscall" : "=a"(result) : "a"(10), "D"(start), "S"(size), "d"(access) : "rcx", "r11", "memory");
}

extern "C" uint64_t unpack(void)
{
    Decoder decoder; /* on the stack: the stub has no memory of its own */
    Decoder* d = &decoder;
    d->bitCount = 0;
    const volatile PackParams* p = &packParams;
    d->in = (const uint8_t*)p->stream;
    d->end = d->in + p->streamSize;
    uint32_t size = 0;
    for (int shift = 0; shift < 32; shift += 8) size |= nextBits(d, 8) << shift;
    for (unsigned i = 0; i < Symbols; i++) d->freq[i] = 1, d->son[i] = (uint16_t)(i + Nodes), d->parent[i + Nodes] = (uint16_t)i;
    for (unsigned i = 0, j = Symbols; j <= Root; i += 2, j++) {
        d->freq[j] = (uint16_t)(d->freq[i] + d->freq[i + 1]);
        d->son[j] = (uint16_t)i;
        d->parent[i] = d->parent[i + 1] = (uint16_t)j;
    }
    d->freq[Nodes] = 0xFFFF;
    d->parent[Root] = 0;
    for (unsigned i = 0; i < RingSize; i++) d->ring[i] = i < RingSize - MatchMax ? ' ' : 0;
    uint8_t* out = (uint8_t*)p->image;
    unsigned r = RingSize - MatchMax;
    for (uint32_t count = 0; count < size;) {
        unsigned c = d->son[Root];
        while (c < Nodes) c = d->son[c + nextBit(d)];
        c -= Nodes;
        update(d, c);
        if (c < 256) {
            out[count++] = (uint8_t)c;
            d->ring[r++ & (RingSize - 1)] = (uint8_t)c;
            continue;
        }
        unsigned from = r - position(d) - 1;
        for (unsigned k = 0; k < c - 255 + Threshold && count < size; k++) {
            uint8_t b = d->ring[(from + k) & (RingSize - 1)];
            out[count++] = b;
            d->ring[r++ & (RingSize - 1)] = b;
        }
    }
    protect(p->image, p->codeSize, 5);                               /* PROT_READ | PROT_EXEC */
    protect(p->image + p->codeSize, p->memorySize - p->codeSize, 3); /* PROT_READ | PROT_WRITE */
    return p->entry;
}

/* The kernel's stack holds argc, argv and the environment for the
** program's own start: kept as it is. */
__asm__(".section .text.start,\"ax\",@progbits\n"
        ".globl _start\n"
        "_start:\n"
        "    mov %rsp, %rbx\n"
        "    and $-16, %rsp\n"
        "    call unpack\n"
        "    mov %rbx, %rsp\n"
        "    jmp *%rax\n");
