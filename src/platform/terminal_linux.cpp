/*
** The real terminal on Linux: raw mode, key sequences decoded to DOS keys,
** the screen drawn as the cells that changed in ANSI colours and UTF-8,
** Ctrl+C as a key only while a key is awaited, and the way back to cooked
** mode.
*/
#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/cp437.h"
#include "platform/host.h"

/* ---- key decoding ---- */

enum {
    Esc = 27,
    SequenceMax = 32,   /* a longer escape sequence is junk and dropped */
    EscapeWaitMs = 50   /* how long an ESC waits for the rest of a sequence */
};

static constexpr uint16_t extended(int scan) { return (uint16_t)(KeyExtendedFlag | scan); }

/* CSI n ~ (xterm, tmux, linux console; 7 and 8 from rxvt), by n. */
static const uint16_t tildeKeys[25] = {
    0,
    extended(ScanHome), extended(ScanInsert), extended(ScanDelete), extended(ScanEnd),
    extended(ScanPageUp), extended(ScanPageDown), extended(ScanHome), extended(ScanEnd),
    0, 0,
    extended(ScanF1), extended(ScanF1 + 1), extended(ScanF1 + 2), extended(ScanF1 + 3),
    extended(ScanF1 + 4), 0,
    extended(ScanF1 + 5), extended(ScanF1 + 6), extended(ScanF1 + 7), extended(ScanF1 + 8),
    extended(ScanF10), 0,
    extended(ScanF11), KeySwap,
};

/* Final letters shared by CSI and SS3 forms, whatever their modifiers. */
static const struct {
    uint8_t final;
    uint16_t key;
} letterKeys[] = {
    {'A', extended(ScanUp)},   {'B', extended(ScanDown)}, {'C', extended(ScanRight)},
    {'D', extended(ScanLeft)}, {'H', extended(ScanHome)}, {'F', extended(ScanEnd)},
    {'P', extended(ScanF1)},   {'Q', extended(ScanF1 + 1)}, {'R', extended(ScanF1 + 2)},
    {'S', extended(ScanF1 + 3)}, {'Z', extended(15)}, /* Shift+Tab */
};

static int letterKey(uint8_t final)
{
    for (const auto& entry : letterKeys)
        if (entry.final == final) return entry.key;
    return 0;
}

/* SS3 keys of the keypad in application mode: ESC O j .. ESC O y. */
static const char keypadChars[] = "*+,-./0123456789";

static int decodeEscape(const uint8_t* b, int length, bool complete, int* used)
{
    if (length == 1) {
        if (!complete) return KeyNone;
        *used = 1;
        return Esc;
    }
    if (b[1] != '[' && b[1] != 'O') {
        *used = 1; /* ESC before an ordinary key, or ESC ESC */
        return Esc;
    }
    bool csi = b[1] == '[';
    int i = 2;
    if (csi && length > 2 && b[2] == '[') { /* linux console F1-F5: ESC [ [ A..E */
        if (length == 3) {
            *used = complete ? 3 : 0;
            return KeyNone;
        }
        *used = 4;
        if (b[3] < 'A' || b[3] > 'E') return KeyNone;
        return extended(ScanF1 + b[3] - 'A');
    }
    int number = 0;
    bool firstParameter = true;
    for (; i < length; i++) {
        uint8_t c = b[i];
        if (c >= '0' && c <= '9') {
            if (firstParameter && number < 1000) number = number * 10 + (c - '0');
        } else if (c >= 0x3A && c <= 0x3F) {
            firstParameter = false;
        } else if (csi && c >= 0x20 && c <= 0x2F) {
            firstParameter = false;
        } else {
            break;
        }
    }
    if (i == length) {
        bool junk = complete || length >= SequenceMax;
        *used = junk ? length : 0;
        return KeyNone;
    }
    uint8_t final = b[i];
    if (final < 0x40 || final > 0x7E) {
        *used = i; /* broken off: the byte that broke it is a key of its own */
        return KeyNone;
    }
    *used = i + 1;
    if (csi) {
        if (final == '~') {
            int known = number < (int)(sizeof tildeKeys / sizeof tildeKeys[0]) ? tildeKeys[number] : 0;
            return known ? known : KeyNone;
        }
    } else {
        if (final == 'M') return 13;
        if (final >= 'j' && final <= 'y') return (uint8_t)keypadChars[final - 'j'];
    }
    int key = letterKey(final);
    return key ? key : KeyNone;
}

int decodeKeyBytes(const uint8_t* b, int length, bool complete, int* used)
{
    *used = 0;
    if (length <= 0) return KeyNone;
    uint8_t lead = b[0];
    if (lead == Esc) return decodeEscape(b, length, complete, used);
    if (lead < 0x80) {
        *used = 1;
        if (lead == 0) return KeyNone; /* Ctrl+Space: no DOS character */
        return lead == 0x7F ? 8 : lead;
    }
    uint32_t code;
    int n = decodeUtf8(b, length, &code);
    if (n <= 0) {
        /* Broken bytes are dropped; a sequence cut short waits for the rest. */
        *used = n < 0 ? -n : complete ? length : 0;
        return KeyNone;
    }
    *used = n;
    int c = cp437FromUnicode(code);
    return c > 0 ? c : KeyNone;
}

/* ---- screen updates ---- */

/* ANSI colour number of each DOS colour 0-7: DOS counts blue, green, red
** upwards from bit 0, ANSI red, green, blue. */
static const uint8_t ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static char* putNumber(char* p, int n)
{
    if (n >= 100) *p++ = (char)('0' + n / 100);
    if (n >= 10) *p++ = (char)('0' + n / 10 % 10);
    *p++ = (char)('0' + n % 10);
    return p;
}

static char* putMove(char* p, int column, int row)
{
    p = appendText(p, "\033[");
    p = putNumber(p, row);
    *p++ = ';';
    p = putNumber(p, column);
    *p++ = 'H';
    return p;
}

static char* putColour(char* p, uint8_t attr)
{
    p = appendText(p, attr & 0x80 ? "\033[0;5;" : "\033[0;");
    p = putNumber(p, (attr & 8 ? 90 : 30) + ansiColour[attr & 7]);
    *p++ = ';';
    p = putNumber(p, 40 + ansiColour[(attr >> 4) & 7]);
    *p++ = 'm';
    return p;
}

int renderScreenUpdate(TerminalPicture* shown, const uint8_t* chars, const uint8_t* attrs,
                       int column, int row, char* out)
{
    char* p = out;
    bool drawing = false;
    int atColumn = 0, atRow = 0; /* where the next glyph lands; 0 unknown */
    for (int y = 1; y <= ScreenRows; y++) {
        for (int x = 1; x <= ScreenColumns; x++) {
            int i = (y - 1) * ScreenColumns + (x - 1);
            if (shown->painted && shown->chars[i] == chars[i] && shown->attrs[i] == attrs[i]) continue;
            if (!drawing) {
                p = appendText(p, "\033[?25l");
                drawing = true;
            }
            if (atColumn != x || atRow != y) p = putMove(p, x, y);
            if (shown->attribute != attrs[i]) {
                p = putColour(p, attrs[i]);
                shown->attribute = attrs[i];
            }
            p += utf8FromCp437(chars[i], p);
            shown->chars[i] = chars[i];
            shown->attrs[i] = attrs[i];
            /* After column 80 the terminal may wrap or not: always move. */
            atColumn = x < ScreenColumns ? x + 1 : 0;
            atRow = y;
        }
    }
    shown->painted = true;
    if (drawing || shown->column != column || shown->row != row) {
        p = putMove(p, column, row);
        if (drawing) p = appendText(p, "\033[?25h");
        shown->column = column;
        shown->row = row;
    }
    return (int)(p - out);
}

/* ---- the terminal ---- */

static TerminalPicture picture;
static volatile sig_atomic_t resized; /* the next show draws everything */
static int terminalRows = ScreenRows;
static bool tooSmall;                 /* the notice shows instead of the screen */
static char hint[96];                 /* the line below the screen, and the title */
static struct termios savedModes;
static struct termios rawModes;
static volatile bool modesSaved;
static volatile bool terminalOpened;
static int pendingExit;

static uint8_t input[64];
static int inputLength;

enum { InputEndedExit = 128 + 1 /* SIGHUP */, BreakKey = 3 };

static void writeAll(const char* p, int n)
{
    while (n > 0) {
        ssize_t done = write(1, p, (size_t)n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return; /* the terminal is gone; reading will notice */
        p += done;
        n -= (int)done;
    }
}

/* Marked done only at its end: an exit signal that cuts it short restores
** again, which does no harm. */
void terminalRestore(void)
{
    if (!terminalOpened) return;
    /* CAN first: it ends a sequence that an interrupted update left open. */
    char text[64];
    char* p = appendText(text, "\030\033[0m");
    if (hint[0]) p = appendText(p, "\033[23;0t"); /* the title the terminal had */
    if (picture.column) p = putMove(p, picture.column, picture.row);
    p = appendText(p, "\033[?25h");
    writeAll(text, (int)(p - text));
    if (modesSaved) tcsetattr(0, TCSAFLUSH, &savedModes);
    terminalOpened = false;
}

int terminalPendingExit(void) { return pendingExit; }

void terminalKeyWait(bool waiting)
{
    if (!modesSaved) return;
    rawModes.c_lflag = waiting ? rawModes.c_lflag & ~(tcflag_t)ISIG : rawModes.c_lflag | ISIG;
    tcsetattr(0, TCSANOW, &rawModes);
}


static void onResize(int) { resized = true; }

int64_t terminalClockMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* The hint: in the title, and on the row below the screen when there is one. */
static void showHint(void)
{
    if (!hint[0]) return;
    static char out[sizeof hint * 2 + 32];
    char* p = appendText(out, "\033]0;");
    p = appendText(p, hint);
    p = appendText(p, "\007");
    if (terminalRows > ScreenRows) {
        p = putMove(p, 1, ScreenRows + 1);
        p = appendText(p, "\033[0m\033[K");
        p = appendText(p, hint);
        picture.attribute = -1;
        picture.column = 0; /* the cursor is elsewhere now */
    }
    writeAll(out, (int)(p - out));
}

void terminalHint(const char* text)
{
    int k = 0;
    for (; text[k] && k < (int)sizeof hint - 1; k++) hint[k] = text[k];
    hint[k] = 0;
    if (terminalOpened && !tooSmall) showHint();
}

bool terminalOpen(int* columns, int* rows)
{
    struct winsize size;
    *columns = ScreenColumns;
    *rows = ScreenRows;
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col && size.ws_row) {
        *columns = size.ws_col;
        *rows = size.ws_row;
    }
    if (*columns < ScreenColumns || *rows < ScreenRows) return false;
    terminalRows = *rows;

    /* Raw, but outside key waits Ctrl+C is the break request: the terminal
    ** turns it into SIGINT, whatever the program is doing. */
    if (tcgetattr(0, &savedModes) == 0) {
        modesSaved = true;
        rawModes = savedModes;
        rawModes.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        rawModes.c_lflag = (rawModes.c_lflag & ~(tcflag_t)(ECHO | ECHONL | ICANON | IEXTEN)) | ISIG;
        rawModes.c_cflag = (rawModes.c_cflag & ~(tcflag_t)(CSIZE | PARENB)) | CS8;
        rawModes.c_cc[VMIN] = 1;
        rawModes.c_cc[VTIME] = 0;
        rawModes.c_cc[VINTR] = BreakKey;
        rawModes.c_cc[VQUIT] = rawModes.c_cc[VSUSP] = 0; /* disabled */
        tcsetattr(0, TCSANOW, &rawModes);
    }
    terminalOpened = true;
    atexit(terminalRestore);
    struct sigaction action = {};
    action.sa_handler = onResize; /* no SA_RESTART: a key wait wakes to redraw */
    sigaction(SIGWINCH, &action, 0);
    picture.painted = false;
    picture.attribute = -1;
    picture.column = picture.row = 0;
    static const char clear[] = "\033[0m\033[H\033[2J\033[22;0t"; /* and the title kept */
    writeAll(clear, sizeof clear - 1);
    return true;
}

void terminalShow(const uint8_t* chars, const uint8_t* attrs, int column, int row)
{
    static char out[TerminalUpdateMax];
    if (!terminalOpened) return;
    if (resized) {
        /* After a resize the terminal may show anything: all of it again,
        ** or, while it is too small, only a notice. */
        resized = false;
        picture.painted = false;
        picture.attribute = -1;
        picture.column = picture.row = 0;
        static const char clear[] = "\033[0m\033[H\033[2J";
        writeAll(clear, sizeof clear - 1);
        struct winsize size;
        if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col && size.ws_row) {
            terminalRows = size.ws_row;
            tooSmall = size.ws_col < ScreenColumns || size.ws_row < ScreenRows;
        }
        if (tooSmall) {
            static const char notice[] = "vinstall needs 80 x 25: make the terminal larger";
            writeAll(notice, sizeof notice - 1);
        } else {
            showHint();
        }
    }
    if (tooSmall) return;
    writeAll(out, renderScreenUpdate(&picture, chars, attrs, column, row, out));
}

void terminalBell(void)
{
    if (terminalOpened) writeAll("\a", 1);
}

/* Reads what the keyboard has sent, waiting at most timeoutMs (-1: no
** limit). Returns the bytes added, 0 on time-out, -1 when interrupted or
** when input ended (the pending exit is then set). */
static int readInput(int timeoutMs)
{
    struct pollfd fd = {0, POLLIN, 0};
    struct timespec timeout = {timeoutMs / 1000, (long)(timeoutMs % 1000) * 1000000L};
    int ready = ppoll(&fd, 1, timeoutMs < 0 ? 0 : &timeout, 0);
    if (ready < 0) {
        if (!pendingExit && errno != EINTR) pendingExit = InputEndedExit;
        return -1;
    }
    if (ready == 0) return 0;
    ssize_t n = read(0, input + inputLength, sizeof input - (size_t)inputLength);
    if (n > 0) {
        inputLength += (int)n;
        return (int)n;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    pendingExit = InputEndedExit;
    return -1;
}

int terminalReadKey(void)
{
    for (;;) {
        if (pendingExit || resized) return KeyNone;
        int used = 0, key = KeyNone;
        if (inputLength) key = decodeKeyBytes(input, inputLength, false, &used);
        if (!used) {
            int got = readInput(inputLength ? EscapeWaitMs : -1);
            if (got != 0) continue;
            key = decodeKeyBytes(input, inputLength, true, &used); /* nothing more came */
        }
        inputLength -= used;
        for (int k = 0; k < inputLength; k++) input[k] = input[k + used];
        if (key != KeyNone) return key;
    }
}

/* Only the exit signals have handlers, and they end the program, so one
** wait is the whole delay. */
void terminalSleepMs(int milliseconds)
{
    struct timespec timeout = {milliseconds / 1000, (long)(milliseconds % 1000) * 1000000L};
    ppoll(0, 0, &timeout, 0);
}
