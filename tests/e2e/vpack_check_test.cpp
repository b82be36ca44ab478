// vpack check and extract on damaged packages: each fault is reported with
// its message and exit code 1, and extract refuses the package without
// writing anything.
#include <functional>

#include "vpack_fixture.h"

namespace e2e {
namespace {

// Disk 1 holds the installer and room for about 6000 bytes more, each
// further disk the installer's size and 6000; member 3 runs on from disk 1
// over disk 2 onto disk 3, where members 4 and 5 lie.
std::vector<SampleMember> floppyMembers()
{
    // C.BIN is 6000 bytes larger than a whole disk of PACKAGE_OFFSET + 6000, so it has to run over
    // two disk ends whatever the size of the program. Its length and the disk size passed in
    // buildSample have to change together.
    return {{"a.txt", "A.TXT", "", proseBytes(1000)},
            {"b.bin", "B.BIN", "compressed mode=O", proseBytes(8000) + noiseBytes(1500, 2)},
            {"c.bin", "C.BIN", "", noiseBytes(PACKAGE_OFFSET + 12000, 3)},
            {"d.txt", "D.TXT", "separate", proseBytes(500)},
            {"e.txt", "E.TXT", "compressed mode=O", proseBytes(3000)}};
}

// Holds no separate member, since a self-extracting package is one file. The cases below count on
// these sizes: A.TXT is 1000 bytes, and B.BIN is 8000 + 1500 = 9500 before compression.
std::vector<SampleMember> selfExtractingMembers()
{
    return {{"a.txt", "A.TXT", "", proseBytes(1000)},
            {"b.bin", "B.BIN", "compressed mode=O", proseBytes(8000) + noiseBytes(1500, 2)},
            {"c.bin", "C.BIN", "", noiseBytes(5000, 3)}};
}

// A size beyond the end would make resize_file lengthen the file with zeros, so a case has to name
// an offset inside the file it cuts.
void cutFile(const fs::path& file, size_t size)
{
    fs::resize_file(file, size);
}

// The file must hold at least this many bytes: the subtraction is unsigned and would wrap round to
// a huge size.
void cutBy(const fs::path& file, size_t bytes)
{
    fs::resize_file(file, fs::file_size(file) - bytes);
}

// Overwrites in place, so the file keeps its length and the offsets behind the patch still hold.
// The range has to lie inside the file: a patch running over the end would lengthen it, and one
// starting beyond the end throws.
void patchFile(const fs::path& file, size_t at, const std::string& bytes)
{
    std::string content = readFile(file);
    content.replace(at, bytes.size(), bytes);
    writeFile(file, content);
}

// XOR with a value other than zero changes the byte whatever it was, so a case need not know the
// content at that offset. The offset itself is not checked and must lie inside the file.
void flipByte(const fs::path& file, size_t at)
{
    std::string content = readFile(file);
    content[at] ^= 0x5A;
    writeFile(file, content);
}

// Reads four bytes with the lowest first: 10 27 00 00 in hex gives 10000. The cast through uint8_t
// matters where char is signed, as a byte of 0x80 or more would otherwise set all the higher bits
// of the result.
uint32_t u32At(const fs::path& file, size_t at)
{
    std::string content = readFile(file);
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (uint32_t)(uint8_t)content[at + i] << (8 * i);
    return v;
}

// The texts of PackageSource take 83 bytes after the 12-byte header.
constexpr size_t TotalSizeOffset = 12 + 83 + 4;

// One way to alter a sound package, and what vpack must then say. The message is looked for as a
// part of the output, so it can leave out numbers that depend on the build. Both tables use this
// type, for errors and for warnings.
struct DamageCase {
    const char* name;
    bool selfExtracting;
    std::function<void(const fs::path& package)> damage;
    std::string message;
};

// Offset of the first length prefix in a self-extracting package: the program fills PACKAGE_OFFSET
// bytes, then come four bytes of script length and the script. A script of 200 bytes puts the
// stream at PACKAGE_OFFSET + 204.
size_t selfStream(const fs::path& p)
{
    return PACKAGE_OFFSET + 4 + u32At(p, PACKAGE_OFFSET);
}

// Stream offsets follow from a four-byte length before each member. A cut at 500 leaves 496 bytes
// of A.TXT; A.TXT ends at 4 + 1000 = 1004, so a cut at 1006 leaves half of B.BIN's length, and
// 1004 + 4 + 300 lies inside B.BIN's coded bytes. Byte 100 of disk 2's stream file belongs to
// C.BIN, which runs on there.
const DamageCase damageCases[] = {
    {"ScriptCutInItsTexts", false, [](const fs::path& p) { cutFile(p / "disk1/INSTALL.SCR", 30); },
     "disk1/INSTALL.SCR:25: script ends inside text line 1"},
    {"ScriptCutInAnEntry", false, [](const fs::path& p) { cutBy(p / "disk1/INSTALL.SCR", 2); },
     "script ends inside entry 3"},
    {"VolumeFileCutInItsContinuation", false, [](const fs::path& p) { cutFile(p / "disk2/INSTALL.2", 15); },
     "disk2/INSTALL.2:12: volume file ends inside its continuation entry"},
    {"StreamCutInAMember", false, [](const fs::path& p) { cutFile(p / "disk1/VPACK1.DAT", 500); },
     "disk1/VPACK1.DAT:500: the data stream ends inside member 1 (A.TXT): 496 of 1000 bytes"},
    {"StreamCutInALengthPrefix", false, [](const fs::path& p) { cutFile(p / "disk1/VPACK1.DAT", 1006); },
     "disk1/VPACK1.DAT:1004: the data stream ends inside the length of member 2 (B.BIN)"},
    {"FlippedByteInACompressedMember", false, [](const fs::path& p) { flipByte(p / "disk1/VPACK1.DAT", 1004 + 4 + 300); },
     "member 2 (B.BIN) installs"},
    {"FlippedByteInAPlainMember", false, [](const fs::path& p) { flipByte(p / "disk2/VPACK1.DAT", 100); },
     "member 3 (C.BIN) installs"},
    {"MissingDisk", false, [](const fs::path& p) { fs::remove_all(p / "disk3"); },
     "disk3: disk 3 is missing; member 3 (C.BIN) goes on there"},
    {"DisksOutOfOrder", false,
     [](const fs::path& p) {
         // The exchange goes through a third name because a directory cannot be renamed onto one
         // that still has files in it.
         fs::rename(p / "disk2", p / "swap");
         fs::rename(p / "disk3", p / "disk2");
         fs::rename(p / "swap", p / "disk3");
     },
     "disk 2 holds INSTALL.3 instead of INSTALL.2: the disks are out of order"},
    {"BadMagic", false, [](const fs::path& p) { patchFile(p / "disk1/INSTALL.SCR", 0, "VXXT"); },
     "disk1/INSTALL.SCR:0: the script does not begin with VORTINSTALL but with \"VXXTINSTALL\""},
    {"MissingSeparateFile", false, [](const fs::path& p) { fs::remove(p / "disk3/D.TXT"); },
     "member 4 (D.TXT): its source A:\\D.TXT is missing"},
    {"SelfExtractingCutInTheScriptLength", true, [](const fs::path& p) { cutFile(p, PACKAGE_OFFSET + 2); },
     "script ends inside the script length"},
    {"SelfExtractingCutInTheScript", true, [](const fs::path& p) { cutFile(p, PACKAGE_OFFSET + 4 + 40); },
     "runs past the end of the file"},
    {"SelfExtractingCutInTheStream", true, [](const fs::path& p) { cutFile(p, selfStream(p) + 2000); },
     "the data stream ends inside member 2 (B.BIN)"},
    {"SelfExtractingSizeStatedTooLarge", true,
     [](const fs::path& p) {
         // Skips A.TXT's length and its 1000 bytes, then B.BIN's length, and so lands on the
         // uncompressed size stated at the head of B.BIN's data. That is 9500, and adding 20000
         // gives the 29500 of the message.
         size_t stated = selfStream(p) + 4 + 1000 + 4;
         uint32_t size = u32At(p, stated) + 20000;
         // The four bytes are copied as they lie in memory, which matches the order u32At reads
         // only on a little-endian host.
         patchFile(p, stated, std::string(reinterpret_cast<const char*>(&size), 4));
     },
     "member 2 (B.BIN) does not decode to its stated size of 29500 bytes"},
    {"SelfExtractingFlippedByteInAPlainMember", true,
     [](const fs::path& p) {
         // The last 12 bytes of the package begin with the length of the checksums in front of
         // them, so going back by both finds the end of the stream. The byte 100 before that is in
         // C.BIN, which is stored plain: it still unpacks to its full length, and only its
         // checksum can tell.
         size_t size = fs::file_size(p), checksums = size - 12 - u32At(p, size - 12);
         flipByte(p, checksums - 100);
     },
     "(stream): has"},
    {"SelfExtractingBadMagic", true, [](const fs::path& p) { patchFile(p, PACKAGE_OFFSET + 4, "X"); },
     "the script does not begin with VORTINSTALL"},
};

// GoogleTest finds this by the type's namespace and prints the case's name when a test fails,
// instead of a dump of the struct's bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The sample as a self-extracting file, or as a floppy set over three disks.
bool buildSample(const PackageSource& source, const fs::path& package, bool selfExtracting)
{
    // The disk size leaves 6000 bytes beside a program of PACKAGE_OFFSET bytes, which is what
    // spreads floppyMembers over three disks.
    RunResult built = selfExtracting ? source.build(package, {"--self-extracting"})
                                     : source.build(package, {"--floppy", std::to_string(PACKAGE_OFFSET + 6000)});
    // ASSERT macros need a function that returns void, so the failure is recorded here with
    // vpack's own words and the result lets the caller stop.
    EXPECT_EQ(built.exitCode, 0) << built.err;
    return built.exitCode == 0;
}

class VpackDamaged : public ::testing::TestWithParam<DamageCase> {};

// Each case runs on a package built afresh. Extract is tried twice, into a directory that does not
// exist and into one already in use, because it has to leave both as they were.
TEST_P(VpackDamaged, CheckReportsTheFaultAndExtractRefusesThePackage)
{
    const DamageCase& c = GetParam();
    ScratchDir dir;
    PackageSource source(dir.path, c.selfExtracting ? selfExtractingMembers() : floppyMembers());
    fs::path package = dir / "pkg";
    ASSERT_TRUE(buildSample(source, package, c.selfExtracting));
    if (!c.selfExtracting) {
        ASSERT_TRUE(fs::is_directory(package / "disk3")) << "the layout has changed; mend the cases";
    }
    // Shows that the package passes before it is altered, so that a failure afterwards comes from
    // the damage alone.
    ASSERT_EQ(vpack({"check", package.string()}).exitCode, 0);

    c.damage(package);
    RunResult checked = vpack({"check", package.string()});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.out.find(c.message), std::string::npos) << checked.out;

    // Taken after the damage and over the whole scratch directory, so a change to the package or
    // to its sources would show as well as a stray output file.
    std::map<std::string, std::string> before = filesBelow(dir.path);
    RunResult extracted = vpack({"extract", package.string(), (dir / "into").string()});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_NE(extracted.err.find("damaged; nothing extracted"), std::string::npos) << extracted.err;
    EXPECT_TRUE(filesBelow(dir.path) == before) << "extract wrote files";
    // Asked separately because the comparison above is of files and their contents, in which an
    // empty directory need not appear.
    EXPECT_FALSE(fs::exists(dir / "into")) << "extract left the directory it made";

    // Into a directory that holds an old copy of a target, which stays.
    writeFile(dir / "into" / "A.TXT", "old");
    extracted = vpack({"extract", package.string(), (dir / "into").string()});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_TRUE(filesBelow(dir / "into") == (std::map<std::string, std::string>{{"A.TXT", "old"}}));
    // The text after << is evaluated only if the check fails, so element 0 is read only when there
    // is one.
    EXPECT_TRUE(leftovers(dir / "into").empty()) << leftovers(dir / "into")[0];
}

// The case's name becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, VpackDamaged, ::testing::ValuesIn(damageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes away what vpack build adds: the checksum file, or the checksums
// behind a self-extracting package's stream.
void dropChecksums(const fs::path& package, bool selfExtracting)
{
    if (!selfExtracting) {
        fs::remove(package / "disk1" / "VPACK.CRC");
        return;
    }
    // Removes the checksums together with the 12 bytes that close them. In a file of 50000 bytes
    // that states a length of 40, the cut falls at 50000 - 12 - 40 = 49948, the end of the stream.
    size_t size = fs::file_size(package);
    cutFile(package, size - 12 - u32At(package, size - 12));
}

// What the installer installs whole all the same: check warns, exits 0
// (1 with --strict), and extract installs every member.
const DamageCase warningCases[] = {
    // Packages made by other tools carry no checksums, and often a totalSize of 0.
    {"WrongTotalSize", false,
     [](const fs::path& p) {
         dropChecksums(p, false);
         // Alters the third byte of the total, so the stated size is off by a multiple of 65536.
         // The message stops before the number, which depends on the sample.
         flipByte(p / "disk1/INSTALL.SCR", TotalSizeOffset + 2);
     },
     "INSTALL.SCR:99: warning: totalSize is "},
    {"TotalSizeOfZero", false,
     [](const fs::path& p) {
         dropChecksums(p, false);
         patchFile(p / "disk1/INSTALL.SCR", TotalSizeOffset, std::string(4, '\0'));
     },
     "INSTALL.SCR:99: warning: totalSize is 0, but"},
    {"SelfExtractingTotalSizeOfZero", true,
     [](const fs::path& p) {
         dropChecksums(p, true);
         // The same field as in INSTALL.SCR, moved on by the program and the four bytes of script
         // length that come before the script here.
         patchFile(p, PACKAGE_OFFSET + 4 + TotalSizeOffset, std::string(4, '\0'));
     },
     "warning: totalSize is 0, but"},
    // The checksums behind the stream are then bytes that no member reads.
    {"SelfExtractingCutInItsChecksums", true, [](const fs::path& p) { cutBy(p, 5); },
     "bytes after member 3 are never read"},
    {"DiskThatNoMemberAsksFor", false, [](const fs::path& p) { fs::create_directories(p / "disk4"); },
     "disk4: warning: disk 4 is never asked for"},
};

class VpackWarned : public ::testing::TestWithParam<DamageCase> {};

// Unlike the damaged packages, these have to install in full, so extract's output is compared with
// the source bytes of each member.
TEST_P(VpackWarned, CheckWarnsAndExtractInstallsEveryMember)
{
    const DamageCase& c = GetParam();
    ScratchDir dir;
    PackageSource source(dir.path, c.selfExtracting ? selfExtractingMembers() : floppyMembers());
    fs::path package = dir / "pkg";
    ASSERT_TRUE(buildSample(source, package, c.selfExtracting));
    c.damage(package);
    RunResult checked = vpack({"check", package.string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_NE(checked.out.find(c.message), std::string::npos) << checked.out;
    // The count is exact: a case that set off a second warning would fail here, which is why the
    // totalSize cases first take the checksums away.
    EXPECT_NE(checked.out.find(": no problems, 1 warning in "), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("warning: "), std::string::npos) << checked.out;
    EXPECT_EQ(vpack({"check", "--strict", package.string()}).exitCode, 1);

    RunResult extracted = vpack({"extract", package.string(), (dir / "into").string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    // Check reports on standard output, whereas extract gives the same warning on standard error.
    EXPECT_NE(extracted.err.find(c.message), std::string::npos) << extracted.err;
    for (const SampleMember& m : source.members) EXPECT_TRUE(readFile(dir / "into" / m.target) == m.bytes) << m.target;
}

INSTANTIATE_TEST_SUITE_P(Warnings, VpackWarned, ::testing::ValuesIn(warningCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A package made by hand whose target climbs out of the install directory.
TEST(VpackUnsafe, TargetLeavingTheInstallDirectoryIsRefused)
{
    ScratchDir dir;
    // From into/deep the target enters SUB, climbs back to deep and then to into, so a tool that
    // followed it would write into/EVIL.TXT. The extra level keeps even that inside the scratch
    // directory.
    std::string script = ScriptBuilder::standard().entry("DATA.STM", "SUB\\..\\..\\EVIL.TXT", 2, 'O').end().bytes;
    writeFile(dir / "pkg" / "INSTALL.SCR", script);
    writeFile(dir / "pkg" / "DATA.STM", ScriptBuilder::u32(4) + "evil");
    RunResult checked = vpack({"check", (dir / "pkg").string()});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.out.find("member 1 (SUB\\..\\..\\EVIL.TXT): the target leaves the install directory"),
              std::string::npos)
        << checked.out;
    RunResult extracted = vpack({"extract", (dir / "pkg").string(), (dir / "into" / "deep").string()});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "into"));
    EXPECT_FALSE(fs::exists(dir / "EVIL.TXT"));
}

TEST(VpackCheck, PackageWithoutChecksumsIsReadAndSaysSo)
{
    ScratchDir dir;
    std::string script = ScriptBuilder::standard().entry("DATA.STM", "A.TXT", 2, 'O').end().bytes;
    // standard() states a total size of 500: give the member that many bytes.
    writeFile(dir / "pkg" / "INSTALL.SCR", script);
    // The stream file is 504 bytes long, yet the total of 500 raises no warning: totalSize counts
    // the members' bytes without their length prefixes.
    writeFile(dir / "pkg" / "DATA.STM", ScriptBuilder::u32(500) + std::string(500, 'a'));
    RunResult checked = vpack({"check", (dir / "pkg").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_NE(checked.out.find("no problems in 1 member on 1 disk; no CRC-32s recorded"), std::string::npos)
        << checked.out;
}

TEST(VpackCheck, UnknownKindAndUnreadStreamBytesAreWarnings)
{
    ScratchDir dir;
    // Both members read the same 250 bytes, which add up to the 500 that standard() states, so no
    // totalSize warning joins the three expected.
    std::string script = ScriptBuilder::standard()
                             .entry("DATA.STM", "A.TXT", 2, 'O')
                             .entry("", "X.TXT", 5, 'O')
                             .entry("DATA.STM", "B.TXT", 2, 'O')
                             .end()
                             .bytes;
    writeFile(dir / "pkg" / "INSTALL.SCR", script);
    // Kind 5 ends the run, so B.TXT reads DATA.STM from its start again:
    // the bytes behind the first member are never read, twice.
    writeFile(dir / "pkg" / "DATA.STM", ScriptBuilder::u32(250) + std::string(250, 'a') + "leftover");
    RunResult checked = vpack({"check", (dir / "pkg").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_NE(checked.out.find("warning: entry 2 has kind 0x05, which is no member kind"), std::string::npos) << checked.out;
    // The first member ends at 4 + 250 = 254, where the 8 bytes of "leftover" begin. B.TXT is
    // called member 3 because numbers follow the script's entries, while the summary counts two
    // members, leaving out the entry of kind 5.
    EXPECT_NE(checked.out.find("DATA.STM:254: warning: 8 bytes after member 1 are never read"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("DATA.STM:254: warning: 8 bytes after member 3 are never read"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find(": no problems, 3 warnings in 2 members"), std::string::npos) << checked.out;
    EXPECT_EQ(vpack({"check", "--strict", (dir / "pkg").string()}).exitCode, 1);
}

// Texts that run over their boxes' frames and names that DOS would not
// take are the author's to mend, but the installer installs the package
// here all the same: the same rules as build's, only as warnings.
TEST(VpackCheck, LongTextsAndNamesThatDosCannotHoldAreWarnings)
{
    ScratchDir dir;
    ScriptBuilder b;
    // Each pair of long texts has one that just fits and one a character too long: 77 and 78 for
    // the title box, 66 and 67 for the Usage box. The total of 16 is four members of 4 bytes,
    // which keeps a totalSize warning out of the count.
    b.header()
        .lines({"T", std::string(77, 'i'), std::string(78, 'j'), "c", "Main Menu", std::string(66, 'u'),
                std::string(67, 'v'), "w"})
        .sizes(0, 16)
        .colours("\x1F\x1E\x17\x3F\x4F\x70")
        .source('*', "*")
        .destination('C', "\\APPS");
    // A directory name of 11 characters, an extension of five and a device name that stays
    // reserved with an extension each give a warning. The third target shows that braces, a tilde,
    // an underscore and dollar signs are accepted.
    std::string script = b.entry("DATA.STM", "LONGDIRNAME\\A.TXT", 2, 'O')
                             .entry("DATA.STM", "SUB\\README.FIRST", 2, 'O')
                             .entry("DATA.STM", "OK_NAME\\{A}~1.$$$", 2, 'O')
                             .entry("DATA.STM", "SUB\\con.txt", 2, 'O')
                             .end()
                             .bytes;
    writeFile(dir / "pkg" / "INSTALL.SCR", script);
    writeFile(dir / "pkg" / "DATA.STM", ScriptBuilder::u32(4) + "aaaa" + ScriptBuilder::u32(4) + "bbbb" +
                                            ScriptBuilder::u32(4) + "cccc" + ScriptBuilder::u32(4) + "dddd");
    RunResult checked = vpack({"check", (dir / "pkg").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    // The summary line with 5 warnings also proves that the texts of 77 and 66 characters and
    // member 3 raise none.
    for (const char* warned : {"warning: intro line 2 has 78 characters; the title box holds 77",
                               "warning: usage line 2 has 67 characters; the Usage box holds 66",
                               "warning: member 1 (LONGDIRNAME\\A.TXT): LONGDIRNAME is no DOS 8.3 name",
                               "warning: member 2 (SUB\\README.FIRST): README.FIRST is no DOS 8.3 name",
                               "warning: member 4 (SUB\\con.txt): con.txt is the name of a DOS device",
                               ": no problems, 5 warnings in 4 members"})
        EXPECT_NE(checked.out.find(warned), std::string::npos) << warned << "\n" << checked.out;
    EXPECT_EQ(vpack({"check", "--strict", (dir / "pkg").string()}).exitCode, 1);
    RunResult extracted = vpack({"extract", (dir / "pkg").string(), (dir / "into").string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    // The file is found under its full name, so extract neither shortens nor alters a name it has
    // warned about.
    EXPECT_EQ(readFile(dir / "into" / "SUB" / "README.FIRST"), "bbbb");
}

}  // namespace
}  // namespace e2e
