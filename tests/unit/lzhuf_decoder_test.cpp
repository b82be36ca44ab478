// The LZHUF decoder on streams made by hand: the size field, the preset
// ring, the running count it tells, the input it asks for, buffers of
// every size, and damaged input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzhuf_support.h"
#include "test_data.h"

using namespace lzhuf_test;

namespace {

// The initial tree codes 'A' (leaf 65) as 111001101: nine bits, so the
// stream ends inside its second code byte.
TEST(Decoder, DecodesALiteralWrittenBitByBit)
{
    EXPECT_EQ(decode({1, 0, 0, 0, 0xE6, 0x80}), bytesOf("A"));
}

struct StreamCase {
    const char* name;
    uint32_t size;
    std::vector<Token> tokens;
    std::string expected;
};

class HandMadeStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(HandMadeStream, ExpandsToTheExpectedBytes)
{
    const StreamCase& c = GetParam();
    EXPECT_EQ(decode(writeStream(c.size, c.tokens)), bytesOf(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, HandMadeStream,
    ::testing::Values(
        StreamCase{"FirstMatchReadsThePresetSpaces", 60, {match(4035, 60)}, std::string(60, ' ')},
        StreamCase{"MatchAtPositionZeroRepeatsTheLastByte", 6, {lit('x'), match(0, 5)}, "xxxxxx"},
        StreamCase{"MatchMayCopyWhatItHasJustWritten", 7, {lit('a'), lit('b'), match(1, 5)}, "abababa"},
        StreamCase{"MatchSpanningPresetAndOutput", 5, {lit('q'), match(2, 4)}, "q  q "},
        StreamCase{"MatchReachesTheFirstPresetCells", 8, {lit('z'), match(4035, 3), lit('z'), match(1, 3)},
                   "z   z z "},
        StreamCase{"LastMatchIsCutAtTheSize", 2, {lit('k'), match(0, 10)}, "kk"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(Decoder, SizeZeroReadsOnlyTheSizeAndShowsNothing)
{
    MemoryDecode m;
    m.stream = {0, 0, 0, 0, 0x55, 0x66, 0x77};
    runDecode(m);
    EXPECT_TRUE(m.output.empty());
    EXPECT_EQ(m.io.inPos, 4);
    EXPECT_EQ(m.told, "");
}

TEST(Decoder, SizeWithTheTopBitSetIsDamagedDecodesNothingAndShowsZero)
{
    MemoryDecode m;
    m.stream = writeStream(0x80000001u, {lit('a'), lit('b')});
    runDecode(m);
    EXPECT_EQ(m.result, DecodeDamaged);
    EXPECT_TRUE(m.output.empty());
    EXPECT_EQ(m.io.inPos, 4);
    EXPECT_EQ(m.told, "0\n");
}

// The count told after the first symbol, then after the symbol that passes
// each multiple of 1024, then the total; whatever the size of the output
// buffer, whose flushes are looked at in the same place.
struct CountCase {
    const char* name;
    std::vector<Token> tokens;
    std::string told;
};

class RunningCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(RunningCount, IsToldAfterTheFirstSymbolEachMultipleOf1024AndAtTheEnd)
{
    const CountCase& c = GetParam();
    uint32_t size = 0;
    for (const Token& t : c.tokens) size += t.length ? t.length : 1;
    for (size_t outSize : {1, 61, 10240}) {
        MemoryDecode m;
        m.stream = writeStream(size, c.tokens);
        m.outSize = outSize;
        runDecode(m);
        EXPECT_EQ(m.told, c.told) << "output buffer " << outSize;
    }
}

std::vector<Token> literalThenMatches(int count)
{
    std::vector<Token> tokens{lit('x')};
    for (int i = 0; i < count; i++) tokens.push_back(match(0, 60));
    return tokens;
}

std::vector<Token> reaching1024ThenOneMore()
{
    std::vector<Token> tokens = literalThenMatches(17);  // 1021 bytes
    tokens.push_back(match(0, 3));
    tokens.push_back(lit('y'));
    return tokens;
}

std::vector<Token> literals(int count)
{
    std::vector<Token> tokens;
    for (int i = 0; i < count; i++) tokens.push_back(lit((uint8_t)('a' + i % 26)));
    return tokens;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RunningCount,
    ::testing::Values(CountCase{"LiteralFirst164Bytes", literals(164), "1\r164\n"},
                      CountCase{"MatchFirst", {match(4035, 7), lit('a')}, "7\r8\n"},
                      CountCase{"EachMultipleOf1024Once", literalThenMatches(49), "1\r1081\r2101\r2941\n"},
                      CountCase{"ReachingAMultipleIsNotPassingIt", reaching1024ThenOneMore(), "1\r1025\r1025\n"}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST(Decoder, AsksForExactlyOneBytePastTheEnd)
{
    for (size_t count : {1, 164, 5000}) {
        Bytes stream = writeStream((uint32_t)count, literals((int)count));
        for (size_t inSize : {stream.size(), stream.size() + 1, (size_t)10240}) {
            MemoryDecode m;
            m.stream = stream;
            m.inSize = inSize;
            runDecode(m);
            EXPECT_EQ(m.pastEnd, 1u) << count << " bytes, buffer " << inSize;
            EXPECT_EQ(m.result, DecodeWhole);
        }
    }
}

TEST(Decoder, IgnoresTheUnusedBitsOfTheLastByteAndTheByteAfterIt)
{
    // 'A' needs 9 bits: the last byte has 7 bits that no code uses.
    for (int unused = 0; unused < 128; unused++) {
        for (uint8_t after : {0x00, 0xFF}) {
            Bytes stream{1, 0, 0, 0, 0xE6, (uint8_t)(0x80 | unused), after};
            MemoryDecode m;
            m.stream = stream;
            m.inSize = 6;  // the seventh byte comes as the one past the end, from the next load
            runDecode(m);
            ASSERT_EQ(m.output, bytesOf("A")) << "unused bits " << unused;
        }
    }
}

// Near the end of its input buffer the decoder switches to the bit reader,
// and so it does where a match may not have room for its 64-byte copy in
// the output buffer (a buffer of 64 bytes or less never has it); the output
// must not depend on where the buffers end.
TEST(Decoder, OutputDoesNotDependOnBufferSizes)
{
    std::string text;
    for (int i = 0; i < 400; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\r\n";
    Bytes input = bytesOf(text);
    Bytes stream = compressLzhuf(input.data(), input.size());
    for (size_t inSize : {1, 2, 3, 7, 48, 49, 50, 64, 100, 1000, 10240, 65535}) {
        for (size_t outSize : {1, 3, 60, 61, 64, 65, 124, 125, 10240}) {
            ASSERT_EQ(decode(stream, inSize, outSize), input) << "in " << inSize << " out " << outSize;
        }
    }
}

// Random bytes as codes, more of them than the stated size can use up (no
// code is longer than 21 bits): whatever they decode to, reading straight
// from the buffer and through the bit reader agree, and the output stops
// at the stated size.
TEST(Decoder, DamagedCodesDecodeTheSameWayWithAnyBuffer)
{
    testdata::SeededNumbers numbers{12345};
    auto next = [&] { return numbers.next(); };
    for (int round = 0; round < 40; round++) {
        uint32_t size = 1 + next() % 1000;
        Bytes stream{(uint8_t)size, (uint8_t)(size >> 8), 0, 0};
        for (int i = 0; i < 4000; i++) stream.push_back((uint8_t)(next() >> 16));
        MemoryDecode wide;
        wide.stream = stream;
        runDecode(wide);
        ASSERT_EQ(wide.pastEnd, 0u);
        ASSERT_EQ(wide.result, DecodeWhole);
        ASSERT_EQ(wide.output.size(), size);
        for (size_t inSize : {16, 49, 300}) ASSERT_EQ(decode(stream, inSize, 7), wide.output) << "round " << round;
    }
}

// Whether a stream is whole is told by its code and its stated size
// together: codes that need bits past the stored bytes make it damaged
// (the decoder gives up once it has taken a second byte past the end, at
// the next look at its count, so a huge size over a few code bytes ends at
// once); a size smaller than the code only cuts the output.
TEST(Decoder, StatedSizeAgainstTheCode)
{
    Bytes text = bytesOf("the stated size and the code must agree; the stated size and the code must agree");
    Bytes sound = compressLzhuf(text.data(), text.size());
    auto withSize = [&](uint32_t size) {
        Bytes b = sound;
        for (int i = 0; i < 4; i++) b[i] = (uint8_t)(size >> (8 * i));
        return b;
    };
    Bytes cut = sound;
    cut.pop_back();
    uint32_t exact = (uint32_t)text.size();
    struct Case {
        const char* name;
        Bytes stream;
        DecodeResult result;
        size_t outputSize;  // checked for whole streams
    } cases[] = {
        {"exact", sound, DecodeWhole, exact},
        {"too small: cut there", withSize(exact - 20), DecodeWhole, exact - 20},
        {"too big", withSize(exact + 5000), DecodeDamaged, 0},
        {"one byte too big", withSize(exact + 1), DecodeDamaged, 0},
        {"2^31", withSize(0x80000000u), DecodeDamaged, 0},
        {"2^32 - 1", withSize(0xFFFFFFFFu), DecodeDamaged, 0},
        {"last code byte missing", cut, DecodeDamaged, 0},
        {"no whole size field", {1, 0, 0}, DecodeDamaged, 0},
        {"a huge size over two code bytes", {0x00, 0x00, 0x50, 0x00, 0x12, 0x34}, DecodeDamaged, 0},
    };
    for (const Case& c : cases) {
        for (size_t inSize : {(size_t)3, (size_t)10240}) {
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(inSize));
            MemoryDecode m;
            m.stream = c.stream;
            m.inSize = inSize;
            runDecode(m);
            EXPECT_EQ(m.result, c.result);
            EXPECT_LE(m.pastEnd, 1024u * 5) << "1024 symbols of at most five bytes each";
            if (c.result == DecodeWhole) EXPECT_EQ(m.output, Bytes(text.begin(), text.begin() + c.outputSize));
            else EXPECT_LE(m.output.size(), text.size() + 1024 + MaxMatch);
        }
    }
}

}  // namespace

// A hook that fails ends the stream as stopped: no hook is called after it,
// so the count's end is not told, whether it failed mid-stream or on the
// last load; what was flushed before stays as it was.
TEST(Decoder, HookThatFailsStopsTheStreamAndIsTheLastOneCalled)
{
    std::string text;
    for (int i = 0; i < 3000; i++) text += "entry " + std::to_string(i * 37 % 1009) + "\n";
    Bytes input = bytesOf(text);
    Bytes stream = compressLzhuf(input.data(), input.size());
    struct Case {
        const char* name;
        size_t failRefill, failFlush;
    } cases[] = {
        {"second refill", 2, 0},
        {"refill that finds the end", (stream.size() + 99) / 100 + 1, 0},
        {"first flush", 0, 1},
        {"third flush", 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryDecode m;
        m.stream = stream;
        m.inSize = 100;
        m.outSize = 1000;
        m.failRefill = c.failRefill;
        m.failFlush = c.failFlush;
        runDecode(m);
        EXPECT_EQ(m.result, DecodeStopped);
        EXPECT_TRUE(m.failed);
        EXPECT_EQ(m.callsAfterFailure, 0u);
        EXPECT_EQ(m.told.find('\n'), std::string::npos) << m.told;
        if (c.failFlush) {
            EXPECT_EQ(m.output, Bytes(input.begin(), input.begin() + 1000 * (c.failFlush - 1)));
        }
    }
}
