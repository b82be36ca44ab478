// Whole installations of hand-made packages: a floppy set and a
// self-extracting package with every kind of member, the free-space gate,
// directory and source failures, unsafe targets, and damaged members.
#include <gtest/gtest.h>

#include "install_fixture.h"

using namespace e2e;

namespace {

using InstallRun = InstallFixture;

// One file a run must leave behind. The path is relative to the install directory and uses '/',
// while the script entries use '\\'; the bytes are the unpacked contents, also for compressed
// members.
struct Expected {
    std::string path, bytes;
};

// Runs through the kinds 0 to 3 in one script and checks every target by its bytes. The sources
// differ in length and content, so a member read from the wrong place in the stream shows as a
// wrong file.
TEST_F(InstallRun, FloppySetInstallsEveryKindOfMember)
{
    std::string a = pattern(5000, 1), b = "compressed separate file\n", c = pattern(300, 3),
                d = "compressed member of the data stream\n", e = pattern(9000, 5);
    std::string hb = lzhufLiterals(b), hd = lzhufLiterals(d);
    put(1, "A.TXT", a);
    put(1, "B.HUF", hb);
    put(1, "DATA.STR", framed(c) + framed(hd) + framed(e));
    // The total counts members as stored: the packed sizes hb and hd, without the four length
    // bytes of a framed member. A source used twice counts twice (a for A and F), and c counts
    // three times (C, G and I).
    size_t stored = a.size() + hb.size() + c.size() + hd.size() + e.size() + a.size() + c.size() + c.size();
    put(1, "INSTALL.SCR", scriptWith((uint32_t)stored)
                              .entry("A.TXT", "A.TXT", 0, 'O')
                              .entry("B.HUF", "SUB\\B.TXT", 1, 'O')
                              .entry("DATA.STR", "C.TXT", 2, 'O')
                              .entry("DATA.STR", "DEEP\\ER\\D.TXT", 3, 'O')
                              .entry("UNUSED", "E.TXT", 2, 'O')   // the open stream goes on
                              .entry("A.TXT", "F.TXT", 0, 'O')    // ends the run of stream members
                              .entry("DATA.STR", "G.TXT", 2, 'O') // so this reads from the start again
                              .entry("NONE", "H.TXT", 5, 'O')     // no such kind: nothing, but the run ends
                              .entry("DATA.STR", "I.TXT", 2, 'O')
                              .end()
                              .bytes);
    RunResult r = run("2xx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const Expected& file : std::vector<Expected>{{"A.TXT", a}, {"SUB/B.TXT", b}, {"C.TXT", c}, {"DEEP/ER/D.TXT", d},
                                                      {"E.TXT", e}, {"F.TXT", a}, {"G.TXT", c}, {"I.TXT", c}})
        EXPECT_TRUE(installed(file.path) == file.bytes) << file.path;
    EXPECT_FALSE(exists("H.TXT"));
    EXPECT_FALSE(exists("TEMP.HUF"));
    // The total matches what was read, so the bar is exactly full. One 300-byte member left out of
    // about 20000 bytes would cost some 0.9 of a cell, and the bar would stop at 59.
    EXPECT_EQ(barCells(installScreen(r), 23), 60);
}

// The appended stream serves the leading run of stream members; after a
// separate member a stream member reads a data stream file beside it.
TEST_F(InstallRun, SelfExtractingPackageReadsTheAppendedStream)
{
    std::string a = pattern(700, 1), c = pattern(4500, 2), d = "packed inside the program\n", e = pattern(50, 4);
    std::string hd = lzhufLiterals(d);
    put(1, "A.TXT", a);
    // The file beside the program holds only e, the appended stream only c and hd. A stream member
    // served from the wrong one of the two therefore gets the wrong bytes.
    put(1, "DATA.STR", framed(e));
    std::string script = scriptWith((uint32_t)(c.size() + hd.size() + a.size() + e.size()))
                             .entry("", "C.TXT", 2, 'O')
                             .entry("", "LIB\\D.TXT", 3, 'O')
                             .entry("A.TXT", "A.TXT", 0, 'O')
                             .entry("DATA.STR", "E.TXT", 2, 'O')
                             .end()
                             .bytes;
    // The script travels inside the program here, so no INSTALL.SCR is put on the disk; only the
    // separate member and the second data stream are.
    fs::path program = selfExtracting(script, framed(c) + framed(hd));
    RunResult r = run("2xx", 1, program);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const Expected& file : std::vector<Expected>{{"C.TXT", c}, {"LIB/D.TXT", d}, {"A.TXT", a}, {"E.TXT", e}})
        EXPECT_TRUE(installed(file.path) == file.bytes) << file.path;
    EXPECT_FALSE(exists("TEMP.HUF"));
    EXPECT_EQ(barCells(installScreen(r), 23), 60);
}

// With no member to ask for a directory, APPS must still be made, because the run makes the
// install directory itself and not only the parents of its targets.
TEST_F(InstallRun, EmptyListMakesTheDirectoryAndEnds)
{
    put(1, "INSTALL.SCR", scriptWith(0).end().bytes);
    RunResult r = run("2xx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(fs::is_directory(dest / "APPS"));
    auto window = installWindow(installScreen(r));
    EXPECT_EQ(window[1], "Directory is: C:\\APPS");
    EXPECT_EQ(window[12], "PRESS ANY KEY....");
    EXPECT_NE(installScreen(r).text(6).find("Install Files"), std::string::npos);
}

// The window of a long run holds its last lines: each line end on the last
// row scrolls, and the end leaves an empty row above the key prompt.
TEST_F(InstallRun, InstallWindowKeepsTheLastLinesOfALongRun)
{
    put(1, "A.TXT", "x");
    ScriptBuilder script = scriptWith(20);
    // Two digits for each number, so T01 to T20 give lines of equal length and the row arithmetic
    // below holds.
    for (int n = 1; n <= 20; n++) script.entry("A.TXT", "T" + std::to_string(n / 10) + std::to_string(n % 10) + ".TXT", 0, 'O');
    put(1, "INSTALL.SCR", script.end().bytes);
    RunResult r = run("2xx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    auto window = installWindow(installScreen(r));
    // Rows 0 to 10 hold the last eleven members: row 0 shows (0 + 10) / 10 and (0 + 10) % 10,
    // which is T10, and row 10 shows T20. T01 to T09 have scrolled away.
    for (int row = 0; row < 11; row++)
        EXPECT_EQ(window[row], "Copying A:\\A.TXT to C:\\APPS\\T" + std::to_string((row + 10) / 10) +
                                   std::to_string((row + 10) % 10) + ".TXT:");
    EXPECT_EQ(window[11], "");
    EXPECT_EQ(window[12], "PRESS ANY KEY....");
}

// The gate compares the free bytes with the space the script asks for, not with the size of the
// members: A.TXT has 3 bytes, yet 999 free bytes are too few for a stated need of 1000. Equality
// passes.
TEST_F(InstallRun, FreeSpaceGate)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        char destDrive;
        int exitCode;
    } cases[] = {
        {"exactly the required space", {"--free", "C=1000"}, 'C', 0},
        {"one byte less", {"--free", "C=999"}, 'C', 5},
        {"a drive that is not there", {}, 'Q', 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty destination. The first one installs into APPS, and a
        // directory left over from it would fail the check below that a refused run makes none.
        fs::remove_all(dest), fs::create_directories(dest);
        put(1, "A.TXT", "abc");
        put(1, "INSTALL.SCR", scriptWith(3, 1000, c.destDrive).entry("A.TXT", "A.TXT", 0, 'O').end().bytes);
        extraArgs = c.args;
        RunResult r = run("2xx");
        ASSERT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(installed("A.TXT"), "abc");
            continue;
        }
        // One screen is logged for each key wait: the menu and the message. The second x of the
        // keys goes unused when the gate refuses.
        ASSERT_EQ(r.log.size(), 2u);
        const Screen& message = r.log[1];
        EXPECT_EQ(messageWindow(message),
                  (std::vector<std::string>{"This drive does not have", "enough free space.", "", "Press any key...", ""}));
        EXPECT_NE(message.text(8).find("Installing from:"), std::string::npos);  // drawn over the menu
        EXPECT_EQ(r.screen.text(1), "Installation Unsuccessful.");
        // The refusal comes before the destination is touched, so not even the install directory
        // exists.
        EXPECT_FALSE(fs::exists(dest / "APPS"));
    }
}

TEST_F(InstallRun, FileInTheWayOfADirectoryEndsWithExitTwo)
{
    // The two places where a directory can fail: the install directory itself, and a subdirectory
    // that one member needs after APPS has been made. Both end the same way.
    struct Case {
        const char* inTheWay;
        const char* target;
    } cases[] = {{"APPS", "A.TXT"}, {"APPS/SUB", "SUB\\A.TXT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inTheWay);
        fs::remove_all(dest), fs::create_directories(dest);
        writeFile(dest / c.inTheWay, "a file");
        put(1, "A.TXT", "abc");
        put(1, "INSTALL.SCR", scriptWith(3).entry("A.TXT", c.target, 0, 'O').end().bytes);
        RunResult r = run("2x");
        ASSERT_EQ(r.exitCode, 2) << r.out << r.err;
        EXPECT_EQ(messageWindow(r.log.back()),
                  (std::vector<std::string>{"The specified directory could", "not be created!", "", "Press any key...", ""}));
        EXPECT_NE(r.log.back().text(11).find("Error!"), std::string::npos);
        EXPECT_EQ(r.screen.text(1), "Installation Unsuccessful.");
        // The file in the way is neither removed nor replaced.
        EXPECT_EQ(readFile(dest / c.inTheWay), "a file");
    }
}

// A skipped separate member is still opened, so a missing one ends the run
// as one that was to be installed does.
TEST_F(InstallRun, MissingSourceEndsWithExitThree)
{
    // The skipped case needs an existing target together with mode 'D'; without the old file the
    // member would count as one to install.
    struct Case {
        const char* name;
        uint8_t kind;
        char mode;
        bool targetExists;
    } cases[] = {
        {"installed file", 0, 'O', false},
        {"skipped file", 0, 'D', true},
        {"data stream", 2, 'O', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest);
        if (c.targetExists) writeFile(dest / "APPS" / "A.TXT", "old");
        fs::create_directories(dest);
        put(1, "INSTALL.SCR", scriptWith(3).entry("MISSING.TXT", "A.TXT", c.kind, c.mode).end().bytes);
        // Only the menu key is given: this failure prints its text and ends without waiting for a
        // key, unlike the failures that show a message window.
        RunResult r = run("2");
        ASSERT_EQ(r.exitCode, 3) << r.out << r.err;
        EXPECT_EQ(r.screen.text(1), "");
        EXPECT_EQ(r.screen.text(2), "Unable to open A:\\MISSING.TXT");
        EXPECT_EQ(r.screen.text(3), "Please consult your manual -- Error #QN003");
        EXPECT_EQ(r.screen.attr(1, 2), 15);
    }
}

// Targets that would land outside the install root are read through like
// skipped members, and the members after them still line up.
TEST_F(InstallRun, UnsafeTargetsAreSkipped)
{
    // Five ways out of the root: a leading "..", more ".." than directories before them, a drive
    // letter, a leading backslash, and the second form again with forward slashes.
    std::vector<std::string> unsafe = {"..\\OUT1.TXT", "SUB\\..\\..\\OUT2.TXT", "C:\\OUT3.TXT", "\\OUT4.TXT", "SUB/../../OUT5.TXT"};
    std::string stream;
    ScriptBuilder script = scriptWith(0);
    for (size_t k = 0; k < unsafe.size(); k++) {
        // Lengths of 100 to 104 bytes and a pattern of its own for each member, so that skipping
        // by a wrong length would spoil IN.TXT and LAST.TXT behind them.
        stream += framed(pattern(100 + k, (unsigned)k));
        script.entry("DATA.STR", unsafe[k], 2, 'O');
    }
    std::string inside = pattern(5000, 50), last = pattern(10, 51);
    stream += framed(inside) + framed(last);
    put(1, "DATA.STR", stream);
    // A ".." alone does not make a target unsafe: SUB\..\IN.TXT comes back to the install root and
    // is installed there as IN.TXT.
    put(1, "INSTALL.SCR", script.entry("DATA.STR", "SUB\\..\\IN.TXT", 2, 'O').entry("DATA.STR", "LAST.TXT", 2, 'O').end().bytes);
    RunResult r = run("2xx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(installed("IN.TXT") == inside);
    EXPECT_TRUE(installed("LAST.TXT") == last);
    // The walk covers the whole scratch directory and not just dest, since an escaped file would
    // land above or beside the install root.
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path))
        EXPECT_EQ(entry.path().filename().string().find("OUT"), std::string::npos) << entry.path();
    // Counted up from the key prompt on row 12: row 11 is empty, LAST.TXT is on 10 and IN.TXT on
    // 9. Each unsafe member takes two rows, its warning and its skip line, which puts OUT5 on 7
    // and OUT4 on 5.
    auto window = installWindow(installScreen(r));
    EXPECT_EQ(window[5], "Skipping unsafe path \\OUT4.TXT");
    EXPECT_EQ(window[6], "Skipping A:\\DATA.STR:");
    EXPECT_EQ(window[7], "Skipping unsafe path SUB/../../OUT5.TXT");
    EXPECT_EQ(window[9], "Copying A:\\DATA.STR to C:\\APPS\\SUB\\..\\IN.TXT:");
}

// A member cut short is reported and the run goes on with exit 12 at its
// end; a length that leaves the stream's position unknown stops the
// installation with 13.
TEST_F(InstallRun, DamagedAndIncompleteMembers)
{
    std::string a = pattern(200, 1), b = pattern(6000, 2), hb = lzhufLiterals("compressed text\n");
    // In each case rest takes the place of a second member, B.TXT. The first string gives its
    // length because it holds a zero byte. The member cut short states 6000 bytes and has 4500,
    // which stay in the target; the compressed one keeps 5 bytes behind its prefix and installs
    // nothing. A cut prefix ends with 12 for kind 2 but with 13 for 0x82.
    struct Case {
        const char* name;
        uint8_t kind;
        std::string rest;  // the data stream after the first member
        int exitCode;
        std::string line;  // in the install window
        bool installedAsFar;
    } cases[] = {
        {"length prefix cut short", 2, std::string("\x10\x00", 2), 12, "Damaged member C:\\APPS\\B.TXT", false},
        {"member cut short", 2, framed(b).substr(0, 4 + 4500), 12, "Incomplete file C:\\APPS\\B.TXT", true},
        {"compressed member cut short", 3, framed(hb).substr(0, 9), 12, "Incomplete file C:\\APPS\\B.TXT", false},
        {"length of 2^31", 2, ScriptBuilder::u32(0x80000000u) + b, 13, "Damaged member C:\\APPS\\B.TXT", false},
        {"length of 2^32 - 1", 3, ScriptBuilder::u32(0xFFFFFFFFu) + hb, 13, "Damaged member C:\\APPS\\B.TXT", false},
        {"spanning member, prefix cut short", 0x82, "\x10", 13, "Damaged member C:\\APPS\\B.TXT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest), fs::create_directories(dest);
        // A.TXT serves twice: as the intact first member of the stream and as a separate file for
        // SEP.TXT. That last entry does not depend on the stream, so its presence tells whether
        // the run went on after the damage.
        put(1, "A.TXT", a);
        put(1, "DATA.STR", framed(a) + c.rest);
        put(1, "INSTALL.SCR", scriptWith(0)
                                  .entry("DATA.STR", "A.TXT", 2, 'O')
                                  .entry("DATA.STR", "B.TXT", c.kind, 'O')
                                  .entry("A.TXT", "SEP.TXT", 0, 'O')
                                  .end()
                                  .bytes);
        // After the menu, a run stopped with 13 waits for a key only at its message; one that goes
        // on to its end takes two more keys.
        RunResult r = run(c.exitCode == 13 ? "2x" : "2xx");
        ASSERT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        EXPECT_TRUE(installed("A.TXT") == a);
        EXPECT_FALSE(exists("TEMP.HUF"));
        // A plain member keeps what arrived, that is rest without its four length bytes. In all
        // other cases no target may appear, not even an empty one.
        if (c.installedAsFar) EXPECT_TRUE(installed("B.TXT") == c.rest.substr(4));
        else EXPECT_FALSE(exists("B.TXT"));
        // A stopped run has no closing key prompt, so its last logged screen is used: the message
        // with the install window still readable behind it.
        const Screen& shown = c.exitCode == 13 ? r.log.back() : installScreen(r);
        auto window = installWindow(shown);
        EXPECT_NE(std::find(window.begin(), window.end(), c.line), window.end()) << shown.text(18);
        if (c.exitCode == 12) {
            EXPECT_TRUE(installed("SEP.TXT") == a);
            continue;
        }
        EXPECT_FALSE(exists("SEP.TXT"));
        EXPECT_EQ(messageWindow(shown),
                  (std::vector<std::string>{"The package is damaged and", "cannot be installed.", "", "Press any key...", ""}));
        EXPECT_EQ(r.screen.text(1), "Installation Unsuccessful.");
    }
}

}  // namespace
