// The installer's program file on each processor: exactly the package
// offset long, static and for this processor; in an address space too
// small for it, one line and exit 8 instead of a signal; and the same
// screens, logs and installed files as another processor's build.
#include <elf.h>
#include <sys/mman.h>

#include <cstring>
#include <map>

#include "vpack_fixture.h"

namespace e2e {
namespace {

#if defined(__aarch64__)
// Checks the installer's program file from three sides: its ELF headers read straight from the
// file's bytes, its start under a tight address-space limit, and its runs beside another
// processor's build. The first two need VINSTALL_BARE_PROGRAM and skip without it; the third skips
// unless a second installer is named. For that comparison, record() runs one program into a
// freshly emptied C directory and gathers what it showed and left, and expectSameRuns() compares
// two such records. PACKAGE_OFFSET ties the parts together: a package can be appended to a program
// only if the program is exactly that long.
constexpr unsigned ThisMachine = EM_AARCH64;
#else
constexpr unsigned ThisMachine = EM_X86_64;
#endif

TEST(ProgramFile, IsThePackageOffsetLongStaticAndForThisProcessor)
{
#ifndef VINSTALL_BARE_PROGRAM
    GTEST_SKIP() << "this build's installer links the C library";
#else
    for (const char* program : {VINSTALL_BINARY, VINSTALL_UNPACKED_BINARY}) {
        std::string file = readFile(program);
        // The size check must come before the copy below, which reads a whole header from the
        // start of the string.
        ASSERT_GE(file.size(), sizeof(Elf64_Ehdr)) << program;
        Elf64_Ehdr header;
        // Copied into a local rather than read through a cast pointer, because the string's bytes
        // need not be aligned for the structure.
        std::memcpy(&header, file.data(), sizeof header);
        EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0) << program;
        EXPECT_EQ(header.e_machine, ThisMachine) << program;
        // ET_EXEC means fixed load addresses; a position-independent program, even a static one,
        // is ET_DYN and fails here.
        EXPECT_EQ(header.e_type, ET_EXEC) << program;
        for (int i = 0; i < header.e_phnum; i++) {
            Elf64_Phdr segment;
            // Checks the end of entry i before it is copied. With the table at 64 and 56-byte
            // entries, entry 0 needs a file of at least 120 bytes.
            ASSERT_LE(header.e_phoff + (i + 1) * sizeof segment, file.size());
            std::memcpy(&segment, file.data() + header.e_phoff + i * sizeof segment, sizeof segment);
            EXPECT_NE(segment.p_type, (unsigned)PT_INTERP) << program << " asks for a dynamic linker";
            EXPECT_NE(segment.p_type, (unsigned)PT_DYNAMIC) << program << " is linked dynamically";
        }
    }
    // Holds for the packed program; the unpacked one goes through the header checks above but may
    // have another length.
    EXPECT_EQ(fs::file_size(VINSTALL_BINARY), (uintmax_t)PACKAGE_OFFSET);
#endif
}

// Whether an address-space limit holds for a child here: an emulator such
// as qemu-user keeps its own, and no limit reaches the program.
bool addressSpaceLimitHolds(rlim_t limit)
{
    // The limit is set in a child because it would otherwise stay on the test process and starve
    // the tests after it.
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit l = {limit, limit};
        setrlimit(RLIMIT_AS, &l);
        // Asks for 64 MiB, far above the limit the test passes, so a refusal proves that the limit
        // works. _exit leaves without flushing the output buffers copied from the parent, which
        // would print their text twice.
        _exit(mmap(nullptr, 64 << 20, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as no working limit, so the test is skipped rather than
    // failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 1,228,800 bytes. The roomy run further down gets 64 MiB instead.
constexpr rlim_t SmallAddressSpace = 1200 * 1024;

struct Start {
    const char* name;
    bool packed;
    bool install;  // a short installation, else --version
};

class SmallAddressSpaceTest : public ::testing::TestWithParam<Start> {};

// Runs the same start twice, first under the small limit and then with room. The second run shows
// that the first failed for lack of memory and not because of its arguments or package.
TEST_P(SmallAddressSpaceTest, EndsWithOneLineAndItsOwnCode)
{
#ifndef VINSTALL_BARE_PROGRAM
    GTEST_SKIP() << "this build's installer links the C library, whose loader ends as it can";
#else
    if (!addressSpaceLimitHolds(SmallAddressSpace)) GTEST_SKIP() << "an address-space limit does not hold here";
    const Start& start = GetParam();
    ScratchDir dir;
    std::string program = start.packed ? VINSTALL_BINARY : VINSTALL_UNPACKED_BINARY;
    std::vector<std::string> args = {"--version"};
    if (start.install) {
        // A complete package, so that the install cases have something they could write before
        // they end.
        writeFile(dir / "a" / "INSTALL.SCR", ScriptBuilder::standard().entry("X.TXT", "X.TXT", 0, 'O').end().bytes);
        writeFile(dir / "a" / "X.TXT", "x");
        fs::create_directories(dir / "c");
        args = {"--headless", "--unattended", "--drive", "A=" + (dir / "a").string(), "--drive",
                "C=" + (dir / "c").string(), "--log", (dir / "log").string()};
    }
    RunResult r = runProgram(program, args, dir.path, SmallAddressSpace);
    EXPECT_EQ(r.exitCode, 8);
    EXPECT_EQ(r.err, "vinstall: not enough memory to start\n");
    EXPECT_EQ(r.out, "");
    if (start.install) EXPECT_TRUE(fs::is_empty(dir / "c")) << "the run wrote before it ended";
    EXPECT_FALSE(fs::exists(dir / "log"));

    // With room, the same start goes on as usual (the unpacked program is
    // longer than the package offset: it would read itself as a package).
    if (!start.packed) args = {"--version"};
    RunResult roomy = runProgram(program, args, dir.path, 64 << 20);
    EXPECT_EQ(roomy.exitCode, 0) << roomy.err;
    // One comparison serves the four cases: the file must be there after the packed installation
    // and absent after the other three.
    EXPECT_EQ(fs::exists(dir / "c" / "APPS" / "X.TXT"), start.install && start.packed);
#endif
}

INSTANTIATE_TEST_SUITE_P(Programs, SmallAddressSpaceTest,
                         ::testing::Values(Start{"PackedVersion", true, false}, Start{"PackedInstall", true, true},
                                           Start{"UnpackedVersion", false, false},
                                           Start{"UnpackedInstall", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the same run on another processor's build ----

// Everything a run shows and leaves: its code, output, screens, log and
// the files below C.
struct RunRecord {
    RunResult result;
    std::string log;
    std::map<std::string, std::string> files;
};

// Flattens a screen to one string, so that a single comparison covers heading, cursor, characters
// and attributes. Rows count from 1 for textRaw() but from 0 in attrs, hence r - 1.
std::string screenText(const Screen& s)
{
    std::string text = s.heading + "\n" + std::to_string(s.cursorColumn) + " " + std::to_string(s.cursorRow) + "\n";
    for (int r = 1; r <= (int)s.rows.size(); r++) text += s.textRaw(r) + "\n" + s.attrs[r - 1] + "\n";
    return text;
}

RunRecord record(const std::string& program, std::vector<std::string> args, const ScratchDir& dir)
{
    // Both programs install into the same directory, so paths they print agree. Emptying it first
    // keeps the second run from meeting the first one's files.
    fs::remove_all(dir / "c");
    fs::create_directories(dir / "c");
    // Put in front because args may end in a DOS argument such as /MONO, after which nothing is
    // taken as an option.
    args.insert(args.begin(), {"--drive", "C=" + (dir / "c").string(), "--unattended", "--log", (dir / "log").string()});
    // Braced initializers are evaluated from left to right, so the run has ended before its log
    // and files are read.
    RunRecord run{runInstaller(args, dir.path, program), readFile(dir / "log"), filesBelow(dir / "c")};
    fs::remove(dir / "log");
    return run;
}

void expectSameRuns(const RunRecord& here, const RunRecord& there, const std::string& name)
{
    EXPECT_EQ(here.result.exitCode, there.result.exitCode) << name;
    EXPECT_EQ(here.result.out, there.result.out) << name;
    EXPECT_EQ(here.result.err, there.result.err) << name;
    EXPECT_EQ(screenText(here.result.screen), screenText(there.result.screen)) << name;
    // Must stop here on a mismatch, since the loop indexes both logs by the first one's size.
    ASSERT_EQ(here.result.log.size(), there.result.log.size()) << name;
    for (size_t i = 0; i < here.result.log.size(); i++)
        EXPECT_EQ(screenText(here.result.log[i]), screenText(there.result.log[i])) << name << ", wait " << i + 1;
    EXPECT_EQ(here.log, there.log) << name;
    EXPECT_TRUE(here.files == there.files) << name << ": the installed trees differ";
    // Two runs that installed nothing would compare equal, so an empty tree fails.
    EXPECT_FALSE(here.files.empty()) << name << ": nothing was installed";
}

TEST(OtherProcessor, InstallsTheSameScreensLogsAndFiles)
{
    std::string other = VINSTALL_COMPARE_BINARY;
    if (other.empty()) GTEST_SKIP() << "no other processor's installer named (VINSTALL_COMPARE_BINARY)";
    ScratchDir dir;
    PackageSource source(dir.path, sampleMembers());
    ASSERT_EQ(source.build(dir / "folder").exitCode, 0);
    ASSERT_EQ(source.build(dir / "set", {"--floppy", std::to_string(PACKAGE_OFFSET + 15000)}).exitCode, 0);
    PackageSource single(dir / "one", sampleMembers(false));
    ASSERT_EQ(single.build(dir / "one" / "SETUP", {"--self-extracting"}).exitCode, 0);

    std::vector<std::string> set;
    // Takes disk1, disk2 and so on until a number is missing. Each disk adds two arguments, so the
    // four required below mean at least two disks.
    for (int n = 1; fs::exists(dir / "set" / ("disk" + std::to_string(n))); n++)
        set.insert(set.end(), {"--drive", "A=" + (dir / "set" / ("disk" + std::to_string(n))).string()});
    ASSERT_GE(set.size(), 4u) << "the floppy set should span disks";
    // The two record() calls may be evaluated in either order; each clears C before its run and
    // removes its log after it, so the order does not matter.
    expectSameRuns(record(VINSTALL_BINARY, {"--drive", "A=" + (dir / "folder").string()}, dir),
                   record(other, {"--drive", "A=" + (dir / "folder").string()}, dir), "a directory package");
    expectSameRuns(record(VINSTALL_BINARY, set, dir), record(other, set, dir), "a floppy set");
    set.push_back("/MONO");
    expectSameRuns(record(VINSTALL_BINARY, set, dir), record(other, set, dir), "a floppy set in mono");

    // The other build's program with this package appended at the same
    // offset is the same self-extracting file.
    std::string package = readFile(dir / "one" / "SETUP").substr(PACKAGE_OFFSET);
    // The other program must have this exact length too, or the package appended below would not
    // begin at the offset.
    ASSERT_EQ(fs::file_size(other), (uintmax_t)PACKAGE_OFFSET);
    writeFile(dir / "two" / "SETUP", readFile(other) + package);
    fs::permissions(dir / "two" / "SETUP", fs::perms::owner_all);
    expectSameRuns(record((dir / "one" / "SETUP").string(), {}, dir), record((dir / "two" / "SETUP").string(), {}, dir),
                   "a self-extracting file");
}

}  // namespace
}  // namespace e2e
