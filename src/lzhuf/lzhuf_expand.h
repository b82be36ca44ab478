// Expanding a raw LZHUF stream held in memory with the installer's own
// decoder, quietly: nobody is told its running count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum class ExpandStatus {
    Ok,          // the stated size came out, every code inside the data
    Damaged,     // no 4-byte size, a size of 2^31 or more, or codes past the end
                 // of the data: the installer calls the member damaged
    SinkFailed,  // the sink refused a piece
};

// Takes the output pieces in order; false stops the expansion.
using ByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;

// Hands out the next input bytes into buffer, at most capacity: fewer only
// at the end of the input, and 0 after it.
using ByteSource = std::function<size_t(uint8_t* buffer, size_t capacity)>;

// Decodes the stream in data as the installer does, giving its output to
// sink: at most the stated size, a last match cut there. inputAsked, when
// given, receives how many input bytes the decoder took: size + 1 for a
// sound stream (its one byte of read-ahead), less when bytes follow the
// code, more for a damaged one.
ExpandStatus expandLzhuf(const uint8_t* data, size_t size, const ByteSink& sink, size_t* inputAsked = nullptr);

// The same with the input taken from source as the decoder needs it, so
// that a stream in a file need not be held whole.
ExpandStatus expandLzhuf(const ByteSource& source, const ByteSink& sink, size_t* inputAsked = nullptr);
