// The packed program's stream: what the packer encodes, the stub's decoder
// gives back byte for byte, for every kind of input and context setting;
// the branch filter turns relative calls into absolute ones and back; and
// a damaged stream never makes the decoder touch a byte outside its output.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "program_encoder.h"
#include "program_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes noise(size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = (uint8_t)generator();
    return out;
}

Bytes ownCode(size_t n)
{
    std::ifstream in("/proc/self/exe", std::ios::binary);
    Bytes out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.resize(std::min(out.size(), n));
    return out;
}

Bytes decoded(const Bytes& stream, size_t size, unsigned positionBits, int* status = nullptr)
{
    static ProgramDecoder decoder;
    Bytes out(size, 0xAA);
    int result = decodeProgram(&decoder, stream.data(), (uint32_t)stream.size(), out.data(), (uint32_t)size, positionBits);
    if (status) *status = result;
    return out;
}

struct RoundTrip {
    const char* name;
    Bytes input;
};

TEST(ProgramStream, DecodesToWhatWasEncoded)
{
    Bytes runs(70000, 0);  // a run far past the longest match taken as it comes
    for (size_t i = 30000; i < 30010; i++) runs[i] = (uint8_t)i;
    Bytes mixed = ownCode(20000);
    Bytes tail = noise(3000, 2);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 5000);  // a match 23000 back
    const RoundTrip cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two equal bytes", {7, 7}},
        {"a long run with a break in it", runs},
        {"noise, which cannot shrink", noise(5000, 1)},
        {"machine code", ownCode(30000)},
        {"code, noise and a far repeat", mixed},
    };
    for (const RoundTrip& c : cases)
        for (unsigned bits = 0; bits <= 2; bits++) {
            Bytes stream = encodeProgram(c.input.data(), c.input.size(), bits);
            int status = -1;
            EXPECT_EQ(decoded(stream, c.input.size(), bits, &status), c.input) << c.name << ", position bits " << bits;
            EXPECT_EQ(status, 0) << c.name;
        }
}

TEST(ProgramStream, ShrinksWhatRepeats)
{
    Bytes code = ownCode(30000);
    EXPECT_LT(encodeProgram(code.data(), code.size(), 0).size(), code.size() * 2 / 3);
    Bytes zeros(65536, 0);
    EXPECT_LT(encodeProgram(zeros.data(), zeros.size(), 0).size(), 64u);
    Bytes random = noise(4096, 3);
    EXPECT_LT(encodeProgram(random.data(), random.size(), 0).size(), random.size() + random.size() / 50);
}

// Garbage or a cut stream: the decoder stops at a distance before the
// output's start and writes nothing past its end (a sanitizer build would
// see a stray byte; the guard bytes see it here).
TEST(ProgramStream, DamagedStreamsStayInsideTheOutput)
{
    Bytes code = ownCode(8000);
    Bytes good = encodeProgram(code.data(), code.size(), 2);
    std::vector<Bytes> damaged = {Bytes(good.begin(), good.begin() + (long)good.size() / 2), noise(300, 4),
                                  Bytes(64, 0xFF), {}};
    Bytes flipped = good;
    flipped[flipped.size() / 3] ^= 0x10;
    damaged.push_back(flipped);
    int stopped = 0;
    for (const Bytes& stream : damaged) {
        static ProgramDecoder decoder;
        Bytes out(code.size() + 16, 0xAA);
        int status = decodeProgram(&decoder, stream.data(), (uint32_t)stream.size(), out.data(), (uint32_t)code.size(), 2);
        EXPECT_EQ(Bytes(out.end() - 16, out.end()), Bytes(16, 0xAA)) << "a byte past the output was written";
        stopped += status;
    }
    EXPECT_GT(stopped, 0) << "no damaged stream named a byte before the output";
}

struct WordCase {
    const char* name;
    uint32_t word, offset, filtered;
};

// The filter's rewriting, word by word, as an arm64 reader would check it.
TEST(BranchFilter, Arm64CallsAndPagesBecomeAbsolute)
{
    const WordCase cases[] = {
        {"BL forward by 2 words at word 4", 0x94000002u, 16, 0x94000006u},
        {"BL back by 1 word at word 4", 0x97FFFFFFu, 16, 0x94000003u},
        {"BL wraps within its 26 bits", 0x97FFFFFFu, 0, 0x97FFFFFFu},
        {"ADRP x3 one page on, in page 2", 0xB0000003u, 0x2000, 0xF0000003u},
        {"ADRP x0 one page back, in page 1", 0xF0FFFFE0u, 0x1000, 0x90000000u},
        {"B is left relative", 0x14000002u, 16, 0x14000002u},
        {"ADR is not ADRP", 0x10000040u, 0x3000, 0x10000040u},
        {"data", 0x12345678u, 0x100, 0x12345678u},
    };
    for (const WordCase& c : cases) {
        EXPECT_EQ(filterArm64Word(c.word, c.offset, 1), c.filtered) << c.name;
        EXPECT_EQ(filterArm64Word(c.filtered, c.offset, -1), c.word) << c.name << ", undone";
    }
}

TEST(BranchFilter, X86CallsBecomeAbsoluteAndComeBack)
{
    // call +0x10 at 3; an E8 inside the rewritten bytes is not another
    // call; an E8 too near the end has no room for its operand.
    Bytes code = {0x90, 0x90, 0x90, 0xE8, 0x10, 0x00, 0x00, 0x00, 0xE8, 0xE8, 0x01, 0x02, 0x03, 0xE8, 0x00, 0x00};
    Bytes filtered = code;
    filterBranches(filtered.data(), (uint32_t)filtered.size(), X86Branches, 1);
    Bytes expected = code;
    expected[4] = 0x18;                      // 0x10 + the call's end at 8
    expected[9] = 0xE8 + 13, expected[10] = 0x01;  // the E8 at 8 is a call too: 0x030201E8 + 13
    EXPECT_EQ(filtered, expected);
    filterBranches(filtered.data(), (uint32_t)filtered.size(), X86Branches, -1);
    EXPECT_EQ(filtered, code);
}

TEST(BranchFilter, EveryInputComesBack)
{
    for (int filter : {X86Branches, Arm64Branches})
        for (uint32_t size : {0u, 3u, 4u, 4099u, 20000u}) {
            Bytes input = size == 20000 ? ownCode(size) : noise(size, size);
            Bytes bytes = input;
            filterBranches(bytes.data(), size, filter, 1);
            filterBranches(bytes.data(), size, filter, -1);
            EXPECT_EQ(bytes, input) << "filter " << filter << ", " << size << " bytes";
        }
}

}  // namespace
