// A set's folder as drive A: the folder vpack makes of a floppy set (disks
// as directories disk1, disk2, ... or as images disk1.img, disk2.img, ...)
// gives the drive all its disks, in order, as one --drive per disk does;
// a folder with a script of its own, or without disk 1, is one medium.
#include <gtest/gtest.h>

#include "install_fixture.h"
#include "vpack_fixture.h"

namespace e2e {
namespace {

std::vector<std::string> unattended(const std::vector<fs::path>& media, const fs::path& dest)
{
    std::vector<std::string> args{"--unattended", "--drive", "C=" + dest.string()};
    for (const fs::path& medium : media) args.insert(args.end(), {"--drive", "A=" + medium.string()});
    return args;
}

// The disks of a set vpack built at out: disk1, disk2, ... (or disk1.img, ...).
std::vector<fs::path> disksOf(const fs::path& out, const std::string& suffix)
{
    std::vector<fs::path> disks;
    for (int n = 1; fs::exists(out / ("disk" + std::to_string(n) + suffix)); n++)
        disks.push_back(out / ("disk" + std::to_string(n) + suffix));
    return disks;
}

TEST(SetFolder, GivesItsDisksAsOneDrivePerDiskDoes)
{
    if (PACKAGE_OFFSET > 300000) GTEST_SKIP() << "this build's installer does not fit on a floppy";
    ScratchDir dir;
    std::vector<SampleMember> members = sampleMembers();
    members.push_back({"big.bin", "BIG.BIN", "", noiseBytes(500000, 9)});
    PackageSource source(dir.path, members);
    struct Form {
        const char* name;
        std::vector<std::string> options;
        const char* suffix;
    } forms[] = {{"directories", {"--floppy", "360K"}, ""}, {"images", {"--floppy", "360K", "--images"}, ".img"}};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        fs::path set = dir / form.name;
        RunResult built = source.build(set, form.options);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        std::vector<fs::path> disks = disksOf(set, form.suffix);
        ASSERT_GE(disks.size(), 2u);
        fs::path perDisk = dir / (std::string(form.name) + "-per-disk"), folder = dir / (std::string(form.name) + "-folder");
        fs::create_directories(perDisk);
        fs::create_directories(folder);
        RunResult one = runInstaller(unattended(disks, perDisk), dir.path);
        RunResult all = runInstaller(unattended({set}, folder), dir.path);
        EXPECT_EQ(one.exitCode, 0) << one.err;
        EXPECT_EQ(all.exitCode, 0) << all.err;
        expectInstalled(folder / "TEST", members);
        EXPECT_TRUE(filesBelow(folder) == filesBelow(perDisk));
        // vpack reads the same folder as the same set.
        RunResult checked = vpack({"check", set.string()});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        if (std::string(form.suffix).empty()) continue;
        // Copied by a DOS tool, the images are DISK1.IMG, ...: the same set
        // for both.
        fs::path upper = dir / "upper", upperDest = dir / "upper-folder";
        fs::create_directories(upper);
        fs::create_directories(upperDest);
        for (size_t n = 0; n < disks.size(); n++)
            fs::copy_file(disks[n], upper / ("DISK" + std::to_string(n + 1) + ".IMG"));
        RunResult upperRun = runInstaller(unattended({upper}, upperDest), dir.path);
        EXPECT_EQ(upperRun.exitCode, 0) << upperRun.err;
        EXPECT_TRUE(filesBelow(upperDest) == filesBelow(perDisk));
        RunResult upperChecked = vpack({"check", upper.string()});
        EXPECT_EQ(upperChecked.exitCode, 0) << upperChecked.out << upperChecked.err;
    }
}

// Folders that are no set's folder: drive A is the folder itself.
TEST(SetFolder, AFolderWithItsOwnScriptOrWithoutDiskOneIsOneMedium)
{
    ScratchDir dir;
    auto script = [](const char* member) { return scriptWith(1).entry(member, member, 0, 'O').end().bytes; };
    // A script beside disk1: the folder is a disk itself.
    fs::path own = dir / "own";
    writeFile(own / "INSTALL.SCR", script("OWN.TXT"));
    writeFile(own / "OWN.TXT", "own");
    writeFile(own / "disk1" / "INSTALL.SCR", script("DISK.TXT"));
    writeFile(own / "disk1" / "DISK.TXT", "disk");
    // disk1 and disk3: the set ends before the gap, so disk 2 is missing.
    fs::path gap = dir / "gap";
    writeFile(gap / "disk1" / "INSTALL.SCR",
              scriptWith(6).entry("DATA.STR", "SPAN.BIN", 0x82, 'O').end().bytes);
    writeFile(gap / "disk1" / "DATA.STR", ScriptBuilder::u32(6) + "abc");
    writeFile(gap / "disk3" / "INSTALL.2", volumeFile("DATA.STR", 0x02, endEntry()));
    writeFile(gap / "disk3" / "DATA.STR", "def");
    struct Case {
        fs::path folder;
        int exitCode;
        std::string err;
        std::vector<std::string> installed;
    } cases[] = {
        {own, 0, "", {"OWN.TXT"}},
        {gap, 25, "vinstall: disk 2 is not among the media of drive A\nvinstall: Installation aborted.\n", {}},
    };
    for (const Case& c : cases) {
        fs::path dest = dir / ("dest-" + c.folder.filename().string());
        fs::create_directories(dest);
        RunResult r = runInstaller(unattended({c.folder}, dest), dir.path);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.folder << r.err;
        EXPECT_EQ(r.err, c.err);
        std::map<std::string, std::string> expected;
        for (const std::string& name : c.installed) expected["APPS/" + name] = readFile(c.folder / name);
        EXPECT_TRUE(filesBelow(dest) == expected) << c.folder;
    }
}

// A file is a drive's medium only as a disk image: one whose boot sector
// is none and whose name does not say image is refused when it is given;
// one named *.img is a damaged image, which fails when it is read.
TEST(SetFolder, AFileThatIsNoDiskImageIsRefusedAtOnce)
{
    ScratchDir dir;
    writeFile(dir / "notes.txt", "some notes, not a disk");
    writeFile(dir / "notes.img", "some notes, not a disk");
    RunResult text = runInstaller({"--drive", "A=" + (dir / "notes.txt").string()}, dir.path);
    EXPECT_EQ(text.exitCode, 64);
    EXPECT_EQ(text.err, "vinstall: --drive: not a FAT12 or FAT16 disk image: " + (dir / "notes.txt").string() +
                            "\nTry 'vinstall --help' for more information.\n");
    EXPECT_TRUE(text.log.empty()) << "nothing runs";
    RunResult image = runInstaller({"--drive", "A=" + (dir / "notes.img").string()}, dir.path);
    EXPECT_EQ(image.exitCode, 1) << image.err;
    EXPECT_EQ(image.screen.text(2), "Error opening installer script!");
}

}  // namespace
}  // namespace e2e
