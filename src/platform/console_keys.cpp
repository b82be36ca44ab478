/*
** The text of --keys read as key events: characters as written (UTF-8 for
** code page 437), {NAME} for the named keys in any case, {{ for a brace.
*/
#include <string.h>

#include "platform/console_linux_internal.h"
#include "dos/cp437.h"
#include "dos/dos_string.h"
#include "platform/terminal.h"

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

int nextWrittenKey(const char** text)
{
    const char* p = *text;
    int key;
    if (p[0] == '{' && p[1] == '{') {
        key = '{';
        p += 2;
    } else if (p[0] == '{') {
        const char* end = strchr(p, '}');
        if (!end) return KeyNone;
        key = namedKey(p + 1, (int)(end - p - 1));
        p = end + 1;
    } else {
        uint32_t code;
        int n = decodeUtf8((const uint8_t*)p, 4, &code); /* the NUL breaks off a sequence cut short */
        if (n <= 0) return KeyNone;
        p += n;
        key = code < 0x80 ? (int)code : cp437FromUnicode(code); /* control keys as themselves */
        if (key < 0) return KeyNone;
    }
    *text = p;
    return key;
}
