// DOS drives and paths on host directories: resolution, current drives and
// directories, error numbers, the --free quota and the read-only attribute.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "dos_text.h"
#include "dos/dos_string.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// Runs the DOS-style file calls on a temporary host tree and checks the result twice, through
// those calls and through std::filesystem on the same directory. Each test starts from a reset
// drive table with one directory mapped as D, then adds the files it needs with put. Failures do
// not come back as return values of open, create or delete: they wait in one shared error number
// that lastIoError returns and clears. So a test has to read it right after the operation it
// judges, and readVia uses it up as well.
class DrivesTest : public ::testing::Test {
protected:
    fs::path root;  // holds drive D's directory "d", and "outside"
    fs::path d;

    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so it needs a writable string of its own that
        // ends in them.
        std::string pattern = (fs::temp_directory_path() / "vinstall-drives-XXXXXX").string();
        root = mkdtemp(pattern.data());
        d = root / "d";
        fs::create_directories(d);
        // Mapping a letter that is already mapped adds a disk to its changer, so without the reset
        // D would still answer from the directory of the test before.
        resetDrives();
        ASSERT_EQ(mapDrive('D', d.c_str()), MapOk);
        // Drops an error still waiting from earlier, which the first check of the test would
        // otherwise take for its own.
        lastIoError();
    }
    void TearDown() override
    {
        // With an error_code, remove_all reports a failure instead of throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static void put(const fs::path& p, const std::string& content)
    {
        // Makes the parents too, so a test can name a file several levels down, or in a second
        // disk's directory, without preparing it.
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // Opens path for reading and returns its first bytes, or the error number.
    static std::string readVia(const std::string& path)
    {
        DosFile f;
        // A record size of 1 makes the count readBlock returns a number of bytes, here at most the
        // 64 of the buffer.
        openFile(&f, Dos(path), 1, ReadOnly);
        // Kept in a variable because reading the error clears it: a second call for the message
        // would give 0.
        int error = lastIoError();
        if (error) return "error " + std::to_string(error);
        char buffer[64] = {0};
        int n = readBlock(&f, buffer, sizeof buffer);
        closeFile(&f);
        return std::string(buffer, n);
    }
};

TEST_F(DrivesTest, NamesMatchWithoutRegardToAsciiCase)
{
    // Directory and file are both mixed case on the host, so each part of the path has to be
    // matched, not just the last one. The third path also shows that a forward slash separates as
    // a backslash does.
    put(d / "Apps" / "ReadMe.Txt", "hello");
    EXPECT_EQ(readVia("D:\\APPS\\README.TXT"), "hello");
    EXPECT_EQ(readVia("d:\\apps\\readme.txt"), "hello");
    EXPECT_EQ(readVia("D:/Apps/ReadMe.Txt"), "hello");
}

TEST_F(DrivesTest, NewFilesGetTheNameAsWrittenUnlessOneExists)
{
    DosFile f;
    createFile(&f, Dos("D:\\NewFile.Txt"), 1);
    ASSERT_EQ(lastIoError(), 0);
    closeFile(&f);
    EXPECT_TRUE(fs::exists(d / "NewFile.Txt"));
    // Written in another case, this has to replace the file above under its existing name. A
    // second entry, NEWFILE.TXT, would make the count below 2.
    createFile(&f, Dos("D:\\NEWFILE.TXT"), 1);
    writeBlock(&f, "x", 1);
    closeFile(&f);
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::file_size(d / "NewFile.Txt"), 1u);
}

TEST_F(DrivesTest, DotDotStopsAtTheDriveRoot)
{
    put(root / "outside.txt", "secret");
    put(d / "inside.txt", "mine");
    // At the root ".." stays at the root, so this looks for D:\outside.txt, which is not there:
    // error 2, although the file does exist one level up on the host.
    EXPECT_EQ(readVia("D:\\..\\outside.txt"), "error 2");
    EXPECT_EQ(readVia("D:\\..\\..\\inside.txt"), "mine");
    // There is no SUB directory, so "SUB\.." has to cancel out in the text of the path before the
    // host is asked for anything.
    EXPECT_EQ(readVia("D:\\SUB\\..\\.\\inside.txt"), "mine");
    changeDirectory(Dos("D:\\.."));
    EXPECT_EQ(lastIoError(), 0);
    // Without a backslash after the colon the path starts at D's current directory, which the
    // change to ".." left at the root.
    EXPECT_EQ(readVia("D:inside.txt"), "mine");
}

TEST_F(DrivesTest, EachDriveKeepsItsOwnCurrentDirectory)
{
    put(d / "APPS" / "TOOL" / "a.txt", "in tool");
    put(d / "APPS" / "b.txt", "in apps");
    fs::path c = root / "c";
    put(c / "b.txt", "on c");
    ASSERT_EQ(mapDrive('C', c.c_str()), MapOk);

    changeDirectory(Dos("D:\\APPS"));
    ASSERT_EQ(lastIoError(), 0);
    EXPECT_EQ(readVia("b.txt"), "in apps");  // D is current now
    changeDirectory(Dos("TOOL"));
    EXPECT_EQ(readVia("a.txt"), "in tool");
    // A bare drive letter selects the drive and names no directory; D keeps APPS\TOOL as its own,
    // which the D: paths below start from.
    changeDirectory(Dos("C:"));
    EXPECT_EQ(lastIoError(), 0);
    EXPECT_EQ(readVia("b.txt"), "on c");
    EXPECT_EQ(readVia("D:a.txt"), "in tool");
    // Relative to APPS\TOOL on D although C is current: one level up gives APPS\b.txt and not the
    // b.txt on C.
    EXPECT_EQ(readVia("D:..\\b.txt"), "in apps");
    EXPECT_EQ(readVia("D:\\APPS\\b.txt"), "in apps");
}

TEST_F(DrivesTest, FailedChangeStillSelectsTheDrive)
{
    put(d / "x.txt", "x");
    changeDirectory(Dos("D:\\NOPE"));
    EXPECT_EQ(lastIoError(), 3);
    // Found without a drive letter, which needs D to be current and its directory still to be the
    // root, not the missing NOPE.
    EXPECT_EQ(readVia("x.txt"), "x");
}

TEST_F(DrivesTest, UnmappedDrivesAreInvalid)
{
    put(d / "x.txt", "x");
    changeDirectory(Dos("D:\\"));
    EXPECT_EQ(readVia("E:\\x.txt"), "error 15");
    changeDirectory(Dos("E:\\"));
    EXPECT_EQ(lastIoError(), 15);
    EXPECT_EQ(readVia("x.txt"), "x") << "the current drive stays D";
    // Drives are numbered from 1 for A, so 5 is E, which is unmapped, and 0 and 27 lie outside A
    // to Z. All three give -1, which cannot be mistaken for a full disk's 0.
    EXPECT_EQ(driveFreeSpace(5), -1);
    EXPECT_EQ(driveFreeSpace(0), -1);
    EXPECT_EQ(driveFreeSpace(27), -1);
    ASSERT_EQ(mapDrive('C', ""), MapOk);
    changeDirectory(Dos("C:\\"));
    EXPECT_EQ(lastIoError(), 15);
}

TEST_F(DrivesTest, HostFailuresBecomeDosErrorNumbers)
{
    put(d / "file.txt", "abc");
    fs::create_directories(d / "dir");
    DosFile f;
    struct Case {
        const char* what;
        int expected;
        void (*operation)();
    } cases[] = {
        {"open a missing file", 2, [] { DosFile g; openFile(&g, Dos("D:\\missing.txt"), 1, ReadWrite); }},
        {"open in a missing directory", 3, [] { DosFile g; openFile(&g, Dos("D:\\nodir\\x.txt"), 1, ReadOnly); }},
        {"open a directory", 5, [] { DosFile g; openFile(&g, Dos("D:\\dir"), 1, ReadOnly); }},
        {"create in a missing directory", 3, [] { DosFile g; createFile(&g, Dos("D:\\nodir\\x.txt"), 1); }},
        {"create over a directory", 5, [] { DosFile g; createFile(&g, Dos("D:\\dir"), 1); }},
        {"make an existing directory", 5, [] { makeDirectory(Dos("D:\\dir")); }},
        {"make a directory named like a file", 5, [] { makeDirectory(Dos("D:\\file.txt")); }},
        {"make under a missing directory", 3, [] { makeDirectory(Dos("D:\\a\\b")); }},
        {"change into a file", 3, [] { changeDirectory(Dos("D:\\file.txt")); }},
        {"delete a missing file", 2, [] { deleteFile(Dos("D:\\missing.txt")); }},
        {"delete a directory", 5, [] { deleteFile(Dos("D:\\dir")); }},
        {"close a closed file", 103, [] { DosFile g = {}; g.handle = ClosedFile; g.recordSize = 1; closeFile(&g); }},
    };
    // Reading the error also clears it, so each case starts clean and the table's order does not
    // matter.
    for (const auto& c : cases) {
        c.operation();
        EXPECT_EQ(lastIoError(), c.expected) << c.what;
    }
    openFile(&f, Dos("D:\\file.txt"), 1, ReadOnly);
    ASSERT_EQ(lastIoError(), 0);
    // The file holds three bytes, "abc", so three reads succeed and the fourth is the first past
    // the end.
    for (int i = 0; i < 3; i++) readFileByte(&f);
    EXPECT_EQ(lastIoError(), 0);
    readFileByte(&f);
    EXPECT_EQ(lastIoError(), 100) << "a byte past the end";
    EXPECT_EQ(lastIoError(), 0) << "reading the error clears it";
    closeFile(&f);
}

TEST_F(DrivesTest, OwnerWriteBitClearIsTheReadOnlyAttribute)
{
    put(d / "locked.txt", "keep");
    // Replaces the whole mode rather than adding to it, so the owner can read the file but not
    // write it.
    fs::permissions(d / "locked.txt", fs::perms::owner_read);
    DosFile f;
    openFile(&f, Dos("D:\\LOCKED.TXT"), 128, ReadWrite);
    EXPECT_EQ(lastIoError(), 5);
    // A failed open must leave the file marked closed, so that the variable can be used for the
    // next open.
    EXPECT_EQ(f.handle, ClosedFile);
    EXPECT_EQ(readVia("D:\\LOCKED.TXT"), "keep") << "reading only is allowed";
    createFile(&f, Dos("D:\\LOCKED.TXT"), 1);
    EXPECT_EQ(lastIoError(), 5);
    deleteFile(Dos("D:\\LOCKED.TXT"));
    EXPECT_EQ(lastIoError(), 5);
    // Still the four bytes of "keep": the refused create did not empty the file and the refused
    // delete did not remove it.
    EXPECT_EQ(fs::file_size(d / "locked.txt"), 4u);
}

TEST_F(DrivesTest, RecordSizesScaleCountsAndPositions)
{
    put(d / "records.bin", std::string(300, 'r'));
    DosFile f;
    openFile(&f, Dos("D:\\records.bin"), 128, ReadOnly);
    // 300 bytes hold two whole records of 128, with 44 bytes left over that count neither in the
    // size nor in the read below, which asks for four records and gets 2.
    EXPECT_EQ(fileSize(&f), 2);
    char buffer[512];
    EXPECT_EQ(readBlock(&f, buffer, 4), 2);
    closeFile(&f);
    openFile(&f, Dos("D:\\records.bin"), 1, ReadOnly);
    // At record size 1 positions are bytes: from 299 one byte of the 300 is left, so asking for 10
    // gives 1.
    seekFile(&f, 299);
    EXPECT_EQ(readBlock(&f, buffer, 10), 1);
    closeFile(&f);
    EXPECT_EQ(lastIoError(), 0);
}

TEST_F(DrivesTest, FreeLimitMakesWritesFallShortAsOnAFullDisk)
{
    limitDriveSpace('D', 10);
    EXPECT_EQ(driveFreeSpace(4), 10);
    DosFile f;
    createFile(&f, Dos("D:\\big.bin"), 1);
    // Of 16 bytes only the 10 that fit the limit are written; the caller learns of it from the
    // count alone.
    EXPECT_EQ(writeBlock(&f, "0123456789abcdef", 16), 10);
    EXPECT_EQ(lastIoError(), 0) << "a short write is no error";
    EXPECT_EQ(driveFreeSpace(4), 0);
    EXPECT_EQ(writeBlock(&f, "x", 1), 0);
    seekFile(&f, 0);
    EXPECT_EQ(writeBlock(&f, "ABCDEFGHIJ", 10), 10) << "overwriting takes no new space";
    closeFile(&f);
    deleteFile(Dos("D:\\big.bin"));
    EXPECT_EQ(driveFreeSpace(4), 10);
    createFile(&f, Dos("D:\\again.bin"), 1);
    EXPECT_EQ(writeBlock(&f, "0123456789", 10), 10);
    closeFile(&f);
    createFile(&f, Dos("D:\\again.bin"), 1);
    // The new file is written beside the old one, whose 10 bytes still use up the limit. Nothing
    // can be written until closing puts the empty new file in its place.
    EXPECT_EQ(driveFreeSpace(4), 0) << "the old file holds its bytes until the new one replaces it";
    EXPECT_EQ(writeBlock(&f, "x", 1), 0);
    closeFile(&f);
    EXPECT_EQ(driveFreeSpace(4), 10) << "replaced by an empty file";
    createFile(&f, Dos("D:\\again.bin"), 1);
    EXPECT_EQ(writeBlock(&f, "abc", 3), 3);
    EXPECT_EQ(driveFreeSpace(4), 7);
    discardFile(&f);
    EXPECT_EQ(driveFreeSpace(4), 10);

    // More than a 32-bit signed count can hold, so the answer stops at its maximum, 2147483647,
    // instead of wrapping round.
    limitDriveSpace('D', 5000000000LL);
    EXPECT_EQ(driveFreeSpace(4), 2147483647);
}

// A new file is seen only whole, under its own name: while it is written
// the directory shows nothing of it, a discarded one leaves nothing, and
// one whose name another program took meanwhile replaces that file when
// it is closed, but leaves it alone when it is discarded.
TEST_F(DrivesTest, NewFilesAppearOnlyWhole)
{
    // Counts whatever stands in the directory under any name, so a temporary file left visible
    // there would show up too.
    auto entries = [&] { return std::distance(fs::directory_iterator(d), fs::directory_iterator()); };
    DosFile f;
    createFile(&f, Dos("D:\\NEW.TXT"), 1);
    EXPECT_EQ(writeBlock(&f, "whole", 5), 5);
    EXPECT_EQ(entries(), 0);
    closeFile(&f);
    EXPECT_EQ(readVia("D:\\NEW.TXT"), "whole");

    createFile(&f, Dos("D:\\DROPPED.TXT"), 1);
    writeBlock(&f, "part", 4);
    discardFile(&f);
    EXPECT_EQ(entries(), 1);

    createFile(&f, Dos("D:\\RACE.TXT"), 1);
    writeBlock(&f, "ours", 4);
    put(d / "RACE.TXT", "theirs");
    closeFile(&f);
    EXPECT_EQ(lastIoError(), 0);
    EXPECT_EQ(readVia("D:\\RACE.TXT"), "ours");
    createFile(&f, Dos("D:\\KEPT.TXT"), 1);
    put(d / "KEPT.TXT", "theirs");
    discardFile(&f);
    EXPECT_EQ(readVia("D:\\KEPT.TXT"), "theirs");
    // NEW.TXT, RACE.TXT and KEPT.TXT; DROPPED.TXT never appeared.
    EXPECT_EQ(entries(), 3);
}

// A deleted file is gone under its name at once, whatever the host keeps
// behind it for the next file made there; a hard link to it keeps its
// bytes; and when the program ends nothing of it is left.
TEST_F(DrivesTest, DeletedFilesAreGoneAndLeaveNothingBehind)
{
    auto names = [&] {
        std::set<std::string> all;
        for (const auto& entry : fs::directory_iterator(d)) all.insert(entry.path().filename().string());
        return all;
    };
    put(d / "TEMP.HUF", "linked bytes");
    // Two names for one host file: deleting TEMP.HUF may only take away the name, since writing
    // over its bytes would change what "link" reads.
    fs::create_hard_link(d / "TEMP.HUF", d / "link");
    put(d / "OWN.HUF", "own bytes");
    deleteFile(Dos("D:\\TEMP.HUF"));
    deleteFile(Dos("D:\\OWN.HUF"));
    EXPECT_EQ(lastIoError(), 0);
    EXPECT_FALSE(fs::exists(d / "TEMP.HUF"));
    EXPECT_FALSE(fs::exists(d / "OWN.HUF"));
    EXPECT_EQ(readVia("D:\\link"), "linked bytes");
    EXPECT_EQ(readVia("D:\\OWN.HUF"), "error 2");

    DosFile f;
    // Two files are made because two were deleted. "new" is shorter than the old contents, so old
    // bytes left behind it would show in the size or in what is read back.
    for (const char* name : {"D:\\NEXT.TXT", "D:\\AFTER.TXT"}) {
        createFile(&f, Dos(name), 1);
        EXPECT_EQ(writeBlock(&f, "new", 3), 3);
        EXPECT_EQ(fileSize(&f), 3);
        closeFile(&f);
        EXPECT_EQ(readVia(name), "new");
    }
    EXPECT_EQ((fs::status(d / "NEXT.TXT").permissions() & fs::perms::all), fs::perms(0644));
    deleteFile(Dos("D:\\AFTER.TXT"));
    // Stands for the end of the program. The set compared next holds each name in the directory,
    // so a leftover under a made-up name would fail it.
    discardUnfinishedFiles();
    EXPECT_EQ(names(), (std::set<std::string>{"NEXT.TXT", "link"}));
}

TEST_F(DrivesTest, DiskChangerSwapsMediaAndHasAnEmptySlot)
{
    fs::path second = root / "disk2";
    put(d / "INSTALL.1", "one");
    put(second / "INSTALL.2", "two");
    // A second mapping of D does not replace the first but queues behind it, and the first stays
    // in the drive until swapDisk.
    ASSERT_EQ(mapDrive('D', second.c_str()), MapOk);
    EXPECT_EQ(readVia("D:\\INSTALL.1"), "one");
    swapDisk();
    EXPECT_EQ(readVia("D:\\INSTALL.2"), "two");
    EXPECT_EQ(readVia("D:\\INSTALL.1"), "error 2");
    // After the last disk comes the empty slot, where opening gives 152 and the free space is
    // unknown; one more swap returns to the first disk.
    swapDisk();
    EXPECT_EQ(readVia("D:\\INSTALL.2"), "error 152");
    EXPECT_EQ(driveFreeSpace(4), -1);
    swapDisk();
    EXPECT_EQ(readVia("D:\\INSTALL.1"), "one");
}

TEST_F(DrivesTest, LinksLeadingOutsideTheDriveAreRefused)
{
    put(root / "outside" / "secret.txt", "secret");
    put(d / "real" / "inner.txt", "inner");
    fs::create_directory_symlink(root / "outside", d / "out");
    fs::create_symlink(root / "outside" / "secret.txt", d / "secret.txt");
    // The target does not exist, so a create that followed this link would make a new file outside
    // the drive.
    fs::create_symlink(root / "outside" / "nothing-yet.txt", d / "dangling.txt");
    fs::create_directory_symlink(d / "real", d / "alias");
    EXPECT_EQ(readVia("D:\\ALIAS\\INNER.TXT"), "inner") << "a link inside the drive is followed";
    EXPECT_EQ(readVia("D:\\OUT\\SECRET.TXT"), "error 5");
    EXPECT_EQ(readVia("D:\\SECRET.TXT"), "error 5");
    DosFile f;
    createFile(&f, Dos("D:\\SECRET.TXT"), 1);
    EXPECT_EQ(lastIoError(), 5);
    createFile(&f, Dos("D:\\OUT\\NEW.TXT"), 1);
    EXPECT_EQ(lastIoError(), 5);
    createFile(&f, Dos("D:\\DANGLING.TXT"), 1);
    EXPECT_EQ(lastIoError(), 5);
    makeDirectory(Dos("D:\\OUT\\SUB"));
    EXPECT_EQ(lastIoError(), 5);
    changeDirectory(Dos("D:\\OUT"));
    EXPECT_EQ(lastIoError(), 5);
    deleteFile(Dos("D:\\OUT\\SECRET.TXT"));
    EXPECT_EQ(lastIoError(), 5);
    // Still just secret.txt: none of the refused calls made a file or directory outside, or
    // deleted the one there.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "outside"), fs::directory_iterator()), 1);
    std::ifstream in(root / "outside" / "secret.txt");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "secret");
}

// A regular file is a disk image (platform_image_drive_test.cpp).
TEST_F(DrivesTest, MappingRejectsWhatIsNeitherDirectoryNorFile)
{
    // A character device, so it exists but is neither a directory nor a regular file.
    EXPECT_EQ(mapDrive('E', "/dev/null"), MapNoMedium);
    EXPECT_EQ(mapDrive('E', (root / "missing").c_str()), MapNoMedium);
    // The directory is a good one here; it is the letter that names no drive.
    EXPECT_EQ(mapDrive('1', root.c_str()), MapNoMedium);
}

}  // namespace
