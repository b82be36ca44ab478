/*
** The console: the 80 x 25 screen of cells in memory, the text window and
** cursor, writing with wrapping and scrolling, keys from --keys and the
** terminal, and the screen files of --screen and --screen-log.
*/
#include "platform/console.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/beneath.h"
#include "platform/console_setup.h"
#include "platform/cp437.h"
#include "platform/dos_string.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/terminal.h"

uint8_t textAttribute = 7;

static uint8_t cellChars[ScreenRows * ScreenColumns];
static uint8_t cellAttrs[ScreenRows * ScreenColumns];
static int windowLeft = 1, windowTop = 1, windowRight = ScreenColumns, windowBottom = ScreenRows;
static int cursorX = 1, cursorY = 1; /* absolute */

static bool headless;
static bool noDelay;
static bool terminalActive;

enum { KeyQueueMax = 8192 };
static int keyQueue[KeyQueueMax];
static int keyQueueLength, keyQueueNext;
static bool unattended;
enum { KeepCurrentMs = 50 };
static int unattendedKey = 'x';
static int pendingScanCode = -1;

static const char* screenFilePath;
static const char* screenLogPath;
static int screenLogCount;

static inline int cellIndex(int x, int y) { return (y - 1) * ScreenColumns + (x - 1); }

void resetConsole(void)
{
    memset(cellChars, ' ', sizeof cellChars);
    memset(cellAttrs, 7, sizeof cellAttrs);
    windowLeft = 1, windowTop = 1, windowRight = ScreenColumns, windowBottom = ScreenRows;
    cursorX = 1, cursorY = 1;
    textAttribute = 7;
    pendingScanCode = -1;
    keyQueueLength = keyQueueNext = 0;
    screenLogCount = 0;
}

uint8_t screenChar(int column, int row) { return cellChars[cellIndex(column, row)]; }
uint8_t screenAttribute(int column, int row) { return cellAttrs[cellIndex(column, row)]; }

void setTextWindow(int left, int top, int right, int bottom)
{
    if (left < 1 || top < 1 || right > ScreenColumns || bottom > ScreenRows || left > right || top > bottom)
        return;
    windowLeft = left, windowTop = top, windowRight = right, windowBottom = bottom;
    cursorX = left, cursorY = top;
}

void clearTextWindow(void)
{
    for (int y = windowTop; y <= windowBottom; y++)
        for (int x = windowLeft; x <= windowRight; x++) {
            cellChars[cellIndex(x, y)] = ' ';
            cellAttrs[cellIndex(x, y)] = textAttribute;
        }
    cursorX = windowLeft, cursorY = windowTop;
}

void moveCursor(int column, int row)
{
    if (column < 1 || row < 1 || windowLeft + column - 1 > windowRight || windowTop + row - 1 > windowBottom)
        return;
    cursorX = windowLeft + column - 1;
    cursorY = windowTop + row - 1;
}

int cursorColumn(void) { return cursorX - windowLeft + 1; }
int cursorRow(void) { return cursorY - windowTop + 1; }

static void scrollWindowUp(void)
{
    int width = windowRight - windowLeft + 1;
    for (int y = windowTop; y < windowBottom; y++) {
        memmove(&cellChars[cellIndex(windowLeft, y)], &cellChars[cellIndex(windowLeft, y + 1)], width);
        memmove(&cellAttrs[cellIndex(windowLeft, y)], &cellAttrs[cellIndex(windowLeft, y + 1)], width);
    }
    memset(&cellChars[cellIndex(windowLeft, windowBottom)], ' ', width);
    memset(&cellAttrs[cellIndex(windowLeft, windowBottom)], textAttribute, width);
}

static void lineFeed(void)
{
    if (cursorY == windowBottom)
        scrollWindowUp();
    else
        cursorY++;
}

void writeChar(uint8_t c)
{
    switch (c) {
    case 13: cursorX = windowLeft; return;
    case 10: lineFeed(); return;
    case 8: if (cursorX > windowLeft) cursorX--; return;
    case 7: if (terminalActive && !noDelay) terminalBell(); return;
    }
    cellChars[cellIndex(cursorX, cursorY)] = c;
    cellAttrs[cellIndex(cursorX, cursorY)] = textAttribute;
    if (cursorX == windowRight) {
        cursorX = windowLeft;
        lineFeed();
    } else {
        cursorX++;
    }
}

void writeText(const uint8_t* s)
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

/* ---- screen files ---- */

static void appendScreen(int fd, const char* heading, int number)
{
    static char block[64 + ScreenRows * (ScreenColumns * 3 + 1) + ScreenRows * (ScreenColumns * 2 + 1)];
    static const char hex[] = "0123456789abcdef";
    char* p = block;
    for (const char* h = heading; *h; h++) *p++ = *h;
    if (number) {
        char digits[12];
        int n = 0;
        while (number) digits[n++] = (char)('0' + number % 10), number /= 10;
        *p++ = ' ';
        while (n) *p++ = digits[--n];
    }
    *p++ = '\n';
    const char* word = "cursor ";
    while (*word) *p++ = *word++;
    int xy[2] = {cursorX, cursorY};
    for (int k = 0; k < 2; k++) {
        if (xy[k] >= 10) *p++ = (char)('0' + xy[k] / 10);
        *p++ = (char)('0' + xy[k] % 10);
        *p++ = k ? '\n' : ' ';
    }
    for (int y = 1; y <= ScreenRows; y++) {
        for (int x = 1; x <= ScreenColumns; x++) p += utf8FromCp437(cellChars[cellIndex(x, y)], p);
        *p++ = '\n';
    }
    for (int y = 1; y <= ScreenRows; y++) {
        for (int x = 1; x <= ScreenColumns; x++) {
            uint8_t a = cellAttrs[cellIndex(x, y)];
            *p++ = hex[a >> 4];
            *p++ = hex[a & 15];
        }
        *p++ = '\n';
    }
    for (const char* q = block; q < p;) {
        ssize_t done = write(fd, q, (size_t)(p - q));
        if (done <= 0) break;
        q += done;
    }
}

/* "-" is standard output. */
static void writeScreenFile(const char* path, bool append, const char* heading, int number)
{
    bool standard = strcmp(path, "-") == 0;
    int fd = standard ? 1 : open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0644);
    if (fd < 0) return;
    appendScreen(fd, heading, number);
    if (!standard) close(fd);
}

/* ---- keys ---- */

static void showTerminal(void)
{
    if (terminalActive) terminalShow(cellChars, cellAttrs, cursorX, cursorY);
}

static void endOnInputEnd(void)
{
    if (terminalActive) {
        int code = terminalPendingExit();
        if (code) exitProgram(code);
    }
}

/* Each wait for a key or a line shows the screen and logs it once; from
** before the screen shows until the wait ends, Ctrl+C is a key. */
static void beginWait(void)
{
    if (screenLogPath) writeScreenFile(screenLogPath, true, "== wait", ++screenLogCount);
    if (terminalActive) terminalKeyWait(true);
    showTerminal();
}

static void endWait(void)
{
    if (terminalActive) terminalKeyWait(false);
}

/* The swap key and what the changer holds, in the terminal's hint line. */
static void showChangerHint(void)
{
    char letter, text[96];
    int medium, media;
    if (!terminalActive || !diskChanger(&letter, &medium, &media)) return;
    char* p = appendText(text, "F12: next disk \u2014 drive ");
    *p++ = letter;
    p = appendText(p, medium ? " holds medium " : " is empty, of ");
    if (medium) p = appendText(appendDecimal(p, medium), " of ");
    *appendDecimal(p, media) = 0;
    terminalHint(text);
}

/* The next key event: the --keys queue first, then the terminal. The disk
** swap is done here and never reaches the program. */
static int nextKeyEvent(void)
{
    for (;;) {
        int key;
        if (keyQueueNext < keyQueueLength) {
            key = keyQueue[keyQueueNext++];
        } else if (unattended) {
            key = unattendedKey;
            unattendedKey = 'x';
        } else if (terminalActive && !headless) {
            showTerminal();
            key = terminalReadKey();
            if (key == KeyNone) {
                endOnInputEnd();
                continue;
            }
        } else {
            static const char message[] = "vinstall: no more keys\n";
            if (write(2, message, sizeof message - 1) < 0) {}
            exitProgram(254);
        }
        if (key == KeySwap) {
            swapDisk();
            showChangerHint();
            continue;
        }
        return key;
    }
}

uint8_t waitKey(void)
{
    beginBeneathStep(); /* the user may change files while a key is awaited */
    if (pendingScanCode >= 0) {
        uint8_t scan = (uint8_t)pendingScanCode;
        pendingScanCode = -1;
        return scan;
    }
    beginWait();
    int key = nextKeyEvent();
    endWait();
    if (key & KeyExtendedFlag) {
        pendingScanCode = key & 0xFF;
        return 0;
    }
    return (uint8_t)key;
}

enum { LineInputMax = 126 };

void readLine(uint8_t* line)
{
    beginBeneathStep();
    unattendedKey = 13;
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

/* Named keys of --keys: a character, or an extended key by its scan code. */
static const struct {
    const char* name;
    int key;
} keyNames[] = {
    {"ENTER", 13}, {"ESC", 27}, {"BS", 8}, {"TAB", 9}, {"CTRL-C", 3},
    {"UP", KeyExtendedFlag | ScanUp}, {"DOWN", KeyExtendedFlag | ScanDown},
    {"LEFT", KeyExtendedFlag | ScanLeft}, {"RIGHT", KeyExtendedFlag | ScanRight},
    {"HOME", KeyExtendedFlag | ScanHome}, {"END", KeyExtendedFlag | ScanEnd},
    {"PGUP", KeyExtendedFlag | ScanPageUp}, {"PGDN", KeyExtendedFlag | ScanPageDown},
    {"INS", KeyExtendedFlag | ScanInsert}, {"DEL", KeyExtendedFlag | ScanDelete},
    {"F11", KeyExtendedFlag | ScanF11}, {"F12", KeyExtendedFlag | ScanF12},
    {"SWAP", KeySwap},
};

static int namedKey(const char* written, int length)
{
    char name[8]; /* in any case */
    if (length >= (int)sizeof name) return KeyNone;
    for (int i = 0; i < length; i++) name[i] = (char)upperCaseChar((uint8_t)written[i]);
    if (length >= 2 && length <= 3 && name[0] == 'F') {
        int n = name[1] - '0';
        if (length == 3) n = n * 10 + (name[2] - '0');
        if (n >= 1 && n <= 10 && (length == 2 || name[1] == '1')) return KeyExtendedFlag | (ScanF1 + n - 1);
    }
    for (unsigned i = 0; i < sizeof keyNames / sizeof keyNames[0]; i++)
        if ((int)strlen(keyNames[i].name) == length && memcmp(keyNames[i].name, name, length) == 0)
            return keyNames[i].key;
    return KeyNone;
}

bool queueKeys(const char* text)
{
    while (*text) {
        int key;
        if (text[0] == '{' && text[1] == '{') {
            key = '{';
            text += 2;
        } else if (text[0] == '{') {
            const char* end = strchr(text, '}');
            if (!end) return false;
            key = namedKey(text + 1, (int)(end - text - 1));
            if (key == KeyNone) return false;
            text = end + 1;
        } else {
            uint32_t code;
            int n = decodeUtf8((const uint8_t*)text, 4, &code); /* the NUL breaks off a sequence cut short */
            if (n <= 0) return false;
            text += n;
            key = code < 0x80 ? (int)code : cp437FromUnicode(code); /* control keys as themselves */
            if (key < 0) return false;
        }
        if (keyQueueLength == KeyQueueMax) return false;
        keyQueue[keyQueueLength++] = key;
    }
    return true;
}

/* ---- tone and delay ---- */

void toneOn(int hertz)
{
    (void)hertz;
    if (terminalActive && !noDelay) terminalBell();
}

void toneOff(void) {}

void keepTerminalCurrent(bool now)
{
    static int64_t lastShown;
    if (!terminalActive || headless) return;
    int64_t t = terminalClockMs();
    if (!now && t - lastShown < KeepCurrentMs) return;
    lastShown = t;
    showTerminal();
}

bool delaysTakeTime(void) { return !headless && !noDelay && terminalActive; }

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

void setHeadless(bool on) { headless = on; }
void setUnattended(bool on) { unattended = on; }
void answerUnattended(uint8_t key) { unattendedKey = key; }
bool unattendedAnswers(void) { return unattended && keyQueueNext == keyQueueLength; }
void setNoDelay(bool on) { noDelay = on; }
void useTerminal(void)
{
    terminalActive = true;
    showChangerHint();
}
void setScreenFile(const char* path) { screenFilePath = path; }
void setScreenLog(const char* path) { screenLogPath = path; }

void finishConsoleAtSignal(void)
{
    if (screenFilePath) writeScreenFile(screenFilePath, false, "== screen", 0);
    screenFilePath = 0;
    if (terminalActive) terminalRestore();
    terminalActive = false;
}

void finishConsole(void)
{
    showTerminal();
    finishConsoleAtSignal();
}
