// The LZHUF encoder: a stream writer that codes literals and matches with
// the decoder's own adaptive model, and the parsers that choose them, over
// input and output in memory or streamed through hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "lzhuf/lzhuf_model.h"

// Takes the next count bytes of a stream; false when they cannot be kept,
// which ends the encoding.
using LzhufSink = std::function<bool(const uint8_t* bytes, size_t count)>;

// Writes one stream: the 4-byte size, then the codes of the tokens given,
// in the order the decoder reads them. It checks nothing against the size,
// so that tests can write streams that no parser would.
class LzhufWriter {
public:
    // With a sink, the stream goes there in pieces of about LzhufSinkPiece
    // bytes instead of staying in memory.
    explicit LzhufWriter(uint32_t expandedSize, LzhufSink sink = nullptr);

    void literal(uint8_t byte);
    // position is the distance back minus 1 (0 repeats the last byte).
    void match(unsigned position, unsigned length);
    // The stream, its last byte padded with zero bits; with a sink, the
    // rest of it goes there and the result is empty.
    std::vector<uint8_t> finish();
    // Whether the sink refused a piece: the stream is lost from there on.
    bool failed() const { return failed_; }

    // Bits that a symbol would cost now, and a position always costs.
    unsigned symbolBits(unsigned symbol) const;
    static unsigned positionBits(unsigned position);

private:
    void putBits(uint32_t bits, unsigned count);
    void putSymbol(unsigned symbol);
    void drain();

    HuffmanTree tree_;
    std::vector<uint8_t> bytes_;  // the stream, or with a sink the piece not yet sent
    uint64_t pending_ = 0;  // bits not yet in bytes_, the oldest highest
    unsigned pendingCount_ = 0;
    LzhufSink sink_;
    bool failed_ = false;
};

constexpr size_t LzhufSinkPiece = 64 << 10;

enum class LzhufParse {
    Greedy,  // the longest match at every position, as a reference
    Lazy,    // a match is deferred when the next position has a longer one
    Optimal, // the cheapest sequence by the code lengths of the moment
};

// The largest input a stream can describe: its size is read as signed.
constexpr size_t LzhufMaxInput = 0x7FFFFFFF;

// Told now and then how many input bytes have been coded, for a long
// compression to show how far it is.
using LzhufProgress = std::function<void(size_t done)>;

// Fills up to count bytes of buffer with the next bytes of the input and
// returns how many: 0 only when the input has ended, -1 when it cannot be
// read, which ends the encoding.
using LzhufSource = std::function<long(uint8_t* buffer, size_t count)>;

enum class LzhufStatus { Done, SourceFailed, SourceShort, SinkFailed };

// Compresses size bytes (at most LzhufMaxInput; more throws
// std::length_error) into a stream that decodeStream expands to them,
// whatever the last 60 ring cells hold before it.
std::vector<uint8_t> compressLzhuf(const uint8_t* data, size_t size, LzhufParse parse = LzhufParse::Optimal,
                                   const LzhufProgress& progress = nullptr);

// The same stream for the size bytes that source gives, sent to sink,
// holding a window of the input and a piece of the stream of fixed sizes
// whatever size is. SourceShort: the source ended before size bytes; the
// bytes it has after them are never asked for.
LzhufStatus encodeLzhuf(size_t size, const LzhufSource& source, const LzhufSink& sink,
                        LzhufParse parse = LzhufParse::Optimal, const LzhufProgress& progress = nullptr);
