// decompressFile on files of drive C: an empty stream, the count on the
// screen, the failures that end the program with a "! " line and exit
// code 1, and damaged data, which leaves the target as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lzhuf/decompress_file.h"
#include "lzhuf_support.h"
#include "platform/console.h"
#include "platform/console_setup.h"
#include "dos/dos_string.h"
#include "platform/files.h"

using namespace lzhuf_test;
namespace fs = std::filesystem;

namespace {

class DecompressFileTest : public ScratchDriveTest {
protected:
    std::string screenFile;

    void SetUp() override
    {
        ScratchDriveTest::SetUp();
        screenFile = (dir / "screen.txt").string();
    }

    // Runs decompressFile on DOS paths; in a death test the screen goes to
    // screenFile as the program ends.
    bool expand(const char* input, const char* output)
    {
        setScreenFile(screenFile.c_str());
        DosString in, out;
        stringFromC(in, input);
        stringFromC(out, output);
        bool whole = decompressFile(in, out);
        setScreenFile(nullptr);
        return whole;
    }

    // No unfinished new file is left in the directory.
    bool noNewFileLeft()
    {
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind(".vinstall", 0) == 0) return false;
        return true;
    }

    // Row r (1-based) of the screen that the ended program left.
    std::string endScreenRow(int r)
    {
        std::ifstream in(screenFile);
        std::string line;
        for (int i = 0; i < r + 2 && std::getline(in, line);) i++;
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }
};

TEST_F(DecompressFileTest, SizeZeroCreatesAnEmptyTargetAndShowsNothing)
{
    put("TEMP.HUF", {0, 0, 0, 0});
    expand("C:\\TEMP.HUF", "C:\\EMPTY.DAT");
    ASSERT_TRUE(fs::exists(dir / "EMPTY.DAT"));
    EXPECT_EQ(fs::file_size(dir / "EMPTY.DAT"), 0u);
    EXPECT_EQ(screenChar(1, 1), ' ');
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 1);
}

TEST_F(DecompressFileTest, ShowsTheTotalOnTheCursorRow)
{
    Bytes input(3000, 'w');
    put("TEMP.HUF", compressLzhuf(input.data(), input.size()));
    moveCursor(1, 5);
    expand("C:\\TEMP.HUF", "C:\\W.DAT");
    EXPECT_EQ(fs::file_size(dir / "W.DAT"), 3000u);
    EXPECT_EQ(screenChar(1, 5), '3');
    EXPECT_EQ(screenChar(4, 5), '0');
    EXPECT_EQ(screenChar(5, 5), ' ');
    EXPECT_EQ(cursorRow(), 6);
}

TEST_F(DecompressFileTest, MissingInputStopsBeforeAnyOutputExists)
{
    EXPECT_EXIT(expand("C:\\NONE.HUF", "C:\\OUT.DAT"), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(endScreenRow(1), "! Can't open input file");
    EXPECT_FALSE(fs::exists(dir / "OUT.DAT"));
}

TEST_F(DecompressFileTest, OutputThatCannotBeCreatedStops)
{
    put("TEMP.HUF", writeStream(1, {lit('a')}));
    EXPECT_EXIT(expand("C:\\TEMP.HUF", "C:\\NO\\SUCH\\DIR.DAT"), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(endScreenRow(1), "! Can't open output file");
}

// The unfinished output goes at the fatal end; the file it was to replace
// stays whole.
TEST_F(DecompressFileTest, FullDiskStopsWithAWriteErrorAndKeepsTheOldFile)
{
    Bytes input(50000, 'f');
    put("TEMP.HUF", compressLzhuf(input.data(), input.size()));
    put("BIG.DAT", bytesOf("old"));
    limitDriveSpace('C', 4000);
    EXPECT_EXIT(expand("C:\\TEMP.HUF", "C:\\BIG.DAT"), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(endScreenRow(1), "! Error writing output file");
    EXPECT_EQ(contents("BIG.DAT"), bytesOf("old"));
    EXPECT_TRUE(noNewFileLeft());
    EXPECT_TRUE(fs::exists(dir / "TEMP.HUF"));
}

// A damaged stream is not installed: the target stays as it was and no
// new file is left.
TEST_F(DecompressFileTest, DamagedStreamLeavesTheTargetAsItWas)
{
    put("TEMP.HUF", {0x00, 0x00, 0x00, 0x40, 0x12, 0x34});
    put("HUGE.DAT", bytesOf("old"));
    EXPECT_FALSE(expand("C:\\TEMP.HUF", "C:\\HUGE.DAT"));
    EXPECT_EQ(contents("HUGE.DAT"), bytesOf("old"));
    EXPECT_TRUE(noNewFileLeft());
}

TEST_F(DecompressFileTest, ReadOnlyInputIsStillExpanded)
{
    put("TEMP.HUF", writeStream(2, {lit('o'), lit('k')}));
    fs::permissions(dir / "TEMP.HUF", fs::perms::owner_read);
    expand("C:\\TEMP.HUF", "C:\\OK.TXT");
    EXPECT_EQ(contents("OK.TXT"), bytesOf("ok"));
}

}  // namespace
