/*
** The real terminal behind the console in terminal mode: raw keyboard,
** drawing the 80 x 25 cells in CGA colours and code page 437 glyphs, the
** bell, and putting the terminal back on every way out.
** Only the console and host layers call this.
*/
#ifndef VINSTALL_TERMINAL_H
#define VINSTALL_TERMINAL_H

#include <stdint.h>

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
** scan code, or KeySwap. Returns KeyNone when input ended or a signal
** asked the program to end (terminalPendingExit then tells the code). */
int terminalReadKey(void);

void terminalBell(void);

/* Sleeps, flushing first; returns early when a signal asks to end. */
void terminalSleepMs(int milliseconds);

/* Exit code that a received SIGINT (255), SIGTERM or SIGHUP asks for, or 0. */
int terminalPendingExit(void);

/* Resets colours, shows the cursor, leaves it at the program's cursor and
** restores the saved terminal modes. Safe to call more than once. */
void terminalRestore(void);

#endif
