// The LZHUF encoder: a stream writer that codes literals and matches with
// the decoder's own adaptive model, and the parsers that choose them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "lzhuf/lzhuf_model.h"

// Writes one stream: the 4-byte size, then the codes of the tokens given,
// in the order the decoder reads them. It checks nothing against the size,
// so that tests can write streams that no parser would.
class LzhufWriter {
public:
    explicit LzhufWriter(uint32_t expandedSize);

    void literal(uint8_t byte);
    // position is the distance back minus 1 (0 repeats the last byte).
    void match(unsigned position, unsigned length);
    // The stream, its last byte padded with zero bits.
    std::vector<uint8_t> finish();

    // Bits that a symbol would cost now, and a position always costs.
    unsigned symbolBits(unsigned symbol) const;
    static unsigned positionBits(unsigned position);

private:
    void putBits(uint32_t bits, unsigned count);
    void putSymbol(unsigned symbol);

    HuffmanTree tree_;
    std::vector<uint8_t> bytes_;
    uint64_t pending_ = 0;  // bits not yet in bytes_, the oldest highest
    unsigned pendingCount_ = 0;
};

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

// Compresses size bytes (at most LzhufMaxInput; more throws
// std::length_error) into a stream that decodeStream expands to them,
// whatever the last 60 ring cells hold before it.
std::vector<uint8_t> compressLzhuf(const uint8_t* data, size_t size, LzhufParse parse = LzhufParse::Optimal,
                                   const LzhufProgress& progress = nullptr);
