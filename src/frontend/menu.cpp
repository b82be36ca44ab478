/*
** The user's side of the installer: the title screen, the main menu and
** its key loop, the Set Install Directory dialog, and the closing Usage
** Information box.
*/
#include "frontend/menu.h"

#include "install/install_state.h"
#include "install/installation.h"
#include "platform/console.h"
#include "dos/dos_string.h"
#include "platform/files.h"
#include "platform/host.h"
#include "screen/boxes.h"
#include "screen/colour_roles.h"

// Draws the title and the menu, then takes keys until 2 (install) or 3 (leave) is pressed. Key 1
// opens the directory dialog, which changes destDrive and destDir in installState; the menu shows
// these two and runInstallation installs to them. Texts, colours and defaults come from
// installScript, so loadScript must have run before runMenu. The dialog and the unattended
// destination both pass their entry through driveEntryValid before takeDestination, which relies
// on that check.
static void writeDriveAndDir(uint8_t drive, const DosString dir)
{
    writeChar(drive);
    writeChar(':');
    writeText(dir);
}

static void writeAt(int column, int row, const char* text)
{
    moveCursor(column, row);
    writeTextC(text);
}

static void showTitleScreen(void)
{
    clearTextWindow();
    useColour(installScript.colours, titleColour);
    growBoxHorizontal(1, 1, 80, 5);
    drawBox(installScript.textLines[0], 1, 1, 80, 5);
    for (int k = 1; k <= 3; k++) {
        moveCursor(40 - installScript.textLines[k][0] / 2, k + 1);
        writeText(installScript.textLines[k]);
    }
}

static void showMenuScreen(void)
{
    InstallState* s = &installState;
    useColour(installScript.colours, menuColour);
    explodeBox(1, 6, 80, 24);
    drawBox(installScript.textLines[4], 1, 6, 80, 24);
    writeAt(10, 8, "     Installing from:   ");
    writeDriveAndDir(s->sourceDrive, s->sourceDir);
    writeAt(10, 12, "1)   Set Install Directory: ");
    writeDriveAndDir(s->destDrive, s->destDir);
    writeAt(10, 16, "2)  Install Program / Save Configuration");
    writeAt(10, 20, "3)  Exit Install / No Changes");
    writeAt(4, 22, "Please Choose One of The Above:  ");
}

/* The drive test changes to the drive's root, which also makes it the
** current drive; a missing colon or an unknown drive is not valid. */
static bool driveEntryValid(const DosString entry)
{
    DosString root;
    stringClear(root);
    stringAppendChar(root, entry[1]);
    stringAppendC(root, ":\\");
    changeDirectory(root);
    if (lastIoError()) return false;
    // The length is tested first because entry[2] belongs to the text only from two characters on.
    return entry[0] >= 2 && entry[2] == ':';
}

/* The drive and directory of a checked entry become the destination. */
static void takeDestination(const DosString entry)
{
    InstallState* s = &installState;
    s->destDrive = entry[1];
    // The slice starts at the third character, after drive and colon: "D:\GAMES\" gives "\GAMES\",
    // and the next line shortens it to "\GAMES". A bare "D:\" ends up as an empty directory, so
    // that joining "\" and a name later gives no double backslash.
    stringSlice(s->destDir, entry, 3, entry[0]);
    if (s->destDir[0] && s->destDir[s->destDir[0]] == '\\') s->destDir[0]--;
}

static void chooseInstallDirectory(void)
{
    InstallState* s = &installState;
    useColour(installScript.colours, directoryColour);
    growBoxVertical(3, 10, 77, 17);
    DosString title;
    stringFromC(title, "Set Install Directory:  ");
    stringAppendChar(title, s->destDrive);
    stringAppendChar(title, ':');
    stringAppend(title, s->destDir);
    drawBox(title, 3, 10, 77, 17);
    writeAt(6, 12, "Please select an install directory, or ENTER for ");
    writeDriveAndDir(installScript.defaultDestDrive, installScript.defaultDestDir);
    writeChar(':');
    writeAt(6, 14, ":  ");

    DosString typed, entry;
    readLine(typed);
    upperCaseText(typed, entry);
    // ENTER alone brings back the script's own defaults, even after an earlier choice, and skips
    // the drive and space tests.
    if (entry[0] == 0) {
        s->destDrive = installScript.defaultDestDrive;
        stringCopy(s->destDir, installScript.defaultDestDir);
        return;
    }
    if (!driveEntryValid(entry)) {
        showMessage("Error!", "The specified drive is not", "valid. No changes made.");
        waitKey();
        return;
    }
    // Too little space is only reported here and the entry is still taken; runInstallation
    // measures again and ends the program if the space is still short.
    if (driveFreeSpace(driveNumber(entry[1])) < installScript.requiredSpace) {
        showMessage("Error!", "This drive does not have", "enough free space.");
        waitKey();
    }
    takeDestination(entry);
}

/* --dest of an unattended run, checked as the dialog checks what is typed
** there: one that is not valid ends the run with 64. */
static void applyUnattendedDestination(void)
{
    enum { TypedMax = 126, UsageExit = 64 }; /* as much as the dialog takes */
    const char* typed = unattendedDestination();
    // Counted on the C string because a DosString keeps its length in one byte and could not show
    // how far a longer text went over the limit.
    int length = 0;
    while (typed[length]) length++;
    DosString text, entry;
    stringFromC(text, typed);
    upperCaseText(text, entry);
    if (length > TypedMax || !driveEntryValid(entry)) {
        tellOnError("--dest: not a drive and directory to install to: ", text);
        exitProgram(UsageExit);
    }
    if (driveFreeSpace(driveNumber(entry[1])) < installScript.requiredSpace)
        tellOnError("--dest: this drive does not have enough free space", 0);
    takeDestination(entry);
}

static void showClosingBox(void)
{
    useColour(installScript.colours, usageColour);
    explodeBox(6, 10, 74, 16);
    drawBoxC("Usage Information", 6, 10, 74, 16);
    for (int k = 5; k <= 7; k++) {
        moveCursor(8, 11 + k - 5);
        writeText(installScript.textLines[k]);
    }
    writeAt(8, 15, " PRESS ANY KEY...");
    waitKey();
    DosString root;
    stringFromC(root, "C:\\");
    changeDirectory(root);
    ioCheck();
}

void runMenu(void)
{
    showTitleScreen();
    showMenuScreen();
    // Any value but '2' and '3' will do, so that the loop asks at least once.
    uint8_t key = 'Z';
    if (unattendedDestination()) applyUnattendedDestination();
    while (key != '2' && key != '3') {
        answerUnattended('2');
        key = waitKey();
        if (key == '1') {
            chooseInstallDirectory();
            // The dialog was drawn over the menu, and the destination line may have changed.
            showMenuScreen();
        }
    }
    if (key == '2') {
        runInstallation();
        showMenuScreen();
        showClosingBox();
    } else {
        // Only the exit choice closes the script here; runInstallation closes it itself at its
        // end.
        closeFile(&installState.scriptFile);
        ioCheck();
    }
}
