/*
** The real terminal behind the console in terminal mode: raw keyboard,
** drawing the 80 x 25 cells in CGA colours and code page 437 glyphs, the
** bell, and putting the terminal back on every way out.
** Only the console and host layers call this.
*/
#ifndef VINSTALL_TERMINAL_H
#define VINSTALL_TERMINAL_H

#include <stdint.h>

#include "platform/console.h"

/* Key events from terminalReadKey. */
enum {
    KeyNone = -1,          /* no key came (end of input or interrupted) */
    KeyExtendedFlag = 0x100, /* KeyExtendedFlag | scan code: a key without a character */
    KeySwap = 0x200        /* the disk swap key (F12) */
};

/* Puts stdin/stdout in raw mode and clears the terminal with the cursor at
** the top-left. Returns false, with nothing changed, when the terminal is
** smaller than 80 x 25; *columns and *rows then tell its size. */
bool terminalOpen(int* columns, int* rows);

/* Sends the cells that differ from what the terminal shows, places the
** cursor at (column,row) (absolute, 1-based) and flushes. chars and attrs
** are 25 rows of 80 cells, row-major. */
void terminalShow(const uint8_t* chars, const uint8_t* attrs, int column, int row);

/* Blocks for one key: a character 1-255 (code page 437), KeyExtendedFlag |
** scan code, or KeySwap. Returns KeyNone when input ended
** (terminalPendingExit then tells the code). */
int terminalReadKey(void);

/* While a key is awaited Ctrl+C is a key, character 3; otherwise the
** terminal sends SIGINT for it, the break request. */
void terminalKeyWait(bool waiting);

void terminalBell(void);

void terminalSleepMs(int milliseconds);

/* 129 once the keyboard input has ended, else 0. */
int terminalPendingExit(void);

/* Resets colours, takes the hint away (its row cleared, the title the
** terminal had put back), shows the cursor, leaves it at the program's
** cursor when the screen shows nothing after that, else at the start of
** the row below the last one that shows anything, and restores the saved
** terminal modes. Safe to call more than once, from an atexit handler and
** from a signal handler. */
void terminalRestore(void);

/* A line of the host's, outside the 80 x 25 cells: the terminal's title,
** and the row below the screen when the terminal has more rows. Sent only
** when it differs from the one shown. */
void terminalHint(const char* text);

/* Milliseconds of a clock that only goes forward. */
int64_t terminalClockMs(void);

/* ---- the pure parts, for the tests ---- */

/* Decodes the key at the start of bytes. Returns the key as terminalReadKey
** does and sets *used to the bytes it took; KeyNone with *used > 0 means
** those bytes were dropped (an unknown sequence, a character code page 437
** lacks). KeyNone with *used == 0 means the bytes may be the start of a
** longer sequence: call again with more, or with complete set once no
** more came in time (a lone ESC is then key 27). */
int decodeKeyBytes(const uint8_t* bytes, int length, bool complete, int* used);

enum {
    ScreenCells = ScreenColumns * ScreenRows,
    /* Worst case of one update: every cell with its own colour change
    ** (12 bytes) and a 3-byte glyph, a cursor move per row, hide and show. */
    TerminalUpdateMax = ScreenCells * 15 + ScreenRows * 8 + 64
};

/* What the terminal is known to show. */
struct TerminalPicture {
    uint8_t chars[ScreenCells];
    uint8_t attrs[ScreenCells];
    bool painted;   /* false: the cells are unknown, the next update sends all */
    int attribute;  /* colour attribute the terminal writes in; -1 unknown */
    int column;     /* cursor the last update left, 1-based; 0 unknown */
    int row;
};

/* Puts into out (TerminalUpdateMax bytes) what turns the terminal showing
** *shown into one showing chars/attrs with the cursor visible at
** (column,row), and records that in *shown. Returns the byte count, 0 when
** nothing changed. */
int renderScreenUpdate(TerminalPicture* shown, const uint8_t* chars, const uint8_t* attrs,
                       int column, int row, char* out);

#endif
