// The decoder driven over memory or a source: the input is handed out in
// buffer loads as the installer's file side does, and the output goes to
// the sink.
#include "lzhuf/lzhuf_expand.h"

#include <algorithm>
#include <cstring>

#include "lzhuf/lzhuf_decoder.h"

namespace {

constexpr size_t BufferSize = 10240;

struct Expansion {
    const ByteSource* source;
    size_t taken;  // bytes of data loaded into input so far
    const ByteSink* sink;
    uint8_t input[BufferSize];
    uint8_t output[BufferSize];
};

Expansion expansion;

bool refill()
{
    Expansion& e = expansion;
    size_t n = (*e.source)(e.input, BufferSize);
    e.taken += n;
    decoderIo.inPos = 0;
    decoderIo.inCount = (uint16_t)n;
    return true;
}

bool flush()
{
    if (!(*expansion.sink)(expansion.output, decoderIo.outCount)) return false;
    decoderIo.outCount = 0;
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
    decoderIo.inBuf = e.input;
    decoderIo.refillHook = refill;
    decoderIo.outBuf = e.output;
    decoderIo.outCapacity = BufferSize;
    decoderIo.outCount = 0;
    decoderIo.flushHook = flush;
    decoderIo.countHook = nullptr;
    refill();
    DecodeResult result = decodeStream();
    if (result == DecodeWhole && decoderIo.outCount && !flush()) result = DecodeStopped;
    if (inputAsked)
        *inputAsked = e.taken - decoderIo.inCount + decoderIo.inPos;
    return result == DecodeWhole ? ExpandStatus::Ok
           : result == DecodeDamaged ? ExpandStatus::Damaged
                                     : ExpandStatus::SinkFailed;
}
