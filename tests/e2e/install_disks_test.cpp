// Multi-disk sets: members that go on over further disks, installed or
// skipped, the "Next Disk" prompt with its retry and ESC, and sets whose
// volumes all lie in one directory.
#include <gtest/gtest.h>

#include "install_fixture.h"

using namespace e2e;

namespace {

const std::vector<std::string> FirstPrompt = {"      Please insert disk labeled", "             Disk #2", "",
                                              "      Press any key when ready.", "            [ESC aborts]"};
const std::vector<std::string> RetryPrompt = {"          Please try again", "      Please insert disk labeled",
                                              "             Disk #2", "      Press any key when ready.",
                                              "            [ESC aborts]"};

// Three disks in three directories, drive A a changer. One member spans
// all three; on disk 3 the entry list goes on with a stream member read
// from where the spanning one ended, and a separate file.
struct Disks : InstallFixture {
    std::string parts[3] = {pattern(5000, 1), pattern(3000, 2), pattern(700, 3)};
    std::string next = pattern(400, 4), sep = pattern(90, 5);

    std::string whole() const { return parts[0] + parts[1] + parts[2]; }
    std::string rest() const
    {
        return ScriptBuilder().entry("DATA.STR", "NEXT.TXT", 2, 'O').entry("SEP.TXT", "SEP.TXT", 0, 'O').end().bytes;
    }

    void streamSet(char mode)
    {
        put(1, "DATA.STR", ScriptBuilder::u32((uint32_t)whole().size()) + parts[0]);
        put(2, "DATA.STR", parts[1]);
        put(3, "DATA.STR", parts[2] + framed(next));
        put(2, "INSTALL.2", volumeFile("DATA.STR", 0x82));
        put(3, "INSTALL.3", volumeFile("DATA.STR", 0x02, rest()));
        put(3, "SEP.TXT", sep);
        put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "SPAN.BIN", 0x82, mode).end().bytes);
    }

    // A separate file in three pieces, each named by its continuation.
    void fileSet(char mode, const std::string& after)
    {
        for (int n = 0; n < 3; n++) put(n + 1, "BIG." + std::to_string(n + 1), parts[n]);
        put(2, "INSTALL.2", volumeFile("BIG.2", 0x80));
        put(3, "INSTALL.3", volumeFile("BIG.3", 0x00, after));
        put(3, "SEP.TXT", sep);
        put(1, "INSTALL.SCR", scriptWith((uint32_t)whole().size()).entry("BIG.1", "BIG.BIN", 0x80, mode).end().bytes);
    }
};

TEST_F(Disks, SpanningStreamMemberOverThreeDisks)
{
    streamSet('O');
    RunResult r = run("2{SWAP}x{SWAP}xxx", 3);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(installed("SPAN.BIN") == whole());
    EXPECT_TRUE(installed("NEXT.TXT") == next);
    EXPECT_TRUE(installed("SEP.TXT") == sep);
    ASSERT_EQ(r.log.size(), 5u);
    EXPECT_EQ(messageWindow(r.log[1]), FirstPrompt);
    EXPECT_NE(r.log[1].text(11).find("Next Disk"), std::string::npos);
    EXPECT_EQ(messageWindow(r.log[2])[1], "             Disk #3");
    // Each piece clears the window and copies under a new line of its own.
    auto window = installWindow(installScreen(r));
    std::vector<std::string> expected(8, "");
    expected.insert(expected.end(), {"Copying A:\\DATA.STR to C:\\APPS\\SPAN.BIN:", "Copying A:\\DATA.STR to C:\\APPS\\NEXT.TXT:",
                                     "Copying A:\\SEP.TXT to C:\\APPS\\SEP.TXT:", "", "PRESS ANY KEY...."});
    EXPECT_EQ(window, expected);
}

TEST_F(Disks, SkippedSpanningStreamMemberLeavesTheLastStreamInStep)
{
    writeFile(dest / "APPS" / "SPAN.BIN", "old");
    streamSet('D');
    RunResult r = run("2{SWAP}x{SWAP}xxx", 3);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(installed("SPAN.BIN"), "old");
    EXPECT_TRUE(installed("NEXT.TXT") == next);
    EXPECT_TRUE(installed("SEP.TXT") == sep);
    EXPECT_EQ(r.log.size(), 5u);
}

TEST_F(Disks, PromptAsksAgainUntilTheVolumeOpens)
{
    streamSet('O');
    RunResult r = run("2x{SWAP}x{SWAP}xxx", 3);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(r.log.size(), 6u);
    EXPECT_EQ(messageWindow(r.log[1]), FirstPrompt);
    EXPECT_EQ(messageWindow(r.log[2]), RetryPrompt);
    EXPECT_EQ(r.log[2].attr(21, 12), 0x4E);
    EXPECT_TRUE(installed("SPAN.BIN") == whole());
}

TEST_F(Disks, EscAtThePromptAbortsWithExit25)
{
    streamSet('O');
    for (const char* keys : {"2{ESC}", "2x{ESC}"}) {
        SCOPED_TRACE(keys);
        RunResult r = run(keys, 3);
        ASSERT_EQ(r.exitCode, 25) << r.out << r.err;
        EXPECT_EQ(r.screen.text(1), "Installation aborted.");
        EXPECT_EQ(r.screen.attr(1, 1), 15);
        for (int row = 2; row <= 25; row++) EXPECT_EQ(r.screen.text(row), "");
    }
}

// The later pieces of a separate file are appended, and the File bar
// measures against the pieces opened so far.
TEST_F(Disks, SpanningSeparateFileIsAppendedPieceByPiece)
{
    fileSet('O', endEntry());
    RunResult r = run("2{SWAP}x{SWAP}xxx", 3);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(installed("BIG.BIN") == whole());
    const Screen& s = installScreen(r);
    EXPECT_NE(s.text(21).find("Installing A:\\BIG.3 to C:\\APPS\\BIG.BIN"), std::string::npos);
    EXPECT_EQ(barCells(s, 22), 60);
    EXPECT_EQ(barCells(s, 23), 60);
}

// Not installed, a separate file's pieces are not read at all: the run
// only changes disks to where the entry list goes on.
TEST_F(Disks, SkippedSpanningSeparateFileOnlyChangesDisks)
{
    writeFile(dest / "APPS" / "BIG.BIN", "old");
    fileSet('D', ScriptBuilder().entry("SEP.TXT", "SEP.TXT", 0, 'O').end().bytes);
    for (int n = 1; n <= 3; n++) fs::remove(disk(n) / ("BIG." + std::to_string(n)));
    RunResult r = run("2{SWAP}x{SWAP}xxx", 3);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(installed("BIG.BIN"), "old");
    EXPECT_TRUE(installed("SEP.TXT") == sep);
    EXPECT_EQ(r.log.size(), 5u);
}

// With every volume in one directory the first, silent open finds it. The
// first piece here ends exactly at the end of its file: the disk still
// changes, the last piece adds nothing, and the next member's length
// prefix is the first thing in that piece's file.
TEST_F(InstallFixture, VolumesInOneDirectoryNeedNoPrompt)
{
    std::string member = pattern(6000, 7), next = pattern(100, 8);
    put(1, "DATA.1", framed(member));
    put(1, "DATA.2", framed(next));
    put(1, "INSTALL.2", volumeFile("DATA.2", 0x02, ScriptBuilder().entry("", "NEXT.TXT", 2, 'O').end().bytes));
    put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.1", "SPAN.BIN", 0x82, 'O').end().bytes);
    RunResult r = run("2xx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.log.size(), 3u);
    EXPECT_TRUE(installed("SPAN.BIN") == member);
    EXPECT_TRUE(installed("NEXT.TXT") == next);
}

}  // namespace
