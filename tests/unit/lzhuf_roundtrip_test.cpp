// The encoder against the decoder: inputs of every kind expand back to
// themselves through the installer's file side, whatever the previous
// stream left in the ring, and every parse compresses at least as well as
// taking the longest match everywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lzhuf/decompress_file.h"
#include "lzhuf_support.h"
#include "test_data.h"
#include "platform/console.h"
#include "dos/dos_string.h"
#include "platform/files.h"

using namespace lzhuf_test;
namespace fs = std::filesystem;

namespace {

Bytes randomBytes(size_t n, uint32_t seed)
{
    return testdata::seededByteVector(n, seed, 16);
}

// Prose-like text from a small vocabulary, long enough when asked for.
Bytes text(size_t n)
{
    static const char* words[] = {"the", "installer", "copies", "each", "file", "to", "its", "directory",
                                  "and", "expands", "compressed", "members", "from", "disk", "one", "volume"};
    std::string s;
    testdata::SeededNumbers numbers{99};
    while (s.size() < n) {
        uint32_t number = numbers.next();
        s += words[(number >> 16) % 16];
        s += (number >> 8) % 11 == 0 ? ".\r\n" : " ";
    }
    s.resize(n);
    return bytesOf(s);
}

Bytes programCode(size_t n)
{
    std::ifstream in("/proc/self/exe", std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.resize(std::min(out.size(), n));
    return out;
}

// Random input whose stream is exactly streamSize bytes long. The stream
// grows by about a byte per input byte but may skip a size, so other
// seeds are tried too.
Bytes inputWithStreamOf(size_t streamSize)
{
    for (uint32_t seed = 1; seed < 20; seed++) {
        size_t n = streamSize;
        for (int tries = 0; tries < 20; tries++) {
            Bytes input = randomBytes(n, seed);
            size_t got = compressLzhuf(input.data(), input.size()).size();
            if (got == streamSize) return input;
            n = got > streamSize ? n - std::max<size_t>(1, got - streamSize) : n + std::max<size_t>(1, streamSize - got);
        }
    }
    ADD_FAILURE() << "no input found whose stream is " << streamSize << " bytes";
    return {};
}

struct RoundTripCase {
    const char* name;
    std::function<Bytes()> input;
};

class RoundTrip : public ScratchDriveTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTrip, ExpandsBackThroughTheFileSide)
{
    Bytes input = GetParam().input();
    Bytes stream = compressLzhuf(input.data(), input.size());
    put("TEMP.HUF", stream);
    DosString in, out;
    stringFromC(in, "C:\\TEMP.HUF");
    stringFromC(out, "C:\\OUT.BIN");
    decompressFile(in, out);
    Bytes expanded = contents("OUT.BIN");
    EXPECT_EQ(expanded.size(), input.size());
    EXPECT_TRUE(expanded == input);
    EXPECT_TRUE(fs::exists(dir / "TEMP.HUF"));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RoundTrip,
    ::testing::Values(RoundTripCase{"Empty", [] { return Bytes(); }},
                      RoundTripCase{"OneByte", [] { return Bytes{'Q'}; }},
                      RoundTripCase{"OneByteRepeated", [] { return Bytes(1000, 'a'); }},
                      RoundTripCase{"Text", [] { return text(50000); }},
                      RoundTripCase{"RandomBytes", [] { return randomBytes(30000, 1); }},
                      RoundTripCase{"ProgramCode", [] { return programCode(200000); }},
                      RoundTripCase{"StreamOfTwoInputBuffers", [] { return inputWithStreamOf(2 * 10240); }},
                      RoundTripCase{"OutputOfThreeOutputBuffers", [] { return text(3 * 10240); }},
                      RoundTripCase{"TextPastSeveralRebuilds", [] { return text(1 << 20); }},
                      RoundTripCase{"AllByteValuesAndSpaces",
                                    [] {
                                        Bytes b(300, ' ');
                                        for (int i = 0; i < 256; i++) b.push_back((uint8_t)i);
                                        return b;
                                    }}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// The last 60 ring cells keep what the stream before left there; an input
// that starts with spaces tempts an encoder to reach into them.
TEST(Encoder, NeverReadsRingCellsThatTheStreamHasNotWritten)
{
    Bytes input(200, ' ');
    Bytes more = text(5000);
    input.insert(input.end(), more.begin(), more.end());
    input.insert(input.end(), 4200, ' ');
    Bytes stream = compressLzhuf(input.data(), input.size());
    for (uint8_t left : {'X', '\0'}) {
        Bytes before(RingSize, left);
        decode(compressLzhuf(before.data(), before.size()));
        EXPECT_TRUE(decode(stream) == input) << "after a stream of " << (int)left;
    }
}

TEST(Encoder, EveryParseRoundTripsAndNoneLosesToTheLongestMatchEverywhere)
{
    Bytes mixed = text(100000);
    Bytes code = programCode(300000);
    mixed.insert(mixed.end(), code.begin(), code.end());
    Bytes noise = randomBytes(20000, 3);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    for (const Bytes& input : {text(200000), programCode(300000), Bytes(50000, 'z'), mixed}) {
        Bytes greedy = compressLzhuf(input.data(), input.size(), LzhufParse::Greedy);
        EXPECT_TRUE(decode(greedy) == input);
        for (LzhufParse parse : {LzhufParse::Lazy, LzhufParse::Optimal}) {
            Bytes stream = compressLzhuf(input.data(), input.size(), parse);
            EXPECT_TRUE(decode(stream) == input) << (int)parse;
            EXPECT_LE(stream.size(), greedy.size()) << (int)parse;
        }
    }
}

TEST(Encoder, ProgressCountsUpToTheInputAndLeavesTheStreamAsItIs)
{
    Bytes input = text(150000);
    Bytes code = programCode(100000);
    input.insert(input.end(), code.begin(), code.end());
    std::vector<size_t> told;
    Bytes stream = compressLzhuf(input.data(), input.size(), LzhufParse::Optimal, [&](size_t done) { told.push_back(done); });
    EXPECT_TRUE(stream == compressLzhuf(input.data(), input.size()));
    ASSERT_GT(told.size(), 2u);
    for (size_t i = 1; i < told.size(); i++) EXPECT_LT(told[i - 1], told[i]) << i;
    EXPECT_EQ(told.back(), input.size());
}

// Text, noise, a run of spaces and text again: enough input for the
// window to slide many times.
Bytes windowSlidingInput()
{
    Bytes input = text(250000);
    Bytes noise = randomBytes(60000, 9);
    Bytes again = text(90000);
    input.insert(input.end(), noise.begin(), noise.end());
    input.insert(input.end(), 30000, ' ');
    input.insert(input.end(), again.begin(), again.end());
    return input;
}

uint64_t fingerprint(const Bytes& bytes)
{
    uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

// The streams that the encoder made of this input before it streamed
// (every parse over the whole input in memory), which stored packages
// hold: a change of one bit is a different package.
TEST(Encoder, StreamedInAnyPiecesTheStreamIsTheOneItAlwaysWas)
{
    const struct {
        LzhufParse parse;
        size_t size;
        uint64_t fingerprint;
    } golden[] = {
        {LzhufParse::Greedy, 127764, 0xc3f17119e53ca1a7u},
        {LzhufParse::Lazy, 127665, 0x67cd34c4d89eb4a6u},
        {LzhufParse::Optimal, 124051, 0xe78a60dff8887fd6u},
    };
    const Bytes input = windowSlidingInput();
    for (const auto& g : golden) {
        SCOPED_TRACE("parse " + std::to_string((int)g.parse));
        Bytes whole = compressLzhuf(input.data(), input.size(), g.parse);
        EXPECT_EQ(whole.size(), g.size);
        EXPECT_EQ(fingerprint(whole), g.fingerprint);
        for (size_t piece : {(size_t)1, (size_t)7, (size_t)4096, (size_t)70001}) {
            size_t given = 0;
            Bytes streamed;
            LzhufStatus status = encodeLzhuf(
                input.size(),
                [&](uint8_t* buffer, size_t count) {
                    count = std::min({count, piece, input.size() - given});
                    std::copy_n(input.begin() + (long)given, count, buffer);
                    given += count;
                    return (long)count;
                },
                [&](const uint8_t* bytes, size_t count) {
                    streamed.insert(streamed.end(), bytes, bytes + count);
                    return true;
                },
                g.parse);
            EXPECT_EQ(status, LzhufStatus::Done) << "pieces of " << piece;
            EXPECT_TRUE(streamed == whole) << "pieces of " << piece;
        }
    }
}

// The encoder holds a window of the input, not the input: it never takes
// more than a few blocks ahead of what it has coded.
TEST(Encoder, ReadsItsSourceOnlyALittleAheadOfTheCoding)
{
    const Bytes input = text(1 << 20);
    size_t given = 0, coded = 0, farthest = 0;
    LzhufStatus status = encodeLzhuf(
        input.size(),
        [&](uint8_t* buffer, size_t count) {
            count = std::min(count, input.size() - given);
            std::copy_n(input.begin() + (long)given, count, buffer);
            given += count;
            farthest = std::max(farthest, given - coded);
            return (long)count;
        },
        [](const uint8_t*, size_t) { return true; }, LzhufParse::Optimal, [&](size_t done) { coded = done; });
    EXPECT_EQ(status, LzhufStatus::Done);
    EXPECT_EQ(given, input.size());
    EXPECT_LE(farthest, (size_t)128 << 10);
}

// A source that fails or ends early, or a sink that refuses the stream,
// ends the encoding there, and says which.
TEST(Encoder, AFailingSourceOrSinkEndsTheEncoding)
{
    const Bytes input = randomBytes(1 << 20, 4);  // a stream of 16 pieces
    const struct {
        const char* what;
        size_t sourceFailsAt;  // the source gives this many bytes, then...
        bool sourceEnds;       // ...ends instead of failing
        size_t sinkTakes;      // pieces the sink takes before it refuses
        LzhufStatus status;
    } cases[] = {
        {"the source fails at its start", 0, false, 100, LzhufStatus::SourceFailed},
        {"the source fails half-way", 500000, false, 100, LzhufStatus::SourceFailed},
        {"the source ends a byte early", (1 << 20) - 1, true, 100, LzhufStatus::SourceShort},
        {"the sink refuses the first piece", 1 << 20, false, 0, LzhufStatus::SinkFailed},
        {"the sink refuses a later piece", 1 << 20, false, 2, LzhufStatus::SinkFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        size_t given = 0, pieces = 0, offered = 0;
        bool askedAfterFailure = false;
        LzhufStatus status = encodeLzhuf(
            input.size(),
            [&](uint8_t* buffer, size_t count) {
                if (given >= c.sourceFailsAt) {
                    askedAfterFailure = askedAfterFailure || given > c.sourceFailsAt;
                    given++;
                    return c.sourceEnds ? 0L : -1L;
                }
                count = std::min(count, c.sourceFailsAt - given);
                std::copy_n(input.begin() + (long)given, count, buffer);
                given += count;
                return (long)count;
            },
            [&](const uint8_t*, size_t) {
                offered++;
                return pieces++ < c.sinkTakes;
            });
        EXPECT_EQ(status, c.status);
        EXPECT_FALSE(askedAfterFailure);
        if (c.status == LzhufStatus::SinkFailed) {
            EXPECT_LT(given, input.size()) << "the coding went on after the sink refused";
        }
    }
}

TEST(Encoder, RefusesInputsLargerThanTheSignedSize)
{
    uint8_t byte = 0;
    EXPECT_THROW(compressLzhuf(&byte, LzhufMaxInput + 1), std::length_error);
}

}  // namespace
