// The script loader in-process: what it stores from a script, the "*"
// rules, trailing backslashes, /MONO, and the loading line it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "install/install_state.h"
#include "frontend/script_loader.h"
#include "install/script_entries.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"

namespace fs = std::filesystem;

namespace {

// A length byte followed by the characters, so s may be at most 255 bytes long.
std::string text(const std::string& s) { return std::string(1, (char)s.size()) + s; }

// Builds a whole script in the order the loader reads it: header, eight texts, two sizes, six
// colours, source drive and directory, destination drive and directory, then one entry. The drives
// are single characters without a length byte.
std::string script(const std::string& sourceDrive, const std::string& sourceDir, const std::string& destDir,
                   const std::string& colours = "\x1F\x1E\x17\x3F\x4F\x70")
{
    std::string b = std::string("VORTINSTALL\x1A", 12);
    for (const char* line : {"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7"}) b += text(line);
    // Two 32-bit numbers, low byte first: 10 27 00 00 is 0x2710 = 10000 and F4 01 00 00 is 0x01F4
    // = 500. The length 8 is given because the zero bytes would otherwise end the string.
    b += std::string("\x10\x27\x00\x00\xF4\x01\x00\x00", 8) + colours;
    b += sourceDrive + text(sourceDir) + "D" + text(destDir);
    // The entry that ends the list: two empty texts, kind 0xFF and mode 'O'.
    b += text("") + text("") + "\xFF" + "O";
    return b;
}

// The reverse of text(): the first byte is the length, and no terminating zero is needed.
std::string str(const uint8_t* s) { return std::string((const char*)s + 1, s[0]); }

// Each test has its own temporary directory, which load() maps as drive A.
class LoaderTest : public ::testing::Test {
protected:
    fs::path disk;
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vinstall-loader-XXXXXX").string();
        disk = mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(disk); }

    // Starts the host with the DOS arguments given and loads the script.
    void load(const std::string& bytes, std::vector<std::string> dosArgs = {})
    {
        std::ofstream(disk / "INSTALL.SCR", std::ios::binary) << bytes;
        std::vector<std::string> args{"vinstall", "--headless"};
        args.insert(args.end(), dosArgs.begin(), dosArgs.end());
        // The pointers lead into the strings of args, so args must be complete before this loop
        // and outlive startHost.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        startHost((int)argv.size(), argv.data());
        ASSERT_EQ(mapDrive('A', disk.c_str()), MapOk);
        // Some tests load several scripts in a row, so what the last one stored is cleared first.
        resetInstallState();
        loadScript();
    }
    // Trailing blanks are cut off. On a blank row find_last_not_of gives npos, npos + 1 is 0, and
    // the result is empty.
    static std::string row(int r)
    {
        std::string out;
        for (int c = 1; c <= 80; c++) out += (char)screenChar(c, r);
        return out.substr(0, out.find_last_not_of(' ') + 1);
    }
};

TEST_F(LoaderTest, StoresTextsSizesColoursAndDefaults)
{
    load(script("S", "\\SRC", "\\DEST"));
    EXPECT_EQ(str(installScript.textLines[0]), "T0");
    EXPECT_EQ(str(installScript.textLines[7]), "T7");
    EXPECT_EQ(installScript.requiredSpace, 10000);
    EXPECT_EQ(installScript.totalSize, 500);
    EXPECT_EQ(installScript.colours[0], 0x1F);
    EXPECT_EQ(installScript.colours[5], 0x70);
    EXPECT_EQ(installState.sourceDrive, 'S');
    EXPECT_EQ(str(installState.sourceDir), "\\SRC");
    EXPECT_EQ(installState.destDrive, 'D');
    EXPECT_EQ(installScript.defaultDestDrive, 'D');
    EXPECT_EQ(str(installState.destDir), "\\DEST");
    EXPECT_EQ(str(installState.programDir), "A:\\");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "Please wait, loading data............");
    EXPECT_EQ(cursorRow(), 2) << "no line end after the loading line";
}

// The loader leaves the script open just behind the destination directory, so the next read gets
// the end entry. The false result still comes with kind and mode filled in.
TEST_F(LoaderTest, LeavesTheScriptAtTheFirstEntry)
{
    load(script("*", "*", "\\X"));
    DosString source, target;
    uint8_t kind, mode;
    EXPECT_FALSE(readScriptEntry(source, target, &kind, &mode));
    EXPECT_EQ(kind, 0xFF);
    EXPECT_EQ(mode, 'O');
}

// Only a lone "*" stands for the program's own place; "**" is an ordinary name. The source
// directory loses exactly one trailing backslash, so one of two remains, while the destination
// directory is stored as it is. The case of the drive letter is kept.
TEST_F(LoaderTest, SourceFieldsAndTrailingBackslashes)
{
    struct Case {
        std::string drive, dir, destDir;
        char expectDrive;
        std::string expectDir, expectDestDir;
    } cases[] = {
        {"*", "*", "\\APPS", 'A', "", "\\APPS"},
        {"d", "\\", "\\APPS\\", 'd', "", "\\APPS\\"},
        {"E", "\\SRC\\", "", 'E', "\\SRC", ""},
        {"E", "\\SRC\\\\", "\\", 'E', "\\SRC\\", "\\"},
        {"E", "**", "\\Z", 'E', "**", "\\Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        load(script(c.drive, c.dir, c.destDir));
        EXPECT_EQ(installState.sourceDrive, c.expectDrive);
        EXPECT_EQ(str(installState.sourceDir), c.expectDir);
        EXPECT_EQ(str(installState.destDir), c.expectDestDir);
    }
}

TEST_F(LoaderTest, MonoOnlyAsTheFirstArgument)
{
    struct Case {
        std::vector<std::string> args;
        bool mono;
    } cases[] = {
        {{"/MONO"}, true},   {{"/mono"}, true},         {{"/MoNo", "x"}, true},
        {{"x", "/MONO"}, false}, {{"/MONOX"}, false},  {{}, false},
        {{"/MONO x"}, true},  // the DOS command line splits at blanks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        // The colours 1 to 6 give each role a value of its own, role + 1, so a mixed-up order
        // would show. With /MONO all six become 15.
        load(script("*", "*", "\\A", "\x01\x02\x03\x04\x05\x06"), c.args);
        for (int role = 0; role < 6; role++) EXPECT_EQ(installScript.colours[role], c.mono ? 15 : role + 1);
    }
}

TEST(UpperCaseText, OnlyAsciiLettersChange)
{
    DosString in, out;
    // The brace follows z directly in ASCII, so it catches a range that is one too long. The two
    // bytes above 127 must pass unchanged.
    stringFromC(in, "abz{}AZ\x81\xE4 09");
    upperCaseText(in, out);
    EXPECT_EQ(str(out), "ABZ{}AZ\x81\xE4 09");
}

// The three parts joined give the path back: the directory keeps its backslash or colon and the
// extension its dot. Only the last dot splits, so FILE.X.Y has the name FILE.X.
TEST(SplitPath, KeepsTheTrailingSeparatorOnTheDirectory)
{
    struct Case {
        const char *path, *dir, *name, *ext;
    } cases[] = {
        {"A:\\VINSTALL", "A:\\", "VINSTALL", ""},
        {"A:\\SUB\\SETUP.EXE", "A:\\SUB\\", "SETUP", ".EXE"},
        {"C:FILE.X.Y", "C:", "FILE.X", ".Y"},
        {"NAME", "", "NAME", ""},
    };
    for (const auto& c : cases) {
        DosString path, dir, name, ext;
        stringFromC(path, c.path);
        splitPath(path, dir, name, ext);
        EXPECT_EQ(str(dir), c.dir);
        EXPECT_EQ(str(name), c.name);
        EXPECT_EQ(str(ext), c.ext);
    }
}

}  // namespace
