// The LZHUF encoder: the stream writer over the shared model, and the
// parsers. The input is searched as if preceded by the 4036 spaces that the
// decoder presets in its ring, so that matches may reach into them, but
// never into the 60 cells after them, which hold whatever the previous
// stream left.
#include "lzhuf/lzhuf_encoder.h"

#include "lzhuf/lzhuf_match_finder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

using lzhuf_encoder::InputWindow;
using lzhuf_encoder::Match;
using lzhuf_encoder::MatchFinder;

// Candidates tried per search: the lazy parser searches fewer positions
// than the cheapest-way one, which stops at a match long enough to take as
// it is. The greedy reference tries every one in the window. Chosen on the
// benchmark corpus (bench/): longer chains gain less than 0.1%.
constexpr unsigned LazyChain = 256;
constexpr unsigned CheapestChain = 64;
constexpr unsigned CheapestEnough = 32;

// The prefix code of a position's upper 6 bits, from the decoder's tables.
struct PositionCodes {
    uint8_t code[64];
    uint8_t length[64];
    PositionCodes()
    {
        PositionTable table;
        initPositionTable(&table);
        for (unsigned b = 0; b < PositionTableSize; b++) {
            unsigned upper = table.upper[b];
            length[upper] = table.codeLength[b];
            code[upper] = (uint8_t)(b >> (PositionCodeBits - table.codeLength[b]));
        }
    }
};

const PositionCodes& positionCodes()
{
    static const PositionCodes codes;
    return codes;
}

// The window holds RingStart spaces, then the input; positions count from
// its first space. Each parse ends early, false, when the window cannot
// be filled or the writer's sink refuses the stream.
struct Parser {
    InputWindow& buf;
    size_t end;
    LzhufWriter& writer;
    MatchFinder finder;
    unsigned enough;  // the cheapest-way parse takes a match this long as it is
    const LzhufProgress* progress = nullptr;  // told after each block of the cheapest-way parse

    Parser(InputWindow& window, LzhufWriter& w, unsigned maxChain, unsigned enough = MaxMatch)
        : buf(window), end(window.end()), writer(w), finder(window, maxChain, enough), enough(enough)
    {
        // The last spaces hash with the first bytes of the input. Should
        // the source fail here, the parse stops at its first reach.
        buf.reach(RingStart);
        for (size_t i = 0; i < RingStart; i++) finder.insert(i);
    }

    // Brings the input around i into the window.
    bool reach(size_t i) { return buf.reach(i) && !writer.failed(); }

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

    bool greedy()
    {
        for (size_t i = RingStart; i < end;) {
            if (!reach(i)) return false;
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
        return true;
    }

    // Cheapest way through each block of input, by the code lengths that
    // the tree has at the block's start: every length of every match found
    // is weighed against literals. A match of CheapestEnough bytes or more
    // is taken as it is. The last step may reach past the block, which
    // then ends where the cheapest way crosses it.
    bool optimal()
    {
        const size_t Block = 1 << 14;
        std::vector<uint32_t> cost;
        std::vector<uint16_t> length, position;  // the last step of the cheapest way to each point
        std::vector<size_t> steps;
        std::vector<Match> found(MaxMatch);
        static_assert(Block + 4 * MaxMatch <= InputWindow::Ahead, "a block and its matches fit the window");
        for (size_t start = RingStart; start < end;) {
            if (!reach(start)) return false;
            size_t size = std::min(Block, end - start);
            size_t reach = std::min(Block + MaxMatch, end - start);
            unsigned literalBits[256], lengthBits[MaxMatch + 1];
            for (unsigned b = 0; b < 256; b++) literalBits[b] = writer.symbolBits(b);
            for (unsigned l = MinMatch; l <= MaxMatch; l++) lengthBits[l] = writer.symbolBits(l + MatchSymbolBias);
            cost.assign(reach + 1, UINT32_MAX);
            length.assign(reach + 1, 0);
            position.assign(reach + 1, 0);
            cost[0] = 0;
            size_t k = 0;
            for (; k < size; k++) {
                size_t at = start + k;
                unsigned n = finder.search(at, found.data());
                finder.insert(at);
                uint32_t here = cost[k];
                if (here + literalBits[buf[at]] < cost[k + 1]) {
                    cost[k + 1] = here + literalBits[buf[at]];
                    length[k + 1] = 1;
                }
                unsigned shorter = MinMatch - 1;
                for (unsigned f = 0; f < n; f++) {
                    unsigned distanceBits = LzhufWriter::positionBits(found[f].distance - 1);
                    for (unsigned l = shorter + 1; l <= found[f].length; l++) {
                        uint32_t c = here + lengthBits[l] + distanceBits;
                        if (c < cost[k + l]) {
                            cost[k + l] = c;
                            length[k + l] = (uint16_t)l;
                            position[k + l] = (uint16_t)(found[f].distance - 1);
                        }
                    }
                    shorter = found[f].length;
                }
                if (n && found[n - 1].length >= enough) {
                    // The positions it covers need no search.
                    for (size_t skip = 1; skip < found[n - 1].length; skip++) finder.insert(at + skip);
                    k += found[n - 1].length - 1;
                }
            }
            // k is past the block, or the end of a match taken as it is.
            // Otherwise the end is the point at or after the block whose way
            // is cheapest, counting the bytes short of the farthest point at
            // the block's average.
            size_t stop = k;
            if (k == size) {
                double perByte = (double)cost[size] / (double)size;
                double best = 0;
                for (size_t e = size; e <= reach; e++) {
                    if (cost[e] == UINT32_MAX) continue;
                    double score = (double)cost[e] - perByte * (double)e;
                    if (e == size || score < best) best = score, stop = e;
                }
                for (size_t e = size; e < stop; e++) finder.insert(start + e);
            }
            steps.clear();
            for (size_t e = stop; e > 0; e -= length[e]) steps.push_back(e);
            for (size_t i = steps.size(); i-- > 0;) {
                size_t e = steps[i];
                if (length[e] == 1) writer.literal(buf[start + e - 1]);
                else writer.match(position[e], length[e]);
            }
            start += stop;
            if (progress && *progress) (*progress)(start - RingStart);
        }
        return true;
    }

    // A match found at i is held back while the next position has a longer
    // one; the byte at i then goes out as a literal.
    bool lazy()
    {
        Match held;
        for (size_t i = RingStart; i < end;) {
            if (!reach(i)) return false;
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
        return true;
    }
};

}  // namespace

LzhufWriter::LzhufWriter(uint32_t expandedSize, LzhufSink sink) : sink_(std::move(sink))
{
    // Each writer has a tree of its own, and the position codes are made
    // once: writers in several threads share nothing they write.
    initTree(&tree_);
    if (sink_) bytes_.reserve(LzhufSinkPiece + 64);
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

void LzhufWriter::drain()
{
    if (!failed_ && !bytes_.empty() && !sink_(bytes_.data(), bytes_.size())) failed_ = true;
    bytes_.clear();
}

// The code is the path from the root to the symbol's leaf, found from the
// leaf upwards, so it is collected in 32-bit pieces and sent root first.
void LzhufWriter::putSymbol(unsigned symbol)
{
    uint32_t pieces[NodeCount / 32 + 1];
    unsigned full = 0, count = 0;
    uint32_t bits = 0;
    for (size_t node = leafOf(&tree_, symbol); node != RootNode; node = tree_.parent[node]) {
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
    // Once a symbol, not once a piece of bits: putBits stays small enough
    // to be inlined.
    if (sink_ && bytes_.size() >= LzhufSinkPiece) drain();
}

unsigned LzhufWriter::symbolBits(unsigned symbol) const
{
    unsigned bits = 0;
    for (size_t node = leafOf(&tree_, symbol); node != RootNode; node = tree_.parent[node]) bits++;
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
    if (!sink_) return std::move(bytes_);
    drain();
    return {};
}

namespace {

bool parseInto(InputWindow& window, LzhufWriter& writer, LzhufParse parse, const LzhufProgress& progress)
{
    if (parse == LzhufParse::Greedy) return Parser(window, writer, RingSize).greedy();
    if (parse == LzhufParse::Lazy) return Parser(window, writer, LazyChain).lazy();
    Parser parser(window, writer, CheapestChain, CheapestEnough);
    parser.progress = &progress;
    return parser.optimal();
}

}  // namespace

LzhufStatus encodeLzhuf(size_t size, const LzhufSource& source, const LzhufSink& sink, LzhufParse parse,
                        const LzhufProgress& progress)
{
    if (size > LzhufMaxInput) throw std::length_error("more than 2147483647 bytes");
    InputWindow window(RingStart + size, source);
    LzhufWriter writer((uint32_t)size, sink);
    bool parsed = parseInto(window, writer, parse, progress);
    writer.finish();
    if (window.status() != LzhufStatus::Done) return window.status();
    return parsed && !writer.failed() ? LzhufStatus::Done : LzhufStatus::SinkFailed;
}

std::vector<uint8_t> compressLzhuf(const uint8_t* data, size_t size, LzhufParse parse, const LzhufProgress& progress)
{
    size_t given = 0;
    LzhufSource fromMemory = [&](uint8_t* buffer, size_t count) {
        count = std::min(count, size - given);
        if (count) std::memcpy(buffer, data + given, count);
        given += count;
        return (long)count;
    };
    std::vector<uint8_t> stream;
    LzhufSink toMemory = [&](const uint8_t* bytes, size_t count) {
        stream.insert(stream.end(), bytes, bytes + count);
        return true;
    };
    encodeLzhuf(size, fromMemory, toMemory, parse, progress);
    return stream;
}
