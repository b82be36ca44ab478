// Floppy sets installed from disk images: vpack builds the set, mkfs.fat
// and mcopy put each disk on an image of its size, and the installer reads
// the images as the drive's media, byte for byte as from the directories; a
// destination on an image drive ends as on a write-protected disk.
#include <gtest/gtest.h>

#include "vpack_fixture.h"

namespace e2e {
namespace {

std::string toolPath(const std::string& name)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (fs::exists(std::string(dir) + name)) return std::string(dir) + name;
    return "";
}

// A set of 1.44M disks whose separate files lie in PKG\DATA on each disk,
// as directories and as images: diskN and diskN.img in dir. Without big
// members it is one disk with room to spare.
struct ImageSet {
    std::vector<SampleMember> members;
    std::vector<fs::path> disks, images;
};

ImageSet buildImageSet(const ScratchDir& dir, bool big = true)
{
    ImageSet set;
    set.members = sampleMembers();
    for (int i = 0; i < (big ? 4 : 0); i++)
        set.members.push_back({"big/B" + std::to_string(i) + ".BIN", "BIG\\B" + std::to_string(i) + ".BIN",
                               i % 2 ? "separate" : "", noiseBytes(500000 + 777 * i, 20 + i)});
    PackageSource source(dir.path, set.members, "source *:\\PKG\\DATA\n");
    RunResult built = source.build(dir / "set", {"--floppy", "1.44M"});
    EXPECT_EQ(built.exitCode, 0) << built.err;
    for (int n = 1; fs::is_directory(dir / "set" / ("disk" + std::to_string(n))); n++) {
        fs::path disk = dir / "set" / ("disk" + std::to_string(n));
        fs::path image = dir / ("disk" + std::to_string(n) + ".img");
        EXPECT_EQ(runProgram(toolPath("mkfs.fat"), {"-C", image.string(), "1440"}).exitCode, 0);
        std::vector<std::string> args{"-s", "-i", image.string()};
        for (const auto& entry : fs::directory_iterator(disk)) args.push_back(entry.path().string());
        args.push_back("::/");
        RunResult copied = runProgram(toolPath("mcopy"), args);
        EXPECT_EQ(copied.exitCode, 0) << copied.err;
        set.disks.push_back(disk);
        set.images.push_back(image);
    }
    return set;
}

std::vector<std::string> driveArgs(const std::vector<fs::path>& media, const fs::path& dest)
{
    std::vector<std::string> args{"--unattended", "--drive", "C=" + dest.string()};
    for (const fs::path& medium : media) args.insert(args.end(), {"--drive", "A=" + medium.string()});
    return args;
}

class InstallImages : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (toolPath("mkfs.fat").empty() || toolPath("mcopy").empty())
            GTEST_SKIP() << "needs mkfs.fat and mcopy (dosfstools, mtools)";
        if (PACKAGE_OFFSET > 300000) GTEST_SKIP() << "this build's installer does not fit on a floppy";
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
    }
};

TEST_F(InstallImages, ASetOnImagesInstallsAsFromItsDirectories)
{
    ScratchDir dir;
    ImageSet set = buildImageSet(dir);
    ASSERT_GE(set.images.size(), 2u);
    fs::create_directories(dir / "from-dirs");
    RunResult fromDirs = runInstaller(driveArgs(set.disks, dir / "from-dirs"), dir.path);
    ASSERT_EQ(fromDirs.exitCode, 0) << fromDirs.err;

    // Images only, and images and directories mixed in one changer.
    std::vector<fs::path> mixed = set.images;
    mixed[1] = set.disks[1];
    const std::vector<fs::path>* changers[] = {&set.images, &mixed};
    for (int k = 0; k < 2; k++) {
        const std::vector<fs::path>& media = *changers[k];
        fs::path dest = dir / ("dest" + std::to_string(k));
        fs::create_directories(dest);
        RunResult run = runInstaller(driveArgs(media, dest), dir.path);
        EXPECT_EQ(run.exitCode, 0) << run.err << run.screen.text(1);
        expectInstalled(dest / "TEST", set.members);
        EXPECT_TRUE(filesBelow(dest) == filesBelow(dir / "from-dirs"));
    }
}

// The installer makes no directory and writes no file on an image drive:
// a destination below its root cannot be made (exit 2, as on a
// write-protected disk), and a target in its root is the fatal stop 150.
TEST_F(InstallImages, ADestinationOnAnImageDriveIsWriteProtected)
{
    ScratchDir dir;
    ImageSet set = buildImageSet(dir, false);
    ASSERT_EQ(set.images.size(), 1u);
    std::string before = readFile(set.images[0]);
    std::vector<std::string> args = driveArgs(set.images, dir / "unused");
    fs::create_directories(dir / "unused");
    args.insert(args.end(), {"--dest", "A:\\X"});
    RunResult below = runInstaller(args, dir.path);
    EXPECT_EQ(below.exitCode, 2);
    EXPECT_EQ(below.screen.text(1), "Installation Unsuccessful.");
    EXPECT_NE(below.err.find("vinstall: The specified directory could\nvinstall: not be created!\n"), std::string::npos)
        << below.err;

    args.back() = "A:\\";
    RunResult root = runInstaller(args, dir.path);
    EXPECT_EQ(root.exitCode, 150);
    EXPECT_EQ(root.out.rfind("Runtime error 150 at ", 0), 0u) << root.out;
    EXPECT_TRUE(readFile(set.images[0]) == before) << "the image is never written";
}

// Damage on the first disk stops the run where a missing file would;
// damage on a later disk makes its files unreadable, never the run hang.
TEST_F(InstallImages, DamagedImagesEndTheRunCleanly)
{
    ScratchDir dir;
    ImageSet set = buildImageSet(dir);
    ASSERT_GE(set.images.size(), 2u);
    struct Case {
        const char* what;
        size_t disk;
        void (*damage)(std::string& bytes);
        int exitCode;
        const char* says;
    } cases[] = {
        {"disk 1 cut short", 0, [](std::string& b) { b.resize(b.size() / 3); }, 1, "Error opening installer script!"},
        {"disk 1 boot sector zeroed", 0, [](std::string& b) { b.replace(0, 512, 512, '\0'); }, 1,
         "Error opening installer script!"},
        // The first FAT: every cluster's value 0xFF0, past the end.
        {"disk 2 chains past the end", 1,
         [](std::string& b) {
             for (size_t at = 512 + 3; at + 3 <= 512 + 9 * 512; at += 3) b[at] = (char)0xF0, b[at + 1] = (char)0x0F, b[at + 2] = (char)0xFF;
         },
         25, "disk 2 is not among the media of drive A"},
    };
    for (const Case& c : cases) {
        std::vector<fs::path> media = set.images;
        fs::path damaged = dir / "damaged.img";
        std::string bytes = readFile(set.images[c.disk]);
        c.damage(bytes);
        writeFile(damaged, bytes);
        media[c.disk] = damaged;
        fs::path dest = dir / "dest";
        fs::remove_all(dest);
        fs::create_directories(dest);
        RunResult run = runInstaller(driveArgs(media, dest), dir.path);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err << run.out;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.what << "\n" << run.err;
    }
}

}  // namespace
}  // namespace e2e
