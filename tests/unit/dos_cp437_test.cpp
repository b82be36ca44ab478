// The one UTF-8 codec behind the key queue, the terminal's keys and vpack's
// manifest: what a sequence decodes to, how many bytes a broken one costs,
// and that every glyph the screen shows comes back as its byte.
#include <gtest/gtest.h>

#include <string>

#include "dos/cp437.h"

namespace {

TEST(Cp437Codec, DecodesSequencesAndTellsWhatBrokenOnesCost)
{
    struct Case {
        const char* name;
        std::string bytes;
        int result;         // the length, -n for n bytes to drop, 0 for "more may come"
        uint32_t codepoint; // when result > 0
    } cases[] = {
        {"ascii", "A", 1, 'A'},
        {"control byte is itself", "\t", 1, 9},
        {"two bytes", "\xc3\xa9", 2, 0xE9},
        {"three bytes", "\xe2\x96\x91", 3, 0x2591},
        {"four bytes", "\xf0\x9f\x98\x80", 4, 0x1F600},
        {"only the first sequence", "\xc3\xa9Z", 2, 0xE9},
        {"stray continuation", "\x80" "A", -1, 0},
        {"lead byte of nothing", "\xff", -1, 0},
        {"overlong two bytes", "\xc1\x81", -1, 0},
        {"overlong three bytes", "\xe0\x81\x81", -3, 0},
        {"overlong four bytes", "\xf0\x80\x81\x81", -4, 0},
        {"broken at the second byte", "\xe2" "A", -1, 0},
        {"broken at the third byte", "\xe2\x96" "A", -2, 0},
        {"cut short", "\xe2\x96", 0, 0},
        {"nothing", "", 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t code = 0xDEAD;
        int n = decodeUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), (int)c.bytes.size(), &code);
        EXPECT_EQ(n, c.result) << c.name;
        if (c.result > 0) {
            EXPECT_EQ(code, c.codepoint) << c.name;
        }
    }
}

// What the screen files and the terminal write is read back as the same
// byte by the key queue and the manifest (the control glyphs and the house
// of byte 127 are drawn, never typed, so they have no way back).
TEST(Cp437Codec, PrintableBytesSurviveTheTripThroughUtf8)
{
    for (int c = 32; c < 256; c++) {
        if (c == 127) continue;
        char utf8[4];
        int length = utf8FromCp437((uint8_t)c, utf8);
        uint32_t code = 0;
        ASSERT_EQ(decodeUtf8(reinterpret_cast<const uint8_t*>(utf8), length, &code), length) << c;
        EXPECT_EQ(cp437FromUnicode(code), c) << c;
    }
}

} // namespace
