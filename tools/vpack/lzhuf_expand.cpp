// The decoder driven over memory: the input is handed out in buffer loads
// as the installer's file side does, and the output goes to the sink.
#include "lzhuf_expand.h"

#include <algorithm>
#include <cstring>

#include "lzhuf/lzhuf_decoder.h"

namespace {

constexpr size_t BufferSize = 10240;

struct Expansion {
    const uint8_t* data;
    size_t size;
    size_t taken;  // bytes of data loaded into input so far
    const ByteSink* sink;
    uint8_t input[BufferSize];
    uint8_t output[BufferSize];
};

Expansion expansion;

bool refill()
{
    Expansion& e = expansion;
    size_t n = std::min(BufferSize, e.size - e.taken);
    std::memcpy(e.input, e.data + e.taken, n);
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
    Expansion& e = expansion;
    e.data = data;
    e.size = size;
    e.taken = 0;
    e.sink = &sink;
    decoderIo.inBuf = e.input;
    decoderIo.refillHook = refill;
    decoderIo.outBuf = e.output;
    decoderIo.outCapacity = BufferSize;
    decoderIo.outCount = 0;
    decoderIo.flushHook = flush;
    refill();
    DecodeResult result = decodeStream();
    if (result == DecodeWhole && decoderIo.outCount && !flush()) result = DecodeStopped;
    if (inputAsked)
        *inputAsked = decoderIo.inCount ? e.taken - decoderIo.inCount + decoderIo.inPos : size + decoderIo.inPos;
    return result == DecodeWhole ? ExpandStatus::Ok
           : result == DecodeDamaged ? ExpandStatus::Damaged
                                     : ExpandStatus::SinkFailed;
}
