// vpack build --images: each disk of a floppy set as a FAT12 image of its
// size, judged by dosfstools and mtools, which read every file back equal
// to the same disk of the directory form.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "vpack_fixture.h"

namespace e2e {
namespace {

struct Tools {
    std::string mkfs = toolPath("mkfs.fat"), fsck = toolPath("fsck.fat"), mcopy = toolPath("mcopy"),
                mdir = toolPath("mdir");
    bool missing() const { return mkfs.empty() || fsck.empty() || mcopy.empty() || mdir.empty(); }
};

// The names a FAT disk gives back: upper case, as DOS wrote them.
std::map<std::string, std::string> upperCasePaths(const std::map<std::string, std::string>& files)
{
    std::map<std::string, std::string> out;
    for (const auto& [path, bytes] : files) {
        std::string upper = path;
        for (char& c : upper) c = (char)std::toupper((unsigned char)c);
        out[upper] = bytes;
    }
    return out;
}

// Every file of an image, copied out by mcopy into dir.
RunResult copyOut(const Tools& tools, const fs::path& image, const fs::path& dir)
{
    fs::create_directories(dir);
    return runProgram(tools.mcopy, {"-s", "-n", "-i", image.string(), "::/*", dir.string()});
}

std::string diskName(int n)
{
    return "disk" + std::to_string(n);
}

// Many separate files in a nested source directory and stream members of
// odd sizes fill each disk to its last clusters; many tiny separate files
// in the root fill its directory instead, the volume label among them.
// total counts bytes, or tiny files.
std::vector<SampleMember> fillingMembers(size_t total, bool tiny)
{
    std::vector<SampleMember> members;
    size_t sum = 0;
    for (int i = 0; sum < total; i++) {
        size_t size = tiny ? 1 + i % 50 : 700 + (size_t)(i * 7919) % 9000;
        std::string name = "F" + std::to_string(i) + ".BIN";
        bool separate = tiny || i % 3 == 0;
        members.push_back({"m/" + name, "FILES\\" + name, separate ? "separate" : "", noiseBytes(size, (uint32_t)i)});
        sum += tiny ? 1 : size;
    }
    return members;
}

struct ImageCase {
    const char* size;       // as --floppy takes it
    const char* kilobytes;  // as mkfs.fat takes it
    const char* source;     // the manifest's source statement
    size_t fill;            // bytes of members, about two and a half disks; or
    bool tiny;              // tiny files, as many as two and a half root directories hold
};

class DiskImages : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override
    {
        if (tools.missing()) GTEST_SKIP() << "needs mkfs.fat, fsck.fat, mcopy and mdir (dosfstools, mtools)";
        // mtools 4.0 refuses to read a 360K image whose last cluster is in
        // use ("Cluster # too big") though fsck.fat finds it sound.
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        if (PACKAGE_OFFSET > 300000) GTEST_SKIP() << "this build's installer does not fit on a 360K disk";
    }
    Tools tools;
};

TEST_P(DiskImages, EachImageIsASoundDiskHoldingItsDisksFiles)
{
    const ImageCase& c = GetParam();
    ScratchDir dir;
    PackageSource source(dir.path, fillingMembers(c.fill, c.tiny), std::string(c.source) + "\n");
    RunResult built = source.build(dir / "dirs", {"--floppy", c.size});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    built = source.build(dir / "images", {"--floppy", c.size, "--images"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_NE(built.out.find("floppy set of disk images"), std::string::npos) << built.out;

    // The boot sector's parameters are those of a disk that mkfs.fat formats.
    fs::path blank = dir / "blank.img";
    RunResult formatted = runProgram(tools.mkfs, {"-C", blank.string(), c.kilobytes});
    ASSERT_EQ(formatted.exitCode, 0) << formatted.err;
    const std::string reference = readFile(blank);

    int disks = 0;
    for (int n = 1; fs::exists(dir / "dirs" / diskName(n)); n++) {
        disks++;
        SCOPED_TRACE(diskName(n) + " of " + c.size);
        fs::path image = dir / "images" / (diskName(n) + ".img");
        std::string bytes = readFile(image);
        ASSERT_EQ(bytes.size(), reference.size());
        EXPECT_EQ(bytes.substr(11, 25), reference.substr(11, 25)) << "the BIOS parameter block";
        EXPECT_EQ(bytes.substr(510, 2), "\x55\xAA");

        RunResult checked = runProgram(tools.fsck, {"-n", image.string()});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        RunResult listed = runProgram(tools.mdir, {"-i", image.string(), "::/"});
        EXPECT_NE(listed.out.find("Volume in drive : is TEST PACKAG"), std::string::npos) << listed.out;

        RunResult read = copyOut(tools, image, dir / "back" / diskName(n));
        ASSERT_EQ(read.exitCode, 0) << read.err;
        auto expected = upperCasePaths(filesBelow(dir / "dirs" / diskName(n)));
        EXPECT_TRUE(filesBelow(dir / "back" / diskName(n)) == expected);
    }
    EXPECT_GE(disks, 2);
    EXPECT_FALSE(fs::exists(dir / "images" / (diskName(disks + 1) + ".img")));

    // Same manifest, same bytes; and an earlier image set is replaced.
    std::map<std::string, std::string> first = filesBelow(dir / "images");
    built = source.build(dir / "images", {"--floppy", c.size, "--images"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_TRUE(filesBelow(dir / "images") == first);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DiskImages,
                         ::testing::Values(ImageCase{"360K", "360", "source *:\\PKG\\DATA", 354 * 1024 * 5 / 2, false},
                                           ImageCase{"720K", "720", "source *:\\PKG\\DATA", 713 * 1024 * 5 / 2, false},
                                           ImageCase{"1.2M", "1200", "source *:\\PKG\\DATA", 2371 * 512 * 5 / 2, false},
                                           ImageCase{"1.44M", "1440", "source *:\\PKG\\DATA", 2847 * 512 * 5 / 2, false},
                                           ImageCase{"360K", "360", "source *", 112 * 5 / 2, true},
                                           ImageCase{"1.44M", "1440", "source *", 224 * 5 / 2, true}),
                         [](const auto& info) {
                             return std::string(info.param.kilobytes) + "K_" + (info.param.tiny ? "root" : "nested");
                         });

TEST_F(DiskImages, InstallerRunsFromTheFilesOfItsImages)
{
    // The program comes off the disk as VINSTALL and finds INSTALL.SCR
    // beside it; the members come from PKG\DATA on each disk.
    ScratchDir dir;
    std::vector<SampleMember> members = sampleMembers();
    members.push_back({"big.bin", "BIG\\BIG.BIN", "", noiseBytes(400000, 4)});
    PackageSource source(dir.path, members, "source *:\\PKG\\DATA\n");
    RunResult built = source.build(dir / "images", {"--floppy", "360K", "--images"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    std::vector<std::string> args;
    int disks = 0;
    for (; fs::exists(dir / "images" / (diskName(disks + 1) + ".img")); disks++) {
        fs::path back = dir / "back" / diskName(disks + 1);
        RunResult read = copyOut(tools, dir / "images" / (diskName(disks + 1) + ".img"), back);
        ASSERT_EQ(read.exitCode, 0) << read.err;
        args.insert(args.end(), {"--drive", "A=" + back.string()});
    }
    ASSERT_GE(disks, 2);
    // Its recorded CRC-32s agree with what came off the disks.
    RunResult checked = vpack({"check", (dir / "back").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    fs::path program = dir / "back" / "disk1" / "VINSTALL";
    ASSERT_TRUE(fs::exists(program));
    chmod(program.c_str(), 0755);
    fs::create_directories(dir / "dest");
    std::string keys = "2";
    for (int i = 1; i < disks; i++) keys += "{SWAP}x";
    args.insert(args.end(), {"--drive", "C=" + (dir / "dest").string(), "--keys", keys + "xxxx"});
    RunResult run = runInstaller(args, dir.path, program.string());
    EXPECT_EQ(run.exitCode, 0) << run.err << run.screen.text(1);
    expectInstalled(dir / "dest" / "TEST", members);
}

TEST(DiskImageErrors, ANameNoFatDiskCanHoldIsRefused)
{
    if (PACKAGE_OFFSET > 1000000) GTEST_SKIP() << "this build's installer does not fit on a 1.44M disk";
    ScratchDir dir;
    PackageSource source(dir.path, {{"a.txt", "A.TXT", "separate", "a"}}, "source *:\\LONGDIRNAME\n");
    RunResult built = source.build(dir / "images", {"--floppy", "1.44M", "--images"});
    EXPECT_EQ(built.exitCode, 1);
    EXPECT_NE(built.err.find("disk 1: LONGDIRNAME/A.TXT: LONGDIRNAME is no DOS 8.3 name"), std::string::npos)
        << built.err;
    EXPECT_FALSE(fs::exists(dir / "images"));
}

}  // namespace
}  // namespace e2e
