/*
** The 80 x 25 colour text console: text window, attribute, cursor, writing
** with wrapping and scrolling, keys and line input, tone and delay.
** Coordinates of windows are absolute 1-based screen corners; cursor
** positions count from the window's top-left cell as (1,1).
*/
#ifndef VINSTALL_CONSOLE_H
#define VINSTALL_CONSOLE_H

#include <stdint.h>

#include "dos/dos_string.h"
enum { ScreenColumns = 80, ScreenRows = 25 };

/* Scan codes delivered after a 0 for keys without a character. */
enum ScanCode {
    ScanF1 = 59, ScanF10 = 68, ScanF11 = 133, ScanF12 = 134,
    ScanHome = 71, ScanUp = 72, ScanPageUp = 73, ScanLeft = 75,
    ScanRight = 77, ScanEnd = 79, ScanDown = 80, ScanPageDown = 81,
    ScanInsert = 82, ScanDelete = 83
};

/* textAttribute, used by every clear and write; bits 0-3 foreground, 4-6
** background, 7 blink. At start: the attribute under the cursor, bit 7 off. */
void setTextAttribute(uint8_t attribute);
uint8_t currentTextAttribute(void);

/* Makes the rectangle the text window and puts the cursor at its (1,1).
** An empty or off-screen rectangle is ignored. */
void setTextWindow(int left, int top, int right, int bottom);

/* Fills the window with blanks in textAttribute; cursor to (1,1). */
void clearTextWindow(void);

/* Moves the cursor inside the window; a position outside it is ignored. */
void moveCursor(int column, int row);

/* Cursor position relative to the window. */
int cursorColumn(void);
int cursorRow(void);

/* Writes at the cursor. 13 returns to column 1, 10 goes down a row, 8 goes
** one left, 7 rings the bell; any other byte is stored as a glyph. Writing
** into the window's last column moves the cursor at once to column 1 of the
** next row, scrolling the window up when that was its last row. */
void writeChar(uint8_t c);
void writeText(const DosString dosString);
void writeTextC(const char* text);
void writeNumber(int32_t value);
void writeLineEnd(void);

/* Waits for a key without echo. A key without a character gives 0 and, on
** the next call, its scan code. */
uint8_t waitKey(void);

/* An unattended run (--unattended) answers a key wait that no queued key
** answers with key, and then with any key again; a line is answered with
** ENTER. */
void answerUnattended(uint8_t key);

/* True when the wait that comes next will be answered by the unattended
** run, not by a queued key. */
bool unattendedAnswers(void);

/* Reads a line with echo at the cursor into a length-prefixed string: at
** most 126 characters, Backspace deletes one, ESC all, ENTER ends the line
** and moves to the next row. */
void readLine(DosString dosString);

void toneOn(int hertz);
void toneOff(void);
void delayMs(int milliseconds);

/* In a terminal, sends the screen when the last sending is 50 ms old, or
** at once with now: long work (a copy, an expansion) shows as it goes. */
void keepTerminalCurrent(bool now);

/* False when delays are skipped (headless, --no-delay, no terminal): an
** animation is then seen only in its last state. */
bool delaysTakeTime(void);

/* With break checking off (the installer's only setting) Ctrl+C is an
** ordinary key, character 3. */
void setBreakCheck(bool enabled);

/* Cell access, for the screen file writer and the tests. */
uint8_t screenChar(int column, int row);
uint8_t screenAttribute(int column, int row);

/* Blank screen in attribute 7, whole screen as window, cursor at (1,1):
** how every run starts. */
void resetConsole(void);

#endif
