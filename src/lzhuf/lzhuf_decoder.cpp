/*
** The LZHUF decoder. A symbol is decoded from the root entry of its first
** six code bits and then a bit at a time down the tree: far from the end
** of the input buffer from a 64-bit window read straight out of it, near
** the end through the 16-bit bit reader, so that input is taken and
** refilled exactly as the bit reader alone would. The output goes straight
** into the caller's buffer, whose window room keeps the last RingSize
** bytes across a flush for the matches to copy from.
*/
#include "lzhuf/lzhuf_decoder.h"

/* The decoder's state, reused by every stream. */
typedef struct LzhufDecoder {
    DecoderIo* io;               /* the stream's buffers and hooks */
    uint16_t bitBuffer;          /* code bits not yet used, the next in bit 15, zeros below them */
    uint8_t bitCount;            /* valid bits in bitBuffer, 0 to 16 */
    bool stopped;                /* a hook returned false: none is called again */
    HuffmanTree tree;            /* the adaptive code of literals and match lengths */
    PositionTable positions;     /* the fixed code of a position's upper bits */
    uint8_t ringTail[MaxMatch];  /* ring cells RingStart and on as the last stream left them:
                                 ** the first matches of a stream may reach them */
} LzhufDecoder;

static LzhufDecoder decoder;

/* The longest code: a leaf at depth d makes the root's count at least the
** Fibonacci number F(d + 2), and the root counts at most FreqLimit when a
** code is read (F(23) = 28657 <= 32768 < F(24)). */
enum { MaxCodeBits = 21, PositionBits = PositionCodeBits + PositionLowBits };

/* Direct reading needs, ahead of a symbol's first bit, its code, a
** position and the 8 bytes that a window loads; the bit reader then holds
** the byte after the last one used, which is still inside the buffer. A
** window has at least 57 valid bits, more than a code and a position. */
enum { DirectMargin = (MaxCodeBits + PositionBits + 7) / 8 + 8 };

enum { RingMask = RingSize - 1, ReportStep = 1024, PositionLowMask = (1 << PositionLowBits) - 1 };

/* A match whose distance is at least this is copied as a block of this
** many bytes, whatever its length; the bytes past it are written again by
** what follows. */
enum { CopyBlock = 64 };

/* The byte at inPos; when that empties the buffer, the refill hook runs at
** once, before the byte is returned. After the end of the input (inCount
** 0) each call hands out a zero byte and counts it in inPos. */
static uint8_t nextInputByte(void)
{
    DecoderIo* io = decoder.io;
    if (io->inPos >= io->inCount) return io->inPos++, 0;
    uint8_t b = io->inBuf[io->inPos++];
    if (io->inPos == io->inCount && !decoder.stopped && !io->refillHook()) decoder.stopped = true;
    return b;
}

/* Bytes handed out past the end of the input. */
static unsigned bytesPastEnd(void) { return decoder.io->inCount ? 0 : decoder.io->inPos; }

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

/* The walk from the root to a leaf, a code bit at a time; returns the
** leaf's node, and its depth in *used. */
static size_t walkToLeaf(unsigned* used)
{
    size_t node;
    unsigned c = decoder.tree.child[RootNode], length = 0;
    do {
        node = c + readBit();
        length++;
        c = decoder.tree.child[node];
    } while (c < NodeCount);
    *used = length;
    return node;
}

static unsigned decodePosition(void)
{
    unsigned b = readBitsByte();
    unsigned upper = decoder.positions.upper[b];
    for (unsigned extra = decoder.positions.codeLength[b] - 2u; extra; extra--) b = (b << 1) | readBit();
    return (upper << PositionLowBits) | (b & PositionLowMask);
}

/* Direct reading: 64 bits of inBuf from bit number pos on, the first in
** bit 63; at least 57 of them are the stream's. */
__attribute__((always_inline)) static inline uint64_t bitWindow(const uint8_t* in, uint32_t pos)
{
    uint64_t w;
    __builtin_memcpy(&w, in + (pos >> 3), sizeof w);
    return __builtin_bswap64(w) << (pos & 7);
}

/* Leaves direct reading at bit pos, at least DirectMargin bytes before the
** end of the input buffer: the bit reader would hold the byte after the
** last one used, and bitBuffer the bits from pos up to it. */
static void leaveDirectReading(uint32_t pos)
{
    const uint8_t* q = decoder.io->inBuf + (pos >> 3);
    unsigned inPos = (pos + 7) / 8 + 1;
    unsigned count = inPos * 8 - pos;
    decoder.io->inPos = (uint16_t)inPos;
    decoder.bitCount = (uint8_t)count;
    decoder.bitBuffer = (uint16_t)((((unsigned)q[0] << 8 | q[1]) << (pos & 7)) & (0xFFFFu << (16 - count)));
}

/* The leaf node of the code at the top of *window: its root entry, then a
** bit at a time. *window is left with the bits after the code at its top,
** and *used is the code's length. */
__attribute__((always_inline)) static inline size_t walkWindow(uint64_t* window, unsigned* used)
{
    const HuffmanTree* tree = &decoder.tree;
    uint64_t w = *window;
    unsigned entry = tree->rootEntry[w >> (64 - RootBits)];
    unsigned length = entry >> RootDepthShift;
    size_t node = entry & RootNodeMask;
    uint32_t c = tree->child[node];
    w <<= length;
    while (c < NodeCount) {
        node = c + (size_t)(w >> 63);
        w <<= 1;
        length++;
        c = tree->child[node];
    }
    *window = w;
    *used = length;
    return node;
}

/* The position at the top of window; adds its length to *used. */
__attribute__((always_inline)) static inline unsigned positionInWindow(uint64_t window, unsigned* used)
{
    unsigned b = (unsigned)(window >> (64 - PositionCodeBits)), length = decoder.positions.codeLength[b];
    *used += length + PositionLowBits;
    return (unsigned)decoder.positions.upper[b] << PositionLowBits |
           (unsigned)((window << length) >> (64 - PositionLowBits));
}

/* Writes the full output buffer; its last RingSize bytes, the window, go
** to the room before it. A stopped hook leaves the buffer empty, so that
** the decoding in hand can run on to where the stop is looked at. */
static uint32_t flushOutput(uint32_t outCount)
{
    DecoderIo* io = decoder.io;
    io->outCount = outCount;
    if (decoder.stopped || !io->flushHook()) decoder.stopped = true, io->outCount = 0;
    __builtin_memmove(io->outBuf - DecoderWindowRoom, io->outBuf + outCount - DecoderWindowRoom, DecoderWindowRoom);
    return io->outCount;
}

static void tellCount(uint32_t count, bool ended)
{
    if (decoder.io->countHook) decoder.io->countHook((int32_t)count, ended);
}

/* Copies a match of length from distance bytes back to to, which has
** CopyBlock bytes of room: from far enough back as one block, else eight
** bytes at a time while each load is of bytes already in place, else byte
** by byte, as a match may read what it has just written. */
__attribute__((always_inline)) static inline void copyMatch(uint8_t* to, unsigned distance, unsigned length)
{
    const uint8_t* from = to - distance;
    if (distance >= CopyBlock) {
        __builtin_memcpy(to, from, CopyBlock);
    } else if (distance >= 8) {
        for (unsigned k = 0; k < length; k += 8) {
            uint64_t v;
            __builtin_memcpy(&v, from + k, 8);
            __builtin_memcpy(to + k, &v, 8);
        }
    } else {
        for (unsigned k = 0; k < length; k++) to[k] = from[k];
    }
}

/* A match where the output buffer may fill: byte by byte, flushed where it
** is full. Returns the new count of bytes in the buffer. */
static uint32_t copyMatchFlushing(uint32_t outCount, unsigned distance, unsigned length)
{
    uint8_t* out = decoder.io->outBuf;
    for (unsigned k = 0; k < length; k++) {
        out[outCount] = *(out + outCount - distance);
        if (++outCount == decoder.io->outCapacity) outCount = flushOutput(outCount);
    }
    return outCount;
}

/* The window room before out as a stream starts: the ring's cells from
** RingStart on as the last stream left them, then its preset spaces. */
static void presetWindow(uint8_t* out)
{
    uint8_t* window = out - DecoderWindowRoom;
    for (unsigned i = 0; i < MaxMatch; i++) window[i] = decoder.ringTail[i];
    for (unsigned i = MaxMatch; i < RingSize; i++) window[i] = ' ';
}

/* Output byte number i was ring cell (RingStart + i) mod RingSize: the
** cells from RingStart on hold the latest of the last RingSize bytes. */
static void keepRingTail(const uint8_t* out, uint32_t outCount, uint32_t count)
{
    const uint8_t* last = out + outCount - RingSize;
    for (unsigned i = 0; i < MaxMatch; i++) decoder.ringTail[i] = last[(i - count) & RingMask];
}

/* Where the symbol loop stands. Counted unsigned: the last match may pass
** a size just below 2^31. */
typedef struct SymbolLoop {
    uint32_t target;      /* the stated size */
    uint32_t count;       /* bytes out so far */
    uint32_t outCount;    /* bytes waiting in outBuf */
    uint32_t checkAt;     /* the count at which the buffer, the report and the end are looked at */
    uint32_t nextReport;  /* the count that is told once it is passed */
    uint32_t pos;         /* direct reading: the number of the next code bit in inBuf */
    uint32_t directEnd;   /* direct reading: no symbol starts at this bit or later */
    bool direct;          /* codes are read straight from inBuf, not through the bit reader */
} SymbolLoop;

/* Direct reading starts where the bit reader holds no bits of a byte
** before inPos and the input buffer has room for it. */
static void enterDirectReading(SymbolLoop* l)
{
    DecoderIo* io = decoder.io;
    if (io->inPos * 8 < decoder.bitCount || io->inCount - io->inPos < DirectMargin) return;
    l->direct = true;
    l->pos = io->inPos * 8u - decoder.bitCount;
    l->directEnd = (io->inCount - DirectMargin) * 8u;
}

static void stopDirectReading(SymbolLoop* l)
{
    leaveDirectReading(l->pos);
    l->direct = false;
}

/* The fast loop: symbols read straight from the input buffer into the
** output buffer while the input has room for direct reading, the output
** room for a block copy and the count has not reached checkAt. Nothing is
** cut or flushed here, so the output count stands for the count. */
__attribute__((always_inline)) static inline void decodeDirect(SymbolLoop* l)
{
    HuffmanTree* tree = &decoder.tree;
    const uint8_t* in = decoder.io->inBuf;
    uint8_t* out = decoder.io->outBuf;
    uint32_t pos = l->pos, outCount = l->outCount, start = outCount;
    uint32_t outEnd = decoder.io->outCapacity - CopyBlock;
    if (outEnd - outCount > l->checkAt - l->count) outEnd = outCount + (l->checkAt - l->count);
    do {
        uint64_t window = bitWindow(in, pos);
        unsigned used;
        size_t leaf = walkWindow(&window, &used);
        unsigned s = leafSymbol(tree->child[leaf]);
        if (tree->freq[RootNode] == FreqLimit) countLeaf(tree, leaf);
        else countUpLevels(tree, leaf, used);
        if (s < 256) {
            out[outCount++] = (uint8_t)s;
        } else {
            unsigned distance = positionInWindow(window, &used) + 1;
            copyMatch(out + outCount, distance, s - MatchSymbolBias);
            outCount += s - MatchSymbolBias;
        }
        pos += used;  /* the symbol's code and its position's */
    } while (outCount < outEnd && pos < l->directEnd);
    l->pos = pos;
    l->outCount = outCount;
    l->count += outCount - start;
    if (pos >= l->directEnd) stopDirectReading(l);
}

/* One symbol through the bit reader, into an output buffer that it may
** fill: a match past the stated size is cut here, before any flush. */
static void decodeSlowly(SymbolLoop* l)
{
    HuffmanTree* tree = &decoder.tree;
    if (l->direct) stopDirectReading(l);
    unsigned used;
    size_t leaf = walkToLeaf(&used);
    unsigned s = leafSymbol(tree->child[leaf]);
    countLeaf(tree, leaf);
    unsigned length = 1, distance = 0;
    if (s >= 256) {
        distance = decodePosition() + 1;
        length = s - MatchSymbolBias;
    }
    if (l->count + length > l->target) length = l->target - l->count;
    l->count += length;
    if (s < 256) {
        decoder.io->outBuf[l->outCount] = (uint8_t)s;
        if (++l->outCount == decoder.io->outCapacity) l->outCount = flushOutput(l->outCount);
    } else {
        l->outCount = copyMatchFlushing(l->outCount, distance, length);
    }
}

/* At checkAt: cuts a last match at the stated size, tells the count when
** due and sets the next checkAt. False when the stream is done, stopped or
** has run past its input. The buffer is never full here: what fills it is
** flushed at once. */
static bool lookAtCount(SymbolLoop* l)
{
    if (l->count > l->target) l->outCount -= l->count - l->target, l->count = l->target;
    if (decoder.stopped) return false;
    if (l->count > l->nextReport) {
        tellCount(l->count, false);
        l->nextReport += ReportStep;
    }
    if (l->count >= l->target || codesLeftTheInput()) return false;
    l->checkAt = l->target;
    if (l->checkAt > l->nextReport + 1) l->checkAt = l->nextReport + 1;
    uint32_t room = decoder.io->outCapacity - l->outCount;
    if (l->checkAt > l->count + room) l->checkAt = l->count + room;
    return true;
}

/* The symbol loop, from the tree and window as set for a new stream until
** target bytes are out, a hook has failed or the codes have left the
** input; returns the count, at most target. Whether the output buffer is
** full, the count is due or the stream is done is looked at only once the
** count reaches the nearest of the three. */
static uint32_t decodeSymbols(uint32_t target)
{
    DecoderIo* io = decoder.io;
    SymbolLoop l = {target, 0, io->outCount, 0, 0, 0, 0, false};
    do {
        if (!l.direct) enterDirectReading(&l);
        if (l.direct && l.count < l.checkAt && io->outCapacity > CopyBlock && l.outCount < io->outCapacity - CopyBlock)
            decodeDirect(&l);
        else
            decodeSlowly(&l);
    } while (l.count < l.checkAt || lookAtCount(&l));
    if (l.direct) leaveDirectReading(l.pos);
    io->outCount = l.outCount;
    keepRingTail(io->outBuf, l.outCount, l.count);
    return l.count;
}

static void resetDecoder(DecoderIo* io)
{
    decoder.io = io;
    decoder.bitBuffer = 0;
    decoder.bitCount = 0;
    decoder.stopped = false;
}

DecodeResult decodeStream(DecoderIo* io)
{
    resetDecoder(io);
    uint32_t size = 0;
    for (int shift = 0; shift < 32; shift += 8) size |= (uint32_t)nextInputByte() << shift;
    int32_t expandedSize = (int32_t)size;
    if (decoder.stopped) return DecodeStopped;
    if (bytesPastEnd()) return DecodeDamaged; /* no whole size */
    if (expandedSize == 0) return DecodeWhole;
    initTree(&decoder.tree);
    initPositionTable(&decoder.positions);
    presetWindow(io->outBuf);
    uint32_t target = expandedSize > 0 ? (uint32_t)expandedSize : 0;
    uint32_t count = target ? decodeSymbols(target) : 0;
    if (decoder.stopped) return DecodeStopped;
    tellCount(count, true);
    /* The bits left in the bit buffer are the last ones taken: the codes
    ** used a bit past the input when fewer are left than were made up. */
    bool overrun = codesLeftTheInput() || bytesPastEnd() * 8 > decoder.bitCount;
    return expandedSize < 0 || overrun || count < target ? DecodeDamaged : DecodeWhole;
}
