// The decoder against streams that owe nothing to its model: short streams
// written out in hex beside the bytes they stand for, long ones described
// by how they are made, and random inputs through the encoder, which the
// plain decoder of bench/ (written apart from src/lzhuf) must expand alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lzhuf_support.h"
#include "plain_decoder.h"

using namespace lzhuf_test;

namespace {

Bytes hex(const char* text)
{
    Bytes out;
    for (const char* p = text; *p; p++) {
        if (*p == ' ') continue;
        out.push_back((uint8_t)std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
        p++;
    }
    return out;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What the plain decoder writes for stream: a last match is copied whole,
// so its output may run past the stated size.
Bytes plainDecoded(const Bytes& stream)
{
    std::FILE* in = fmemopen(const_cast<uint8_t*>(stream.data()), stream.size(), "rb");
    char* written = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&written, &length);
    plainDecode(in, out);
    std::fclose(in);
    std::fclose(out);
    Bytes bytes(written, written + length);
    std::free(written);
    return bytes;
}

uint32_t statedSize(const Bytes& stream)
{
    return stream[0] | stream[1] << 8 | stream[2] << 16 | (uint32_t)stream[3] << 24;
}

struct HexCase {
    const char* covers;
    const char* stream;
    std::string output;   // all of it for a whole stream; what must come first for a damaged one
    DecodeResult result;
};

const std::string sixtySpaces(60, ' ');

// The streams were written from the format's description, symbol by
// symbol, not by the encoder.
const HexCase hexCases[] = {
    {"literals only", "2b 00 00 00 f0 7d 3e 3a cf e8 0f d7 df f7 c2 f7 7f bf 60 7f ab 7f 2b a0 4b 7f 6c 0f cf f3 ff "
                      "55 60 2c 3b ba 80 31 29 55 f8 f6 83 02 d5 f0 af f3",
     "The quick brown fox jumps over the lazy dog", DecodeWhole},
    {"a match", "09 00 00 00 f6 fb bd ff 0f 24 68 10", "abcdXabcd", DecodeWhole},
    {"a match overlapping itself", "0a 00 00 00 04 92 00 00", "xxxxxxxxxx", DecodeWhole},
    {"a match of period two over its own output", "07 00 00 00 f6 fb a3 80 20", "abababa", DecodeWhole},
    {"a first match, from the ring's start (the initial spaces)", "3c 00 00 00 c5 ff 0c", sixtySpaces, DecodeWhole},
    {"a match back to the ring's start after a literal", "04 00 00 00 06 8c ff 10", "z   ", DecodeWhole},
    {"a match over the last initial spaces and the output", "05 00 00 00 fe c6 80 80", "q  q ", DecodeWhole},
    {"a match across the ring's end", "40 00 00 00 c5 ff 0c 0e 30 02", sixtySpaces + "w w ", DecodeWhole},
    {"a last match cut by the stated size", "04 00 00 00 fb c9 80 00", "kkkk", DecodeWhole},
    {"a zero size, before bytes that are not read", "00 00 00 00 ff ff", "", DecodeWhole},
    {"the end of the input inside a code", "03 00 00 00 ea 7d 75", "Hi", DecodeDamaged},
    {"a stated size of 2^31", "00 00 00 80 ea 7d 75 a0", "", DecodeDamaged},
    {"a stated size of 2^32 - 1", "ff ff ff ff ea 7d 75 a0", "", DecodeDamaged},
    {"the end of the input inside the size", "03 00 00", "", DecodeDamaged},
};

TEST(DecoderOracle, HandWrittenStreamsExpandToTheirBytes)
{
    for (const HexCase& c : hexCases) {
        SCOPED_TRACE(c.covers);
        Bytes stream = hex(c.stream);
        Bytes expected = bytesOf(c.output);
        // Direct reading needs some bytes ahead; a one-byte buffer never has them.
        for (size_t inSize : {(size_t)10240, (size_t)1}) {
            MemoryDecode m;
            m.stream = stream;
            m.inSize = inSize;
            m.outSize = 7;
            runDecode(m);
            EXPECT_EQ(m.result, c.result) << "input buffer " << inSize;
            if (c.result == DecodeWhole) {
                EXPECT_EQ(m.output, expected) << "input buffer " << inSize;
            } else {
                EXPECT_LE(m.output.size(), stream.size() >= 4 ? statedSize(stream) : 0u);
                EXPECT_EQ(Bytes(m.output.begin(), m.output.begin() + std::min(m.output.size(), expected.size())),
                          expected);
            }
        }
        if (c.result == DecodeWhole) {
            Bytes plain = plainDecoded(stream);
            plain.resize(std::min<size_t>(plain.size(), statedSize(stream)));
            EXPECT_EQ(plain, expected) << "plain decoder";
        }
    }
}

// 32454 'a's take the root's count to the limit, and from the 314th on an
// 'a' is a single 1 bit: the stream is mostly FF bytes. The 32455th symbol,
// a 'b', is decoded with the tree as it stands and counted after the
// rebuild; the symbols after it are decoded with the rebuilt tree, in which
// 'b' has another code.
TEST(DecoderOracle, TreeRebuiltAtTheFrequencyLimit)
{
    Bytes stream = hex("cf 7e 00 00 f6 e2 e1 c5 7e 18 61 6b de f7 bd ef 55 55 55 55 57 77 77 77 24 92 49 24 92 49 24 "
                       "92 49 2d b6 da aa aa aa aa aa aa aa aa aa aa aa aa aa aa d5 55 ff ff ff ff ff ff ff ff ff ff "
                       "ff ff ff ff 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 7f") +
                   Bytes(4016, 0xFF) + hex("fc dc f8 b1 a9 00 18");
    Bytes expected = bytesOf(std::string(32454, 'a') + "bcbabcbab");
    EXPECT_EQ(plainDecoded(stream), expected) << "plain decoder";
    for (size_t inSize : {(size_t)10240, (size_t)1, (size_t)100}) {
        MemoryDecode m;
        m.stream = stream;
        m.inSize = inSize;
        runDecode(m);
        EXPECT_EQ(m.result, DecodeWhole);
        EXPECT_TRUE(m.output == expected) << "input buffer " << inSize;
    }
}

// Counts in a Fibonacci series make a chain of nodes, with the symbols never
// seen at its far end, more than 16 levels down. The stream is the
// encoder's, too long to write out; its bytes are known from the tokens,
// and the plain decoder must agree.
TEST(DecoderOracle, CodesLongerThan16Bits)
{
    LzhufWriter writer(350 * 88 + 3 + 60);
    Bytes expected;
    unsigned a = 1, b = 1;
    for (int term = 0; term < 9; term++) {
        for (unsigned i = 0; i < 350 * a; i++) {
            writer.literal((uint8_t)(200 + term));
            expected.push_back((uint8_t)(200 + term));
        }
        unsigned next = a + b;
        a = b;
        b = next;
    }
    unsigned deepest = 0;
    for (unsigned s = 0; s < 256; s++)
        if (writer.symbolBits(s) > writer.symbolBits(deepest)) deepest = s;
    ASSERT_GT(writer.symbolBits(deepest), 16u);
    for (int i = 0; i < 3; i++) {
        writer.literal((uint8_t)deepest);
        expected.push_back((uint8_t)deepest);
    }
    writer.match(0, 60);
    expected.insert(expected.end(), 60, (uint8_t)deepest);
    Bytes stream = writer.finish();
    EXPECT_TRUE(plainDecoded(stream) == expected) << "plain decoder";
    for (size_t inSize : {(size_t)10240, (size_t)1}) EXPECT_TRUE(decode(stream, inSize) == expected) << inSize;
}

// Fresh bytes from an alphabet of some size, copies of what came before
// from near or far (overlapping ones too) and runs, in proportions that
// differ from input to input.
Bytes randomInput(std::mt19937& rng, size_t size)
{
    unsigned alphabet = 2 + rng() % 255;
    unsigned copyChance = rng() % 100, runChance = rng() % 10;
    Bytes out;
    out.reserve(size + 200);
    while (out.size() < size) {
        unsigned step = rng() % 100;
        if (step < copyChance && !out.empty()) {
            size_t reach = rng() % 2 ? 64 : 6000;
            size_t from = out.size() - 1 - rng() % std::min(out.size(), reach);
            for (size_t k = 0, length = 1 + rng() % 80; k < length; k++) out.push_back(out[from + k]);
        } else if (step < copyChance + runChance) {
            out.insert(out.end(), 1 + rng() % 200, (uint8_t)(rng() % alphabet));
        } else {
            out.push_back((uint8_t)(rng() % alphabet));
        }
    }
    out.resize(size);
    return out;
}

TEST(DecoderOracle, RandomInputsExpandAlikeInBothDecoders)
{
    std::mt19937 rng(20241221);
    const LzhufParse parses[] = {LzhufParse::Optimal, LzhufParse::Lazy, LzhufParse::Greedy};
    for (int i = 0; i < 60; i++) {
        size_t size = i % 10 == 9 ? 100000 + rng() % 300000 : i % 3 == 0 ? rng() % 64 : rng() % 30000;
        Bytes input = randomInput(rng, size);
        Bytes stream = compressLzhuf(input.data(), input.size(), parses[i % 3]);
        SCOPED_TRACE("input " + std::to_string(i) + ", " + std::to_string(size) + " bytes");
        ASSERT_TRUE(plainDecoded(stream) == input) << "plain decoder";
        MemoryDecode m;
        m.stream = stream;
        m.inSize = i % 2 ? 10240 : 1 + rng() % 10240;
        m.outSize = i % 4 < 2 ? 10240 : 1 + rng() % 10240;
        runDecode(m);
        ASSERT_EQ(m.result, DecodeWhole) << "buffers " << m.inSize << ", " << m.outSize;
        ASSERT_TRUE(m.output == input) << "buffers " << m.inSize << ", " << m.outSize;
    }
}

// The ring cells from 4036 on are not preset: a stream that reaches into
// them first gets what the stream before left there, as the plain decoder
// keeps it in its ring. The stream before fills them across flushes of
// output buffers of every size, and through the window room after them.
TEST(DecoderOracle, RingCellsPastThePresetSpacesKeepWhatTheStreamBeforeLeft)
{
    LzhufWriter reach(75);
    reach.match(4095, 60);  // cells 4036 to 4095
    reach.match(4035, 15);  // the preset spaces, then the cells again
    Bytes next = reach.finish();
    struct Case {
        size_t before, outSize;
    } cases[] = {{60, 10240}, {100, 7}, {5000, 10240}, {5000, 61}, {5000, 64}, {9000, 1}, {300000, 10240}};
    std::mt19937 rng(77);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " bytes before, output buffer " + std::to_string(c.outSize));
        Bytes input = randomInput(rng, c.before);
        Bytes first = compressLzhuf(input.data(), input.size());
        ASSERT_TRUE(plainDecoded(first) == input);
        Bytes expected = plainDecoded(next);
        ASSERT_EQ(decode(first, 10240, c.outSize), input);
        EXPECT_EQ(decode(next, 10240, c.outSize), expected);
        Bytes cells(input.end() - 60 - (c.before - 60) % 4096, input.end() - (c.before - 60) % 4096);
        EXPECT_EQ(Bytes(expected.begin(), expected.begin() + 60), cells) << "the plain decoder's own ring";
    }
}

}  // namespace
