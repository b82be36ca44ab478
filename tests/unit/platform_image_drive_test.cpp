// Drives that are disk images: DOS file operations read them as they read a
// host directory, refuse every write as a write-protected disk does (150),
// fail on a damaged image with 162, and take part in a disk changer.
#include <gtest/gtest.h>

#include <functional>

#include "dos_text.h"
#include "fat_images.h"
#include "platform/files.h"

namespace fat_test {
namespace {

// Builds a small FAT image with the host's own disk tools, maps it as drive D and reads it through
// the same calls that serve host directories. The contents are known beforehand, so what comes
// back can be compared byte for byte, and the free space is checked against what mdir reports.
// Later tests map damaged images on other letters, or add more disks to D to form a changer.
// Without the tools every test here is skipped.
class ImageDriveTest : public ::testing::Test {
protected:
    fs::path dir;
    std::string data = patternBytes(40000, 11);  // many clusters, and more than one read-ahead

    void SetUp() override
    {
        if (!haveTools()) GTEST_SKIP() << "needs mkfs.fat, mmd and mcopy (dosfstools, mtools)";
        std::string pattern = (fs::temp_directory_path() / "vinstall-image-drive-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        ImageMaker maker(dir, "720");
        maker.mkdir("/APPS");
        maker.put("/APPS", "data.bin", data, "APPS\\DATA.BIN");
        maker.put("/", "README.TXT", "hello", "README.TXT");
        resetDrives();
        ASSERT_EQ(mapDrive('D', maker.image.c_str()), MapOk);
        lastIoError();
    }
    void TearDown() override
    {
        // Unmaps the image before its file is deleted.
        resetDrives();
        std::error_code ignored;
        // TearDown runs after a skip in SetUp too, when dir was never set and there is nothing to
        // remove.
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
    // The first bytes of path, or "error N".
    static std::string readVia(const std::string& path, OpenAccess access = ReadOnly)
    {
        DosFile f;
        openFile(&f, Dos(path), 1, access);
        // Reading the error clears it, so its one value serves both the test and the message.
        if (int error = lastIoError()) return "error " + std::to_string(error);
        char buffer[64] = {0};
        int n = readBlock(&f, buffer, sizeof buffer);
        closeFile(&f);
        return std::string(buffer, n);
    }
};

TEST_F(ImageDriveTest, FilesReadSeekAndSizeAsOnADirectory)
{
    EXPECT_EQ(readVia("d:\\readme.txt"), "hello");
    EXPECT_EQ(readVia("D:\\README.TXT", ReadWrite), "hello") << "DOS opens for writing on a protected disk";
    // With 128 the 40000 bytes make 312 whole records, 39936 bytes, and the last 64 are never
    // delivered. With 1 every byte counts.
    for (int recordSize : {1, 128}) {
        DosFile f;
        openFile(&f, Dos("D:/apps/Data.Bin"), recordSize, ReadOnly);
        ASSERT_EQ(lastIoError(), 0);
        EXPECT_EQ(fileSize(&f), (int32_t)data.size() / recordSize);
        std::string back(data.size(), '\0');
        int first = readBlock(&f, back.data(), 10);
        // Asks for more records than are left and goes on where the first read stopped: at 128
        // that is 302 after the first 10. The offset has to be scaled because readBlock counts
        // records, not bytes.
        int rest = readBlock(&f, back.data() + 10 * recordSize, (int)data.size());
        EXPECT_EQ((first + rest) * recordSize, (int)(data.size() / recordSize * recordSize));
        back.resize((first + rest) * recordSize);
        // Compared inside EXPECT_TRUE so that a mismatch does not print tens of thousands of
        // bytes.
        EXPECT_TRUE(back == data.substr(0, back.size())) << recordSize;
        // At record size 128 this is record 234, which starts at byte 29952, so the byte expected
        // next is the one there and not byte 30001.
        seekFile(&f, 30001 / recordSize);
        uint8_t byte = readFileByte(&f);
        EXPECT_EQ(byte, (uint8_t)data[30001 / recordSize * recordSize]);
        // One record beyond the count: 313 * 128 = 40064, past the end at 40000. Seeking there and
        // reading nothing are both no error, as the check after closing shows.
        seekFile(&f, (int32_t)data.size() / recordSize + 1);
        EXPECT_EQ(readBlock(&f, back.data(), 1), 0) << "past the end";
        closeFile(&f);
        EXPECT_EQ(lastIoError(), 0);
    }
    changeDirectory(Dos("D:\\Apps"));
    ASSERT_EQ(lastIoError(), 0);
    EXPECT_EQ(readVia("DATA.BIN"), data.substr(0, 64));
    EXPECT_EQ(readVia("..\\readme.txt"), "hello");
    changeDirectory(Dos("D:\\README.TXT"));
    EXPECT_EQ(lastIoError(), 3);
    EXPECT_EQ(readVia("D:\\APPS"), "error 5");
    EXPECT_EQ(readVia("D:\\NOPE.TXT"), "error 2");
    EXPECT_EQ(readVia("D:\\NOPE\\X.TXT"), "error 3");
}

TEST_F(ImageDriveTest, EveryWriteIsRefusedAsOnAWriteProtectedDisk)
{
    DosFile f;
    // The open itself succeeds; the protection shows only at the first write, which writes nothing
    // and sets 150.
    openFile(&f, Dos("D:\\README.TXT"), 1, ReadWrite);
    ASSERT_EQ(lastIoError(), 0);
    EXPECT_EQ(writeBlock(&f, "x", 1), 0);
    EXPECT_EQ(lastIoError(), 150);
    closeFile(&f);
    struct {
        const char* what;
        std::function<void()> operation;
    } cases[] = {
        {"create a new file", [] { DosFile g; createFile(&g, Dos("D:\\NEW.TXT"), 1); }},
        {"create over a file", [] { DosFile g; createFile(&g, Dos("D:\\README.TXT"), 1); }},
        {"delete a file", [] { deleteFile(Dos("D:\\README.TXT")); }},
        {"make a directory", [] { makeDirectory(Dos("D:\\NEWDIR")); }},
    };
    for (const auto& c : cases) {
        c.operation();
        EXPECT_EQ(lastIoError(), 150) << c.what;
    }
    // The file that was written to, created over and deleted above still has its contents.
    EXPECT_EQ(readVia("D:\\README.TXT"), "hello");
}

TEST_F(ImageDriveTest, FreeSpaceIsTheImagesFreeClusters)
{
    fs::path image = dir / "disk720.img";
    std::string out = run("mdir", {"-i", image.string(), "::/"});
    // Takes the line that ends in " bytes free" and, below, only its digits, because mdir may
    // group them with spaces: "1 234 bytes free" gives 1234.
    size_t at = out.rfind(" bytes free"), start = out.rfind('\n', at);
    std::string digits;
    for (size_t i = start + 1; i < at; i++)
        if (isdigit((unsigned char)out[i])) digits += out[i];
    EXPECT_EQ(driveFreeSpace(4), std::stoll(digits));
}

// A file named as an image that holds none, and one whose FAT loops: what
// needs the image fails with 162, and the free space is unknown. Named
// otherwise, a file without a FAT boot sector is no medium at all.
TEST_F(ImageDriveTest, ADamagedImageFailsWithGeneralFailure)
{
    writeBytes(dir / "plain.txt", std::string(4000, 'x'));
    EXPECT_EQ(mapDrive('E', (dir / "plain.txt").c_str()), MapNotAnImage);
    // The same bytes as plain.txt. The name alone lets the mapping through, in capitals too, and
    // the failure comes when a file is looked for.
    writeBytes(dir / "plain.IMG", std::string(4000, 'x'));
    ASSERT_EQ(mapDrive('E', (dir / "plain.IMG").c_str()), MapOk);
    EXPECT_EQ(readVia("E:\\README.TXT"), "error 162");
    changeDirectory(Dos("E:\\APPS"));
    EXPECT_EQ(lastIoError(), 162);
    EXPECT_EQ(driveFreeSpace(5), -1);

    // The FAT starts after the 512-byte boot sector, and its first 3 bytes, entries 0 and 1, are
    // left alone. Each 3 bytes hold two 12-bit entries: 03 30 00 reads as 0x003 and 0x003. Cluster
    // 3 then follows itself and no chain reaches an end.
    std::string looped = readBytes(dir / "disk720.img");
    // Every cluster of the first FAT points to cluster 3 (FAT12: 0x003 pairs).
    for (size_t at = 512 + 3; at < 512 + 3 * 512; at += 3) looped[at] = 3, looped[at + 1] = 0x30, looped[at + 2] = 0;
    writeBytes(dir / "looped.img", looped);
    // The boot sector is untouched, so mapping still succeeds and the loop is met only on reading.
    ASSERT_EQ(mapDrive('F', (dir / "looped.img").c_str()), MapOk);
    EXPECT_EQ(readVia("F:\\README.TXT"), "error 162");
    EXPECT_EQ(readVia("F:\\APPS\\DATA.BIN"), "error 162");
}

TEST_F(ImageDriveTest, AChangerMixesImagesAndDirectories)
{
    fs::path disk2 = dir / "disk2";
    writeBytes(disk2 / "INSTALL.2", "second");
    ASSERT_EQ(mapDrive('D', disk2.c_str()), MapOk);
    // The image from SetUp is mapped a second time, so the changer holds image, directory, image
    // and then the empty slot.
    ASSERT_EQ(mapDrive('D', (dir / "disk720.img").c_str()), MapOk);
    DosFile open;
    // Opened on the first disk before any swap, and left at byte 10 while the steps below open
    // files of their own.
    openFile(&open, Dos("D:\\APPS\\DATA.BIN"), 1, ReadOnly);
    ASSERT_EQ(lastIoError(), 0);
    char first[10];
    ASSERT_EQ(readBlock(&open, first, 10), 10);

    struct {
        bool swapFirst;
        const char* path;
        const char* expected;
    } steps[] = {
        {true, "D:\\INSTALL.2", "second"}, {false, "D:\\README.TXT", "error 2"},  // the directory
        {true, "D:\\README.TXT", "hello"}, {false, "D:\\INSTALL.2", "error 2"},   // the image again
        {true, "D:\\README.TXT", "error 152"},                                     // none
        {true, "D:\\README.TXT", "hello"},                                         // the first again
    };
    for (const auto& step : steps) {
        // Steps without a swap look at the same disk again, to show that the files of the other
        // one are gone.
        if (step.swapFirst) swapDisk();
        EXPECT_EQ(readVia(step.path), step.expected) << step.path;
    }
    std::string rest(data.size() - 10, '\0');
    // Goes on from byte 10 to the end, so the two parts together must equal the whole file.
    EXPECT_EQ(readBlock(&open, rest.data(), (int)rest.size()), (int)rest.size());
    EXPECT_TRUE(std::string(first, 10) + rest == data) << "a file open on an image reads on after swaps";
    closeFile(&open);
}

}  // namespace
}  // namespace fat_test
