/*
** Boxes and their animations, drawn through the console only. The explode
** animation computes its frames as binary floating point with a 40-bit
** significand would, exactly, in integers; other precisions miss a few
** frames by a cell.
*/
#include "screen/boxes.h"

#include "platform/console.h"
#include "dos/dos_string.h"

enum { FrameDelayMs = 20, SignificandBits = 40 };

static void writeRepeated(uint8_t c, int count)
{
    for (; count > 0; count--) writeChar(c);
}

void drawBox(const DosString title, int left, int top, int right, int bottom)
{
    setTextWindow(left, top, right, bottom);
    clearTextWindow();
    setTextWindow(1, 1, ScreenColumns, ScreenRows);
    static const struct { uint8_t glyph; bool atRight, atBottom; } corners[] = {
        {201, false, false}, {200, false, true}, {187, true, false}, {188, true, true}};
    for (const auto& corner : corners) {
        moveCursor(corner.atRight ? right : left, corner.atBottom ? bottom : top);
        writeChar(corner.glyph);
    }
    moveCursor(left + 1, top);
    writeRepeated(205, right - left - 1);
    moveCursor(left + 1, bottom);
    writeRepeated(205, right - left - 1);
    for (int row = top + 1; row < bottom; row++) {
        moveCursor(left, row);
        writeChar(186);
    }
    for (int row = top + 1; row < bottom; row++) {
        moveCursor(right, row);
        writeChar(186);
    }
    moveCursor((left + right) / 2 - title[0] / 2, top);
    writeText(title);
    moveCursor(left, top);
}

void drawBoxC(const char* title, int left, int top, int right, int bottom)
{
    DosString text;
    stringFromC(text, title);
    drawBox(text, left, top, right, bottom);
}

/* Drawn, shown for a moment, and cleared again: one animation frame. */
static void showFrame(int left, int top, int right, int bottom)
{
    drawBoxC("", left, top, right, bottom);
    delayMs(FrameDelayMs);
    setTextWindow(left, top, right, bottom);
    clearTextWindow();
    setTextWindow(1, 1, ScreenColumns, ScreenRows);
}

/* A non-negative binary number mantissa * 2^exponent, held exactly. */
typedef struct Binary {
    uint64_t mantissa;
    int exponent;
} Binary;

/* x rounded to the nearest number with a 40-bit significand, ties away
** from zero. */
static Binary roundSignificand(Binary x)
{
    int bits = x.mantissa ? 64 - __builtin_clzll(x.mantissa) : 0;
    if (bits <= SignificandBits) return x;
    int drop = bits - SignificandBits;
    uint64_t kept = x.mantissa >> drop;
    if ((x.mantissa >> (drop - 1)) & 1) kept++;
    return Binary{kept, x.exponent + drop};
}

/* a / b for 0 < a <= b < 128, rounded to 40 bits. Ties away from zero
** depend only on the first bit dropped, so a quotient with more than 40
** bits, truncated, rounds the same as the exact one. */
static Binary roundedQuotient(int a, int b)
{
    enum { Shift = 48 };
    return roundSignificand(Binary{((uint64_t)a << Shift) / (uint64_t)b, -Shift});
}

/* h plus or minus x, exactly: the exponents here are never positive. */
static Binary addInteger(int h, Binary x, int sign)
{
    int64_t scaled = ((int64_t)h << -x.exponent) + sign * (int64_t)x.mantissa;
    return Binary{(uint64_t)scaled, x.exponent};
}

/* Nearest integer, halves away from zero (x is never negative here). */
static int roundHalfAway(Binary x)
{
    if (x.exponent >= 0) return (int)(x.mantissa << x.exponent);
    return (int)((x.mantissa + ((uint64_t)1 << (-x.exponent - 1))) >> -x.exponent);
}

bool explodeFrame(int left, int top, int right, int bottom, int i, int frame[4])
{
    int halfWidth = (right - left) / 2, halfHeight = (bottom - top) / 2;
    int steps = right - left > bottom - top ? right - left : bottom - top;
    if (steps < 1 || i < 1 || i > steps || (i - 1) % 3) return false;
    Binary q = roundedQuotient(i, steps);
    Binary pw = roundSignificand(Binary{q.mantissa * halfWidth, q.exponent});
    Binary ph = roundSignificand(Binary{q.mantissa * halfHeight, q.exponent});
    frame[0] = left + roundHalfAway(roundSignificand(addInteger(halfWidth, pw, -1)));
    frame[1] = top + roundHalfAway(roundSignificand(addInteger(halfHeight, ph, -1)));
    frame[2] = left + roundHalfAway(roundSignificand(addInteger(halfWidth, pw, 1)));
    frame[3] = top + roundHalfAway(roundSignificand(addInteger(halfHeight, ph, 1)));
    return true;
}

/* The frames of an animation grow, each holding the one before, and each
** is cleared again: when nobody sees them go by, the last one alone leaves
** the same screen. (No box here reaches the screen's last cell, where a
** write would scroll.) Each loop then starts at its last frame. */
static int firstFrame(int first, int last, int step)
{
    return delaysTakeTime() || last < first ? first : last - (last - first) % step;
}

void explodeBox(int left, int top, int right, int bottom)
{
    int frame[4], steps = right - left > bottom - top ? right - left : bottom - top;
    for (int i = firstFrame(1, steps, 3); explodeFrame(left, top, right, bottom, i, frame); i += 3)
        showFrame(frame[0], frame[1], frame[2], frame[3]);
}

void growBoxHorizontal(int left, int top, int right, int bottom)
{
    int half = (right - left) / 2, centre = left + half;
    if (half < 2) return;
    for (int i = firstFrame(2, half, 3); i <= half; i += 3) showFrame(centre - i, top, centre + i, bottom);
}

void growBoxVertical(int left, int top, int right, int bottom)
{
    int half = (bottom - top) / 2, centre = top + half;
    if (half < 2) return;
    for (int i = firstFrame(2, half, 1); i <= half; i++) showFrame(left, centre - i, right, centre + i);
}

void openMessageWindow(const char* title)
{
    setTextAttribute(MessageColour);
    drawBoxC(title, 20, 11, 60, 17);
    setTextWindow(21, 12, 59, 16);
    moveCursor(1, 1);
}

void showMessage(const char* title, const char* firstLine, const char* secondLine)
{
    openMessageWindow(title);
    const char* lines[] = {firstLine, secondLine, "", "Press any key..."};
    for (const char* line : lines) {
        writeTextC(line);
        writeLineEnd();
    }
}

void clearToPlainScreen(void)
{
    setTextWindow(1, 1, ScreenColumns, ScreenRows);
    setTextAttribute(PlainColour);
    clearTextWindow();
}
