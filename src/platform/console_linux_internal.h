/*
** What the console's parts share: the screen files written from the
** console's cells, and the key names of --keys. Not for anything outside
** src/platform/console_*.
*/
#ifndef VINSTALL_CONSOLE_LINUX_INTERNAL_H
#define VINSTALL_CONSOLE_LINUX_INTERNAL_H

#include <stdint.h>

/* Writes one block of a screen file to path ("-": standard output),
** appended to what it holds or in place of it: the heading (with number
** after it when that is not 0), the cursor (absolute), then the 25 rows of
** chars as UTF-8 and of attrs in hex. */
void writeScreenFile(const char* path, bool append, const char* heading, int number, const uint8_t* chars,
                     const uint8_t* attrs, int cursorX, int cursorY);

/* The key that the text of --keys starts with, as the console queues it (a
** character, KeyExtendedFlag | scan code, or KeySwap), *text moved past it;
** KeyNone for an unknown name, an unclosed brace or a character that code
** page 437 lacks. */
int nextWrittenKey(const char** text);

#endif
