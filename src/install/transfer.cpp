/*
** Transfers of members into their destinations, the progress panel with
** its File and Total bars, and the continuation over further disks.
*/
#include "install/transfer.h"

#include "frontend/install_state.h"
#include "install/install_screen.h"
#include "install/member_source.h"
#include "platform/console.h"
#include "platform/dos_string.h"
#include "platform/files.h"
#include "screen/boxes.h"
#include "screen/colour_roles.h"

enum {
    BarCells = 60, BarColumn = 13, FileBarRow = 22, TotalBarRow = 23,
    FullCell = 219, EmptyCell = 176, InstallingLineMax = 74,
    /* A bar may run past its frame but stays on its own row: no wrap, no scroll. */
    BarRowCells = ScreenColumns - BarColumn + 1
};

int progressFill(int64_t done, int64_t whole)
{
    if (whole == 0) return BarCells;
    if (whole < 0 || done <= 0) return 0;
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
    drawBar(FileBarRow, progressFill(size, member.length), FullCell);
    drawBar(TotalBarRow, progressFill((int64_t)size + s->bytesDone, s->totalBarSize), FullCell);
}

static void drawProgressPanel(const uint8_t* shownSource)
{
    setTextWindow(1, 1, ScreenColumns, ScreenRows);
    useColour(progressColour);
    explodeBox(2, 20, 78, 24);
    drawBoxC("Install Progress", 2, 20, 78, 24);
    DosString line;
    stringFromC(line, "Installing ");
    stringAppend(line, shownSource);
    stringAppendC(line, " to ");
    stringAppend(line, installState.targetPath);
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

/* The "Copying" line and a fresh panel for the piece read from shownSource. */
static void showPiece(const uint8_t* shownSource)
{
    startLogLine("Copying ");
    writeText(shownSource);
    writeTextC(" to ");
    writeText(installState.targetPath);
    writeTextC(": ");
    writeLineEnd();
    drawProgressPanel(shownSource);
}

static bool beginTransfer(const uint8_t* sourcePath, const uint8_t* destinationPath, bool spanning)
{
    InstallState* s = &installState;
    useColour(installColour);
    openMemberSource(sourcePath);
    if (!readMemberLength(spanning)) return false;
    createFile(&s->targetFile, destinationPath, 1);
    ioCheck();
    member.transfer = member.writing = true;
    member.shortWrite = false;
    showPiece(sourcePath);
    return true;
}

/* The copy loop over what this piece holds, and the message once a write
** fell short; the rest of the member is then only read through, so that
** the data stream stays in step. */
static void copyPiece(void)
{
    copyMemberBytes();
    if (!member.shortWrite) return;
    member.shortWrite = false;
    showMessage("Error!", "Out of disk space!", "");
    waitKey();
}

static MemberOutcome finishTransfer(void)
{
    InstallState* s = &installState;
    s->bytesDone += fileSize(&s->targetFile);
    ioCheck();
    if (!s->streamMode) {
        closeFile(&s->sourceFile);
        ioCheck();
    }
    closeFile(&s->targetFile);
    ioCheck();
    keepTerminalCurrent(true);
    useInstallWindow();
    if (member.writing && member.remaining == 0) return MemberWhole;
    reportMemberNotWhole("Incomplete file ", installState.targetPath);
    return MemberIncomplete;
}

MemberOutcome transferMember(const uint8_t* sourcePath, const uint8_t* destinationPath)
{
    if (!beginTransfer(sourcePath, destinationPath, false)) return MemberDamaged;
    copyPiece();
    return finishTransfer();
}

MemberOutcome transferSpanningMember(const uint8_t* sourcePath, const uint8_t* destinationPath)
{
    InstallState* s = &installState;
    beginTransfer(sourcePath, destinationPath, true);
    copyPiece();
    ScriptEntry next;
    do {
        closeFile(&s->sourceFile);
        ioCheck();
        changeVolume(&next);
        DosString shown;
        buildSourcePath(shown, next.sourceName);
        openFile(&s->sourceFile, shown, 1, ReadOnly);
        ioCheck();
        if (!s->streamMode) {
            int32_t size = fileSize(&s->sourceFile);
            ioCheck();
            member.length += size;
            member.remaining += size;
        }
        useInstallWindow();
        clearTextWindow();
        showPiece(shown);
        copyPiece();
    } while (next.kind & SpansVolumes);
    return finishTransfer();
}
