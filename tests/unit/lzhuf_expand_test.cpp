// vpack's expansion of a stream held in memory: what it tells of sound,
// cut, padded and damaged streams, and a sink that refuses its bytes.
#include <gtest/gtest.h>

#include <string>

#include "lzhuf/lzhuf_expand.h"
#include "lzhuf_support.h"

using namespace lzhuf_test;

namespace {

// One stream, the verdict expected for it, and signed bounds on how far the requests ran beyond
// the stored bytes; a negative bound means that some bytes were never asked for.
struct ExpandCase {
    const char* name;
    Bytes stream;
    ExpandStatus status;
    long fewest, most;  // inputAsked - stream size
};

std::vector<Token> literals40()
{
    std::vector<Token> tokens;
    for (int i = 0; i < 40; i++) tokens.push_back(lit((uint8_t)('a' + i % 26)));
    return tokens;
}

Bytes sound() { return writeStream(3, {lit('a'), lit('b'), lit('c')}); }

// The size field still says 3, so only one of the three added bytes is asked for: 1 - 3 = -2.
Bytes withTail()
{
    Bytes b = sound();
    b.insert(b.end(), {1, 2, 3});
    return b;
}

// The size field still promises 40 bytes, so the codes need the byte dropped here.
Bytes cut()
{
    Bytes b = writeStream(40, literals40());
    b.pop_back();
    return b;
}

class Expand : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(Expand, ReportsHowMuchInputTheDecoderAskedFor)
{
    const ExpandCase& c = GetParam();
    size_t asked = 0;
    Bytes out;
    ExpandStatus status = expandLzhuf(c.stream.data(), c.stream.size(), [&](const uint8_t* b, size_t n) {
        out.insert(out.end(), b, b + n);
        return true;
    }, &asked);
    EXPECT_EQ(status, c.status);
    // Cast before subtracting: in size_t the -2 of the padded stream would wrap to a huge number.
    EXPECT_GE((long)asked - (long)c.stream.size(), c.fewest);
    EXPECT_LE((long)asked - (long)c.stream.size(), c.most);
}

// NoSizeField lacks two of the field's four bytes, hence exactly 2. The last case states
// 0x10000000 bytes over one code byte; its upper bound allows 1024 symbols of five bytes.
INSTANTIATE_TEST_SUITE_P(
    Streams, Expand,
    ::testing::Values(ExpandCase{"Sound", sound(), ExpandStatus::Ok, 1, 1},
                      ExpandCase{"FollowedByOtherBytes", withTail(), ExpandStatus::Ok, 1 - 3, 1 - 3},
                      ExpandCase{"CutShort", cut(), ExpandStatus::Damaged, 1, 2},
                      ExpandCase{"NoSizeField", {1, 0}, ExpandStatus::Damaged, 2, 2},
                      ExpandCase{"CodesRunFarPastTheEnd", {0, 0, 0, 0x10, 0x77}, ExpandStatus::Damaged, 2, 1024 * 5}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

TEST(Expand, SinkThatRefusesStopsTheExpansion)
{
    Bytes input(5 << 18, 'r');  // five pieces of output
    Bytes stream = compressLzhuf(input.data(), input.size());
    size_t pieces = 0;
    ExpandStatus status = expandLzhuf(stream.data(), stream.size(), [&](const uint8_t*, size_t) {
        // Refuses the third piece with two still to come, so a final count of 3 shows that no call
        // follows a refusal.
        return ++pieces < 3;
    });
    EXPECT_EQ(status, ExpandStatus::SinkFailed);
    EXPECT_EQ(pieces, 3u);
}

}  // namespace
