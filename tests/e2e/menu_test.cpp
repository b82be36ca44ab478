// The user's side, end to end: the title and menu screens, the Set Install
// Directory dialog and its checks, the exit choice and the closing box.
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"

using namespace e2e;

namespace {

// The menu as the standard script draws it, 25 rows of 80 cells. Screen rows count from 1 and this
// array from 0, so row 22, the prompt, is MenuScreen[21].
const char* const MenuScreen[25] = {
    "╔═════════════════════════════════Demo Title═══════════════════════════════════╗",
    "║                                  Line one                                    ║",
    "║                                  Line two                                    ║",
    "║                                 Line three                                   ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
    "╔══════════════════════════════════Main Menu═══════════════════════════════════╗",
    "║                                                                              ║",
    "║             Installing from:   A:                                            ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║        1)   Set Install Directory: C:\\APPS                                   ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║        2)  Install Program / Save Configuration                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║                                                                              ║",
    "║        3)  Exit Install / No Changes                                         ║",
    "║                                                                              ║",
    "║  Please Choose One of The Above:                                             ║",
    "║                                                                              ║",
    "╚══════════════════════════════════════════════════════════════════════════════╝",
    "                                                                                ",
};

// A floppy set on drive A and scratch drives C and D.
struct MenuFixture {
    // C holds the default destination, and D is a second valid drive for the dialog to switch to.
    // A letter such as Q is given no directory, which is what makes it an invalid drive in the
    // dialog cases.
    ScratchDir a, c, d;
    explicit MenuFixture(const std::string& script = ScriptBuilder::standard().end().bytes)
    {
        writeFile(a / "INSTALL.SCR", script);
    }
    RunResult run(const std::string& keys, std::vector<std::string> more = {})
    {
        std::vector<std::string> args{"--drive", "A=" + a.path.string(), "--drive", "C=" + c.path.string(),
                                      "--drive", "D=" + d.path.string(), "--keys", keys};
        // Extra arguments go last, so a test can give a drive again after the fixture's own
        // --drive, as the run without drive C does.
        args.insert(args.end(), more.begin(), more.end());
        return runInstaller(args);
    }
};

// Attributes are compared as text, two lower-case hex digits per cell: 0x1F gives "1f" 80 times,
// 160 characters for a row.
std::string attrRow(int attribute)
{
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", attribute);
    std::string row;
    for (int i = 0; i < 80; i++) row += hex;
    return row;
}

TEST(MenuScreens, TitleAndMenuCellForCell)
{
    MenuFixture f;
    RunResult r = f.run("3");
    ASSERT_EQ(r.exitCode, 0);
    // The log holds one screen for each time the program waited for input. Here the first key
    // leaves, so the menu is the only one.
    ASSERT_EQ(r.log.size(), 1u);
    const Screen& menu = r.log[0];
    for (int row = 1; row <= 25; row++) {
        EXPECT_EQ(menu.textRaw(row), MenuScreen[row - 1]) << "row " << row;
        // Rows 1 to 5 are the title box and rows 6 to 24 the menu box, each in its own colour; row
        // 25 lies below both and keeps attribute 7.
        int expected = row <= 5 ? 0x1F : row <= 24 ? 0x1E : 7;
        EXPECT_EQ(menu.attrs[row - 1], attrRow(expected)) << "row " << row;
    }
    // The prompt text ends at column 34, so two blanks stand between it and the cursor.
    EXPECT_EQ(menu.cursorColumn, 37);
    EXPECT_EQ(menu.cursorRow, 22);
}

TEST(MenuScreens, MonoMakesEveryScreenWhiteOnBlack)
{
    MenuFixture f;
    RunResult r = f.run("1{ENTER}3", {"/mono"});
    ASSERT_EQ(r.exitCode, 0);
    // The waits are the menu, the dialog opened by 1, and the menu again after ENTER. A line typed
    // in the dialog counts as one wait, however many keys it takes.
    ASSERT_EQ(r.log.size(), 3u);
    for (int row = 1; row <= 24; row++) {
        EXPECT_EQ(r.log[0].textRaw(row), MenuScreen[row - 1]);
        EXPECT_EQ(r.log[0].attrs[row - 1], attrRow(15)) << "row " << row;
    }
    EXPECT_EQ(r.log[1].attr(3, 10), 15) << "the dialog too";
    EXPECT_EQ(r.log[1].attr(40, 13), 15);
}

TEST(MenuScreens, OnlyTheThreeChoiceKeysAct)
{
    MenuFixture f;
    // Letters, ENTER, ESC, extended keys whose scan code is no choice, then
    // F-key scan codes: F9 is 0 then 67 ('C'), not a choice either. Exit is '3'.
    RunResult r = f.run("a{ENTER}{ESC}{F1}{UP}{F9}4 3");
    EXPECT_EQ(r.exitCode, 0);
    // The nine keys are a, ENTER, ESC, F1, UP, F9, 4, the space and 3; the space in the string is
    // a key like the others.
    EXPECT_EQ(r.log.size(), 9u) << "one wait per key up to '3'";
    // The prompt row stays the same throughout: a key that is no choice is not echoed either.
    for (const auto& screen : r.log) EXPECT_EQ(screen.textRaw(22), MenuScreen[21]);
}

TEST(ExitChoice, LeavesWithACleanScreenInColour15)
{
    MenuFixture f;
    RunResult r = f.run("3");
    EXPECT_EQ(r.exitCode, 0);
    for (int row = 1; row <= 25; row++) {
        EXPECT_EQ(r.screen.text(row), "");
        // Row 25 is included, although the menu left it in attribute 7: the whole screen is
        // cleared, not just the boxes.
        EXPECT_EQ(r.screen.attrs[row - 1], attrRow(15));
    }
    EXPECT_EQ(r.screen.cursorColumn, 1);
    EXPECT_EQ(r.screen.cursorRow, 1);
    EXPECT_TRUE(fs::is_empty(f.c.path)) << "nothing installed";
}

const char* const NotValid[] = {"The specified drive is not", "valid. No changes made."};
const char* const NoSpace[] = {"This drive does not have", "enough free space."};

// One entry typed in the dialog. A message does not always mean a refusal: with NotValid the old
// directory stays, with NoSpace the new one is stored all the same.
struct DialogCase {
    std::string typed;
    std::string menuLine;     // row 12 of the menu after the dialog
    const char* const* message;  // the message window shown, or null
    std::vector<std::string> more = {};
};

// The inside of the message window, 39 cells from column 21 to 59. Callers compare just the start
// of it, since blanks follow the text.
std::string messageRow(const Screen& s, int row) { return s.cells(row, 21, 39); }

TEST(InstallDirectoryDialog, EntriesAndWhatTheyStore)
{
    const std::string unchanged = "1)   Set Install Directory: C:\\APPS";
    DialogCase cases[] = {
        {"d:\\apps\\", "1)   Set Install Directory: D:\\APPS", nullptr},
        {"D:", "1)   Set Install Directory: D:", nullptr},
        {"D:\\", "1)   Set Install Directory: D:", nullptr},
        {"D:\\APPS\\\\", "1)   Set Install Directory: D:\\APPS\\", nullptr},
        {"D:APPS", "1)   Set Install Directory: D:APPS", nullptr},
        {"d:\\not\\there yet", "1)   Set Install Directory: D:\\NOT\\THERE YET", nullptr},
        {"D", unchanged, NotValid},
        {"DX:\\APPS", unchanged, NotValid},
        {"1:\\APPS", unchanged, NotValid},
        {"\\APPS", unchanged, NotValid},
        {"Q:\\APPS", unchanged, NotValid},
        {"D:\\X", "1)   Set Install Directory: D:\\X", nullptr, {"--free", "D=1000"}},
        {"D:\\X", "1)   Set Install Directory: D:\\X", NoSpace, {"--free", "D=999"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed + (c.more.empty() ? "" : " " + c.more[1]));
        MenuFixture f;
        // The x dismisses the message window, so it is sent only when one is expected. That window
        // is also one more wait, hence four screens in the log instead of three.
        RunResult r = f.run("1" + c.typed + "{ENTER}" + (c.message ? "x" : "") + "3", c.more);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.log.size(), c.message ? 4u : 3u);
        const Screen& dialog = r.log[1];
        EXPECT_EQ(dialog.cursorColumn, 9);
        EXPECT_EQ(dialog.cursorRow, 14);
        if (c.message) {
            const Screen& message = r.log[2];
            EXPECT_EQ(message.cells(11, 37, 6), "Error!");
            EXPECT_EQ(messageRow(message, 12).substr(0, strlen(c.message[0])), c.message[0]);
            EXPECT_EQ(messageRow(message, 13).substr(0, strlen(c.message[1])), c.message[1]);
            EXPECT_EQ(messageRow(message, 15).substr(0, 16), "Press any key...");
            EXPECT_EQ(message.attr(21, 12), 0x4E);
        }
        // The 71 cells run from column 10 to the frame at column 80. Padding the text to 70 shows
        // that nothing of an earlier line is left behind it; menuLine must therefore not exceed 70
        // characters.
        EXPECT_EQ(r.log.back().cells(12, 10, 71), c.menuLine + std::string(70 - c.menuLine.size(), ' ') + "║");
    }
}

TEST(InstallDirectoryDialog, DialogScreenEchoAndDefault)
{
    MenuFixture f;
    // The eight waits are: menu, dialog, menu with D:\Y, dialog again, message for the lone d,
    // menu, dialog, menu. The indexes into r.log below follow this order.
    RunResult r = f.run("1d:\\y{ENTER}1dq{BS}{ENTER}x1{ENTER}3");
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.log.size(), 8u);
    const Screen& dialog = r.log[1];
    // rows counts from 0, so rows[9] from offset 2 is screen row 10, columns 3 to 77. The title
    // has 31 characters, and 21 bars on each side with two corners make 75.
    EXPECT_EQ(encodeUtf8(dialog.rows[9].substr(2, 75)),
              "╔" + repeat("═", 21) + "Set Install Directory:  C:\\APPS" + repeat("═", 21) + "╗");
    EXPECT_EQ(encodeUtf8(dialog.rows[11].substr(5, 57)), "Please select an install directory, or ENTER for C:\\APPS:");
    EXPECT_EQ(encodeUtf8(dialog.rows[13].substr(5, 4)), ":   ");
    EXPECT_EQ(dialog.cursorColumn, 9);
    EXPECT_EQ(dialog.attr(3, 10), 0x70);
    EXPECT_EQ(dialog.attr(77, 17), 0x70);
    // Column 2 and row 18 are the cells just outside the dialog, whose own area ends at column 77
    // and row 17.
    EXPECT_EQ(dialog.attr(2, 10), 0x1E) << "the menu stays around it";
    EXPECT_EQ(dialog.attr(3, 18), 0x1E);
    // Reopened, the title shows the choice.
    EXPECT_NE(r.log[3].text(10).find("Set Install Directory:  D:\\Y"), std::string::npos);
    // The echo, visible beside the message window: Backspace took the q back.
    EXPECT_EQ(encodeUtf8(r.log[4].rows[13].substr(5, 6)), ":  d  ");
    EXPECT_NE(r.log[5].text(12).find("Set Install Directory: D:\\Y "), std::string::npos) << "refused: unchanged";
    // ENTER on an empty line goes back to the script's C:\APPS, not to the D:\Y chosen before.
    EXPECT_NE(r.log[7].text(12).find("Set Install Directory: C:\\APPS "), std::string::npos) << "ENTER: the default";
}

TEST(InstallDirectoryDialog, EscapeClearsTheLine)
{
    MenuFixture f;
    RunResult r = f.run("1d:\\junk{ESC}d:\\ok{ENTER}3");
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_NE(r.log.back().text(12).find("D:\\OK"), std::string::npos);
}

TEST(InstallDirectoryDialog, TakesAtMost126Characters)
{
    MenuFixture f;
    // 133 characters are typed and the last 7 are dropped.
    RunResult r = f.run("1d:\\" + std::string(130, 'a') + "{ENTER}3");
    ASSERT_EQ(r.exitCode, 0);
    // "D:\" and 123 letters: the menu line runs from column 41 of row 12 over
    // the frame to column 3 of row 14.
    const Screen& menu = r.log.back();
    EXPECT_EQ(menu.cells(12, 41, 40), std::string(40, 'A'));
    EXPECT_EQ(menu.cells(13, 1, 80), std::string(80, 'A'));
    // 40 letters on row 12, 80 on row 13 and 3 here make 123; the blank in the fourth cell proves
    // that no more were taken.
    EXPECT_EQ(menu.cells(14, 1, 4), "AAA ");
}

TEST(InstallDirectoryDialog, LongEntryWidensTheTitleOnTheNextOpening)
{
    MenuFixture f;
    std::string dir(60, 'L');
    RunResult r = f.run("1d:\\" + dir + "{ENTER}1{ENTER}3");
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.log.size(), 5u);
    // "Set Install Directory:  D:\" and 60 letters: 87 characters, column 40 - 43 < 1:
    // written from the cell after the right edge's last character, (78,16).
    const Screen& reopened = r.log[3];
    // "Set" fills columns 78 to 80, and the rest wraps to the start of row 17.
    EXPECT_EQ(reopened.cells(16, 78, 3), "Set");
    EXPECT_EQ(reopened.cells(17, 1, 20), " Install Directory: ");
}

TEST(ClosingBox, UsageInformationThenTheEnd)
{
    MenuFixture f;
    RunResult r = f.run("2xy");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const Screen& closing = r.log.back();
    EXPECT_EQ(encodeUtf8(closing.rows[9].substr(5, 69)),
              "╔" + repeat("═", 25) + "Usage Information" + repeat("═", 25) + "╗");
    EXPECT_EQ(closing.cells(11, 8, 5), "Use 1");
    EXPECT_EQ(closing.cells(13, 8, 5), "Use 3");
    EXPECT_EQ(closing.cells(15, 8, 17), " PRESS ANY KEY...");
    EXPECT_EQ(closing.attr(6, 10), 0x4F);
    EXPECT_EQ(closing.attr(40, 14), 0x4F);
    // Row 8 lies above the closing box, which starts at row 10, so the menu shows there.
    EXPECT_EQ(closing.textRaw(8), MenuScreen[7]) << "the menu was redrawn behind it";
    EXPECT_EQ(r.screen.text(1), "");
    EXPECT_EQ(r.screen.attr(1, 1), 15);
}

TEST(ClosingBox, WithoutDriveCTheEndIsRuntimeError15)
{
    auto script = ScriptBuilder::standard();
    // This relies on the destination being the last thing standard() writes and taking 7 bytes; a
    // change there must be matched here.
    script.bytes.resize(script.bytes.size() - 7);  // replace the C:\APPS destination
    script.destination('D', "\\APPS").end();
    MenuFixture f(script.bytes);
    // The empty C= follows the fixture's own drive C and takes it away. The script installs to D,
    // so the run still gets as far as the closing box before it fails.
    RunResult r = f.run("2xy", {"--drive", "C="});
    EXPECT_EQ(r.exitCode, 15);
    // The message pads the code to three digits, 015 for exit code 15. The address may differ, so
    // just its form is checked.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(R"(Runtime error 015 at [0-9A-F]{4}:[0-9A-F]{4}\.\n)"))) << r.out;
    EXPECT_NE(r.screen.text(15).find("PRESS ANY KEY..."), std::string::npos) << "the screen is not cleared";
}

TEST(LongTexts, TitleAndClosingLinesOverrunTheirBoxes)
{
    // Each width tests one overrun: 79 still centres at column 1, 90 is wider than the screen, and
    // 70 is wider than the closing box.
    std::string wide(79, 'W'), wider(90, 'X'), usage(70, 'U');
    ScriptBuilder b;
    b.header()
        .lines({"T", wider, wide, "c", "Main Menu", usage, "u2", "u3"})
        .sizes(0, 0)
        .colours("\x1F\x1E\x17\x3F\x4F\x70")
        .source('*', "*")
        .destination('C', "\\APPS")
        .end();
    MenuFixture f(b.bytes);
    RunResult r = f.run("2xy");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Screen& menu = r.log.front();
    // Line 1: column 40 - 45 < 1, so it is written where the cursor stands,
    // the box's top-left corner, and wraps onto row 2.
    EXPECT_EQ(menu.textRaw(1), std::string(80, 'X'));
    // 80 of the 90 characters fill row 1, so 10 are left for row 2.
    EXPECT_EQ(menu.textRaw(2).substr(0, 10), std::string(10, 'X'));
    // Line 2: column 40 - 39 = 1, over the left frame.
    EXPECT_EQ(menu.textRaw(3).substr(0, 79), wide);
    const Screen& closing = r.log.back();
    // Text starting at column 8 with 70 characters reaches column 77; it is neither cut nor
    // wrapped at the frame.
    EXPECT_EQ(closing.cells(11, 8, 70), usage) << "past the frame at column 74";
}

}  // namespace
