// The progress panel and its bars, the lines of a transfer, and members at
// the edges of a 4096-byte chunk, also on a disk that fills up.
#include <gtest/gtest.h>

#include "install_fixture.h"

using namespace e2e;

namespace {

using Progress = InstallFixture;

const std::string Full = "\u2588", Empty = "\u2591";

TEST_F(Progress, PanelAfterTheLastTransfer)
{
    put(1, "A.TXT", pattern(3000, 1));
    put(1, "INSTALL.SCR", scriptWith(3000).entry("A.TXT", "A.TXT", 0, 'O').end().bytes);
    RunResult r = run("2xx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Screen& s = installScreen(r);
    EXPECT_EQ(cellsAt(s, 2, 20, 1), "\u2554");
    EXPECT_EQ(cellsAt(s, 78, 24, 1), "\u255D");
    EXPECT_EQ(cellsAt(s, 32, 20, 16), "Install Progress");
    EXPECT_EQ(cellsAt(s, 3, 21, 36), "Installing A:\\A.TXT to C:\\APPS\\A.TXT");
    for (int row : {22, 23}) {
        EXPECT_EQ(cellsAt(s, 3, row, 10), row == 22 ? "File    0%" : "Total   0%");
        EXPECT_EQ(cellsAt(s, 13, row, 60), repeat(Full.c_str(), 60));
        EXPECT_EQ(cellsAt(s, 73, row, 5), " 100%");
        EXPECT_EQ(s.attr(40, row), 0x3F);
    }
}

// A long pair of paths: the panel's line is cut to 74 characters, the
// install window's line wraps at its 63 columns.
TEST_F(Progress, LongPathsAreCutOnThePanelAndWrapInTheWindow)
{
    std::string name = "LONGDIR\\" + std::string(52, 'N');
    put(1, "A.TXT", "abc");
    put(1, "INSTALL.SCR", scriptWith(3).entry("A.TXT", name, 0, 'O').end().bytes);
    RunResult r = run("2xx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Screen& s = installScreen(r);
    std::string installing = "Installing A:\\A.TXT to C:\\APPS\\" + name;
    EXPECT_EQ(cellsAt(s, 3, 21, 75), installing.substr(0, 74) + " ");
    std::string copying = "Copying A:\\A.TXT to C:\\APPS\\" + name + ": ";
    auto window = installWindow(s);
    EXPECT_EQ(window[9], copying.substr(0, 63));
    EXPECT_EQ(window[10], copying.substr(63, copying.size() - 64));
}

// The bars as the last transfer left them: a skipped member never adds to
// the Total bar, and nothing to measure against shows a full bar.
TEST_F(Progress, BarFills)
{
    struct Case {
        const char* name;
        size_t size;
        uint32_t totalSize;
        bool secondSkipped;
        int fileCells, totalCells;
    } cases[] = {
        {"second of two equal members skipped", 1000, 2000, true, 60, 30},
        {"half of the total", 100, 200, false, 60, 30},
        {"total of 0", 100, 0, false, 60, 60},
        {"member of 0 bytes", 0, 5, false, 60, 0},
        {"half a cell rounds up", 1, 120, false, 60, 1},
        {"less than half a cell", 1, 121, false, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest);
        if (c.secondSkipped) writeFile(dest / "APPS" / "B.TXT", "old");
        fs::create_directories(dest);
        put(1, "A.TXT", pattern(c.size, 1));
        put(1, "B.TXT", pattern(c.size, 2));
        ScriptBuilder script = scriptWith(c.totalSize).entry("A.TXT", "A.TXT", 0, 'O');
        if (c.secondSkipped) script.entry("B.TXT", "B.TXT", 0, 'D');
        put(1, "INSTALL.SCR", script.end().bytes);
        RunResult r = run("2xx");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        const Screen& s = installScreen(r);
        EXPECT_EQ(barCells(s, 22), c.fileCells);
        EXPECT_EQ(barCells(s, 23), c.totalCells);
        EXPECT_EQ(cellsAt(s, 13 + c.totalCells, 23, 60 - c.totalCells), repeat(Empty.c_str(), 60 - c.totalCells));
    }
}

// A total far below what is installed runs the Total bar past its frame,
// to the last column of its row and no further: the rows below stay.
TEST_F(Progress, OverfullBarStopsAtTheEndOfItsRow)
{
    put(1, "A.TXT", pattern(5000, 1));
    put(1, "INSTALL.SCR", scriptWith(1).entry("A.TXT", "A.TXT", 0, 'O').end().bytes);
    RunResult r = run("2xx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Screen& s = installScreen(r);
    EXPECT_EQ(cellsAt(s, 13, 23, 68), repeat(Full.c_str(), 68));
    EXPECT_EQ(cellsAt(s, 13, 22, 60), repeat(Full.c_str(), 60));
    EXPECT_EQ(cellsAt(s, 73, 22, 5), " 100%");
    EXPECT_EQ(cellsAt(s, 1, 24, 3), "╚╚═") << "the row below is untouched";
    EXPECT_EQ(cellsAt(s, 1, 1, 1), "╔") << "nothing scrolled";
}

// Members at the edges of a chunk, on a destination with a fixed number
// of free bytes. A short write shows its message, the member stays as far
// as it was written, and the rest of it is read through: the next member
// of the stream, an empty one that needs no room, arrives whole (out of
// step, its length would be four bytes of the big one).
TEST_F(Progress, ChunkEdgesAndAFullDisk)
{
    std::string small;
    struct Case {
        size_t size;
        const char* free;
        size_t written;
    } cases[] = {
        {4096, "4096", 4096}, {4097, "4097", 4097}, {4097, "4096", 4096}, {4096, "4095", 4095}, {9000, "5000", 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, " + c.free + " free");
        std::string big = pattern(c.size, 8);
        fs::remove_all(dest);
        fs::create_directories(dest);
        put(1, "DATA.STR", framed(big) + framed(small));
        put(1, "INSTALL.SCR", scriptWith(0, 0)
                                  .entry("DATA.STR", "BIG.BIN", 2, 'O')
                                  .entry("DATA.STR", "SMALL.BIN", 2, 'O')
                                  .end()
                                  .bytes);
        extraArgs = {"--free", std::string("C=") + c.free};
        bool full = c.written < c.size;
        RunResult r = run(full ? "2xxx" : "2xx");
        ASSERT_EQ(r.exitCode, full ? 12 : 0) << r.out << r.err;
        EXPECT_TRUE(installed("BIG.BIN") == big.substr(0, c.written));
        EXPECT_TRUE(installed("SMALL.BIN") == small);
        if (!full) continue;
        ASSERT_EQ(r.log.size(), 4u);
        EXPECT_EQ(messageWindow(r.log[1]), (std::vector<std::string>{"Out of disk space!", "", "", "Press any key...", ""}));
        auto window = installWindow(installScreen(r));
        EXPECT_EQ(window[9], "Incomplete file C:\\APPS\\BIG.BIN");
    }
}

}  // namespace
