// decompressFile on files of drive C: an empty stream, the count on the
// screen, and the failures that end the program with a "! " line and exit
// code 1, damaged data that runs far past its end among them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lzhuf/decompress_file.h"
#include "lzhuf_support.h"
#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/dos_string.h"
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
    void expand(const char* input, const char* output)
    {
        setScreenFile(screenFile.c_str());
        DosString in, out;
        stringFromC(in, input);
        stringFromC(out, output);
        decompressFile(in, out);
        setScreenFile(nullptr);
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

TEST_F(DecompressFileTest, FullDiskStopsWithAWriteErrorAndLeavesThePart)
{
    Bytes input(50000, 'f');
    put("TEMP.HUF", compressLzhuf(input.data(), input.size()));
    limitDriveSpace('C', 4000);
    EXPECT_EXIT(expand("C:\\TEMP.HUF", "C:\\BIG.DAT"), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(endScreenRow(1), "! Error writing output file");
    ASSERT_TRUE(fs::exists(dir / "BIG.DAT"));
    EXPECT_LE(fs::file_size(dir / "BIG.DAT"), 4000u);
    EXPECT_TRUE(fs::exists(dir / "TEMP.HUF"));
}

// A sound stream takes one byte past its end; a damaged one that has taken
// a whole buffer of them (the old contents, 10240 bytes) is stopped.
TEST_F(DecompressFileTest, DecodingFarPastTheEndStopsWithAReadError)
{
    put("TEMP.HUF", {0x00, 0x00, 0x00, 0x40, 0x12, 0x34});
    EXPECT_EXIT(expand("C:\\TEMP.HUF", "C:\\HUGE.DAT"), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(endScreenRow(1), "! Error reading input file");
    EXPECT_LT(fs::file_size(dir / "HUGE.DAT"), 10240u * 8 * MaxMatch);
}

TEST_F(DecompressFileTest, ReadOnlyInputIsStillExpanded)
{
    put("TEMP.HUF", writeStream(2, {lit('o'), lit('k')}));
    fs::permissions(dir / "TEMP.HUF", fs::perms::owner_read);
    expand("C:\\TEMP.HUF", "C:\\OK.TXT");
    EXPECT_EQ(contents("OK.TXT"), bytesOf("ok"));
}

}  // namespace
