/*
** The install window, the progress panel with its File and Total bars, and
** the early ends of an installation.
*/
#include "install/install_screen.h"

#include "install/install_state.h"
#include "platform/console.h"
#include "dos/dos_string.h"
#include "platform/files.h"
#include "platform/host.h"
#include "screen/boxes.h"
#include "screen/colour_roles.h"

// Shows how an installation goes and ends it when it fails. Log lines are written in the install
// window, while the progress panel switches to the whole screen, so useInstallWindow must be
// called before logging goes on. The bars measure the open target file against the member and
// totals in installState. Failures are passed to tellOnError before the screen is cleared and the
// program ends.
void useInstallWindow(void)
{
    useColour(installScript.colours, installColour);
    setTextWindow(InstallLeft, InstallTop, InstallRight, InstallBottom);
}

void startLogLine(const char* label)
{
    // Positions count from the window's corner: screen rows 7 to 19 are 13 rows, so this is the
    // last.
    moveCursor(1, InstallLastRow);
    writeTextC(label);
}

void writeLogLine(const char* label, const DosString text)
{
    startLogLine(label);
    writeText(text);
    writeLineEnd();
}

void reportMemberNotWhole(const char* label, const DosString name)
{
    writeLogLine(label, name);
    tellOnError(label, name);
    installState.memberNotWhole = true;
}

bool memberWasNotWhole(void) { return installState.memberNotWhole; }

enum {
    BarCells = 60, BarColumn = 13, FileBarRow = 22, TotalBarRow = 23,
    FullCell = 219, EmptyCell = 176, InstallingLineMax = 74,
    /* A bar may run past its frame but stays on its own row: no wrap, no scroll. */
    BarRowCells = ScreenColumns - BarColumn + 1
};

int progressFill(int64_t done, int64_t whole)
{
    // Tested first, as the division below would otherwise be by zero.
    if (whole == 0) return BarCells;
    if (whole < 0 || done <= 0) return 0;
    // Adding half the divisor rounds to the nearest cell: 1 of 8 is 7.5 cells, (120 + 8) / 16 = 8.
    // The 64-bit type keeps 120 times a large size from overflowing.
    int64_t fill = (2 * BarCells * done + whole) / (2 * whole);
    return fill > BarRowCells ? BarRowCells : (int)fill;
}

static void drawBar(int row, int cells, uint8_t glyph)
{
    moveCursor(BarColumn, row);
    for (; cells > 0; cells--) writeChar(glyph);
}

void updateProgressBars(void)
{
    InstallState* s = &installState;
    int32_t size = fileSize(&s->targetFile);
    ioCheck();
    // Full cells are drawn over the panel's empty ones from the left; nothing is erased, so a bar
    // can only grow.
    drawBar(FileBarRow, progressFill(size, s->member.length), FullCell);
    // bytesDone covers the earlier files and size the current one; widening before the addition
    // keeps the sum from overflowing 32 bits.
    drawBar(TotalBarRow, progressFill((int64_t)size + s->bytesDone, s->totalBarSize), FullCell);
}

void drawProgressPanel(const DosString shownSource)
{
    setTextWindow(1, 1, ScreenColumns, ScreenRows);
    useColour(installScript.colours, progressColour);
    explodeBox(2, 20, 78, 24);
    drawBoxC("Install Progress", 2, 20, 78, 24);
    DosString line;
    stringFromC(line, "Installing ");
    stringAppend(line, shownSource);
    stringAppendC(line, " to ");
    stringAppend(line, installState.targetPath);
    // From column 3, 74 characters end at column 76, short of the frame at 78.
    if (line[0] > InstallingLineMax) line[0] = InstallingLineMax;
    moveCursor(3, 21);
    writeText(line);
    static const struct { uint8_t column, row; const char* text; } labels[] = {
        {3, 22, "File"}, {3, 23, "Total"}, {11, 22, "0%"}, {74, 22, "100%"}, {11, 23, "0%"}, {74, 23, "100%"}};
    for (const auto& label : labels) {
        moveCursor(label.column, label.row);
        writeTextC(label.text);
    }
    drawBar(FileBarRow, BarCells, EmptyCell);
    drawBar(TotalBarRow, BarCells, EmptyCell);
}

void endOnPlainScreen(const char* text, int code)
{
    tellOnError(text, 0);
    clearToPlainScreen();
    writeTextC(text);
    writeLineEnd();
    exitProgram(code);
}

void failInstallation(const char* firstLine, const char* secondLine, int code)
{
    tellOnError(firstLine, 0);
    tellOnError(secondLine, 0);
    showMessage("Error!", firstLine, secondLine);
    // The key must come first, because the next call clears the error window.
    waitKey();
    endOnPlainScreen("Installation Unsuccessful.", code);
}
