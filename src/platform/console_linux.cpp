/*
** The console: the 80 x 25 screen of cells in memory, the text window and
** cursor, writing with wrapping and scrolling, key waits answered from
** --keys, the unattended run or the terminal, and when the screen files
** are written.
*/
#include "platform/console.h"

#include <string.h>
#include <unistd.h>

#include "platform/beneath.h"
#include "platform/console_linux_internal.h"
#include "platform/console_setup.h"
#include "dos/dos_string.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/terminal.h"

enum { KeyQueueMax = 8192, KeepCurrentMs = 50 };

typedef struct ConsoleState {
    uint8_t cellChars[ScreenRows * ScreenColumns]; /* the screen, row by row */
    uint8_t cellAttrs[ScreenRows * ScreenColumns];
    int windowLeft, windowTop, windowRight, windowBottom; /* the text window, absolute */
    int cursorX, cursorY;          /* absolute */
    uint8_t textAttribute;         /* of every clear and write */
    bool headless;                 /* --headless, or no terminal */
    const char* headlessReason;    /* no terminal, said when a key is then awaited; null for --headless */
    bool noDelay;                  /* --no-delay */
    bool terminalActive;           /* the screen shows in the real terminal */
    int keyQueue[KeyQueueMax];     /* the keys of --keys */
    int keyQueueLength, keyQueueNext;
    bool unattended;               /* --unattended */
    int unattendedKey;             /* its answer to the next key wait */
    int pendingScanCode;           /* the scan code of a key without a character; -1 for none */
    const char* screenFilePath;    /* --screen; null once written */
    const char* screenLogPath;     /* --screen-log */
    int screenLogCount;            /* the waits logged */
    int64_t lastShown;             /* when the terminal was last sent the screen, in ms */
} ConsoleState;

static ConsoleState console;

void setTextAttribute(uint8_t attribute) { console.textAttribute = attribute; }

uint8_t currentTextAttribute(void) { return console.textAttribute; }

static inline int cellIndex(int x, int y) { return (y - 1) * ScreenColumns + (x - 1); }

void resetConsole(void)
{
    memset(console.cellChars, ' ', sizeof console.cellChars);
    memset(console.cellAttrs, 7, sizeof console.cellAttrs);
    console.windowLeft = console.windowTop = 1;
    console.windowRight = ScreenColumns, console.windowBottom = ScreenRows;
    console.cursorX = console.cursorY = 1;
    console.textAttribute = 7;
    console.unattendedKey = 'x';
    console.pendingScanCode = -1;
    console.keyQueueLength = console.keyQueueNext = 0;
    console.screenLogCount = 0;
}

/* Every program the console is linked into finds it set up before main,
** also one that never resets it (vpack, whose decoder writes its counts):
** the state is too large to be given its first values in the program file. */
[[maybe_unused]] static const bool consoleSetUp = (resetConsole(), true);

bool screenShows(const char* text, int length)
{
    for (int i = 0; i < ScreenRows * ScreenColumns; i++)
        if (i % ScreenColumns + length <= ScreenColumns && !memcmp(console.cellChars + i, text, length)) return true;
    return false;
}

uint8_t screenChar(int column, int row) { return console.cellChars[cellIndex(column, row)]; }
uint8_t screenAttribute(int column, int row) { return console.cellAttrs[cellIndex(column, row)]; }

void setTextWindow(int left, int top, int right, int bottom)
{
    if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || left > right || top > bottom)
        return;
    console.windowLeft = left, console.windowTop = top, console.windowRight = right, console.windowBottom = bottom;
    console.cursorX = left, console.cursorY = top;
}

void clearTextWindow(void)
{
    for (int y = console.windowTop; y <= console.windowBottom; y++)
        for (int x = console.windowLeft; x <= console.windowRight; x++) {
            console.cellChars[cellIndex(x, y)] = ' ';
            console.cellAttrs[cellIndex(x, y)] = console.textAttribute;
        }
    console.cursorX = console.windowLeft, console.cursorY = console.windowTop;
}

void moveCursor(int column, int row)
{
    if (column < 1 || row < 1 || console.windowLeft + column - 1 > console.windowRight ||
        console.windowTop + row - 1 > console.windowBottom)
        return;
    console.cursorX = console.windowLeft + column - 1;
    console.cursorY = console.windowTop + row - 1;
}

int cursorColumn(void) { return console.cursorX - console.windowLeft + 1; }
int cursorRow(void) { return console.cursorY - console.windowTop + 1; }

static void scrollWindowUp(void)
{
    int width = console.windowRight - console.windowLeft + 1;
    uint8_t* chars = &console.cellChars[cellIndex(console.windowLeft, console.windowTop)];
    uint8_t* attrs = &console.cellAttrs[cellIndex(console.windowLeft, console.windowTop)];
    for (int y = console.windowTop; y < console.windowBottom; y++) {
        memmove(chars, chars + ScreenColumns, width);
        memmove(attrs, attrs + ScreenColumns, width);
        chars += ScreenColumns, attrs += ScreenColumns;
    }
    memset(chars, ' ', width);
    memset(attrs, console.textAttribute, width);
}

static void lineFeed(void)
{
    if (console.cursorY == console.windowBottom)
        scrollWindowUp();
    else
        console.cursorY++;
}

void writeChar(uint8_t c)
{
    switch (c) {
    case 13: console.cursorX = console.windowLeft; return;
    case 10: lineFeed(); return;
    case 8: if (console.cursorX > console.windowLeft) console.cursorX--; return;
    case 7: if (console.terminalActive && !console.noDelay) terminalBell(); return;
    }
    console.cellChars[cellIndex(console.cursorX, console.cursorY)] = c;
    console.cellAttrs[cellIndex(console.cursorX, console.cursorY)] = console.textAttribute;
    if (console.cursorX == console.windowRight) {
        console.cursorX = console.windowLeft;
        lineFeed();
    } else {
        console.cursorX++;
    }
}

void writeText(const DosString s)
{
    for (int i = 1; i <= s[0]; i++) writeChar(s[i]);
}

void writeTextC(const char* text)
{
    while (*text) writeChar((uint8_t)*text++);
}

void writeNumber(int32_t value)
{
    char digits[12];
    int n = 0;
    uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
    do {
        digits[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) writeChar('-');
    while (n) writeChar((uint8_t)digits[--n]);
}

void writeLineEnd(void)
{
    writeChar(13);
    writeChar(10);
}

/* ---- keys ---- */

static void logScreen(const char* path, bool append, const char* heading, int number)
{
    writeScreenFile(path, append, heading, number, console.cellChars, console.cellAttrs, console.cursorX,
                    console.cursorY);
}

/* The swap key and the medium in the changer now, in the terminal's hint
** line: a swap key, an unattended run or a volume change may have changed
** it since the last showing. */
static void showChangerHint(void)
{
    char letter, text[96];
    int medium, media;
    if (!diskChanger(&letter, &medium, &media)) return;
    char* p = appendText(text, "F12: next disk \u2014 drive ");
    *p++ = letter;
    p = appendText(p, medium ? " holds medium " : " is empty, of ");
    if (medium) p = appendText(appendDecimal(p, medium), " of ");
    *appendDecimal(p, media) = 0;
    terminalHint(text);
}

static void showTerminal(void)
{
    if (!console.terminalActive) return;
    showChangerHint();
    terminalShow(console.cellChars, console.cellAttrs, console.cursorX, console.cursorY);
}

static void endOnInputEnd(void)
{
    if (console.terminalActive) {
        int code = terminalPendingExit();
        if (code) exitProgram(code);
    }
}

/* Each wait for a key or a line shows the screen and logs it once; from
** before the screen shows until the wait ends, Ctrl+C is a key. */
static void beginWait(void)
{
    if (console.screenLogPath) logScreen(console.screenLogPath, true, "== wait", ++console.screenLogCount);
    if (console.terminalActive) terminalKeyWait(true);
    showTerminal();
}

static void endWait(void)
{
    if (console.terminalActive) terminalKeyWait(false);
}

/* The next key event: the --keys queue first, then the terminal. The disk
** swap is done here and never reaches the program. */
static int nextKeyEvent(void)
{
    for (;;) {
        int key;
        if (console.keyQueueNext < console.keyQueueLength) {
            key = console.keyQueue[console.keyQueueNext++];
        } else if (console.unattended) {
            key = console.unattendedKey;
            console.unattendedKey = 'x';
        } else if (console.terminalActive && !console.headless) {
            showTerminal();
            key = terminalReadKey();
            if (key == KeyNone) {
                endOnInputEnd();
                continue;
            }
        } else {
            static const char message[] = "vinstall: no more keys\n";
            const char* reason = console.headlessReason;
            if (reason && write(2, reason, strlen(reason)) < 0) {}
            if (write(2, message, sizeof message - 1) < 0) {}
            exitProgram(254);
        }
        if (key == KeySwap) {
            swapDisk(); /* the hint follows at the next showing */
            continue;
        }
        return key;
    }
}

uint8_t waitKey(void)
{
    beginBeneathStep(); /* the user may change files while a key is awaited */
    if (console.pendingScanCode >= 0) {
        uint8_t scan = (uint8_t)console.pendingScanCode;
        console.pendingScanCode = -1;
        return scan;
    }
    beginWait();
    int key = nextKeyEvent();
    endWait();
    if (key & KeyExtendedFlag) {
        console.pendingScanCode = key & 0xFF;
        return 0;
    }
    return (uint8_t)key;
}

enum { LineInputMax = 126 };

void readLine(DosString line)
{
    beginBeneathStep();
    console.unattendedKey = 13;
    line[0] = 0;
    beginWait();
    for (;;) {
        int key = nextKeyEvent();
        if (key & KeyExtendedFlag) continue;
        if (key == 13) {
            endWait();
            writeLineEnd();
            return;
        }
        if (key == 8 || key == 27) {
            int count = key == 8 ? (line[0] ? 1 : 0) : line[0];
            for (; count; count--, line[0]--) {
                writeChar(8);
                writeChar(' ');
                writeChar(8);
            }
        } else if (key >= 32 && line[0] < LineInputMax) {
            line[++line[0]] = (uint8_t)key;
            writeChar((uint8_t)key);
        }
    }
}

bool queueKeys(const char* text)
{
    while (*text) {
        int key = nextWrittenKey(&text);
        if (key == KeyNone || console.keyQueueLength == KeyQueueMax) return false;
        console.keyQueue[console.keyQueueLength++] = key;
    }
    return true;
}

/* ---- tone and delay ---- */

void toneOn(int hertz)
{
    (void)hertz;
    if (console.terminalActive && !console.noDelay) terminalBell();
}

void toneOff(void) {}

void keepTerminalCurrent(bool now)
{
    if (!console.terminalActive || console.headless) return;
    int64_t t = terminalClockMs();
    if (!now && t - console.lastShown < KeepCurrentMs) return;
    console.lastShown = t;
    showTerminal();
}

bool delaysTakeTime(void) { return !console.headless && !console.noDelay && console.terminalActive; }

void delayMs(int milliseconds)
{
    if (!delaysTakeTime()) return;
    showTerminal();
    terminalSleepMs(milliseconds);
}

/* Ctrl+C is character 3 at key waits, the break request elsewhere: with
** break checking off, the only setting the installer uses, there is nothing
** to do. */
void setBreakCheck(bool enabled) { (void)enabled; }

/* ---- set-up and shut-down ---- */

void setHeadless(bool on) { console.headless = on; }
void setHeadlessReason(const char* line) { console.headlessReason = line; }
void setUnattended(bool on) { console.unattended = on; }
void answerUnattended(uint8_t key) { console.unattendedKey = key; }
bool unattendedAnswers(void) { return console.unattended && console.keyQueueNext == console.keyQueueLength; }
void setNoDelay(bool on) { console.noDelay = on; }
void useTerminal(void) { console.terminalActive = true; }
void setScreenFile(const char* path) { console.screenFilePath = path; }
void setScreenLog(const char* path) { console.screenLogPath = path; }

void finishConsoleAtSignal(void)
{
    if (console.screenFilePath) logScreen(console.screenFilePath, false, "== screen", 0);
    console.screenFilePath = 0;
    if (console.terminalActive) terminalRestore();
    console.terminalActive = false;
}

void finishConsole(void)
{
    showTerminal();
    finishConsoleAtSignal();
}
