/*
** The LZHUF decoder. Symbols are decoded by walking the adaptive tree: far
** from the end of the input buffer two code bits at a time, with the bits
** read straight out of it; near the end one bit at a time through the
** 16-bit bit reader, so that input is taken and refilled exactly as the bit
** reader alone would.
*/
#include "lzhuf/lzhuf_decoder.h"

#include "lzhuf/lzhuf_model.h"

DecoderIo decoderIo;

/* The decoder's state, reused by every stream. */
typedef struct LzhufDecoder {
    uint16_t bitBuffer;     /* code bits not yet used, the next in bit 15, zeros below them */
    uint8_t bitCount;       /* valid bits in bitBuffer, 0 to 16 */
    bool stopped;           /* a hook returned false: none is called again */
    HuffmanTree tree;       /* the adaptive code of literals and match lengths */
    uint8_t ring[RingSize]; /* the most recent output, which matches copy from */
} LzhufDecoder;

static LzhufDecoder decoder;

/* Direct reading needs, ahead of a symbol's first bit, the code bits of
** one bit window (a longer code reloads it, and goes on a bit at a time
** when it is this near the end), a position (14 bits) and the 8 bytes that
** a bit window loads. The bit reader then holds the byte after the last
** one used, which is still inside the buffer. */
enum { WindowBits = 57, PositionBits = 8 + PositionLowBits };
enum { DirectMargin = (WindowBits - 1 + PositionBits + 7) / 8 + 8 };

enum { RingMask = RingSize - 1, ReportStep = 1024, PositionLowMask = (1 << PositionLowBits) - 1 };

/* The byte at inPos; when that empties the buffer, the refill hook runs at
** once, before the byte is returned. After the end of the input (inCount
** 0) each call hands out a zero byte and counts it in inPos. */
static uint8_t nextInputByte(void)
{
    DecoderIo* io = &decoderIo;
    if (io->inPos >= io->inCount) return io->inPos++, 0;
    uint8_t b = io->inBuf[io->inPos++];
    if (io->inPos == io->inCount && !decoder.stopped && !io->refillHook()) decoder.stopped = true;
    return b;
}

/* Bytes handed out past the end of the input. */
static unsigned bytesPastEnd(void) { return decoderIo.inCount ? 0 : decoderIo.inPos; }

/* A second byte past the end was taken, which happens only once every bit
** of the first is used. */
static bool codesLeftTheInput(void) { return bytesPastEnd() > 1; }

/* Holds 9 to 16 bits afterwards. */
static void topUpBits(void)
{
    while (decoder.bitCount <= 8) {
        decoder.bitBuffer |= (uint16_t)(nextInputByte() << (8 - decoder.bitCount));
        decoder.bitCount += 8;
    }
}

/* The next code bit, and the next 8 code bits, most significant first. */
static unsigned readBit(void)
{
    topUpBits();
    unsigned bit = decoder.bitBuffer >> 15;
    decoder.bitBuffer <<= 1;
    decoder.bitCount--;
    return bit;
}

static unsigned readBitsByte(void)
{
    topUpBits();
    unsigned bits = decoder.bitBuffer >> 8;
    decoder.bitBuffer <<= 8;
    decoder.bitCount -= 8;
    return bits;
}

/* The walk on from first child c to a leaf, a code bit at a time; returns
** the leaf's node. */
static size_t walkToLeaf(unsigned c)
{
    size_t node;
    do {
        node = c + readBit();
        c = decoder.tree.child[node];
    } while (c < NodeCount);
    return node;
}

static unsigned decodePosition(void)
{
    unsigned b = readBitsByte();
    unsigned upper = posUpper[b];
    for (unsigned extra = posCodeLen[b] - 2u; extra; extra--) b = (b << 1) | readBit();
    return (upper << PositionLowBits) | (b & PositionLowMask);
}

/* Direct reading: 64 bits of inBuf from bit number pos on, the first in
** bit 63; at least WindowBits of them are the stream's. */
__attribute__((always_inline)) static inline uint64_t bitWindow(const uint8_t* in, uint32_t pos)
{
    uint64_t w;
    __builtin_memcpy(&w, in + (pos >> 3), sizeof w);
    return __builtin_bswap64(w) << (pos & 7);
}

/* Leaves direct reading at bit pos, after at least one symbol: the bit
** reader would hold the byte after the last one used, and bitBuffer the
** bits from pos up to it. */
static void leaveDirectReading(uint32_t pos)
{
    const uint8_t* q = decoderIo.inBuf + (pos >> 3);
    unsigned inPos = (pos + 7) / 8 + 1;
    unsigned count = inPos * 8 - pos;
    decoderIo.inPos = (uint16_t)inPos;
    decoder.bitCount = (uint8_t)count;
    decoder.bitBuffer = (uint16_t)((((unsigned)q[0] << 8 | q[1]) << (pos & 7)) & (0xFFFFu << (16 - count)));
}

/* Walks the tree from the root by direct reading from bit *pos, two levels
** a load, the window reloaded when fewer than two of its bits are left;
** returns the leaf's node, with *pos after its code. A code that runs on to
** end (only counts at FreqLimit or more could make one that long) leaves
** direct reading and goes on a bit at a time, *direct false. */
__attribute__((always_inline)) static inline size_t walkDirect(const uint8_t* in, uint32_t* pos, uint32_t end,
                                                               bool* direct, unsigned outCount)
{
    const uint32_t* two = decoder.tree.twoLevels;
    uint64_t w = bitWindow(in, *pos);
    unsigned used = 0, c = decoder.tree.child[RootNode];
    for (;;) {
        if (used >= WindowBits - 1) {
            *pos += used;
            used = 0;
            if (*pos >= end) {
                leaveDirectReading(*pos);
                *direct = false;
                decoderIo.outCount = (uint16_t)outCount;
                return walkToLeaf(c);
            }
            w = bitWindow(in, *pos);
        }
        c = two[2 * c + (unsigned)(w >> 62)];
        w <<= 2;
        used += 2;
        if (c >= NodeCount) break;
    }
    if (c >= OneLevel) {
        c -= OneLevel;
        used--;
    }
    *pos += used;
    return c - LeafAt;
}

/* A position by direct reading from bit *pos. */
__attribute__((always_inline)) static inline unsigned positionDirect(const uint8_t* in, uint32_t* pos)
{
    uint64_t w = bitWindow(in, *pos);
    unsigned b = (unsigned)(w >> 56), length = posCodeLen[b];
    *pos += length + PositionLowBits;
    return (unsigned)posUpper[b] << PositionLowBits | ((unsigned)(w >> (64 - PositionLowBits - length)) & PositionLowMask);
}

/* A stopped hook leaves the buffer empty, so that the decoding in hand can
** run on to where the stop is looked at. */
static unsigned flushOutput(unsigned outCount)
{
    decoderIo.outCount = (uint16_t)outCount;
    if (decoder.stopped || !decoderIo.flushHook()) decoder.stopped = true, decoderIo.outCount = 0;
    return decoderIo.outCount;
}

static void tellCount(uint32_t count, bool ended)
{
    if (decoderIo.countHook) decoderIo.countHook((int32_t)count, ended);
}

/* Copies a match of length from distance bytes back, 8 or more, eight
** bytes at a time: each load is of bytes already in place. The ring holds
** the match and 8 bytes more from ringPos on, and so has out from o on. The
** ring's bytes just past the match are put back. */
__attribute__((always_inline)) static inline void copyByEights(uint8_t* o, unsigned ringPos, unsigned distance,
                                                               unsigned length)
{
    const uint8_t* src = decoder.ring + (ringPos - distance);
    uint8_t* dst = decoder.ring + ringPos;
    uint64_t after, v;
    __builtin_memcpy(&after, dst + length, 8);
    for (unsigned k = 0; k < length; k += 8) {
        __builtin_memcpy(&v, src + k, 8);
        __builtin_memcpy(dst + k, &v, 8);
        __builtin_memcpy(o + k, &v, 8);
    }
    __builtin_memcpy(dst + length, &after, 8);
}

/* The symbol loop, from the tree and ring as set for a new stream until
** target bytes are out, a hook has failed or the codes have left the
** input; returns the count, at most target. Whether the output buffer is
** full, the count is due or the stream is done is looked at only once the
** count reaches the nearest of the three. */
static uint32_t decodeSymbols(uint32_t target)
{
    LzhufDecoder* d = &decoder;
    DecoderIo* io = &decoderIo;
    /* Counted unsigned: the last match may pass a size just below 2^31. */
    uint32_t count = 0, nextReport = 0, checkAt = 0;
    uint8_t* ring = d->ring;
    unsigned ringPos = RingStart;
    uint8_t* out = io->outBuf;
    unsigned outCount = io->outCount, outCapacity = io->outCapacity;
    bool direct = false;
    uint32_t pos = 0, directEnd = 0;
    for (;;) {
        if (!direct && io->inPos * 8 >= d->bitCount && io->inCount - io->inPos >= DirectMargin) {
            direct = true;
            pos = io->inPos * 8u - d->bitCount;
            directEnd = (io->inCount - DirectMargin) * 8u;
        }
        size_t leaf;
        if (direct) {
            leaf = walkDirect(io->inBuf, &pos, directEnd, &direct, outCount);
        } else {
            io->outCount = (uint16_t)outCount;
            leaf = walkToLeaf(d->tree.child[RootNode]);
        }
        unsigned s = d->tree.child[leaf] - NodeCount;
        /* The walk finds the leaf, so the count does not keep the symbols'
        ** leaf entries of parent; the rebuild sets them all again. */
        if (d->tree.freq[RootNode] == FreqLimit) {
            rebuildTree(&d->tree);
            leaf = d->tree.parent[NodeCount + s];
        }
        countUpFromLeaf(&d->tree, leaf, false);
        unsigned p = 0;
        if (s >= 256) {
            if (direct) p = positionDirect(io->inBuf, &pos);
            else p = decodePosition();
        }
        if (direct && pos >= directEnd) {
            leaveDirectReading(pos);
            direct = false;
        }

        if (s < 256) {
            out[outCount++] = (uint8_t)s;
            ring[ringPos] = (uint8_t)s;
            ringPos = (ringPos + 1) & RingMask;
            count++;
        } else {
            /* A match past the stated size is cut where the count is next
            ** looked at, or here when it may reach a flush. */
            unsigned length = s - MatchSymbolBias;
            unsigned from = ringPos - p - 1, distance = p + 1;
            count += length;
            if (distance >= 8 && ringPos >= distance && ringPos + length + 8 <= RingSize &&
                outCapacity - outCount >= length + 8) {
                copyByEights(out + outCount, ringPos, distance, length);
                outCount += length;
                ringPos += length;
            } else if (outCapacity - outCount > length) {
                /* Byte by byte: a match may read what it has just written. */
                for (unsigned k = 0; k < length; k++) {
                    uint8_t c = ring[(from + k) & RingMask];
                    out[outCount + k] = c;
                    ring[(ringPos + k) & RingMask] = c;
                }
                outCount += length;
                ringPos = (ringPos + length) & RingMask;
            } else {
                if (count > target) length -= count - target, count = target;
                for (unsigned k = 0; k < length; k++) {
                    uint8_t c = ring[(from + k) & RingMask];
                    out[outCount++] = c;
                    ring[ringPos] = c;
                    ringPos = (ringPos + 1) & RingMask;
                    if (outCount == outCapacity) outCount = flushOutput(outCount);
                }
            }
        }
        if (count >= checkAt) {
            if (count > target) outCount -= count - target, count = target;
            if (outCount == outCapacity) outCount = flushOutput(outCount);
            if (decoder.stopped) break;
            if (count > nextReport) {
                tellCount(count, false);
                nextReport += ReportStep;
            }
            if (count >= target || codesLeftTheInput()) break;
            checkAt = target;
            if (checkAt > nextReport + 1) checkAt = nextReport + 1;
            if (checkAt > count + (outCapacity - outCount)) checkAt = count + (outCapacity - outCount);
        }
    }
    if (direct) leaveDirectReading(pos);
    io->outCount = (uint16_t)outCount;
    return count;
}

static void resetDecoder(void)
{
    decoder.bitBuffer = 0;
    decoder.bitCount = 0;
    decoder.stopped = false;
}

DecodeResult decodeStream(void)
{
    resetDecoder();
    uint32_t size = 0;
    for (int shift = 0; shift < 32; shift += 8) size |= (uint32_t)nextInputByte() << shift;
    int32_t expandedSize = (int32_t)size;
    if (decoder.stopped) return DecodeStopped;
    if (bytesPastEnd()) return DecodeDamaged; /* no whole size */
    if (expandedSize == 0) return DecodeWhole;
    initTree(&decoder.tree);
    for (int i = 0; i < RingStart; i++) decoder.ring[i] = ' ';
    uint32_t target = expandedSize > 0 ? (uint32_t)expandedSize : 0;
    uint32_t count = target ? decodeSymbols(target) : 0;
    if (decoder.stopped) return DecodeStopped;
    tellCount(count, true);
    /* The bits left in the bit buffer are the last ones taken: the codes
    ** used a bit past the input when fewer are left than were made up. */
    bool overrun = codesLeftTheInput() || bytesPastEnd() * 8 > decoder.bitCount;
    return expandedSize < 0 || overrun || count < target ? DecodeDamaged : DecodeWhole;
}
