// Encodes the packed installer's stream: a match finder over hash chains,
// a parse that takes the cheapest way to each byte under the costs of the
// model's bits, and the range coder that writes the chosen packets.
#include "program_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "program_stream.h"

namespace {

constexpr unsigned ChainMax = 4096;    // earlier places tried per byte
constexpr uint32_t NiceLength = 256;   // a match this long is taken whole, and not searched inside
constexpr uint32_t LengthMax = 4096;   // longer runs are several packets: costs stay linear
constexpr int Passes = 4;              // parses, each priced by the one before

// The packet writer is one template over its sink, so that coding, counting
// and pricing go through the same bits in the same contexts.
template <typename Sink>
void writeNumber(Sink& sink, NumberModel& m, uint32_t n)
{
    unsigned count = 0;
    while ((n >> (count + 1)) != 0) count++;
    if (count >= NumberBitsMax) throw std::runtime_error("a number too large for the program stream");
    for (unsigned i = 0; i < count; i++) sink.bit(&m.count[i], 1);
    if (count < NumberBitsMax) sink.bit(&m.count[count], 0);
    for (unsigned i = 0; i < count; i++) sink.bit(&m.bits[count - 1][i], (n >> (count - 1 - i)) & 1);
}

// One packet as the parse chose it.
struct Packet {
    PacketKind kind;
    uint32_t length;    // 1 for a literal
    uint32_t distance;  // for a match
};

template <typename Sink>
void writePackets(Sink& sink, ProgramModel& m, const uint8_t* image, const std::vector<Packet>& packets,
                  unsigned positionBits)
{
    unsigned kind = LiteralPacket, mask = (1u << positionBits) - 1;
    uint32_t at = 0;
    for (const Packet& p : packets) {
        unsigned place = at & mask;
        sink.bit(&m.isMatch[kind][place], p.kind != LiteralPacket);
        if (p.kind == LiteralPacket) {
            unsigned c = 1;
            for (int b = 7; b >= 0; b--) {
                unsigned bit = (image[at] >> b) & 1;
                sink.bit(&m.literal[place][c], bit);
                c = c << 1 | bit;
            }
        } else {
            sink.bit(&m.isRepeat[kind], p.kind == RepeatPacket);
            writeNumber(sink, p.kind == RepeatPacket ? m.repeatLength : m.matchLength, p.length - MatchMin + 1);
            if (p.kind == MatchPacket) writeNumber(sink, m.distance[p.length > MatchMin], p.distance);
        }
        kind = p.kind;
        at += p.length;
    }
}

struct RangeEncoder {
    uint32_t low = 0, high = 0xFFFFFFFFu;
    std::vector<uint8_t> out;

    void bit(uint16_t* p, unsigned bit)
    {
        uint32_t split = splitPoint(low, high, *p);
        if (bit) high = split;
        else low = split + 1;
        adapt(p, bit);
        while (((low ^ high) >> 24) == 0) {
            out.push_back((uint8_t)(high >> 24));
            low <<= 8;
            high = high << 8 | 0xFF;
        }
    }

    // The fewest bytes that leave the decoder inside [low, high], bytes past
    // the end reading as 0; trailing zero bytes are left out for that too.
    std::vector<uint8_t> finish()
    {
        for (int bytes = 1; bytes <= 4; bytes++) {
            uint32_t value = bytes == 4 ? low : high & ~(0xFFFFFFFFu >> (8 * bytes));
            if (value >= low) {
                for (int i = 0; i < bytes; i++) out.push_back((uint8_t)(value >> (24 - 8 * i)));
                break;
            }
        }
        while (!out.empty() && out.back() == 0) out.pop_back();
        return out;
    }
};

// How often each probability of the model saw a 0 and a 1.
struct BitCounter {
    const uint16_t* base;
    std::vector<uint32_t> zeros, ones;
    explicit BitCounter(const ProgramModel& m)
        : base(reinterpret_cast<const uint16_t*>(&m)), zeros(sizeof m / 2), ones(sizeof m / 2) {}
    void bit(uint16_t* p, unsigned bit) { (bit ? ones : zeros)[p - base]++; }
};

// The cost in bits of each bit in each context, from the counts of a parse.
struct BitPricer {
    const uint16_t* base;
    std::vector<double> zero, one;
    double total = 0;

    explicit BitPricer(const ProgramModel& m)
        : base(reinterpret_cast<const uint16_t*>(&m)), zero(sizeof m / 2, 1.0), one(sizeof m / 2, 1.0) {}
    BitPricer(const ProgramModel& m, const BitCounter& counts) : BitPricer(m)
    {
        for (size_t i = 0; i < zero.size(); i++) {
            double all = counts.zeros[i] + counts.ones[i] + 1.0;
            zero[i] = -std::log2((counts.zeros[i] + 0.5) / all);
            one[i] = -std::log2((counts.ones[i] + 0.5) / all);
        }
    }
    void bit(uint16_t* p, unsigned bit) { total += bit ? one[p - base] : zero[p - base]; }
    double of(uint16_t* p, unsigned bit) const { return bit ? one[p - base] : zero[p - base]; }
};

// For each place, the matches worth a look: each longer than the one
// before, at the nearest distance that gives that length.
struct Match {
    uint32_t length, distance;
};

uint32_t commonLength(const uint8_t* a, const uint8_t* b, uint32_t limit)
{
    uint32_t n = 0;
    while (n < limit && a[n] == b[n]) n++;
    return n;
}

std::vector<std::vector<Match>> findMatches(const uint8_t* image, uint32_t size)
{
    std::vector<std::vector<Match>> found(size);
    std::vector<int32_t> head(1 << 16, -1), previous(size, -1);
    uint32_t skipTo = 0;
    for (uint32_t at = 0; at + MatchMin <= size; at++) {
        unsigned key = image[at] | image[at + 1] << 8;
        uint32_t best = MatchMin - 1, tries = 0;
        for (int32_t from = head[key]; from >= 0 && tries < ChainMax && at >= skipTo; from = previous[from], tries++) {
            uint32_t length = commonLength(image + from, image + at, std::min(size - at, LengthMax));
            if (length > best) {
                best = length;
                found[at].push_back({length, at - (uint32_t)from});
                if (length >= NiceLength) {
                    skipTo = at + length;
                    break;
                }
            }
        }
        previous[at] = head[key];
        head[key] = (int32_t)at;
    }
    return found;
}

// The cheapest packets for the whole image under the pricer's costs. Each
// place is reached from the cheapest way found so far; the kind of the last
// packet and the distance to repeat are those of that way.
struct Reach {
    double cost = std::numeric_limits<double>::infinity();
    Packet packet{LiteralPacket, 1, 0};
    uint32_t distance = 1;  // the distance a repeat would use from here
};

// The lengths a parse tries of a match: each up to NiceLength, then only
// the whole.
uint32_t nextLength(uint32_t length, uint32_t whole) { return length < NiceLength || length == whole ? length + 1 : whole; }

double numberCost(BitPricer& pricer, NumberModel& m, uint32_t n)
{
    pricer.total = 0;
    writeNumber(pricer, m, n);
    return pricer.total;
}

std::vector<Packet> parse(const uint8_t* image, uint32_t size, const std::vector<std::vector<Match>>& matches,
                          BitPricer& pricer, unsigned positionBits)
{
    ProgramModel m;
    startModel(&m);
    pricer.base = reinterpret_cast<const uint16_t*>(&m);
    std::vector<double> matchLengthCost(NiceLength + 1), repeatLengthCost(NiceLength + 1);
    for (uint32_t l = MatchMin; l <= NiceLength; l++) {
        matchLengthCost[l] = numberCost(pricer, m.matchLength, l - MatchMin + 1);
        repeatLengthCost[l] = numberCost(pricer, m.repeatLength, l - MatchMin + 1);
    }
    auto lengthCost = [&](std::vector<double>& table, NumberModel& model, uint32_t l) {
        return l <= NiceLength ? table[l] : numberCost(pricer, model, l - MatchMin + 1);
    };
    std::vector<Reach> reach(size + 1);
    reach[0].cost = 0;
    reach[0].packet.kind = LiteralPacket;
    unsigned mask = (1u << positionBits) - 1;
    auto relax = [&](uint32_t to, double cost, Packet packet, uint32_t distance) {
        if (cost < reach[to].cost) reach[to] = {cost, packet, distance};
    };
    uint32_t forcedTo = 0;  // the end of the last match taken whole: nothing inside it is tried
    for (uint32_t at = 0; at < size; at++) {
        if (at < forcedTo) continue;
        const Reach here = reach[at];
        unsigned kind = at == 0 ? LiteralPacket : here.packet.kind, place = at & mask;
        double literal = pricer.of(&m.isMatch[kind][place], 0);
        for (unsigned c = 1, b = 7; c < 256; b--) {
            unsigned bit = (image[at] >> b) & 1;
            literal += pricer.of(&m.literal[place][c], bit);
            c = c << 1 | bit;
        }
        relax(at + 1, here.cost + literal, {LiteralPacket, 1, 0}, here.distance);
        double packet = here.cost + pricer.of(&m.isMatch[kind][place], 1);
        if (here.distance <= at) {
            uint32_t longest = commonLength(image + at - here.distance, image + at, std::min(size - at, LengthMax));
            double start = packet + pricer.of(&m.isRepeat[kind], 1);
            for (uint32_t l = MatchMin; l <= longest; l = nextLength(l, longest))
                relax(at + l, start + lengthCost(repeatLengthCost, m.repeatLength, l), {RepeatPacket, l, 0}, here.distance);
            if (longest >= NiceLength) forcedTo = at + longest;
        }
        uint32_t shorter = MatchMin - 1;
        for (const Match& match : matches[at]) {
            double start = packet + pricer.of(&m.isRepeat[kind], 0);
            double far[2] = {numberCost(pricer, m.distance[0], match.distance), numberCost(pricer, m.distance[1], match.distance)};
            for (uint32_t l = shorter + 1; l <= match.length; l = nextLength(l, match.length)) {
                relax(at + l, start + far[l > MatchMin] + lengthCost(matchLengthCost, m.matchLength, l), {MatchPacket, l, match.distance},
                      match.distance);
            }
            shorter = match.length;
        }
        if (shorter >= NiceLength) forcedTo = std::max(forcedTo, at + shorter);
    }
    std::vector<Packet> packets;
    for (uint32_t at = size; at > 0; at -= reach[at].packet.length) packets.push_back(reach[at].packet);
    return {packets.rbegin(), packets.rend()};
}

std::vector<uint8_t> encodePackets(const uint8_t* image, const std::vector<Packet>& packets, unsigned positionBits)
{
    ProgramModel m;
    startModel(&m);
    RangeEncoder encoder;
    writePackets(encoder, m, image, packets, positionBits);
    return encoder.finish();
}

}  // namespace

std::vector<uint8_t> encodeProgram(const uint8_t* image, size_t size, unsigned positionBits)
{
    if (positionBits > 2) throw std::runtime_error("at most two position bits");
    if (size >= (size_t)1 << NumberBitsMax) throw std::runtime_error("an image too large for the program stream");
    const uint32_t length = (uint32_t)size;
    const auto matches = findMatches(image, length);
    ProgramModel shape;
    BitPricer pricer(shape);  // the first parse: every bit costs one
    std::vector<uint8_t> best;
    for (int pass = 0; pass < Passes; pass++) {
        std::vector<Packet> packets = parse(image, length, matches, pricer, positionBits);
        std::vector<uint8_t> stream = encodePackets(image, packets, positionBits);
        if (pass == 0 || stream.size() < best.size()) best = stream;
        ProgramModel m;
        startModel(&m);
        BitCounter counts(m);
        writePackets(counts, m, image, packets, positionBits);
        pricer = BitPricer(m, counts);
    }
    return best;
}
