// Packages built by vpack, installed by the real installer, headless: the
// installed files are the inputs, byte for byte, and the run ends with 0.
#include "vpack_fixture.h"

namespace e2e {
namespace {

// Builds the keystrokes of one attended run. Each disk change adds a {SWAP} and a key after it,
// and four more keys end every sequence: changeKeys(0) gives "2xxxx" and changeKeys(2) gives
// "2{SWAP}x{SWAP}xxxxx".
std::string changeKeys(int diskChanges)
{
    std::string keys = "2";
    for (int i = 0; i < diskChanges; i++) keys += "{SWAP}x";
    return keys + "xxxx";
}

TEST(VpackInstall, FloppySetInstallsOverItsDisks)
{
    ScratchDir dir;
    std::vector<SampleMember> members = sampleMembers();
    // This member is 11000 bytes larger than the --floppy size given below, so it cannot fit on
    // one disk and has to run on over a disk change.
    members.push_back({"big.bin", "BIG\\BIG.BIN", "", noiseBytes(PACKAGE_OFFSET + 20000, 4)});
    members.push_back({"last.txt", "LAST.TXT", "compressed", proseBytes(7000)});
    PackageSource source(dir.path, members);
    ASSERT_EQ(source.build(dir / "set", {"--floppy", std::to_string(PACKAGE_OFFSET + 9000)}).exitCode, 0);
    std::vector<std::string> args;
    int disks = 0;
    // Counts disk1, disk2 and so on until a number is missing. The A= arguments must stay in disk
    // order, and disks - 1 is then the number of swaps the keys need.
    for (; fs::is_directory(dir / "set" / ("disk" + std::to_string(disks + 1))); disks++)
        args.insert(args.end(), {"--drive", "A=" + (dir / "set" / ("disk" + std::to_string(disks + 1))).string()});
    ASSERT_GE(disks, 3);
    fs::create_directories(dir / "dest");
    args.insert(args.end(), {"--drive", "C=" + (dir / "dest").string(), "--keys", changeKeys(disks - 1)});
    RunResult run = runInstaller(args, dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.screen.text(1);
    expectInstalled(dir / "dest" / "TEST", members);
}

TEST(VpackInstall, SelfExtractingFileAndDirectoryPackageInstall)
{
    ScratchDir dir;
    std::vector<SampleMember> members = sampleMembers(false);
    PackageSource source(dir.path, members);
    ASSERT_EQ(source.build(dir / "setup", {"--self-extracting"}).exitCode, 0);
    fs::create_directories(dir / "dest1");
    // No A= drive is given here: the built file is itself the program that runs, and it carries
    // its package with it.
    RunResult run = runInstaller({"--drive", "C=" + (dir / "dest1").string(), "--keys", changeKeys(0)}, dir.path,
                                 (dir / "setup").string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    expectInstalled(dir / "dest1" / "TEST", members);

    // The second package has its own source root, so its inputs do not mix with those of the
    // first.
    PackageSource withSeparate(dir / "s", sampleMembers());
    ASSERT_EQ(withSeparate.build(dir / "pkg").exitCode, 0);
    fs::create_directories(dir / "dest2");
    run = runInstaller({"--drive", "A=" + (dir / "pkg").string(), "--drive", "C=" + (dir / "dest2").string(), "--keys",
                        changeKeys(0)},
                       dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    expectInstalled(dir / "dest2" / "TEST", withSeparate.members);
}

}  // namespace
}  // namespace e2e
