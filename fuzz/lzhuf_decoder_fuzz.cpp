// Fuzzes the LZHUF decoder on any bytes: it must stay inside its buffers and
// tables and end. The output is capped by a flush that stops the decoder,
// so that a stated size of 2 GB over codes that never leave the input ends
// quickly.
#include <cstdint>
#include <cstring>

#include "lzhuf/lzhuf_decoder.h"

namespace {

enum { BufferSize = 10240, OutputCap = 1 << 22 };

DecoderIo io;
uint8_t inputBuffer[BufferSize], outputBuffer[DecoderWindowRoom + BufferSize];
const uint8_t* input;
size_t inputLeft;
size_t outputTotal;

bool refill()
{
    size_t n = inputLeft < BufferSize ? inputLeft : BufferSize;
    memcpy(inputBuffer, input, n);
    input += n, inputLeft -= n;
    io.inPos = 0;
    io.inCount = (uint16_t)n;
    return true;
}

bool flush()
{
    outputTotal += io.outCount;
    io.outCount = 0;
    return outputTotal <= OutputCap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input = data, inputLeft = size, outputTotal = 0;
    io.inBuf = inputBuffer;
    io.outBuf = outputBuffer + DecoderWindowRoom;
    io.outCapacity = BufferSize;
    io.outCount = 0;
    io.refillHook = refill;
    io.flushHook = flush;
    io.countHook = nullptr;
    refill();
    decodeStream(&io);
    return 0;
}
