// Framed boxes, the three animations, message windows and the plain screen,
// checked cell by cell on the in-memory console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/console_setup.h"
#include "screen/boxes.h"

namespace {

// SetUp runs before each test, so every test starts from a reset console, whose cells have
// attribute 7. Many checks below rely on that: a cell still at 7 was not painted.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setHeadless(true);
        resetConsole();
    }
    // Characters of a row between two columns, as code page 437 bytes.
    static std::string cells(int row, int from = 1, int to = 80)
    {
        std::string out;
        for (int c = from; c <= to; c++) out += (char)screenChar(c, row);
        return out;
    }
};

// The four numbers are left, top, right and bottom, written as two corners so that a failed
// comparison shows the whole box.
std::string frame(const int f[4])
{
    return "(" + std::to_string(f[0]) + "," + std::to_string(f[1]) + ")-(" + std::to_string(f[2]) + "," +
           std::to_string(f[3]) + ")";
}

// Steps i by 3 from 1, as the animation does, until explodeFrame returns false. The array is read
// only after a true result.
std::vector<std::string> explodeFrames(int left, int top, int right, int bottom)
{
    std::vector<std::string> frames;
    int f[4];
    for (int i = 1; explodeFrame(left, top, right, bottom, i, f); i += 3) frames.push_back(frame(f));
    return frames;
}

// Asks for a single i without running the sequence, so that a value between two steps can be tried
// as well.
std::string explodeFrameAt(int left, int top, int right, int bottom, int i)
{
    int f[4];
    return explodeFrame(left, top, right, bottom, i, f) ? frame(f) : "none";
}

// The counts follow from the width: for columns 1 to 80 there are 79 steps, i runs 1, 4, ..., 79,
// and that makes 27 frames. That box still ends at column 79, because its frames grow evenly
// around column 40 and 39 columns fit on each side.
TEST(ExplodeAnimation, FramesOfTheFourBoxes)
{
    struct Case {
        int left, top, right, bottom;
        size_t count;
        std::string first, last;
    } cases[] = {
        {1, 6, 80, 24, 27, "(40,15)-(40,15)", "(1,6)-(79,24)"},
        {2, 20, 78, 24, 26, "(40,22)-(41,22)", "(2,20)-(78,24)"},
        {10, 6, 70, 20, 20, "(40,13)-(41,13)", "(11,6)-(69,20)"},
        {6, 10, 74, 16, 23, "(40,13)-(41,13)", "(7,10)-(74,16)"},
    };
    for (const auto& c : cases) {
        auto frames = explodeFrames(c.left, c.top, c.right, c.bottom);
        ASSERT_EQ(frames.size(), c.count);
        EXPECT_EQ(frames.front(), c.first);
        EXPECT_EQ(frames.back(), c.last);
    }
}

// Frames that exact rational arithmetic or 64-bit doubles get wrong, and
// a few more as a check.
TEST(ExplodeAnimation, FramesWhereFortyBitRoundingMatters)
{
    // Each i here is one more than a multiple of three, so each of these frames really occurs in
    // the animation.
    struct Case {
        int left, top, right, bottom, i;
        std::string expected;
    } cases[] = {
        {2, 20, 78, 24, 55, "(12,21)-(68,23)"}, {2, 20, 78, 24, 61, "(10,20)-(71,24)"},
        {10, 6, 70, 20, 31, "(25,9)-(56,17)"},  {1, 6, 80, 24, 4, "(38,15)-(42,15)"},
        {1, 6, 80, 24, 40, "(20,10)-(60,20)"},  {1, 6, 80, 24, 76, "(2,6)-(78,24)"},
        {2, 20, 78, 24, 19, "(31,22)-(50,23)"}, {2, 20, 78, 24, 58, "(11,20)-(69,24)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(explodeFrameAt(c.left, c.top, c.right, c.bottom, c.i), c.expected) << "i = " << c.i;
}

TEST(ExplodeAnimation, FullSizeFrameOnlyWhenStepsIsOneMoreThanAMultipleOfThree)
{
    EXPECT_EQ(explodeFrameAt(2, 20, 78, 24, 76), "(2,20)-(78,24)");  // 76 - 1 = 75
    EXPECT_EQ(explodeFrameAt(10, 6, 70, 20, 60), "none");            // i runs 1, 4, ..., 58
    EXPECT_EQ(explodeFrameAt(5, 5, 5, 5, 1), "none");                // no steps at all
}

// The boxes are blank, so the attribute is what shows which cells were painted. Each animation is
// checked just inside and just outside its last frame.
TEST_F(ScreenTest, AnimationsLeaveTheirLastFrameBlankWithoutAFrame)
{
    setTextAttribute(0x1F);
    explodeBox(1, 6, 80, 24);
    EXPECT_EQ(cells(6, 1, 79), std::string(79, ' '));
    EXPECT_EQ(screenAttribute(79, 24), 0x1F);
    EXPECT_EQ(screenAttribute(80, 24), 7);  // odd width: one column short

    // Without this reset the cells painted by the previous box would hide where the next one
    // stops.
    resetConsole();
    setTextAttribute(0x2E);
    // The frame ends one column inside the left edge and two inside the right one: columns 2 to 78
    // of 1 to 80.
    growBoxHorizontal(1, 1, 80, 5);
    EXPECT_EQ(screenAttribute(2, 1), 0x2E);
    EXPECT_EQ(screenAttribute(78, 5), 0x2E);
    EXPECT_EQ(screenAttribute(1, 1), 7);
    EXPECT_EQ(screenAttribute(79, 1), 7);

    resetConsole();
    setTextAttribute(0x3B);
    // The rows run from 10 to 16, so row 17, the bottom row asked for, keeps its old attribute.
    growBoxVertical(3, 10, 77, 17);
    EXPECT_EQ(screenAttribute(3, 10), 0x3B);
    EXPECT_EQ(screenAttribute(77, 16), 0x3B);
    EXPECT_EQ(screenAttribute(3, 17), 7);
    EXPECT_EQ(cells(10, 3, 77), std::string(75, ' '));
}

TEST_F(ScreenTest, GrowAnimationsDrawNothingBelowHalfSizeTwo)
{
    // Any attribute other than the start value 7 would do; it makes even a painted blank visible
    // to the loop below.
    setTextAttribute(0x70);
    // Half the size is the integer half of the distance between the edges: (13 - 10) / 2 = 1, and
    // (8 - 5) / 2 = 1 for the rows of the next call. The one-cell box after them has no steps.
    growBoxHorizontal(10, 5, 13, 9);  // half 1
    growBoxVertical(10, 5, 20, 8);    // half 1
    explodeBox(30, 3, 30, 3);
    for (int row = 1; row <= 25; row++)
        for (int column = 1; column <= 80; column++) ASSERT_EQ(screenAttribute(column, row), 7);
}

TEST_F(ScreenTest, FramedBoxCellByCell)
{
    setTextAttribute(0x1E);
    // The title starts at the middle column less half its length: (10 + 20) / 2 - 5 / 2 = 13,
    // which leaves two line characters on either side.
    drawBoxC("Title", 10, 3, 20, 6);
    EXPECT_EQ(cells(3, 10, 20), "\xC9\xCD\xCDTitle\xCD\xCD\xBB");  // column 15 - 2
    EXPECT_EQ(cells(4, 10, 20), "\xBA         \xBA");
    EXPECT_EQ(cells(6, 10, 20), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    EXPECT_EQ(screenAttribute(15, 5), 0x1E);
    EXPECT_EQ(screenAttribute(21, 5), 7);
    // Drawing ends with the cursor back on the top left corner.
    EXPECT_EQ(cursorColumn(), 10);
    EXPECT_EQ(cursorRow(), 3);
}

// When edges fall on the same cells the result shows the drawing order: right corners replace left
// ones, the bottom line replaces the top line, and the bottom right corner is what remains of a
// single cell.
TEST_F(ScreenTest, DegenerateBoxesLetLaterWritesWin)
{
    drawBoxC("", 5, 2, 5, 5);  // one column
    EXPECT_EQ(cells(2, 5, 5), "\xBB");
    EXPECT_EQ(cells(3, 5, 5), "\xBA");
    EXPECT_EQ(cells(5, 5, 5), "\xBC");
    drawBoxC("", 10, 8, 14, 8);  // one row
    EXPECT_EQ(cells(8, 10, 14), "\xC8\xCD\xCD\xCD\xBC");
    drawBoxC("", 40, 15, 40, 15);  // one cell
    EXPECT_EQ(cells(15, 40, 40), "\xBC");
}

// Both halves are rounded down. For "Odd" in columns 1 to 10 that is 11 / 2 - 3 / 2 = 5 - 1 = 4;
// for the 17 characters of "Usage Information" in 6 to 74 it is 40 - 8 = 32.
TEST_F(ScreenTest, TitlesCentreWithTheExtraCharacterOnTheRight)
{
    struct Case {
        const char* title;
        int left, right, column;
    } cases[] = {
        {"Error!", 20, 60, 37},
        {"Usage Information", 6, 74, 32},
        {"Odd", 1, 10, 4},
    };
    for (const auto& c : cases) {
        resetConsole();
        drawBoxC(c.title, c.left, 5, c.right, 9);
        EXPECT_EQ(cells(5, c.column, c.column + (int)strlen(c.title) - 1), c.title);
    }
    resetConsole();
    // An empty title must leave the top line unbroken and still bring the cursor to the top left
    // corner.
    drawBoxC("", 1, 5, 10, 9);
    EXPECT_EQ(cells(5, 1, 10), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 5);
}

TEST_F(ScreenTest, TitleWiderThanTheBoxRunsOnAndWrapsAtColumn80)
{
    std::string title(40, 'x');
    drawBoxC(title.c_str(), 60, 2, 70, 4);  // column 65 - 20 = 45
    // 36 of the 40 characters fit in columns 45 to 80. The other four go to column 1 of the next
    // row, since the window is the whole screen and not the box.
    EXPECT_EQ(cells(2, 45, 80), std::string(36, 'x'));
    EXPECT_EQ(cells(3, 1, 5), "xxxx ");
}

TEST_F(ScreenTest, TitleColumnBelowOneIsWrittenWhereTheCursorStands)
{
    std::string title(40, 'T');
    drawBoxC(title.c_str(), 1, 3, 20, 6);  // column 10 - 20 = -10: move ignored
    // The cursor stands after the last right-edge character, (21,5).
    EXPECT_EQ(cells(5, 21, 60), title);
    // The top line is whole, as the title went to row 5 instead.
    EXPECT_EQ(cells(3, 2, 19), std::string(18, '\xCD'));
}

// The frame covers columns 20 to 60 and rows 11 to 17, so the text window inside is 39 columns by
// 5 rows, and its row 1 is screen row 12.
TEST_F(ScreenTest, MessageWindowWrapsAndScrolls)
{
    openMessageWindow("Error!");
    EXPECT_EQ(currentTextAttribute(), 0x4E);
    EXPECT_EQ(cells(11, 37, 42), "Error!");
    std::string longLine(45, 'a');
    writeTextC(longLine.c_str());
    EXPECT_EQ(cells(12, 21, 59), std::string(39, 'a'));
    EXPECT_EQ(cells(13, 21, 26), "aaaaaa");
    // The text ends on window row 2. Three line ends reach row 5 and the fourth scrolls once,
    // which drops the row of 39 and moves the six remaining characters up to screen row 12.
    for (int k = 0; k < 4; k++) writeLineEnd();  // the line end on row 5 scrolls
    EXPECT_EQ(cells(11, 37, 42), "Error!") << "the frame stays";
    EXPECT_EQ(cells(12, 21, 26), "aaaaaa");
    EXPECT_EQ(cells(12, 27, 59), std::string(33, ' '));
    EXPECT_EQ(cells(16, 21, 59), std::string(39, ' '));
    EXPECT_EQ(cells(17, 20, 20), "\xC8");
    // The row that scrolling brings in takes the window's colour, not the start value 7.
    EXPECT_EQ(screenAttribute(59, 16), 0x4E);
}

TEST_F(ScreenTest, LineExactlyAsWideAsTheWindowThenALineEndLeavesAnEmptyRow)
{
    setTextWindow(11, 3, 20, 6);
    writeTextC("0123456789");
    // The cursor wraps as soon as the tenth column is filled, without waiting for another
    // character. The line end that follows therefore leaves row 2 empty.
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 2);
    writeLineEnd();
    EXPECT_EQ(cursorRow(), 3);
    writeTextC("0123456789");
    writeTextC("0123456789");  // the last column of the last row scrolls at once
    EXPECT_EQ(cursorRow(), 4);
    // One scroll has moved the empty row 2 to the top of the window, screen row 3, and brought in
    // a blank row at the bottom, screen row 6.
    EXPECT_EQ(cells(3, 11, 20), "          ");
    EXPECT_EQ(cells(6, 11, 20), "          ");
}

// The window is 39 by 5, and coordinates count from 1 inside it. A move with one bad coordinate is
// dropped whole: {40, 1} changes neither the column nor the row.
TEST_F(ScreenTest, CursorMovesOutsideTheWindowAreIgnored)
{
    setTextWindow(21, 12, 59, 16);
    moveCursor(3, 2);
    struct Move {
        int column, row;
    } ignored[] = {{0, 1}, {1, 0}, {40, 1}, {1, 6}, {-5, -5}};
    for (const auto& m : ignored) {
        moveCursor(m.column, m.row);
        EXPECT_EQ(cursorColumn(), 3);
        EXPECT_EQ(cursorRow(), 2);
    }
    moveCursor(39, 5);
    EXPECT_EQ(cursorColumn(), 39);
    writeChar('z');  // the window's last cell: it scrolls at once
    // Written at screen row 16, the character is found on row 15 after the scroll.
    EXPECT_EQ(screenChar(59, 15), 'z');
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 5);
}

TEST_F(ScreenTest, ControlCharactersMoveTheCursor)
{
    setTextWindow(5, 5, 15, 8);
    // Backspace moves left without erasing: from column 4 two steps back give column 2, where X
    // replaces b and c stays.
    writeTextC("abc\b\bX");
    EXPECT_EQ(cells(5, 5, 7), "aXc");
    writeChar(13);
    EXPECT_EQ(cursorColumn(), 1);
    // A line feed goes down one row and keeps the column, so the carriage return before it is what
    // brought the cursor to column 1.
    writeChar(10);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 2);
    writeChar(8);
    EXPECT_EQ(cursorColumn(), 1);
    // The bell must leave no character in the cell where the cursor stands.
    writeChar(7);
    EXPECT_EQ(cells(6, 5, 5), " ");
}

TEST_F(ScreenTest, BadWindowsAreIgnored)
{
    setTextWindow(10, 10, 20, 12);
    // In turn: left below 1, right above 80, bottom above 25, left past right, top past bottom.
    int bad[][4] = {{0, 1, 10, 10}, {1, 1, 81, 10}, {1, 1, 10, 26}, {20, 5, 10, 6}, {5, 9, 6, 8}};
    for (auto& w : bad) {
        setTextWindow(w[0], w[1], w[2], w[3]);
        // The window's size is probed through the cursor: (11,3) can be reached only while the 11
        // by 3 window is in force, and column 12 must be refused.
        moveCursor(11, 3);
        EXPECT_EQ(cursorColumn(), 11);
        moveCursor(12, 1);
        EXPECT_NE(cursorColumn(), 12) << "window must still be 11 wide";
    }
}

TEST_F(ScreenTest, PlainScreenIsWhiteOnBlackAtTheTopLeft)
{
    // A small window and another colour are set first, so the checks at (1,1) and (80,25) fail if
    // only the current window is cleared.
    setTextWindow(5, 5, 10, 10);
    setTextAttribute(0x4E);
    writeTextC("x");
    clearToPlainScreen();
    EXPECT_EQ(currentTextAttribute(), 15);
    EXPECT_EQ(screenAttribute(1, 1), 15);
    EXPECT_EQ(screenAttribute(80, 25), 15);
    EXPECT_EQ(screenChar(5, 5), ' ');
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(cursorRow(), 1);
}

TEST_F(ScreenTest, NumbersAreWrittenWithoutBlanks)
{
    writeNumber(0);
    writeChar(',');
    // The smallest int is written as a subtraction because 2147483648 alone does not fit an int.
    // It is also the one value whose negation overflows.
    writeNumber(-2147483647 - 1);
    writeChar(',');
    writeNumber(1721);
    EXPECT_EQ(cells(1, 1, 20), "0,-2147483648,1721  ");
}

}  // namespace
