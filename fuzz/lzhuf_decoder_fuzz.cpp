// Fuzzes the LZHUF decoder on any bytes: it must stay inside its buffers and
// tables and end. Input past the end is handed out as the decompressor does
// (the old buffer once more, then the stream counts as damaged), and the
// output is capped, so that a stated size of 2 GB ends quickly.
#include <setjmp.h>

#include <cstdint>
#include <cstring>

#include "lzhuf/lzhuf_decoder.h"
#include "platform/console.h"

namespace {

enum { BufferSize = 10240, OutputCap = 1 << 22 };

uint8_t inputBuffer[BufferSize], outputBuffer[BufferSize];
const uint8_t* input;
size_t inputLeft;
bool inputEnded;
size_t outputTotal;
jmp_buf stop;

void refill()
{
    if (inputEnded) longjmp(stop, 1);
    size_t n = inputLeft < BufferSize ? inputLeft : BufferSize;
    memcpy(inputBuffer, input, n);
    input += n, inputLeft -= n;
    decoderIo.inPos = 0;
    decoderIo.inCount = (uint16_t)n;
    inputEnded = n == 0;
}

void flush()
{
    outputTotal += decoderIo.outCount;
    decoderIo.outCount = 0;
    if (outputTotal > OutputCap) longjmp(stop, 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    resetConsole();
    input = data, inputLeft = size, inputEnded = false, outputTotal = 0;
    decoderIo.inBuf = inputBuffer;
    decoderIo.inCapacity = BufferSize;
    decoderIo.outBuf = outputBuffer;
    decoderIo.outCapacity = BufferSize;
    decoderIo.outCount = 0;
    decoderIo.refillHook = refill;
    decoderIo.flushHook = flush;
    if (setjmp(stop) == 0) {
        refill();
        decodeStream();
    }
    return 0;
}
