// Start-up as a user sees it: the loading lines, a missing or damaged
// script, self-extracting detection, and the host options.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "harness.h"

using namespace e2e;

namespace {

// Starts the installer as a child process on small scratch disks and checks its exit code, output
// and drawn screens. The first tests give drive A a missing, damaged, shortened or complete
// script; the SelfExtracting tests append bytes to a copy of the program instead, which makes it
// look for its package in itself. The HostOptions tests cover the command line, where a bad option
// must end the run before anything is drawn. Where a script loads whole, the key 3 leaves the
// menu, so exit 0 there means that start-up went all the way through.
const std::regex RuntimeError100(R"(Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\.\n)");

std::string programBytes() { return readFile(VINSTALL_BINARY); }

// Copies the installer into dir under name, with package bytes appended.
fs::path installerCopy(const fs::path& dir, const std::string& package, const std::string& name = "setup")
{
    fs::path program = dir / name;
    writeFile(program, programBytes() + package);
    // The copy has to be executable, as the tests start it directly.
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// A length followed by that many script bytes, with no member data after them. It belongs directly
// behind the program, at PACKAGE_OFFSET.
std::string selfExtractingPackage(const std::string& script)
{
    return ScriptBuilder::u32((uint32_t)script.size()) + script;
}

// installerCopy() relies on this: what it appends to the program's bytes begins at the package
// offset only if the program has exactly this length.
TEST(Startup, ProgramIsExactlyThePackageOffset)
{
    EXPECT_EQ(programBytes().size(), (size_t)PACKAGE_OFFSET);
}

TEST(Startup, MissingScriptEndsWithExitOne)
{
    ScratchDir disk;
    RunResult r = runInstaller({"--drive", "A=" + disk.path.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.screen.text(1), "");
    EXPECT_EQ(r.screen.text(2), "Error opening installer script!");
    EXPECT_EQ(r.screen.text(3), "Please consult your manual -- Error #QN001");
    EXPECT_EQ(r.screen.cursorColumn, 1);
    EXPECT_EQ(r.screen.cursorRow, 4);
    // Column 1 of row 2, the first character of the message. Attribute 7 is light grey on black,
    // the plain text-mode colour, while a run that gets as far as the menu leaves 15, bright
    // white.
    EXPECT_EQ(r.screen.attr(1, 2), 7);
}

// Stderr repeats the message and names drive A's host place, where the
// script was looked for, and the option that names another: a directory
// given, a disk image given, or by default the program's own directory.
TEST(Startup, MissingScriptNamesDriveAOnTheHost)
{
    ScratchDir disk;
    fs::path folder = disk / "folder", image = disk / "blank.img", own = disk / "own";
    fs::create_directories(folder);
    fs::create_directories(own);
    // An image of zero bytes is accepted as a drive but holds no script, so the run ends with 1
    // and not with the 64 of a bad option.
    writeFile(image, std::string(2048, '\0'));
    // With nothing appended the copy is not self-extracting, so it looks for the script on drive
    // A. Given no --drive, that is the directory holding the copy, own, and not the scratch
    // directory passed to the run.
    fs::path program = installerCopy(own, "");
    struct Case {
        std::vector<std::string> args;
        std::string program;
        fs::path driveA;
    } cases[] = {
        {{"--drive", "A=" + folder.string()}, VINSTALL_BINARY, folder},
        {{"--drive", "A=" + image.string()}, VINSTALL_BINARY, image},
        {{}, program.string(), own},
    };
    for (const Case& c : cases) {
        RunResult r = runInstaller(c.args, disk.path, c.program);
        EXPECT_EQ(r.exitCode, 1) << c.driveA;
        EXPECT_EQ(r.err, "vinstall: Error opening installer script!\n"
                         "vinstall: Please consult your manual -- Error #QN001\n"
                         "vinstall: drive A is " + c.driveA.string() + "; --drive A=DIR gives the package's folder\n");
    }
}

TEST(Startup, WrongMagicShowsTheElevenBytesAsRead)
{
    ScratchDir disk;
    auto script = ScriptBuilder::standard().end().bytes;
    // Changes four bytes and keeps the length. The rest of the name stays, so the eleven bytes
    // shown are XYZW followed by INSTALL.
    script.replace(0, 4, "XYZW");
    writeFile(disk / "INSTALL.SCR", script);
    RunResult r = runInstaller({"--drive", "A=" + disk.path.string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.screen.text(2), "Error in installer script header!");
    EXPECT_EQ(r.screen.text(3), "Please consult your manual -- Error #QN002");
    EXPECT_EQ(r.screen.text(4), "XYZWINSTALL");
    EXPECT_EQ(r.screen.cursorRow, 5);
}

TEST(Startup, TwelfthHeaderByteIsNotCompared)
{
    ScratchDir disk;
    auto script = ScriptBuilder::standard().end().bytes;
    // Index 11 is the twelfth byte, the last of the 12-byte header and the one after the eleven
    // shown for a wrong header.
    script[11] = '!';
    writeFile(disk / "INSTALL.SCR", script);
    RunResult r = runInstaller({"--drive", "A=" + disk.path.string(), "--keys", "3"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.screen.attr(1, 1), 15);
}

// The file is stored in small letters; on a host that tells case apart, opening the capital name
// directly would miss it and end with exit 1.
TEST(Startup, ScriptNameMatchesWithoutRegardToCase)
{
    ScratchDir disk;
    writeFile(disk / "install.scr", ScriptBuilder::standard().end().bytes);
    EXPECT_EQ(runInstaller({"--drive", "A=" + disk.path.string(), "--keys", "3"}).exitCode, 0);
}

// A script that ends early stops with the fatal I/O stop 100; the loading
// line shows how far the loader got.
TEST(Startup, CutShortScriptEndsWithRuntimeError100)
{
    std::string full = ScriptBuilder::standard().end().bytes;
    // 12 + 68 = 80, the offset just past the eight texts. It depends on the texts in
    // ScriptBuilder::standard(), so a change to those must be carried over here.
    size_t afterLines = 12 + 11 + 9 + 9 + 11 + 10 + 6 + 6 + 6;  // header and the eight texts
    // The cuts fall at 5, 12, 79, 87, 93, 95 and 101 bytes. Inside the header no loading line is
    // drawn yet; from 12 it has three dots, once the texts end at 80 it has six, and past 94 it
    // has nine. A cut in the middle of a part therefore shows the dots of the parts read before
    // it.
    struct Case {
        size_t length;
        std::string loadingLine;
    } cases[] = {
        {5, ""},
        {12, "Please wait, loading data..."},
        {afterLines - 1, "Please wait, loading data..."},
        {afterLines + 7, "Please wait, loading data......"},
        {afterLines + 8 + 5, "Please wait, loading data......"},
        {afterLines + 8 + 6 + 1, "Please wait, loading data........."},
        {afterLines + 8 + 6 + 3 + 1 + 3, "Please wait, loading data........."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("cut at " + std::to_string(c.length));
        ScratchDir disk;
        writeFile(disk / "INSTALL.SCR", full.substr(0, c.length));
        RunResult r = runInstaller({"--drive", "A=" + disk.path.string()});
        // Even the cut at 5 gives 100 and not 2: a header that cannot be read whole is a read
        // error, not a wrong header.
        EXPECT_EQ(r.exitCode, 100);
        // regex_match needs the whole output to fit the pattern, so any further text on standard
        // output fails too. The address may be any four-digit pair.
        EXPECT_TRUE(std::regex_match(r.out, RuntimeError100)) << r.out;
        EXPECT_EQ(r.screen.text(2), c.loadingLine);
    }
}

TEST(Startup, CompleteScriptLoadsAndEndsOnTheClearedScreen)
{
    ScratchDir disk;
    writeFile(disk / "INSTALL.SCR", ScriptBuilder::standard().end().bytes);
    RunResult r = runInstaller({"--drive", "A=" + disk.path.string(), "--keys", "3"});
    EXPECT_EQ(r.exitCode, 0);
    for (int row = 1; row <= 25; row++) EXPECT_EQ(r.screen.text(row), "");
    // Blank rows alone would not show how the screen was cleared; the attribute in the middle, at
    // column 40 of row 12, shows that the clearing coloured it bright white.
    EXPECT_EQ(r.screen.attr(40, 12), 15);
    EXPECT_EQ(r.screen.cursorColumn, 1);
    EXPECT_EQ(r.screen.cursorRow, 1);
}

TEST(Startup, ProgramDirectoryIsDriveAByDefault)
{
    ScratchDir disk;
    writeFile(disk / "INSTALL.SCR", ScriptBuilder::standard().end().bytes);
    fs::path program = installerCopy(disk.path, "", "vinstall");
    EXPECT_EQ(runInstaller({"--keys", "3"}, disk.path, program.string()).exitCode, 0);
}

// The lower edge of the detection: with no byte past the offset the program looks for a script on
// drive A and fails with 1. The next test adds a single byte and gets 100.
TEST(SelfExtracting, ExactlyThePackageOffsetIsAFloppySetInstaller)
{
    ScratchDir disk;
    fs::path program = installerCopy(disk.path, "");
    RunResult r = runInstaller({}, disk.path, program.string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.screen.text(2), "Error opening installer script!");
}

// One byte is enough to be taken as a package, but too short for the script length in front. The
// read fails before the length is printed, so row 2 stays blank.
TEST(SelfExtracting, OneAppendedByteIsAPackageThatEndsAtOnce)
{
    ScratchDir disk;
    fs::path program = installerCopy(disk.path, "X");
    RunResult r = runInstaller({}, disk.path, program.string());
    EXPECT_EQ(r.exitCode, 100);
    EXPECT_TRUE(std::regex_match(r.out, RuntimeError100)) << r.out;
    EXPECT_EQ(r.screen.text(1), "Self Extracting Archive...");
    EXPECT_EQ(r.screen.text(2), "");
}

TEST(SelfExtracting, ScriptLengthLineAndLoadingLine)
{
    ScratchDir disk;
    // A header that fails leaves every earlier line visible.
    std::string script = ScriptBuilder::standard().end().bytes;
    // Fixes the length so that the number expected on row 2 is known. The header is overwritten
    // afterwards with eleven bytes of its own, which leaves the length as it is.
    script.resize(1721, '\0');
    script.replace(0, 11, "NOTINSTALL!");
    fs::path program = installerCopy(disk.path, selfExtractingPackage(script));
    RunResult r = runInstaller({}, disk.path, program.string());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.screen.text(1), "Self Extracting Archive...");
    EXPECT_EQ(r.screen.text(2), "1721");
    EXPECT_EQ(r.screen.text(3), "");
    // Two rows lower than when the script comes from a disk, where the error stands on row 2 and
    // the header bytes on row 4; here they are on rows 4 and 6.
    EXPECT_EQ(r.screen.text(4), "Error in installer script header!");
    EXPECT_EQ(r.screen.text(6), "NOTINSTALL!");
}

TEST(SelfExtracting, LoadsFromAProgramFileWithoutWriteAccess)
{
    ScratchDir disk;
    fs::path program = installerCopy(disk.path, selfExtractingPackage(ScriptBuilder::standard().end().bytes));
    // Owner read and execute only, so an ordinary user's program that opened itself for writing as
    // well would be refused.
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
    RunResult r = runInstaller({"--keys", "3"}, disk.path, program.string());
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

TEST(HostOptions, BadOptionsEndWith64BeforeAnythingIsDrawn)
{
    ScratchDir disk;
    writeFile(disk / "notes.txt", "not a disk image");
    // Options that are unknown, lack a value or have a malformed one, then drives that do not
    // exist or are not a disk image. Each must be refused on its own, as nothing else in the
    // command line is wrong.
    std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--drive"},
        {"--drive", "AB"},
        {"--drive", "1=/tmp"},
        {"--drive", "D=" + (disk / "missing").string()},
        {"--free", "C=12x"},
        {"--keys", "{NOSUCHKEY}"},
        {"--keys", "{ENTER"},
        {"--headless=yes"},
        {"--drive", "A=" + (disk / "notes.txt").string()},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        fs::path screen = disk / "screen";
        // The valid --screen comes first, so it has already been read when the bad option is met;
        // the file must still not be made. That also lets the cases share one path.
        std::vector<std::string> all{"--screen", screen.string()};
        all.insert(all.end(), args.begin(), args.end());
        RunResult r = runProgram(VINSTALL_BINARY, all);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_EQ(r.err.rfind("vinstall: ", 0), 0u) << r.err;
        // Exactly two lines on stderr, the first of them starting with the program's name.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_FALSE(fs::exists(screen));
        EXPECT_EQ(r.out, "");
    }
}

// A screen file or screen log that cannot be made ends the program with 64
// and the host's reason before anything runs; "-" as the screen file is
// standard output.
TEST(HostOptions, OutputFilesThatCannotBeMadeEndWith64)
{
    ScratchDir disk;
    writeFile(disk / "INSTALL.SCR", ScriptBuilder::standard().end().bytes);
    // The first path fails because its parent directory does not exist, the second because it is a
    // directory. The expected reasons are the C library's English texts for these errors.
    const std::string missing = (disk / "no" / "such").string(), directory = disk.path.string();
    struct Case {
        std::string option, path, reason;
    } cases[] = {
        {"--screen", missing, "No such file or directory"},
        {"--screen-log", missing, "No such file or directory"},
        {"--screen", directory, "Is a directory"},
    };
    for (const Case& c : cases) {
        // The package and the key are good, so the output path is the one thing that can make the
        // run fail.
        RunResult r = runProgram(VINSTALL_BINARY, {"--headless", c.option, c.path, "--drive", "A=" + directory, "--keys", "3"});
        EXPECT_EQ(r.exitCode, 64) << c.option;
        EXPECT_EQ(r.err, "vinstall: " + c.path + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
    }
    RunResult r = runProgram(VINSTALL_BINARY, {"--headless", "--screen", "-", "--drive", "A=" + directory, "--keys", "3"},
                             disk.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("== screen\ncursor ", 0), 0u) << r.out;
    // A program that took "-" for a file name would have left a file of that name.
    EXPECT_FALSE(fs::exists(disk / "-"));
}

// Key names are taken in any case: typed in small letters, the same keys
// give the same run.
TEST(HostOptions, KeyNamesInAnyCase)
{
    ScratchDir disk;
    writeFile(disk / "INSTALL.SCR", ScriptBuilder::standard().end().bytes);
    std::string screens[2];
    int k = 0;
    for (const char* keys : {"1C:\\OTHER{ENTER}{Esc}{f1}3", "1C:\\OTHER{enter}{esc}{F1}3"}) {
        RunResult r = runInstaller({"--drive", "A=" + disk.path.string(), "--keys", keys});
        EXPECT_EQ(r.exitCode, 0) << keys << r.err;
        // Joins the rows of each logged screen, so the runs are compared at the steps in between
        // and not just at the end.
        for (const Screen& s : r.log)
            for (int row = 1; row <= 25; row++) screens[k] += s.text(row) + "\n";
        k++;
    }
    EXPECT_EQ(screens[0], screens[1]);
    // Two runs that both ignored the keys would also be equal; finding the typed path shows that
    // the keys arrived.
    EXPECT_NE(screens[0].find("C:\\OTHER"), std::string::npos);
}

// The options of the README's list, as the help must list them. The
// README lies three levels above the golden screens.
std::vector<std::string> readmeOptions()
{
    std::ifstream readme(fs::path(GOLDEN_DIR).parent_path().parent_path().parent_path() / "README.md");
    std::vector<std::string> options;
    // Matches a list row that opens with an option in backquotes. A row "- `--drive X=DIR`" gives
    // --drive, the rest up to the closing backquote being skipped; a row "- `-h`, `--help`" gives
    // both names, the second from group 3.
    const std::regex row(R"(^- `(-[-a-z]+)[^`]*`(, `(--[a-z]+)`)?)");
    std::smatch m;
    for (std::string line; std::getline(readme, line);)
        if (std::regex_search(line, m, row)) {
            options.push_back(m[1]);
            if (m[3].matched) options.push_back(m[3]);
        }
    return options;
}

// -h is --help; the help names every option of the README's list, in
// lines that fit the screen and end their sentence.
TEST(HostOptions, HelpAndVersion)
{
    RunResult help = runProgram(VINSTALL_BINARY, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    // A valid option in front does not keep -h from ending the run with the help text.
    RunResult h = runProgram(VINSTALL_BINARY, {"--drive", "A=/", "-h"});
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_EQ(h.out, help.out);
    std::vector<std::string> options = readmeOptions();
    // Also catches a README that was not found or whose list changed its form: the list would then
    // be empty or short, and the loop below would pass without checking much.
    EXPECT_GE(options.size(), 13u);
    // The option must start a line after two spaces, or follow "-h, " there, and must end at a
    // space, an equals sign or a comma. Without that end, --screen would be found in the line for
    // --screen-log.
    for (const std::string& option : options)
        EXPECT_TRUE(std::regex_search(help.out, std::regex("(^|\n)  (-h, )?" + option + "[ =,]")))
            << option << " is not in the help";
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        // One less than the 80 columns of a text screen.
        EXPECT_LE(line.size(), 79u) << line;
        EXPECT_TRUE(!line.empty() && line.back() == '.') << "cut off: " << line;
    }
    RunResult version = runProgram(VINSTALL_BINARY, {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("vinstall ", 0), 0u);
}

// Without a terminal the run is headless, and when a key is then awaited
// that no --keys answers, stderr says why before the run ends; asked for
// with --headless, or never short of a key, it says nothing of it.
TEST(HostOptions, HeadlessWithoutATerminalSaysWhyWhenAKeyIsAwaited)
{
    ScratchDir disk;
    writeFile(disk / "INSTALL.SCR", ScriptBuilder::standard().end().bytes);
    const std::string driveA = "A=" + disk.path.string();
    // In the first two cases the script loads but no key is there, so both end with 254;
    // --headless merely removes the explanation. In the third, the one key needed is given and
    // stderr stays empty, although no terminal is there either.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{"--drive", driveA}, 254,
         "vinstall: standard input is not a terminal, so the run is headless: only --keys and --unattended answer "
         "keys\nvinstall: no more keys\n"},
        {{"--drive", driveA, "--headless"}, 254, "vinstall: no more keys\n"},
        {{"--drive", driveA, "--keys", "3"}, 0, ""},
    };
    for (const Case& c : cases) {
        RunResult r = runProgram(VINSTALL_BINARY, c.args);
        // The argument counts 2, 3 and 4 are enough to tell the cases apart in a failure message.
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.size();
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(HostOptions, ArgumentsAfterTheFirstDosArgumentAreNotOptions)
{
    ScratchDir disk;
    writeFile(disk / "INSTALL.SCR", ScriptBuilder::standard().end().bytes);
    // /MONO is the first DOS argument. Read as an option, the --bogus after it would end the run
    // with 64, as in the bad-option cases.
    RunResult r = runInstaller({"--drive", "A=" + disk.path.string(), "--keys", "3", "/MONO", "--bogus"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // A bare "--" ends the options as well, with no DOS argument before it. Here too --bogus is
    // what would turn the exit code into 64; -h alone would not show it, since help also ends with
    // 0.
    RunResult dashed = runInstaller({"--drive", "A=" + disk.path.string(), "--keys", "3", "--", "--bogus", "-h"});
    EXPECT_EQ(dashed.exitCode, 0) << dashed.err;
}

}  // namespace
