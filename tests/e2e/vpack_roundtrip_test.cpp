// vpack build, then list, check and extract, for every form of package:
// what comes out is what went in, and the same input builds the same bytes.
#include "vpack_fixture.h"

namespace e2e {
namespace {

// Runs vpack to build packages and reads them back with its check, list and extract commands,
// comparing exit codes, printed text and file bytes with the members that went in. One
// parameterised test takes the sample members through each form in FormCase; the tests after it
// each look at one side of build or extract, such as disk limits, repeatable output or overwrite
// modes. Each test makes its own ScratchDir, and within a test the build comes first because the
// other commands read its output. Disk sizes are often given relative to PACKAGE_OFFSET, since
// disk 1 of a floppy set carries the installer besides its share of the package.
struct FormCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> options;
    bool separateMembers;  // a self-extracting file holds in-stream members only
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in FormCase's namespace;
// without it a failure would show the case as raw bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class VpackRoundTrip : public ::testing::TestWithParam<FormCase> {};

TEST_P(VpackRoundTrip, ExtractGivesBackEveryMemberAndListShowsThem)
{
    // The other floppy cases grow with PACKAGE_OFFSET through diskBytes, but 360K is fixed, so
    // only this case can be too small for a large installer.
    if (GetParam().options == std::vector<std::string>{"--floppy", "360K"} && PACKAGE_OFFSET > 300000)
        GTEST_SKIP() << "this build's installer does not fit on a 360K disk";
    ScratchDir dir;
    PackageSource source(dir.path, sampleMembers(GetParam().separateMembers));
    RunResult built = source.build(dir / "out", GetParam().options);
    ASSERT_EQ(built.exitCode, 0) << built.err;

    RunResult checked = vpack({"check", (dir / "out").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_NE(checked.out.find("no problems in " + std::to_string(source.members.size()) + " members"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.out.find("CRC-32s of"), std::string::npos) << checked.out;

    RunResult listed = vpack({"list", (dir / "out").string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("title           \"Test Package\""), std::string::npos) << listed.out;
    // The two leading spaces and the newline pin the whole name: A.TXT is not found inside BA.TXT
    // or A.TXT.BAK.
    for (const SampleMember& m : source.members)
        EXPECT_NE(listed.out.find("  " + m.target + "\n"), std::string::npos) << m.target << "\n" << listed.out;

    RunResult extracted = vpack({"extract", (dir / "out").string(), (dir / "files").string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    expectInstalled(dir / "files", source.members);
}

// Gives a disk size that leaves the same room beside the installer however large the build's
// installer is: with an offset of 200000, an extra of 2500 gives "202500".
const std::string diskBytes(int extra)
{
    return std::to_string(PACKAGE_OFFSET + extra);
}

// The three byte sizes leave less and less room on disk 1, which moves the points where members
// are split across disks. Only the self-extracting case asks for members without separate files.
INSTANTIATE_TEST_SUITE_P(
    Forms, VpackRoundTrip,
    ::testing::Values(FormCase{"Directory", {}, true},
                      FormCase{"SelfExtracting", {"--self-extracting"}, false},
                      FormCase{"FloppyLarge", {"--floppy", diskBytes(60000)}, true},
                      FormCase{"FloppyMedium", {"--floppy", diskBytes(12000)}, true},
                      FormCase{"FloppySmall", {"--floppy", diskBytes(2500)}, true},
                      FormCase{"Floppy360K", {"--floppy", "360K"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The sum of the file sizes on each disk of a floppy set.
std::vector<uint64_t> diskSizes(const fs::path& set)
{
    std::vector<uint64_t> sizes;
    // Counting starts at disk1 and stops at the first number without a directory, so a gap in the
    // numbering would hide the disks after it.
    for (int n = 1; fs::is_directory(set / ("disk" + std::to_string(n))); n++) {
        uint64_t sum = 0;
        // Adds plain file lengths with no rounding to clusters, which suits limits given to
        // --floppy as a number of bytes.
        for (const auto& [name, bytes] : filesBelow(set / ("disk" + std::to_string(n)))) sum += bytes.size();
        sizes.push_back(sum);
    }
    return sizes;
}

TEST(VpackFloppy, EveryDiskHoldsAtMostItsSizeAndEachFurtherDiskItsVolumeFile)
{
    ScratchDir dir;
    std::vector<SampleMember> members = sampleMembers();
    // Further disks hold the installer's size and more: this fills two.
    members.push_back({"big.bin", "BIG.BIN", "", noiseBytes(2 * PACKAGE_OFFSET, 9)});
    PackageSource source(dir.path, members);
    for (int extra : {2500, 7000, 30000}) {
        fs::path out = dir / ("set" + std::to_string(extra));
        ASSERT_EQ(source.build(out, {"--floppy", diskBytes(extra)}).exitCode, 0);
        std::vector<uint64_t> sizes = diskSizes(out);
        // Without a second disk the INSTALL.n check below would never run and the test would pass
        // without having tried it.
        ASSERT_GT(sizes.size(), 1u) << "the members span no disk at " << extra;
        for (size_t d = 0; d < sizes.size(); d++) {
            EXPECT_LE(sizes[d], (uint64_t)(PACKAGE_OFFSET + extra)) << "disk " << d + 1;
            // Disks are numbered from 1 but the vector from 0: index 1 stands for disk2, which
            // must hold INSTALL.2.
            std::string disk = std::to_string(d + 1);
            if (d > 0) {
                EXPECT_TRUE(fs::exists(out / ("disk" + disk) / ("INSTALL." + disk)));
            }
        }
        EXPECT_TRUE(fs::exists(out / "disk1" / "INSTALL.SCR"));
        EXPECT_EQ(readFile(out / "disk1" / "vinstall"), readFile(VINSTALL_BINARY));
    }
}

TEST(VpackFloppy, NamedSizeCountsWholeClustersOfAFormattedDisk)
{
    if (PACKAGE_OFFSET > 300000) GTEST_SKIP() << "this build's installer does not fit on a 360K disk";
    ScratchDir dir;
    // Three times 200000 incompressible bytes: more than one 360K disk holds.
    PackageSource source(dir.path, {{"a.bin", "A.BIN", "", noiseBytes(200000, 11)},
                                    {"b.bin", "B.BIN", "separate", noiseBytes(200000, 12)},
                                    {"c.bin", "C.BIN", "", noiseBytes(200000, 13)}});
    ASSERT_EQ(source.build(dir / "out", {"--floppy", "360K"}).exitCode, 0);
    std::vector<uint64_t> clusters;
    for (int n = 1; fs::is_directory(dir / "out" / ("disk" + std::to_string(n))); n++) {
        // Each file is rounded up to whole 1024-byte clusters by itself: 1 byte takes 1, 1024 take
        // 1 and 1025 take 2. Rounding only the disk's total would miss the unused tail of each
        // file.
        uint64_t used = 0;
        for (const auto& [name, bytes] : filesBelow(dir / "out" / ("disk" + std::to_string(n))))
            used += (bytes.size() + 1023) / 1024;
        clusters.push_back(used);
    }
    ASSERT_EQ(clusters.size(), 2u);
    for (uint64_t used : clusters) EXPECT_LE(used, 354u);  // a 360K disk's data clusters
    // The upper limit alone would also accept a half-empty disk 1. At 350 of 354 clusters, no more
    // than four may be left over.
    EXPECT_GE(clusters[0], 350u) << "disk 1 is not filled before disk 2 is begun";
    RunResult extracted = vpack({"extract", (dir / "out").string(), (dir / "files").string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    expectInstalled(dir / "files", source.members);
}

TEST(VpackFloppy, DiskTooSmallForTheInstallerIsAnError)
{
    ScratchDir dir;
    PackageSource source(dir.path, sampleMembers());
    // 100 bytes beyond the installer's size are too few for what else disk 1 must hold, so the
    // build has to fail on the first disk.
    RunResult built = source.build(dir / "out", {"--floppy", diskBytes(100)});
    EXPECT_EQ(built.exitCode, 1);
    EXPECT_NE(built.err.find("disk 1 is too small"), std::string::npos) << built.err;
    // A refused build must not leave a partial set behind that could be taken for a package.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(VpackBuild, SameManifestGivesByteIdenticalOutput)
{
    ScratchDir dir;
    PackageSource source(dir.path, sampleMembers());
    // Has a source directory of its own, so its files do not mix with those of the first source,
    // and leaves out separate-file members because a self-extracting file cannot hold them.
    PackageSource streamOnly(dir / "s", sampleMembers(false));
    for (const auto& options : std::vector<std::vector<std::string>>{{}, {"--floppy", diskBytes(9000)}}) {
        ASSERT_EQ(source.build(dir / "one", options).exitCode, 0);
        ASSERT_EQ(source.build(dir / "two", options).exitCode, 0);
        // Names and contents are compared together, so an extra, missing or changed file fails.
        // EXPECT_TRUE around the comparison keeps whole binaries out of the failure message.
        EXPECT_TRUE(filesBelow(dir / "one") == filesBelow(dir / "two"));
        // A second build into the same place replaces the first whole.
        ASSERT_EQ(source.build(dir / "one", options).exitCode, 0);
        EXPECT_TRUE(filesBelow(dir / "one") == filesBelow(dir / "two"));
    }
    ASSERT_EQ(streamOnly.build(dir / "one.exe", {"--self-extracting"}).exitCode, 0);
    ASSERT_EQ(streamOnly.build(dir / "two.exe", {"--self-extracting"}).exitCode, 0);
    EXPECT_TRUE(readFile(dir / "one.exe") == readFile(dir / "two.exe"));
}

TEST(VpackBuild, SelfExtractingFileIsTheInstallerFollowedByThePackage)
{
    ScratchDir dir;
    PackageSource source(dir.path, sampleMembers(false));
    ASSERT_EQ(source.build(dir / "setup", {"--self-extracting"}).exitCode, 0);
    std::string file = readFile(dir / "setup"), installer = readFile(VINSTALL_BINARY);
    // Must hold before the reads below: it shows that something follows the installer.
    ASSERT_GT(file.size(), installer.size());
    EXPECT_TRUE(file.compare(0, installer.size(), installer) == 0);
    uint32_t length = 0;
    // The package opens with the script's length, low byte first: bytes 10 02 00 00 give 0x210, or
    // 528. The cast to uint8_t comes first because a negative char would otherwise be
    // sign-extended and set the higher bits as well. The length counts from after these four
    // bytes, so the last four bytes of a 528-byte script start at PACKAGE_OFFSET + 528.
    for (int i = 0; i < 4; i++) length |= (uint32_t)(uint8_t)file[PACKAGE_OFFSET + i] << (8 * i);
    EXPECT_EQ(file.substr(PACKAGE_OFFSET + 4, 12), std::string("VORTINSTALL\x1A"));
    // The script ends with the end entry: two empty strings, 0xFF, a mode.
    EXPECT_EQ(file.substr(PACKAGE_OFFSET + 4 + length - 4, 3), std::string("\0\0\xFF", 3));
    // Adding the owner's execute bit changes nothing only if it is already set.
    EXPECT_TRUE(fs::status(dir / "setup").permissions() == (fs::status(dir / "setup").permissions() | fs::perms::owner_exec));
}

TEST(VpackBuild, ManifestSizesOverrideTheSums)
{
    ScratchDir dir;
    // One size is written in decimal and one in hex, so the list output also shows that both
    // notations are read: 0x1000 comes back as 4096.
    PackageSource source(dir.path, sampleMembers(), "required-space 123456\ntotal-size 0x1000\n");
    ASSERT_EQ(source.build(dir / "out").exitCode, 0);
    RunResult listed = vpack({"list", (dir / "out").string()});
    EXPECT_NE(listed.out.find("required space  123456 bytes"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("total size      4096 bytes"), std::string::npos) << listed.out;
    // The installer only draws its Total bar from it: check warns, and
    // --strict holds the package to the sum of the stored sizes.
    RunResult checked = vpack({"check", (dir / "out").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_NE(checked.out.find("warning: totalSize is 4096, but the members' stored sizes add up to"), std::string::npos)
        << checked.out;
    EXPECT_EQ(vpack({"check", "--strict", (dir / "out").string()}).exitCode, 1);
}

TEST(VpackExtract, OverwriteModesDecideOverExistingTargets)
{
    ScratchDir dir;
    // One member for each mode, then two compressed ones that share mode D but differ in being
    // in-stream or separate, which changes the outcome.
    PackageSource source(dir.path, {{"o.txt", "O.TXT", "mode=O", "new O"},
                                    {"d.txt", "D.TXT", "mode=D", "new D"},
                                    {"q.txt", "Q.TXT", "mode=?", "new Q"},
                                    {"z.txt", "Z.TXT", "mode=1", "new 1"},
                                    {"k3.txt", "K3.TXT", "compressed mode=D", "new kind 3"},
                                    {"k1.txt", "K1.TXT", "compressed separate mode=D", "new kind 1"}});
    ASSERT_EQ(source.build(dir / "out").exitCode, 0);
    struct Case {
        std::string answer;
        std::map<std::string, std::string> expected;
    };
    // Only Q.TXT differs between the two answers, as mode ? is the one that asks. Mode D keeps the
    // old D.TXT and K1.TXT, yet the compressed in-stream K3.TXT is replaced in spite of it.
    const Case cases[] = {
        {"no", {{"O.TXT", "new O"}, {"D.TXT", "old"}, {"Q.TXT", "old"}, {"Z.TXT", "new 1"}, {"K3.TXT", "new kind 3"}, {"K1.TXT", "old"}}},
        {"yes", {{"O.TXT", "new O"}, {"D.TXT", "old"}, {"Q.TXT", "new Q"}, {"Z.TXT", "new 1"}, {"K3.TXT", "new kind 3"}, {"K1.TXT", "old"}}},
    };
    for (const Case& c : cases) {
        // A fresh directory for each answer, so that files written in the first round cannot be
        // taken for existing ones in the second.
        fs::path into = dir / ("into-" + c.answer);
        // Existing files in another letter case count as the targets.
        for (const auto& [name, bytes] : c.expected) {
            std::string lower = name;
            // The cast is needed because tolower is undefined for negative char values other than
            // EOF.
            for (char& ch : lower) ch = (char)std::tolower((unsigned char)ch);
            writeFile(into / lower, "old");
        }
        RunResult run = vpack({"extract", (dir / "out").string(), into.string(), "--overwrite", c.answer});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const auto& [name, bytes] : c.expected) {
            std::string lower = name;
            for (char& ch : lower) ch = (char)std::tolower((unsigned char)ch);
            // Reading by the lower-case name shows that the existing file itself was replaced or
            // kept: q.txt holds the new bytes only after "yes".
            EXPECT_EQ(readFile(into / lower), bytes) << name << " with --overwrite " << c.answer;
        }
        // On a case-sensitive file system, a Q.TXT written beside q.txt would make seven files
        // instead of six.
        EXPECT_EQ(filesBelow(into).size(), c.expected.size());
    }
}

TEST(VpackExtract, DryRunWritesNothingAndTellsWhatWouldHappen)
{
    ScratchDir dir;
    // Both members have mode D, but only B.TXT is put in place beforehand, so the same mode must
    // give "install" for one and "keep" for the other.
    PackageSource source(dir.path, {{"a.txt", "SUB\\A.TXT", "mode=D", "aaa"}, {"b.txt", "B.TXT", "mode=D", "bb"}});
    ASSERT_EQ(source.build(dir / "out").exitCode, 0);
    writeFile(dir / "into" / "B.TXT", "old");
    RunResult run = vpack({"extract", "-n", (dir / "out").string(), (dir / "into").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("install " + (dir / "into" / "SUB" / "A.TXT").string() + " (3 bytes)"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("keep    " + (dir / "into" / "B.TXT").string() + " (exists, mode D keeps it)"), std::string::npos)
        << run.out;
    // Not even the parent directory of a planned target may be created.
    EXPECT_FALSE(fs::exists(dir / "into" / "SUB"));
    EXPECT_EQ(readFile(dir / "into" / "B.TXT"), "old");
}

// Links in the directory are followed as the installer's drives follow
// them: while they stay inside it.
TEST(VpackExtract, FollowsLinksOnlyWhileTheyStayInsideTheDirectory)
{
    ScratchDir dir;
    PackageSource source(dir.path, {{"a.txt", "SUB\\A.TXT", "", "aaa"}});
    ASSERT_EQ(source.build(dir / "out").exitCode, 0);
    fs::create_directories(dir / "elsewhere");
    fs::create_directories(dir / "into" / "REAL");
    fs::create_directory_symlink(dir / "elsewhere", dir / "into" / "SUB");
    RunResult run = vpack({"extract", (dir / "out").string(), (dir / "into").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("SUB: leads outside the directory"), std::string::npos) << run.err;
    // The exit code alone would not show whether something was written through the link before the
    // error.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    fs::remove(dir / "into" / "SUB");
    // A relative link is resolved from the directory that holds it, so REAL here means into/REAL,
    // which is inside.
    fs::create_directory_symlink("REAL", dir / "into" / "SUB");
    run = vpack({"extract", (dir / "out").string(), (dir / "into").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(dir / "into" / "REAL" / "A.TXT"), "aaa");
    // The link must still be there: extract has to go through it and not put a real directory in
    // its place.
    EXPECT_TRUE(fs::is_symlink(dir / "into" / "SUB"));
}

}  // namespace
}  // namespace e2e
