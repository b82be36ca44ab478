// The decoder driven over memory or a source: the input is handed out in
// buffer loads as the installer's file side does, and the output goes to
// the sink in pieces of 256 KiB, few enough that a sink that writes each
// to a file spends little on the writes.
#include "lzhuf/lzhuf_expand.h"

#include <algorithm>
#include <cstring>

#include "lzhuf/lzhuf_decoder.h"

namespace {

constexpr size_t InputSize = 10240;       // the installer's input loads
constexpr size_t OutputSize = 256 << 10;  // the sink's pieces

// The expansion in hand: the hooks take no arguments, so they find it here.
struct Expansion {
    DecoderIo io;              // the buffers and hooks as the decoder sees them
    const ByteSource* source;  // where the input comes from
    size_t taken;              // bytes of data loaded into input so far
    const ByteSink* sink;      // where the output goes
    uint8_t input[InputSize];
    uint8_t output[DecoderWindowRoom + OutputSize];  // the decoder's window, then the output
};

static Expansion expansion;

bool refill()
{
    Expansion& e = expansion;
    size_t n = (*e.source)(e.input, InputSize);
    e.taken += n;
    e.io.inPos = 0;
    e.io.inCount = (uint16_t)n;
    return true;
}

bool flush()
{
    Expansion& e = expansion;
    if (!(*e.sink)(e.io.outBuf, e.io.outCount)) return false;
    e.io.outCount = 0;
    return true;
}

}  // namespace

ExpandStatus expandLzhuf(const uint8_t* data, size_t size, const ByteSink& sink, size_t* inputAsked)
{
    size_t given = 0;
    ByteSource source = [data, size, &given](uint8_t* buffer, size_t capacity) {
        size_t n = std::min(capacity, size - given);
        std::memcpy(buffer, data + given, n);
        given += n;
        return n;
    };
    return expandLzhuf(source, sink, inputAsked);
}

ExpandStatus expandLzhuf(const ByteSource& source, const ByteSink& sink, size_t* inputAsked)
{
    Expansion& e = expansion;
    e.source = &source;
    e.taken = 0;
    e.sink = &sink;
    e.io.inBuf = e.input;
    e.io.refillHook = refill;
    e.io.outBuf = e.output + DecoderWindowRoom;
    e.io.outCapacity = OutputSize;
    e.io.outCount = 0;
    e.io.flushHook = flush;
    e.io.countHook = nullptr;
    refill();
    DecodeResult result = decodeStream(&e.io);
    if (result == DecodeWhole && e.io.outCount && !flush()) result = DecodeStopped;
    if (inputAsked)
        *inputAsked = e.taken - e.io.inCount + e.io.inPos;
    return result == DecodeWhole ? ExpandStatus::Ok
           : result == DecodeDamaged ? ExpandStatus::Damaged
                                     : ExpandStatus::SinkFailed;
}
