/*
** Key sequences as a terminal sends them (escape sequences of xterm, the
** Linux console, rxvt and tmux, and UTF-8 characters) decoded to DOS keys:
** pure, so the tests can feed it bytes.
*/
#include "dos/cp437.h"
#include "platform/terminal.h"

enum {
    Esc = 27,
    SequenceMax = 32    /* a longer escape sequence is junk and dropped */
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
