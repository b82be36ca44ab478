// Every disk of a floppy set that vpack builds copies onto a freshly
// formatted disk of its size: mkfs.fat makes the disk image, mcopy fills
// it, so the count of clusters and directory entries is FAT's own.
#include <gtest/gtest.h>

#include "vpack_fixture.h"

namespace e2e {
namespace {

struct RealDiskCase {
    const char* size;     // as --floppy takes it
    const char* kilobytes; // as mkfs.fat takes it
    const char* source;   // the manifest's source statement
    size_t capacity;      // bytes of its data clusters
};

class RealDisks : public ::testing::TestWithParam<RealDiskCase> {};

// Many separate files make each disk's source directory long (entries in
// clusters of their own); stream members of odd sizes fill the disks to
// their last clusters.
std::vector<SampleMember> fillingMembers(size_t total)
{
    std::vector<SampleMember> members;
    size_t sum = 0;
    for (int i = 0; sum < total; i++) {
        size_t size = 700 + (size_t)(i * 7919) % 9000;
        std::string name = "F" + std::to_string(i) + ".BIN";
        bool separate = i % 3 == 0;
        members.push_back({"m/" + name, "FILES\\" + name, separate ? "separate" : "", noiseBytes(size, (uint32_t)i)});
        sum += size;
    }
    return members;
}

TEST_P(RealDisks, EveryDiskCopiesOntoAFormattedDiskOfItsSize)
{
    const RealDiskCase& c = GetParam();
    std::string mkfs = toolPath("mkfs.fat"), fsck = toolPath("fsck.fat"), mcopy = toolPath("mcopy");
    if (mkfs.empty() || fsck.empty() || mcopy.empty()) GTEST_SKIP() << "needs mkfs.fat, fsck.fat and mcopy (dosfstools, mtools)";
    // mtools 4.0 refuses to read a 360K image whose last cluster is in use
    // ("Cluster # too big") though it wrote it and fsck.fat finds it sound.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    if (PACKAGE_OFFSET > 300000) GTEST_SKIP() << "this build's installer does not fit on a 360K disk";
    ScratchDir dir;
    PackageSource source(dir.path, fillingMembers(c.capacity * 5 / 2), std::string(c.source) + "\n");
    RunResult built = source.build(dir / "out", {"--floppy", c.size});
    ASSERT_EQ(built.exitCode, 0) << built.err;

    int disks = 0;
    for (int n = 1; fs::exists(dir / "out" / ("disk" + std::to_string(n))); n++, disks++) {
        fs::path disk = dir / "out" / ("disk" + std::to_string(n));
        fs::path image = dir / ("disk" + std::to_string(n) + ".img");
        RunResult formatted = runProgram(mkfs, {"-C", image.string(), c.kilobytes});
        ASSERT_EQ(formatted.exitCode, 0) << formatted.err;
        std::vector<std::string> args{"-s", "-i", image.string()};
        for (const auto& entry : fs::directory_iterator(disk)) args.push_back(entry.path().string());
        args.push_back("::/");
        // mcopy may say "Disk full" and still exit 0: read everything back.
        RunResult copied = runProgram(mcopy, args);
        EXPECT_EQ(copied.exitCode, 0);
        EXPECT_EQ(copied.err, "") << "disk " << n << " of " << c.size;
        RunResult checked = runProgram(fsck, {"-n", image.string()});
        EXPECT_EQ(checked.exitCode, 0) << checked.out;
        fs::path back = dir / ("back" + std::to_string(n));
        fs::create_directories(back);
        RunResult read = runProgram(mcopy, {"-s", "-n", "-i", image.string(), "::/*", back.string()});
        ASSERT_EQ(read.exitCode, 0) << read.err;
        EXPECT_TRUE(filesBelow(back) == filesBelow(disk)) << "disk " << n << " of " << c.size << " did not fit";
    }
    EXPECT_GE(disks, 2);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RealDisks,
                         ::testing::Values(RealDiskCase{"360K", "360", "source *:\\PKG\\DATA", 354 * 1024},
                                           RealDiskCase{"720K", "720", "source *:\\PKG\\DATA", 713 * 1024},
                                           RealDiskCase{"1.2M", "1200", "source *:\\PKG\\DATA", 2371 * 512},
                                           RealDiskCase{"1.44M", "1440", "source *:\\PKG\\DATA", 2847 * 512},
                                           RealDiskCase{"1.44M", "1440", "source *:\\DATA", 2847 * 512},
                                           RealDiskCase{"720K", "720", "source *", 713 * 1024}),
                         [](const auto& info) {
                             std::string name = std::string(info.param.kilobytes) + "K_" +
                                                std::to_string(info.index);
                             return name;
                         });

}  // namespace
}  // namespace e2e
