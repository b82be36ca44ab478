/*
** The screen files of --screen and --screen-log on Linux: one block per
** screen, the cursor, the characters as UTF-8 and the attributes in hex.
*/
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_linux_internal.h"
#include "dos/cp437.h"
#include "platform/host.h"

// Builds the whole block in one stack buffer, then hands it to the host. The buffer has no other
// bound: heading, number and cursor line must fit in the first 64 bytes, and a cell takes at most
// three bytes of UTF-8.
enum { ScreenBlockMax = 64 + ScreenRows * (ScreenColumns * 3 + 1) + ScreenRows * (ScreenColumns * 2 + 1) };

void writeScreenFile(const char* path, bool append, const char* heading, int number, const uint8_t* chars,
                     const uint8_t* attrs, int cursorX, int cursorY)
{
    static const char hex[] = "0123456789abcdef";
    bool standard = strcmp(path, "-") == 0;
    int fd = standard ? 1 : open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0644);
    // The caller is not told; the run goes on without the file.
    if (fd < 0) return;
    char block[ScreenBlockMax];
    char* p = appendText(block, heading);
    if (number) *p++ = ' ', p = appendDecimal(p, number);
    p = appendText(p, "\ncursor ");
    p = appendDecimal(p, cursorX);
    *p++ = ' ';
    p = appendDecimal(p, cursorY);
    *p++ = '\n';
    for (int i = 0; i < ScreenRows * ScreenColumns; i++) {
        p += utf8FromCp437(chars[i], p);
        if (i % ScreenColumns == ScreenColumns - 1) *p++ = '\n';
    }
    // High nibble first: attribute 0x1F becomes "1f".
    for (int i = 0; i < ScreenRows * ScreenColumns; i++) {
        *p++ = hex[attrs[i] >> 4];
        *p++ = hex[attrs[i] & 15];
        if (i % ScreenColumns == ScreenColumns - 1) *p++ = '\n';
    }
    // A write may take only part, so the next starts at q; an error drops the rest.
    for (const char* q = block; q < p;) {
        ssize_t done = write(fd, q, (size_t)(p - q));
        if (done <= 0) break;
        q += done;
    }
    // Standard output stays open for later writers.
    if (!standard) close(fd);
}
