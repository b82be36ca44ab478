// Screens that must not change when the installer's host side does: for a
// set of runs that cover every screen the installer draws, the --screen
// and --screen-log files are compared byte for byte with files kept in
// tests/e2e/golden, written by an earlier build. Making the host faster
// (fewer frames computed, fewer reads) must leave every cell as it was.
//
// To write the files again, from a build known to be right:
//   VINSTALL_WRITE_GOLDEN=1 [VINSTALL_GOLDEN_BINARY=path/to/vinstall] e2e_tests --gtest_filter='ScreenGolden*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "install_fixture.h"

using namespace e2e;

namespace {

std::string installerBinary()
{
    const char* other = std::getenv("VINSTALL_GOLDEN_BINARY");
    return other && *other ? other : VINSTALL_BINARY;
}

struct GoldenRun {
    const char* name;
    std::function<void(InstallFixture&)> make;  // disks, destination files, and any extra arguments
    std::string keys;
    int disks;
    int exitCode;
    bool selfExtracting;
};

// The self-extracting program's package: its script and data stream.
std::string selfScript()
{
    return scriptWith(700).entry("", "C.TXT", 2, 'O').entry("", "LIB\\D.TXT", 3, 'O').end().bytes;
}
std::string selfStream() { return framed(pattern(600, 1)) + framed(lzhufLiterals("packed inside the program\n")); }

// Three disks: a member that spans all three, then a stream member and a
// separate file on the last.
void spanningSet(InstallFixture& f)
{
    std::string parts[3] = {pattern(5000, 1), pattern(3000, 2), pattern(700, 3)};
    std::string whole = parts[0] + parts[1] + parts[2];
    f.put(1, "DATA.STR", ScriptBuilder::u32((uint32_t)whole.size()) + parts[0]);
    f.put(2, "DATA.STR", parts[1]);
    f.put(3, "DATA.STR", parts[2] + framed(pattern(400, 4)));
    f.put(2, "INSTALL.2", volumeFile("DATA.STR", 0x82));
    f.put(3, "INSTALL.3", volumeFile("DATA.STR", 0x02,
                                     ScriptBuilder().entry("DATA.STR", "NEXT.TXT", 2, 'O').entry("SEP.TXT", "SEP.TXT", 0, 'O').end().bytes));
    f.put(3, "SEP.TXT", pattern(90, 5));
    f.put(1, "INSTALL.SCR", scriptWith((uint32_t)whole.size() + 490).entry("DATA.STR", "SPAN.BIN", 0x82, 'O').end().bytes);
}

// Every kind of member on one disk, in and out of the data stream.
void everyKind(InstallFixture& f)
{
    std::string big = pattern(9000, 1), small = pattern(300, 2);
    f.put(1, "DATA.STR", framed(big) + framed(lzhufLiterals("compressed in the stream\n")) + framed(small));
    f.put(1, "SEP.TXT", pattern(4096, 3));
    f.put(1, "PACKED.HUF", lzhufLiterals("a compressed file of its own\n"));
    f.put(1, "INSTALL.SCR", scriptWith(13500)
                                .entry("DATA.STR", "BIG.BIN", 2, 'O')
                                .entry("DATA.STR", "SUB\\IN.TXT", 3, 'O')
                                .entry("DATA.STR", "SUB\\DEEP\\SMALL.BIN", 2, 'O')
                                .entry("SEP.TXT", "SEP.TXT", 0, 'O')
                                .entry("PACKED.HUF", "PACKED.TXT", 1, 'O')
                                .end()
                                .bytes);
}

// Existing targets for each overwrite mode.
void overwrites(InstallFixture& f)
{
    for (const char* name : {"ASK1.TXT", "ASK2.TXT", "KEEP.TXT", "OVER.TXT"}) writeFile(f.dest / "APPS" / name, "old");
    std::string stream;
    for (int k = 0; k < 4; k++) stream += framed(pattern(100 + k, k));
    f.put(1, "DATA.STR", stream);
    f.put(1, "INSTALL.SCR", scriptWith(406)
                                .entry("DATA.STR", "ASK1.TXT", 2, '?')
                                .entry("DATA.STR", "ASK2.TXT", 2, '?')
                                .entry("DATA.STR", "KEEP.TXT", 2, 'D')
                                .entry("DATA.STR", "OVER.TXT", 2, 'O')
                                .end()
                                .bytes);
}

const GoldenRun Runs[] = {
    {"every_kind", everyKind, "2xx", 1, 0, false},
    {"mono_and_destination_dialog", [](InstallFixture& f) {
         everyKind(f);
         f.extraArgs = {"/MONO"};
     }, "1C:\\OTHER\\PLACE{ENTER}2xx", 1, 0, false},
    {"dialog_errors", everyKind, "1Q:\\X{ENTER}x1C:" + std::string(70, 'D') + "{ENTER}x3", 1, 0, false},
    {"spanning_with_retry", spanningSet, "2x{SWAP}x{SWAP}xxx", 3, 0, false},
    {"escape_at_disk_prompt", spanningSet, "2{ESC}", 3, 25, false},
    {"overwrite_questions", overwrites, "2yqnxx", 1, 0, false},
    {"out_of_space", [](InstallFixture& f) {
         everyKind(f);
         f.extraArgs = {"--free", "C=5000"};
     }, "2xxxxxxxx", 1, 12, false},
    {"not_enough_space", [](InstallFixture& f) {
         everyKind(f);
         f.extraArgs = {"--free", "C=10"};
     }, "2x", 1, 5, false},
    {"incomplete_member", [](InstallFixture& f) {
         f.put(1, "DATA.STR", ScriptBuilder::u32(5000) + pattern(1000, 1));
         f.put(1, "INSTALL.SCR", scriptWith(5000).entry("DATA.STR", "CUT.BIN", 2, 'O').end().bytes);
     }, "2xx", 1, 12, false},
    {"missing_source", [](InstallFixture& f) {
         f.put(1, "INSTALL.SCR", scriptWith(10).entry("NOWHERE.TXT", "X.TXT", 0, 'O').end().bytes);
     }, "2xx", 1, 3, false},
    {"self_extracting", [](InstallFixture&) {}, "2xx", 1, 0, true},
    {"leave_at_menu", everyKind, "3", 1, 0, false},
};

class ScreenGolden : public InstallFixture, public ::testing::WithParamInterface<GoldenRun> {};

TEST_P(ScreenGolden, ScreenFilesAreAsBefore)
{
    const GoldenRun& g = GetParam();
    g.make(*this);
    std::string program = installerBinary();
    if (g.selfExtracting) {
        fs::path self = disk1 / "setup";
        std::string script = selfScript();
        writeFile(self, readFile(program) + ScriptBuilder::u32((uint32_t)script.size()) + script + selfStream());
        fs::permissions(self, fs::perms::owner_all);
        program = self.string();
    }
    fs::path screenFile = scratch / "run.screen", logFile = scratch / "run.log";
    std::vector<std::string> args = {"--headless", "--screen", screenFile.string(), "--screen-log", logFile.string()};
    for (int n = 1; n <= g.disks; n++) args.insert(args.end(), {"--drive", "A=" + disk(n).string()});
    args.insert(args.end(), {"--drive", "C=" + dest.string(), "--keys", g.keys});
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    RunResult r = runProgram(program, args, scratch.path);
    EXPECT_EQ(r.exitCode, g.exitCode) << r.out << r.err;

    const fs::path golden = fs::path(GOLDEN_DIR) / g.name;
    const std::string screen = readFile(screenFile), log = readFile(logFile);
    ASSERT_FALSE(screen.empty());
    if (std::getenv("VINSTALL_WRITE_GOLDEN")) {
        writeFile(golden.string() + ".screen", screen);
        writeFile(golden.string() + ".log", log);
        writeFile(golden.string() + ".out", r.out);
        GTEST_SKIP() << "wrote " << golden;
    }
    // Whole files, so that a difference anywhere fails; the first
    // differing screen is named to find it.
    EXPECT_EQ(r.out, readFile(golden.string() + ".out"));
    EXPECT_TRUE(screen == readFile(golden.string() + ".screen")) << "the final screen differs";
    std::string expected = readFile(golden.string() + ".log");
    ASSERT_FALSE(expected.empty()) << "no golden log for " << g.name;
    if (log != expected) {
        std::vector<Screen> got = parseScreens(log), want = parseScreens(expected);
        size_t k = 0;
        while (k < got.size() && k < want.size() && got[k].rows == want[k].rows && got[k].attrs == want[k].attrs) k++;
        ADD_FAILURE() << "screen log differs from screen " << k + 1 << " of " << want.size() << " (got " << got.size()
                      << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ScreenGolden, ::testing::ValuesIn(Runs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
