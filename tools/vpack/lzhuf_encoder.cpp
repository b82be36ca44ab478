// The LZHUF encoder. The input is searched as if preceded by the 4036
// spaces that the decoder presets in its ring, so that matches may reach
// into them, but never into the 60 cells after them, which hold whatever
// the previous stream left. Matches are found through hash chains.
#include "lzhuf_encoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr unsigned RingMask = RingSize - 1;

// Candidates tried per search by the lazy parser; the greedy reference
// tries every one in the window.
constexpr unsigned LazyChain = 256;

// The prefix code of a position's upper 6 bits, from the decoder's tables.
struct PositionCodes {
    uint8_t code[64];
    uint8_t length[64];
    PositionCodes()
    {
        for (unsigned b = 0; b < PositionTableSize; b++) {
            unsigned upper = posUpper[b];
            length[upper] = posCodeLen[b];
            code[upper] = (uint8_t)(b >> (8 - posCodeLen[b]));
        }
    }
};

const PositionCodes& positionCodes()
{
    static const PositionCodes codes;
    return codes;
}

struct Match {
    unsigned length = 0;  // 0: none of MinMatch or more
    unsigned distance = 0;
};

// Hash chains over the last RingSize positions of buf.
class MatchFinder {
public:
    // maxChain bounds the candidates tried per search.
    MatchFinder(const uint8_t* buf, size_t size, unsigned maxChain)
        : buf_(buf), size_(size), maxChain_(maxChain), head_(HashSize, 0), prev_(RingSize, 0)
    {
    }

    void insert(size_t i)
    {
        if (i + MinMatch > size_) return;
        uint32_t& head = head_[hash(i)];
        prev_[i & RingMask] = head;
        head = (uint32_t)(i + 1);
    }

    // The longest match for i among the positions inserted, the nearest of
    // equal length; i itself must not be inserted yet.
    Match longest(size_t i) const
    {
        Match best;
        size_t maxLength = std::min<size_t>(MaxMatch, size_ - i);
        if (maxLength < MinMatch) return best;
        const uint8_t* here = buf_ + i;
        unsigned length = MinMatch - 1;
        unsigned chain = maxChain_;
        for (uint32_t link = head_[hash(i)]; link && chain; chain--) {
            size_t j = link - 1;
            if (i - j > RingSize) break;
            const uint8_t* there = buf_ + j;
            if (there[length] == here[length] && there[0] == here[0] && there[1] == here[1]) {
                unsigned n = 2;
                while (n < maxLength && there[n] == here[n]) n++;
                if (n > length) {
                    length = n;
                    best.distance = (unsigned)(i - j);
                    if (n == maxLength) break;
                }
            }
            link = prev_[j & RingMask];
        }
        if (length >= MinMatch) best.length = length;
        return best;
    }

private:
    static constexpr unsigned HashBits = 15;
    static constexpr unsigned HashSize = 1u << HashBits;

    unsigned hash(size_t i) const
    {
        uint32_t v = (uint32_t)buf_[i] << 16 | (uint32_t)buf_[i + 1] << 8 | buf_[i + 2];
        return (v * 2654435761u) >> (32 - HashBits);
    }

    const uint8_t* buf_;
    size_t size_;
    unsigned maxChain_;
    std::vector<uint32_t> head_;  // position + 1 of the newest entry per hash, 0 for none
    std::vector<uint32_t> prev_;  // position + 1 of the next older entry, by ring slot
};

// buf holds RingStart spaces, then the input; positions count in buf.
struct Parser {
    const uint8_t* buf;
    size_t end;
    LzhufWriter& writer;
    MatchFinder finder;

    Parser(const uint8_t* b, size_t e, LzhufWriter& w, unsigned maxChain) : buf(b), end(e), writer(w), finder(b, e, maxChain)
    {
        for (size_t i = 0; i < RingStart; i++) finder.insert(i);
    }

    // The match covers at to at + length; positions before next are in
    // the chains already.
    void emitMatch(size_t at, const Match& m, size_t next)
    {
        writer.match(m.distance - 1, m.length);
        for (size_t k = next; k < at + m.length; k++) finder.insert(k);
    }

    // A short far match can cost more than its bytes as literals.
    bool worthMatching(size_t at, const Match& m) const
    {
        if (m.length > MinMatch + 1) return true;
        unsigned literalBits = 0;
        for (unsigned k = 0; k < m.length; k++) literalBits += writer.symbolBits(buf[at + k]);
        return writer.symbolBits(m.length + MatchSymbolBias) + LzhufWriter::positionBits(m.distance - 1) < literalBits;
    }

    void greedy()
    {
        for (size_t i = RingStart; i < end;) {
            Match m = finder.longest(i);
            finder.insert(i);
            if (m.length) {
                emitMatch(i, m, i + 1);
                i += m.length;
            } else {
                writer.literal(buf[i]);
                i++;
            }
        }
    }

    // A match found at i is held back while the next position has a longer
    // one; the byte at i then goes out as a literal.
    void lazy()
    {
        Match held;
        for (size_t i = RingStart; i < end;) {
            Match m = finder.longest(i);
            finder.insert(i);
            if (held.length) {
                if (m.length > held.length) {
                    writer.literal(buf[i - 1]);
                    held = m;
                    i++;
                } else {
                    emitMatch(i - 1, held, i + 1);
                    i += held.length - 1;
                    held = Match();
                }
                continue;
            }
            if (m.length && worthMatching(i, m)) {
                if (m.length == MaxMatch) {
                    emitMatch(i, m, i + 1);
                    i += m.length;
                    continue;
                }
                held = m;
            } else {
                writer.literal(buf[i]);
            }
            i++;
        }
        if (held.length) writer.match(held.distance - 1, held.length);
    }
};

}  // namespace

LzhufWriter::LzhufWriter(uint32_t expandedSize)
{
    initTree(&tree_);
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back((uint8_t)(expandedSize >> shift));
}

void LzhufWriter::putBits(uint32_t bits, unsigned count)
{
    pending_ = (pending_ << count) | bits;
    pendingCount_ += count;
    while (pendingCount_ >= 8) {
        pendingCount_ -= 8;
        bytes_.push_back((uint8_t)(pending_ >> pendingCount_));
    }
}

// The code is the path from the root to the symbol's leaf, found from the
// leaf upwards, so it is collected in 32-bit pieces and sent root first.
void LzhufWriter::putSymbol(unsigned symbol)
{
    uint32_t pieces[NodeCount / 32 + 1];
    unsigned full = 0, count = 0;
    uint32_t bits = 0;
    for (unsigned node = tree_.parent[NodeCount + symbol]; node != RootNode; node = tree_.parent[node]) {
        bits |= (uint32_t)(node - tree_.child[tree_.parent[node]]) << count;
        if (++count == 32) {
            pieces[full++] = bits;
            bits = 0;
            count = 0;
        }
    }
    putBits(bits, count);
    while (full) putBits(pieces[--full], 32);
    updateTree(&tree_, symbol);
}

unsigned LzhufWriter::symbolBits(unsigned symbol) const
{
    unsigned bits = 0;
    for (unsigned node = tree_.parent[NodeCount + symbol]; node != RootNode; node = tree_.parent[node]) bits++;
    return bits;
}

unsigned LzhufWriter::positionBits(unsigned position)
{
    return positionCodes().length[position >> PositionLowBits] + PositionLowBits;
}

void LzhufWriter::literal(uint8_t byte) { putSymbol(byte); }

void LzhufWriter::match(unsigned position, unsigned length)
{
    putSymbol(length + MatchSymbolBias);
    unsigned upper = position >> PositionLowBits;
    putBits(positionCodes().code[upper], positionCodes().length[upper]);
    putBits(position & ((1u << PositionLowBits) - 1), PositionLowBits);
}

std::vector<uint8_t> LzhufWriter::finish()
{
    if (pendingCount_) bytes_.push_back((uint8_t)(pending_ << (8 - pendingCount_)));
    pendingCount_ = 0;
    return std::move(bytes_);
}

std::vector<uint8_t> compressLzhuf(const uint8_t* data, size_t size, LzhufParse parse)
{
    if (size > LzhufMaxInput) throw std::length_error("more than 2147483647 bytes");
    std::vector<uint8_t> buf(RingStart + size, ' ');
    if (size) std::memcpy(buf.data() + RingStart, data, size);
    LzhufWriter writer((uint32_t)size);
    if (parse == LzhufParse::Greedy) {
        Parser(buf.data(), buf.size(), writer, RingSize).greedy();
    } else {
        Parser(buf.data(), buf.size(), writer, LazyChain).lazy();
    }
    return writer.finish();
}
