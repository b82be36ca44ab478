// Fuzzes the LZHUF decoder on any bytes: it must stay inside its buffers and
// tables and end, and it must decode the same way whatever its buffers: a
// stream that ends by itself is decoded again with small buffers of sizes
// taken from the input's length, and both runs must tell the same result;
// a whole stream gives the same bytes, a damaged one bytes of which the
// shorter run's are the first (what was flushed before it was given up
// depends on the buffers). The output is capped by a flush that stops the
// decoder, so that a stated size of 2 GB over codes that never leave the
// input ends quickly.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lzhuf/lzhuf_decoder.h"

namespace {

enum { BufferSize = 10240, OutputCap = 1 << 22, SecondRunLimit = 1 << 16 };

// One run of the decoder over the input with buffers of the sizes given.
struct Run {
    DecoderIo io;
    const uint8_t* input;
    size_t inputLeft, inSize, cap;
    std::vector<uint8_t> output;
    uint8_t inputBuffer[BufferSize], outputBuffer[DecoderWindowRoom + BufferSize];
};

Run run;

bool refill()
{
    size_t n = run.inputLeft < run.inSize ? run.inputLeft : run.inSize;
    memcpy(run.inputBuffer, run.input, n);
    run.input += n, run.inputLeft -= n;
    run.io.inPos = 0;
    run.io.inCount = (uint16_t)n;
    return true;
}

bool flush()
{
    run.output.insert(run.output.end(), run.io.outBuf, run.io.outBuf + run.io.outCount);
    run.io.outCount = 0;
    return run.output.size() <= run.cap;
}

DecodeResult decode(const uint8_t* data, size_t size, size_t inSize, size_t outSize, size_t cap)
{
    run.input = data, run.inputLeft = size, run.inSize = inSize, run.cap = cap;
    run.output.clear();
    run.io.inBuf = run.inputBuffer;
    run.io.outBuf = run.outputBuffer + DecoderWindowRoom;
    run.io.outCapacity = (uint32_t)outSize;
    run.io.outCount = 0;
    run.io.refillHook = refill;
    run.io.flushHook = flush;
    run.io.countHook = nullptr;
    refill();
    DecodeResult result = decodeStream(&run.io);
    if (result == DecodeWhole && run.io.outCount) flush();
    return result;
}

// Sixty x's: a stream before each run sets the ring cells that a stream
// may reach before it has written them, so that both runs start alike.
const uint8_t ringSetting[] = {0x3c, 0x00, 0x00, 0x00, 0x04, 0xc4, 0x00, 0x00};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    decode(ringSetting, sizeof ringSetting, BufferSize, BufferSize, OutputCap);
    DecodeResult first = decode(data, size, BufferSize, BufferSize, OutputCap);
    if (first == DecodeStopped || run.output.size() > SecondRunLimit) return 0;
    std::vector<uint8_t> expected = run.output;
    decode(ringSetting, sizeof ringSetting, BufferSize, BufferSize, OutputCap);
    DecodeResult second = decode(data, size, 1 + size % 61, 61 + size % 1000, OutputCap);
    const std::vector<uint8_t>& shorter = run.output.size() < expected.size() ? run.output : expected;
    const std::vector<uint8_t>& longer = run.output.size() < expected.size() ? expected : run.output;
    bool sameBytes = first == DecodeWhole ? run.output == expected
                                          : std::equal(shorter.begin(), shorter.end(), longer.begin());
    if (second != first || !sameBytes) abort();
    return 0;
}
