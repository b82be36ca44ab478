// Test helpers for the LZHUF decoder: decoding a stream held in memory with
// buffers of any size, a record of what the decoder asked of its hooks, and
// streams written token by token.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lzhuf/lzhuf_decoder.h"
#include "lzhuf/lzhuf_encoder.h"
#include "platform/console.h"
#include "platform/files.h"

namespace lzhuf_test {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A fresh temporary directory as drive C, and a blank console.
class ScratchDriveTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vinstall-lzhuf-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        resetDrives();
        ASSERT_EQ(mapDrive('C', dir.c_str()), MapOk);
        lastIoError();
        resetConsole();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void put(const std::string& name, const Bytes& bytes)
    {
        std::ofstream(dir / name, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    Bytes contents(const std::string& name)
    {
        std::ifstream in(dir / name, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

struct MemoryDecode {
    Bytes stream;
    size_t inSize = 10240, outSize = 10240;
    size_t failRefill = 0;  // the refill that fails (the first load is 1), 0 for none
    size_t failFlush = 0;   // the flush that fails, 0 for none

    Bytes output;
    size_t refills = 0;
    size_t pastEnd = 0;  // bytes handed out after the input ended
    DecodeResult result = DecodeWhole;
    std::string told;    // the counts the decoder told, each ended by '\r', the total by '\n'
    size_t flushes = 0;
    bool failed = false;
    size_t callsAfterFailure = 0;  // hook calls once a hook has failed

    DecoderIo io{};
    Bytes in, out;  // out holds the decoder's window room, then the output buffer
    size_t taken = 0;
    bool ended = false;
};

inline MemoryDecode*& currentDecode()
{
    static MemoryDecode* current;
    return current;
}

inline bool memoryRefill()
{
    MemoryDecode& m = *currentDecode();
    m.callsAfterFailure += m.failed;
    m.refills++;
    m.io.inPos = 0;
    if (m.refills == m.failRefill) {
        m.failed = true;
        m.io.inCount = 0;
        return false;
    }
    size_t n = std::min(m.inSize, m.stream.size() - m.taken);
    std::copy(m.stream.begin() + m.taken, m.stream.begin() + m.taken + n, m.in.begin());
    m.taken += n;
    m.ended = n == 0;
    m.io.inCount = (uint16_t)n;
    return true;
}

inline bool memoryFlush()
{
    MemoryDecode& m = *currentDecode();
    m.callsAfterFailure += m.failed;
    if (++m.flushes == m.failFlush) {
        m.failed = true;
        return false;
    }
    m.output.insert(m.output.end(), m.io.outBuf, m.io.outBuf + m.io.outCount);
    m.io.outCount = 0;
    return true;
}

inline void memoryCount(int32_t count, bool ended)
{
    currentDecode()->callsAfterFailure += currentDecode()->failed;
    currentDecode()->told += std::to_string(count) + (ended ? "\n" : "\r");
}

// Runs decodeStream as the file side does: a first load, then the rest
// through the hooks, and the last bytes flushed at the end.
inline void runDecode(MemoryDecode& m)
{
    m.in.assign(m.inSize, 0xA5);
    m.out.assign(DecoderWindowRoom + m.outSize, 0);
    currentDecode() = &m;
    m.io.inBuf = m.in.data();
    m.io.refillHook = memoryRefill;
    m.io.outBuf = m.out.data() + DecoderWindowRoom;
    m.io.outCapacity = (uint32_t)m.outSize;
    m.io.outCount = 0;
    m.io.flushHook = memoryFlush;
    m.io.countHook = memoryCount;
    memoryRefill();
    m.result = decodeStream(&m.io);
    if (m.io.outCount && !m.failed) memoryFlush();
    if (m.ended) m.pastEnd = m.io.inPos;
    currentDecode() = nullptr;
}

inline Bytes decode(const Bytes& stream, size_t inSize = 10240, size_t outSize = 10240)
{
    MemoryDecode m;
    m.stream = stream;
    m.inSize = inSize;
    m.outSize = outSize;
    runDecode(m);
    return m.output;
}

// A stream token: a literal byte, or a match of length at a position.
struct Token {
    unsigned length;  // 0 for a literal
    unsigned value;   // the byte, or the position
};
inline Token lit(uint8_t byte) { return {0, byte}; }
inline Token match(unsigned position, unsigned length) { return {length, position}; }

inline Bytes writeStream(uint32_t expandedSize, const std::vector<Token>& tokens)
{
    LzhufWriter writer(expandedSize);
    for (const Token& t : tokens) {
        if (t.length) writer.match(t.value, t.length);
        else writer.literal((uint8_t)t.value);
    }
    return writer.finish();
}

}  // namespace lzhuf_test
