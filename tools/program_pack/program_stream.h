/*
** The packed installer's stream: the program's code and data as one LZ77
** code whose bits go through an adaptive binary range coder, after a branch
** filter that makes the targets of calls absolute (the same call then
** reads the same wherever it stands). The packer encodes, the stub decodes;
** this header is freestanding (no library, no allocation) so that both, and
** the tests, use the one model and the one decoder.
**
** A packet is a literal byte, a match (a new distance and a length) or a
** repeat (a length at the last distance). Each bit is coded with a 12-bit
** probability of a one, kept per context and moved a sixteenth of the way
** to each bit seen. Numbers (lengths, distances; 1 and up) are coded as the
** count of their bits in unary, then their bits below the top one.
*/
#ifndef PROGRAM_STREAM_H
#define PROGRAM_STREAM_H

#include <stdint.h>

enum {
    ProbabilityBits = 12,
    ProbabilityOne = 1 << ProbabilityBits,
    AdaptShift = 5,
    PositionContexts = 4, /* at most: the low two bits of the output position */
    PacketKinds = 3,      /* what the last packet was: literal, match, repeat */
    NumberBitsMax = 24,   /* numbers below 2^24: the image is far smaller */
    MatchMin = 2          /* the shortest match or repeat */
};

enum PacketKind { LiteralPacket, MatchPacket, RepeatPacket };

/* The probabilities of a number's bits: its bit count in unary, then each
** bit below the top one, by bit count and place. */
typedef struct NumberModel {
    uint16_t count[NumberBitsMax + 1];
    uint16_t bits[NumberBitsMax][NumberBitsMax];
} NumberModel;

/* Every probability of the code, all starting at one half. */
typedef struct ProgramModel {
    uint16_t isMatch[PacketKinds][PositionContexts]; /* a match or repeat, not a literal */
    uint16_t isRepeat[PacketKinds];                  /* a repeat, not a new distance */
    uint16_t literal[PositionContexts][256];         /* a bit tree over the byte */
    NumberModel matchLength, repeatLength;           /* length - MatchMin + 1 */
    NumberModel distance[2];                         /* bytes back, 1 and up: after a shortest length, after a longer */
} ProgramModel;

static inline void startModel(ProgramModel* model)
{
    uint16_t* p = (uint16_t*)model;
    for (unsigned i = 0; i < sizeof *model / sizeof *p; i++) p[i] = ProbabilityOne / 2;
}

/* A probability moved towards the bit just coded. */
static inline void adapt(uint16_t* p, unsigned bit)
{
    if (bit) *p = (uint16_t)(*p + ((ProbabilityOne - *p) >> AdaptShift));
    else *p = (uint16_t)(*p - (*p >> AdaptShift));
}

/* The interval [low, high] splits where a one's share ends; both coder
** halves compute it alike. Bytes leave the coder once low and high agree
** in their top byte. */
static inline uint32_t splitPoint(uint32_t low, uint32_t high, unsigned p)
{
    return low + ((high - low) >> ProbabilityBits) * p;
}

/* ---- the branch filter ---- */

/* Which calls the filter rewrites: x86-64's call rel32 (E8), or arm64's
** BL and ADRP, whose fields become absolute (in words, in pages). */
enum BranchFilter { NoBranchFilter, X86Branches, Arm64Branches };

static inline uint32_t littleEndian32(const uint8_t* b)
{
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

static inline void putLittleEndian32(uint8_t* b, uint32_t v)
{
    b[0] = (uint8_t)v, b[1] = (uint8_t)(v >> 8), b[2] = (uint8_t)(v >> 16), b[3] = (uint8_t)(v >> 24);
}

/* One arm64 word with its relative field moved by step (in words for BL,
** in pages for ADRP) times direction; other words as they are. */
static inline uint32_t filterArm64Word(uint32_t w, uint32_t offset, int direction)
{
    if ((w & 0xFC000000u) == 0x94000000u) /* BL imm26 */
        return (w & 0xFC000000u) | ((w + (uint32_t)direction * (offset >> 2)) & 0x03FFFFFFu);
    if ((w & 0x9F000000u) == 0x90000000u) { /* ADRP: immhi in 5..23, immlo in 29..30 */
        uint32_t page = ((w >> 5) & 0x7FFFFu) << 2 | ((w >> 29) & 3u);
        page = (page + (uint32_t)direction * (offset >> 12)) & 0x1FFFFFu;
        return (w & 0x9F00001Fu) | (page & 3u) << 29 | (page >> 2) << 5;
    }
    return w;
}

/* Rewrites the first size bytes of the image (its code) in place:
** direction 1 before packing, -1 after unpacking. Offsets count from the
** image's start, which is page-aligned. */
static inline void filterBranches(uint8_t* image, uint32_t size, int filter, int direction)
{
    if (filter == X86Branches) {
        for (uint32_t i = 0; i + 5 <= size; i++)
            if (image[i] == 0xE8) {
                putLittleEndian32(image + i + 1, littleEndian32(image + i + 1) + (uint32_t)direction * (i + 5));
                i += 4;
            }
    } else if (filter == Arm64Branches) {
        for (uint32_t i = 0; i + 4 <= size; i += 4)
            putLittleEndian32(image + i, filterArm64Word(littleEndian32(image + i), i, direction));
    }
}

/* ---- the decoder ---- */

typedef struct ProgramDecoder {
    const uint8_t *in, *end; /* the stream; bytes past its end read as 0 */
    uint32_t low, high, code;
    ProgramModel model;
} ProgramDecoder;

static inline unsigned nextStreamByte(ProgramDecoder* d) { return d->in < d->end ? *d->in++ : 0; }

static inline unsigned decodeBit(ProgramDecoder* d, uint16_t* p)
{
    uint32_t split = splitPoint(d->low, d->high, *p);
    unsigned bit = d->code <= split;
    if (bit) d->high = split;
    else d->low = split + 1;
    adapt(p, bit);
    while (((d->low ^ d->high) >> 24) == 0) {
        d->low <<= 8;
        d->high = d->high << 8 | 0xFF;
        d->code = d->code << 8 | nextStreamByte(d);
    }
    return bit;
}

static inline uint32_t decodeNumber(ProgramDecoder* d, NumberModel* m)
{
    unsigned count = 0;
    while (count < NumberBitsMax && decodeBit(d, &m->count[count])) count++;
    uint32_t n = 1;
    for (unsigned i = 0; i < count; i++) n = n << 1 | decodeBit(d, &m->bits[count - 1][i]);
    return n;
}

/* Decodes size bytes into out. Returns 0 when they came whole, or 1 when
** the stream named a byte before out's start (a damaged stream: the rest
** of out is left as it was). positionBits (0 to 2) is the packer's. */
static inline int decodeProgram(ProgramDecoder* d, const uint8_t* stream, uint32_t streamSize, uint8_t* out, uint32_t size,
                         unsigned positionBits)
{
    startModel(&d->model);
    d->in = stream, d->end = stream + streamSize;
    d->low = 0, d->high = 0xFFFFFFFFu, d->code = 0;
    for (int i = 0; i < 4; i++) d->code = d->code << 8 | nextStreamByte(d);
    ProgramModel* m = &d->model;
    unsigned kind = LiteralPacket, mask = (1u << positionBits) - 1;
    uint32_t distance = 1;
    for (uint32_t at = 0; at < size;) {
        unsigned place = at & mask;
        if (!decodeBit(d, &m->isMatch[kind][place])) {
            unsigned c = 1;
            while (c < 256) c = c << 1 | decodeBit(d, &m->literal[place][c]);
            out[at++] = (uint8_t)c;
            kind = LiteralPacket;
            continue;
        }
        uint32_t length;
        if (decodeBit(d, &m->isRepeat[kind])) {
            length = decodeNumber(d, &m->repeatLength) + MatchMin - 1;
            kind = RepeatPacket;
        } else {
            length = decodeNumber(d, &m->matchLength) + MatchMin - 1;
            distance = decodeNumber(d, &m->distance[length > MatchMin]);
            kind = MatchPacket;
        }
        if (distance > at) return 1;
        for (; length && at < size; length--, at++) out[at] = out[at - distance];
    }
    return 0;
}

#endif
