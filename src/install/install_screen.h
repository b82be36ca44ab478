/*
** The install window, the installation's log inside the "Install Files"
** box, the progress panel, and the ways an installation ends early: on the plain screen, or
** after an "Error!" message window and a key.
*/
#ifndef VINSTALL_INSTALL_SCREEN_H
#define VINSTALL_INSTALL_SCREEN_H

#include <stdint.h>

#include "dos/dos_string.h"
enum { InstallLeft = 9, InstallTop = 7, InstallRight = 71, InstallBottom = 19, InstallLastRow = 13 };

/* Exit codes of the engine's own failures. */
enum InstallExit {
    DirectoryExit = 2,
    SourceExit = 3,
    FreeSpaceExit = 5,
    IncompleteExit = 12, /* the normal end after a member was not installed whole */
    DamagedExit = 13,    /* a damaged package stopped the installation */
    AbortExit = 25
};

/* installColour and the install window as the text window, not cleared. */
void useInstallWindow(void);

/* Starts a log line on the install window's last row with label; the
** caller writes the rest and the line end, which scrolls the window. */
void startLogLine(const char* label);

/* A whole log line: label, text, line end. */
void writeLogLine(const char* label, const DosString text);

/* Logs "label name" and makes the normal end report the member as not
** installed whole. */
void reportMemberNotWhole(const char* label, const DosString name);

/* True once a member was reported by reportMemberNotWhole. */
bool memberWasNotWhole(void);

/* The "Install Progress" panel for a piece read from shownSource, both bars empty. */
void drawProgressPanel(const DosString shownSource);

/* Redraws the File and Total bars from the destination's size. */
void updateProgressBars(void);

/* Cells of a 60-cell bar for done out of whole, rounded half away from
** zero: full for a whole of 0, none for a negative one, at most a screen. */
int progressFill(int64_t done, int64_t whole);

/* The plain screen with text on its first line, then the end with code. */
[[noreturn]] void endOnPlainScreen(const char* text, int code);

/* The "Error!" window with two lines, a key, then "Installation
** Unsuccessful." on the plain screen and the end with code. */
[[noreturn]] void failInstallation(const char* firstLine, const char* secondLine, int code);

#endif
