// The destination side of the engine on mapped drives: directory creation
// prefix by prefix, the existence test, and the fill of a progress bar.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "install/destination.h"
#include "install/install_screen.h"
#include "dos_text.h"
#include "dos/dos_string.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgressFill, RoundsHalfAwayFromZeroNeverDividesByZeroAndStaysOnItsRow)
{
    struct Case {
        int64_t done, whole;
        int cells;
    } cases[] = {
        {0, 100, 0},    {100, 100, 60},  {50, 100, 30},   {1, 120, 1},       {1, 121, 0},   {3, 120, 2},
        {0, 0, 60},     {7, 0, 60},      {5, -1, 0},      {4096, 4097, 60},  {4095, 8192, 30},
        {200, 100, 68},  {113, 100, 68},  {112, 100, 67},  {1LL << 40, 1, 68},
    };
    for (const auto& c : cases) EXPECT_EQ(progressFill(c.done, c.whole), c.cells) << c.done << " of " << c.whole;
}

class DestinationTest : public ::testing::Test {
protected:
    fs::path c;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vinstall-dest-XXXXXX").string();
        c = mkdtemp(pattern.data());
        resetDrives();
        ASSERT_EQ(mapDrive('C', c.c_str()), MapOk);
        lastIoError();
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(c, ignored);
    }
};

TEST_F(DestinationTest, MakesEveryDirectoryButTheLastComponent)
{
    createDirectoryPath(Dos("C:\\APPS\\TOOL\\A.B"));
    EXPECT_TRUE(fs::is_directory(c / "APPS" / "TOOL"));
    EXPECT_FALSE(fs::exists(c / "APPS" / "TOOL" / "A.B"));
    createDirectoryPath(Dos("C:\\X\\Y.Z"));
    EXPECT_TRUE(fs::is_directory(c / "X"));
    EXPECT_FALSE(fs::exists(c / "X" / "Y.Z"));
    createDirectoryPath(Dos("C:\\A.B"));
    EXPECT_FALSE(fs::exists(c / "A.B"));
}

// Existing directories are entered, so the last one becomes the current
// directory of the current drive.
TEST_F(DestinationTest, LeavesTheLastEnteredDirectoryCurrent)
{
    fs::create_directories(c / "A" / "B");
    std::ofstream(c / "A" / "B" / "F.TXT") << "here";
    createDirectoryPath(Dos("C:\\A\\B\\NEW.TXT"));
    EXPECT_EQ(lastIoError(), 0);
    DosFile file;
    openFile(&file, Dos("F.TXT"), 1, ReadOnly);
    EXPECT_EQ(lastIoError(), 0);
    closeFile(&file);
}

// Only "no such file" is absent: any other failure of the test would
// otherwise replace a file that its mode keeps.
TEST_F(DestinationTest, FileExistsIsFalseOnlyForNoSuchFile)
{
    std::ofstream(c / "PLAIN.TXT") << "x";
    std::ofstream(c / "LOCKED.TXT") << "x";
    fs::permissions(c / "LOCKED.TXT", fs::perms::owner_read);
    fs::create_directories(c / "DIR");
    EXPECT_TRUE(fileExists(Dos("C:\\PLAIN.TXT")));
    EXPECT_TRUE(fileExists(Dos("C:\\plain.txt")));
    EXPECT_FALSE(fileExists(Dos("C:\\MISSING.TXT")));
    EXPECT_FALSE(fileExists(Dos("C:\\NODIR\\PLAIN.TXT")));
    EXPECT_FALSE(fileExists(Dos("C:\\PLAIN.TXT\\X.TXT"))) << "a file where a directory would be";
    EXPECT_EQ(lastIoError(), 0);
    EXPECT_EXIT(fileExists(Dos("C:\\LOCKED.TXT")), ::testing::ExitedWithCode(5), "");
    EXPECT_EXIT(fileExists(Dos("C:\\DIR")), ::testing::ExitedWithCode(5), "");
}

}  // namespace
