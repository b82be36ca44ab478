// The decoder driven over memory: the input is handed out in buffer loads
// as the installer's file side does, and a hook that must stop the decoder
// leaves it with longjmp (decodeStream keeps nothing that needs unwinding
// and starts afresh on every call).
#include "lzhuf_expand.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "lzhuf/lzhuf_decoder.h"

namespace {

constexpr size_t BufferSize = 10240;

struct Expansion {
    const uint8_t* data;
    size_t size;
    size_t taken;        // bytes of data loaded into input so far
    bool ended;          // a load found no more data
    const ByteSink* sink;
    ExpandStatus status;
    std::jmp_buf stop;
    uint8_t input[BufferSize];
    uint8_t output[BufferSize];
};

Expansion expansion;

[[noreturn]] void stopWith(ExpandStatus status)
{
    expansion.status = status;
    std::longjmp(expansion.stop, 1);
}

// Called again after the end only once the decoder has used up the old
// buffer contents past it.
void refill()
{
    Expansion& e = expansion;
    if (e.ended) stopWith(ExpandStatus::Damaged);
    size_t n = std::min(BufferSize, e.size - e.taken);
    std::memcpy(e.input, e.data + e.taken, n);
    e.taken += n;
    e.ended = n == 0;
    decoderIo.inPos = 0;
    decoderIo.inCount = (uint16_t)n;
}

void flush()
{
    if (!(*expansion.sink)(expansion.output, decoderIo.outCount)) stopWith(ExpandStatus::SinkFailed);
    decoderIo.outCount = 0;
}

}  // namespace

ExpandStatus expandLzhuf(const uint8_t* data, size_t size, const ByteSink& sink, size_t* inputAsked)
{
    Expansion& e = expansion;
    if (size < 4) {
        if (inputAsked) *inputAsked = size + BufferSize + 1;
        return ExpandStatus::Damaged;
    }
    e.data = data;
    e.size = size;
    e.taken = 0;
    e.ended = false;
    e.sink = &sink;
    e.status = ExpandStatus::Ok;
    decoderIo.inBuf = e.input;
    decoderIo.inCapacity = BufferSize;
    decoderIo.refillHook = refill;
    decoderIo.outBuf = e.output;
    decoderIo.outCapacity = BufferSize;
    decoderIo.outCount = 0;
    decoderIo.flushHook = flush;
    if (setjmp(e.stop) == 0) {
        refill();
        decodeStream();
        if (decoderIo.outCount) flush();
    }
    if (inputAsked) {
        if (e.status == ExpandStatus::Damaged) *inputAsked = size + BufferSize + 1;
        else if (e.ended) *inputAsked = size + decoderIo.inPos;
        else *inputAsked = e.taken - decoderIo.inCount + decoderIo.inPos;
    }
    return e.status;
}
