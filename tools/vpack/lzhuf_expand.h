// Expanding a raw LZHUF stream held in memory with the installer's own
// decoder, quietly: its console count goes to the unseen screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum class ExpandStatus {
    Ok,
    Damaged,     // no 4-byte size, or codes that run far past the end of the data
    SinkFailed,  // the sink refused a piece
};

// Takes the output pieces in order; false stops the expansion.
using ByteSink = std::function<bool(const uint8_t* bytes, size_t count)>;

// Decodes the stream in data, giving its output to sink. A stream whose
// codes ask for more than one input buffer (10240 bytes) past the end of
// data is damaged, and so is data shorter than the size field.
// inputAsked, when given, receives how many input bytes the decoder asked
// for: size + 1 for a sound stream, more for a cut one (past the end it is
// handed the old buffer contents, as in the installer), less when bytes
// follow the code; more than size + 10240 for a damaged one.
ExpandStatus expandLzhuf(const uint8_t* data, size_t size, const ByteSink& sink, size_t* inputAsked = nullptr);
