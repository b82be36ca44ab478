/*
** The real terminal on Linux: raw mode, keys read with a short wait for
** the rest of an escape sequence, the screen drawn as the cells that
** changed in ANSI colours and UTF-8, Ctrl+C as a key only while a key is
** awaited, and the way back to cooked mode.
*/
#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "dos/cp437.h"
#include "platform/host.h"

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

typedef struct TerminalState {
    TerminalPicture picture;       /* what the terminal shows */
    volatile sig_atomic_t resized; /* SIGWINCH came: the next show draws everything */
    int rows;                      /* the terminal's rows: below the screen's the hint shows */
    int cursorColumn, cursorRow;   /* the program's cursor in the last update */
    bool tooSmall;                 /* the notice shows instead of the screen */
    char hint[96];                 /* the line below the screen, and the title */
    struct termios savedModes;     /* the modes to put back */
    struct termios rawModes;       /* ours; ISIG toggles with the key waits */
    volatile bool modesSaved;
    volatile bool opened;          /* raw and drawn on: terminalRestore has work */
    int pendingExit;               /* the exit code once the keyboard input has ended */
    uint8_t input[64];             /* bytes read and not yet decoded to keys */
    int inputLength;
} TerminalState;

static TerminalState terminal;

enum {
    InputEndedExit = 128 + 1, /* SIGHUP */
    BreakKey = 3,
    EscapeWaitMs = 50         /* how long an ESC waits for the rest of a sequence */
};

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

/* The last cell that shows anything, a blank on black being nothing; -1
** for none. */
static int lastShownCell(void)
{
    const TerminalPicture* shown = &terminal.picture;
    int i = ScreenCells;
    while (--i >= 0 && (shown->chars[i] == ' ' || !shown->chars[i]) && !(shown->attrs[i] & 0x70)) {}
    return i;
}

/* Marked done only at its end: an exit signal that cuts it short restores
** again, which does no harm. The shell goes on at the program's cursor
** when nothing is shown after it, else on the row below the last one that
** shows anything, so that it never writes into a box; the hint goes from
** the title and from the row below the screen. */
void terminalRestore(void)
{
    if (!terminal.opened) return;
    /* CAN first: it ends a sequence that an interrupted update left open. */
    char text[64];
    char* p = appendText(text, "\030\033[0m");
    if (terminal.hint[0]) {
        /* Emptied first, for a terminal that keeps no titles to go back to. */
        p = appendText(p, "\033]0;\007");
        if (terminal.rows > ScreenRows) p = appendText(putMove(p, 1, ScreenRows + 1), "\033[K");
    }
    p = appendText(p, "\033[23;0t"); /* the title terminalOpen kept */
    int last = lastShownCell(), row = last / ScreenColumns + 2, column = 1;
    if ((terminal.cursorRow - 1) * ScreenColumns + terminal.cursorColumn - 1 > last)
        row = terminal.cursorRow, column = terminal.cursorColumn;
    p = putMove(p, column, row > ScreenRows ? ScreenRows : row);
    if (row > ScreenRows) p = appendText(p, "\r\n");
    p = appendText(p, "\033[?25h");
    writeAll(text, (int)(p - text));
    if (terminal.modesSaved) tcsetattr(0, TCSAFLUSH, &terminal.savedModes);
    terminal.opened = false;
}

int terminalPendingExit(void) { return terminal.pendingExit; }

void terminalKeyWait(bool waiting)
{
    if (!terminal.modesSaved) return;
    struct termios* raw = &terminal.rawModes;
    raw->c_lflag = waiting ? raw->c_lflag & ~(tcflag_t)ISIG : raw->c_lflag | ISIG;
    tcsetattr(0, TCSANOW, raw);
}


static void onResize(int) { terminal.resized = true; }

int64_t terminalClockMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* The hint: in the title, and on the row below the screen when there is one. */
static void showHint(void)
{
    if (!terminal.hint[0]) return;
    char out[sizeof terminal.hint * 2 + 32];
    char* p = appendText(out, "\033]0;");
    p = appendText(p, terminal.hint);
    p = appendText(p, "\007");
    if (terminal.rows > ScreenRows) {
        p = putMove(p, 1, ScreenRows + 1);
        p = appendText(p, "\033[0m\033[K");
        p = appendText(p, terminal.hint);
        terminal.picture.attribute = -1;
        terminal.picture.column = 0; /* the cursor is elsewhere now */
    }
    writeAll(out, (int)(p - out));
}

void terminalHint(const char* text)
{
    if (strcmp(text, terminal.hint) == 0) return;
    int k = 0;
    for (; text[k] && k < (int)sizeof terminal.hint - 1; k++) terminal.hint[k] = text[k];
    terminal.hint[k] = 0;
    if (terminal.opened && !terminal.tooSmall) showHint();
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
    terminal.rows = *rows;

    /* Raw, but outside key waits Ctrl+C is the break request: the terminal
    ** turns it into SIGINT, whatever the program is doing. */
    if (tcgetattr(0, &terminal.savedModes) == 0) {
        struct termios* raw = &terminal.rawModes;
        terminal.modesSaved = true;
        *raw = terminal.savedModes;
        raw->c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
        raw->c_lflag = (raw->c_lflag & ~(tcflag_t)(ECHO | ECHONL | ICANON | IEXTEN)) | ISIG;
        raw->c_cflag = (raw->c_cflag & ~(tcflag_t)(CSIZE | PARENB)) | CS8;
        raw->c_cc[VMIN] = 1;
        raw->c_cc[VTIME] = 0;
        raw->c_cc[VINTR] = BreakKey;
        raw->c_cc[VQUIT] = raw->c_cc[VSUSP] = 0; /* disabled */
        tcsetattr(0, TCSANOW, raw);
    }
    terminal.opened = true;
    atexit(terminalRestore);
    struct sigaction action = {};
    action.sa_handler = onResize; /* no SA_RESTART: a key wait wakes to redraw */
    sigaction(SIGWINCH, &action, 0);
    terminal.picture.painted = false;
    terminal.picture.attribute = -1;
    terminal.picture.column = terminal.picture.row = 0;
    static const char clear[] = "\033[0m\033[H\033[2J\033[22;0t"; /* and the title kept */
    writeAll(clear, sizeof clear - 1);
    return true;
}

void terminalShow(const uint8_t* chars, const uint8_t* attrs, int column, int row)
{
    char out[TerminalUpdateMax];
    if (!terminal.opened) return;
    if (terminal.resized) {
        /* After a resize the terminal may show anything: all of it again,
        ** or, while it is too small, only a notice. */
        terminal.resized = false;
        terminal.picture.painted = false;
        terminal.picture.attribute = -1;
        terminal.picture.column = terminal.picture.row = 0;
        static const char clear[] = "\033[0m\033[H\033[2J";
        writeAll(clear, sizeof clear - 1);
        struct winsize size;
        if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col && size.ws_row) {
            terminal.rows = size.ws_row;
            terminal.tooSmall = size.ws_col < ScreenColumns || size.ws_row < ScreenRows;
        }
        if (terminal.tooSmall) {
            static const char notice[] = "vinstall needs 80 x 25: make the terminal larger";
            writeAll(notice, sizeof notice - 1);
        } else {
            showHint();
        }
    }
    if (terminal.tooSmall) return;
    terminal.cursorColumn = column;
    terminal.cursorRow = row;
    writeAll(out, renderScreenUpdate(&terminal.picture, chars, attrs, column, row, out));
}

void terminalBell(void)
{
    if (terminal.opened) writeAll("\a", 1);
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
        if (!terminal.pendingExit && errno != EINTR) terminal.pendingExit = InputEndedExit;
        return -1;
    }
    if (ready == 0) return 0;
    ssize_t n = read(0, terminal.input + terminal.inputLength, sizeof terminal.input - (size_t)terminal.inputLength);
    if (n > 0) {
        terminal.inputLength += (int)n;
        return (int)n;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return -1;
    terminal.pendingExit = InputEndedExit;
    return -1;
}

int terminalReadKey(void)
{
    for (;;) {
        if (terminal.pendingExit || terminal.resized) return KeyNone;
        int used = 0, key = KeyNone;
        if (terminal.inputLength) key = decodeKeyBytes(terminal.input, terminal.inputLength, false, &used);
        if (!used) {
            int got = readInput(terminal.inputLength ? EscapeWaitMs : -1);
            if (got != 0) continue;
            key = decodeKeyBytes(terminal.input, terminal.inputLength, true, &used); /* nothing more came */
        }
        terminal.inputLength -= used;
        for (int k = 0; k < terminal.inputLength; k++) terminal.input[k] = terminal.input[k + used];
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
