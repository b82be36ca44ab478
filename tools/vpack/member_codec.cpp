// Members through the shared coder: compressLzhuf for building, and the
// installer's decodeStream driven over memory for reading. The driver
// keeps its own count of the input bytes that the decoder took, which
// tells a sound stream (it asks for exactly one byte past its end) from a
// cut or damaged one.
#include "member_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "lzhuf/lzhuf_decoder.h"
#include "lzhuf_encoder.h"

std::string compressMember(const std::string& bytes)
{
    std::vector<uint8_t> stream = compressLzhuf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return std::string(stream.begin(), stream.end());
}

namespace {

// As large as the installer's decompressor buffers, so that past the end
// the decoder sees what it would see there.
constexpr size_t LoadSize = 10240;

struct Driver {
    const std::string* data;
    size_t taken;  // bytes of data loaded so far
    bool ended;    // a load found nothing more
    bool overrun;  // the decoder used up a whole buffer past the end
    std::string* out;
    std::jmp_buf stop;
    uint8_t input[LoadSize];
    uint8_t output[LoadSize];
};

Driver driver;

// Past the end the old buffer contents are handed out again, as the
// installer's file side does; a second refill there stops the decoding.
void refillFromMemory()
{
    Driver& d = driver;
    if (d.ended) {
        d.overrun = true;
        std::longjmp(d.stop, 1);
    }
    size_t n = std::min(LoadSize, d.data->size() - d.taken);
    std::memcpy(d.input, d.data->data() + d.taken, n);
    d.taken += n;
    d.ended = n == 0;
    decoderIo.inPos = 0;
    decoderIo.inCount = (uint16_t)n;
}

void flushToMemory()
{
    driver.out->append(reinterpret_cast<const char*>(driver.output), decoderIo.outCount);
    decoderIo.outCount = 0;
}

}  // namespace

ExpandedMember expandMember(const std::string& stored)
{
    ExpandedMember result;
    for (int i = 0; i < 4 && i < (int)stored.size(); i++) result.statedSize |= (uint32_t)(uint8_t)stored[i] << (8 * i);
    Driver& d = driver;
    d.data = &stored;
    d.taken = 0;
    d.ended = false;
    d.overrun = false;
    d.out = &result.bytes;
    decoderIo.inBuf = d.input;
    decoderIo.inCapacity = LoadSize;
    decoderIo.refillHook = refillFromMemory;
    decoderIo.outBuf = d.output;
    decoderIo.outCapacity = LoadSize;
    decoderIo.outCount = 0;
    decoderIo.flushHook = flushToMemory;
    if (setjmp(d.stop) == 0) {
        refillFromMemory();
        decodeStream();
        if (decoderIo.outCount) flushToMemory();
    }
    if (d.overrun) result.inputAsked = stored.size() + LoadSize + 1;
    else if (d.ended) result.inputAsked = stored.size() + decoderIo.inPos;
    else result.inputAsked = d.taken - decoderIo.inCount + decoderIo.inPos;
    return result;
}
