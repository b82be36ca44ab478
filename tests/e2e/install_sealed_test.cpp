// What the installer promises about the user's files and the package's
// damage: a hard link in the destination is never written through, a path
// that does not fit is never cut, a relative destination starts at the
// drive's root, a compressed member is whole only when its code and its
// stated size agree, and a signal during a copy keeps the old file.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "install_fixture.h"

using namespace e2e;

namespace {

using Sealed = InstallFixture;

// The rows of the install window at the last key wait, joined.
std::string installLog(const RunResult& r)
{
    std::string log;
    for (const std::string& row : installWindow(installScreen(r))) log += row + "\n";
    return log;
}

// Unfinished new files beside the targets (".vinstall-...") left in dir.
std::vector<std::string> unfinishedFiles(const fs::path& dir)
{
    std::vector<std::string> found;
    if (!fs::exists(dir)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind(".vinstall", 0) == 0) found.push_back(entry.path().string());
    return found;
}

// Targets and TEMP.HUF that are hard links to files outside the drive: the
// members replace them, the outside files keep their bytes.
TEST_F(Sealed, HardLinksInTheDestinationAreNeverWrittenThrough)
{
    fs::path outside = scratch / "outside";
    writeFile(outside / "A.TXT", "outside a");
    writeFile(outside / "T.HUF", "outside temp");
    writeFile(outside / "C.TXT", "outside c");
    fs::create_directories(dest / "APPS");
    fs::create_hard_link(outside / "A.TXT", dest / "APPS" / "A.TXT");
    fs::create_hard_link(outside / "T.HUF", dest / "APPS" / "TEMP.HUF");
    fs::create_hard_link(outside / "C.TXT", dest / "APPS" / "C.TXT");
    std::string a = pattern(5000, 1), c = "compressed member\n";
    put(1, "DATA.STR", framed(a) + framed(lzhufLiterals(c)));
    put(1, "INSTALL.SCR",
        scriptWith(0).entry("DATA.STR", "A.TXT", 2, 'O').entry("DATA.STR", "C.TXT", 3, 'O').end().bytes);
    RunResult r = run("2xx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(installed("A.TXT") == a);
    EXPECT_EQ(installed("C.TXT"), c);
    EXPECT_FALSE(exists("TEMP.HUF"));
    EXPECT_EQ(readFile(outside / "A.TXT"), "outside a");
    EXPECT_EQ(readFile(outside / "T.HUF"), "outside temp");
    EXPECT_EQ(readFile(outside / "C.TXT"), "outside c");
    EXPECT_EQ(fs::hard_link_count(outside / "A.TXT"), 1u);
}

// installRoot is C:\APPS (7 characters): a target of 247 characters makes
// a full path of exactly 255. One more would be cut, and cut it could name
// another member's file, so it is skipped as unsafe, read through, and the
// run ends with 12.
TEST_F(Sealed, TargetPathsAroundTheLengthLimit)
{
    auto longTarget = [](size_t length) {
        std::string target;
        while (target.size() + 51 < length) target += std::string(50, (char)('A' + target.size() / 51)) + "\\";
        return target + std::string(length - target.size(), 'Z');
    };
    struct Case {
        size_t length;
        bool installs;
    } cases[] = {{200, true}, {246, true}, {247, true}, {248, false}, {255, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("target of " + std::to_string(c.length) + " characters");
        fs::remove_all(dest);
        fs::create_directories(dest);
        std::string target = longTarget(c.length), bytes = pattern(3000, (unsigned)c.length), last = "last";
        ASSERT_EQ(target.size(), c.length);
        put(1, "DATA.STR", framed(bytes) + framed(last));
        put(1, "INSTALL.SCR",
            scriptWith(0).entry("DATA.STR", target, 2, 'O').entry("DATA.STR", "LAST.TXT", 2, 'O').end().bytes);
        RunResult r = run("2xx");
        EXPECT_EQ(r.exitCode, c.installs ? 0 : 12) << r.out << r.err;
        std::string host = target;
        for (char& ch : host)
            if (ch == '\\') ch = '/';
        EXPECT_EQ(exists(host), c.installs);
        EXPECT_EQ(installed("LAST.TXT"), last) << "the stream stays in step";
        size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(dest)) files += entry.is_regular_file();
        EXPECT_EQ(files, c.installs ? 2u : 1u) << "nothing under a cut name";
        if (!c.installs) {
            EXPECT_NE(installLog(r).find("Skipping unsafe path " + target.substr(0, 20)), std::string::npos) << installLog(r);
        }
    }
}

// Installed into the package's own folder (A:\), a member whose target is
// a file the run reads from is skipped as unsafe and leaves that file
// whole: the script, the open data stream, the member's own source, the
// program file. The run goes on and ends with 12.
TEST_F(Sealed, FilesTheRunReadsFromAreNotTargets)
{
    struct Case {
        const char* target;
        uint8_t kind;
        const char* source;
    } cases[] = {{"INSTALL.SCR", 2, "DATA.STR"}, {"data.str", 3, "DATA.STR"}, {"A.TXT", 0, "A.TXT"}, {"VINSTALL", 2, "DATA.STR"}};
    const fs::path program = disk1 / "VINSTALL";
    fs::copy_file(VINSTALL_BINARY, program);
    put(1, "A.TXT", "a separate source");
    put(1, "LAST.SRC", "last");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ScriptBuilder script = scriptWith(0, 0, 'A', "");
        script.entry("DATA.STR", "FIRST.TXT", 2, 'O').entry(c.source, c.target, c.kind, 'O');
        put(1, "INSTALL.SCR", script.entry("LAST.SRC", "LAST.TXT", 0, 'O').end().bytes);
        put(1, "DATA.STR", framed("first") + (c.kind == 0 ? "" : framed(lzhufLiterals("member"))));
        std::map<std::string, std::string> before;
        for (const auto& entry : fs::directory_iterator(disk1)) before[entry.path().filename()] = readFile(entry.path());
        fs::remove(disk1 / "LAST.TXT");
        RunResult r = run("2xx", 1, program);
        EXPECT_EQ(r.exitCode, 12) << r.out << r.err;
        EXPECT_EQ(readFile(disk1 / "LAST.TXT"), "last");
        for (const auto& [name, bytes] : before) {
            if (name == "LAST.TXT" || name == "FIRST.TXT") continue;
            EXPECT_TRUE(readFile(disk1 / name) == bytes) << name;
        }
        EXPECT_NE(installLog(r).find(std::string("Skipping unsafe path ") + c.target), std::string::npos) << installLog(r);
    }
}

// A destination so long that its temporary file would not fit is one that
// cannot be made.
TEST_F(Sealed, DestinationTooLongForItsTemporaryFileIsRefused)
{
    ScriptBuilder script;
    script.header()
        .lines({"T", "1", "2", "3", "M", "u", "v", "w"})
        .sizes(0, 0)
        .colours("\x1F\x1E\x17\x3F\x4F\x70")
        .source('*', "*")
        .destination('C', "\\" + std::string(245, 'D'));  // C:\DDD... and \TEMP.HUF: 257
    put(1, "INSTALL.SCR", script.end().bytes);
    RunResult r = run("2xx");
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_EQ(r.screen.text(1), "Installation Unsuccessful.");
    EXPECT_TRUE(fs::is_empty(dest));
}

// A destination without a backslash after its drive, typed or from the
// script, installs below the drive's root; nothing else is made.
TEST_F(Sealed, RelativeDestinationStartsAtTheDriveRoot)
{
    struct Case {
        const char* scriptDir;
        const char* keys;
        const char* root;
    } cases[] = {{"REL", "2xx", "REL"}, {"\\APPS", "1C:FOO{ENTER}2xx", "FOO"}, {"A\\B", "2xx", "A/B"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove_all(dest);
        fs::create_directories(dest / "ELSEWHERE");
        put(1, "A.TXT", "a");
        ScriptBuilder script;
        script.header()
            .lines({"T", "1", "2", "3", "M", "u", "v", "w"})
            .sizes(0, 1)
            .colours("\x1F\x1E\x17\x3F\x4F\x70")
            .source('*', "*")
            .destination('C', c.scriptDir);
        put(1, "INSTALL.SCR", script.entry("A.TXT", "SUB\\A.TXT", 0, 'O').end().bytes);
        RunResult r = run(c.keys);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(readFile(dest / c.root / "SUB" / "A.TXT"), "a");
        std::set<std::string> top;
        for (const auto& entry : fs::directory_iterator(dest)) top.insert(entry.path().filename().string());
        std::string first = std::string(c.root).substr(0, std::string(c.root).find('/'));
        EXPECT_EQ(top, (std::set<std::string>{"ELSEWHERE", first})) << "no stray directory";
        std::string shown = std::string("Directory is: C:\\") + c.root;
        for (char& ch : shown)
            if (ch == '/') ch = '\\';
        EXPECT_NE(installLog(r).find(shown + "\n"), std::string::npos) << installLog(r);
    }
}

// The stated size of a compressed member against its code. Too big, or
// 2^31 and more, the member is damaged: the run goes on, the target keeps
// what it held and the program ends with 12. Too small only cuts it. (A
// size a symbol too big may be met by the zero bits that pad the last
// stored byte: those are the member's own, and no test can tell.)
TEST_F(Sealed, StatedSizesOfCompressedMembers)
{
    std::string text = "a member whose stated size is put to the test\r\n";
    for (int i = 0; i < 6; i++) text += text;
    uint32_t exact = (uint32_t)text.size();
    struct Case {
        const char* name;
        uint32_t stated;
        bool whole;
    } cases[] = {
        {"exact", exact, true},         {"100 too small", exact - 100, true}, {"100 too big", exact + 100, false},
        {"5000 too big", exact + 5000, false}, {"2^31", 0x80000000u, false},    {"2^32 - 1", 0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest);
        writeFile(dest / "APPS" / "X.TXT", "old");
        std::string stream = lzhufLiterals(text).replace(0, 4, ScriptBuilder::u32(c.stated));
        put(1, "DATA.STR", framed(stream) + framed("after"));
        put(1, "INSTALL.SCR",
            scriptWith(0).entry("DATA.STR", "X.TXT", 3, 'O').entry("DATA.STR", "AFTER.TXT", 2, 'O').end().bytes);
        RunResult r = run("2xx");
        EXPECT_EQ(r.exitCode, c.whole ? 0 : 12) << r.out << r.err;
        EXPECT_EQ(installed("X.TXT"), c.whole ? text.substr(0, c.stated) : "old");
        EXPECT_EQ(installed("AFTER.TXT"), "after");
        EXPECT_FALSE(exists("TEMP.HUF"));
        EXPECT_TRUE(unfinishedFiles(dest).empty());
        if (!c.whole) {
            EXPECT_NE(installLog(r).find("Damaged member C:\\APPS\\X.TXT\n"), std::string::npos) << installLog(r);
        }
    }
}

// ESC at the disk prompt halfway through a member that goes on over the
// next disk: the file it was to replace is whole, the new one is gone.
TEST_F(Sealed, EscapeAtTheDiskPromptKeepsTheOldFile)
{
    writeFile(dest / "APPS" / "BIG.BIN", "old");
    std::string big = pattern(9000, 7);
    put(1, "DATA.1", ScriptBuilder::u32((uint32_t)big.size()) + big.substr(0, 5000));
    put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.1", "BIG.BIN", 0x82, 'O').end().bytes);
    RunResult r = run("2{ESC}");
    ASSERT_EQ(r.exitCode, 25) << r.out << r.err;
    EXPECT_EQ(installed("BIG.BIN"), "old");
    EXPECT_TRUE(unfinishedFiles(dest).empty());
}

// Headless, a signal during a copy (of a data stream that is a pipe which
// stops halfway through a member, and stays open) ends the program at
// once: the file the member was to replace is whole and the new one is
// gone. A program that went on waiting for the rest would never end.
TEST_F(Sealed, SignalDuringACopyKeepsTheOldFile)
{
    writeFile(dest / "APPS" / "A.TXT", "old");
    ASSERT_EQ(mkfifo((disk1 / "DATA.STR").c_str(), 0644), 0);
    put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "A.TXT", 2, 'O').end().bytes);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        StartedProgram program = start("2xx");
        StreamFeed feed;
        ASSERT_TRUE(feed.open(disk1 / "DATA.STR", program));
        ASSERT_TRUE(feed.send(ScriptBuilder::u32(1 << 20) + std::string(4096, 'n')));
        // The copy has written the one chunk that the pipe gave, and waits
        // for more.
        bool waiting = waitUntil([&] {
            std::vector<std::string> files = unfinishedFiles(dest);
            std::error_code ec;
            return (files.size() == 1 && fs::file_size(files[0], ec) == 4096) || !stillRunning(program);
        });
        ASSERT_TRUE(waiting && stillRunning(program)) << "the copy never began";
        kill(program.pid, signal);
        RunResult r = finishProgram(program);
        EXPECT_EQ(r.exitCode, signal == SIGINT ? 255 : 128 + signal);
        EXPECT_EQ(installed("A.TXT"), "old");
        EXPECT_TRUE(unfinishedFiles(dest).empty());
    }
}

}  // namespace
