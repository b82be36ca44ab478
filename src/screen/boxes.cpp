/*
** Boxes and their animations, drawn through the console only. The explode
** animation computes its frames in binary floating point with a 40-bit
** significand, as the original arithmetic did; other precisions miss a few
** frames by a cell.
*/
#include "screen/boxes.h"

#include <math.h>

#include "platform/console.h"
#include "platform/dos_string.h"

enum { FrameDelayMs = 20, SignificandBits = 40 };

static void writeRepeated(uint8_t c, int count)
{
    for (; count > 0; count--) writeChar(c);
}

void drawBox(const uint8_t* title, int left, int top, int right, int bottom)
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

/* x rounded to the nearest number with a 40-bit significand, ties away
** from zero. Inputs here are exact in long double. */
static long double roundSignificand(long double x)
{
    if (x == 0) return 0;
    int exponent;
    long double fraction = frexpl(fabsl(x), &exponent);
    long double scaled = floorl(ldexpl(fraction, SignificandBits) + 0.5L);
    return copysignl(ldexpl(scaled, exponent - SignificandBits), x);
}

/* a / b (0 < a <= b) correctly rounded to 40 bits; an integer division
** keeps it free of double rounding. */
static long double roundedQuotient(int a, int b)
{
    if (a == b) return 1;
    int shift = SignificandBits - 1;
    while (((uint64_t)a << shift) / (uint64_t)b < ((uint64_t)1 << (SignificandBits - 1))) shift++;
    uint64_t numerator = (uint64_t)a << shift;
    uint64_t q = numerator / (uint64_t)b, r = numerator % (uint64_t)b;
    if (2 * r >= (uint64_t)b) q++;
    return ldexpl((long double)q, -shift);
}

/* Nearest integer, halves away from zero. */
static int roundHalfAway(long double x) { return (int)(x < 0 ? -floorl(-x + 0.5L) : floorl(x + 0.5L)); }

bool explodeFrame(int left, int top, int right, int bottom, int i, int frame[4])
{
    int halfWidth = (right - left) / 2, halfHeight = (bottom - top) / 2;
    int steps = right - left > bottom - top ? right - left : bottom - top;
    if (steps < 1 || i < 1 || i > steps || (i - 1) % 3) return false;
    long double q = roundedQuotient(i, steps);
    long double pw = roundSignificand(q * halfWidth), ph = roundSignificand(q * halfHeight);
    frame[0] = left + roundHalfAway(roundSignificand(halfWidth - pw));
    frame[1] = top + roundHalfAway(roundSignificand(halfHeight - ph));
    frame[2] = left + roundHalfAway(roundSignificand(halfWidth + pw));
    frame[3] = top + roundHalfAway(roundSignificand(halfHeight + ph));
    return true;
}

void explodeBox(int left, int top, int right, int bottom)
{
    int frame[4];
    for (int i = 1; explodeFrame(left, top, right, bottom, i, frame); i += 3)
        showFrame(frame[0], frame[1], frame[2], frame[3]);
}

void growBoxHorizontal(int left, int top, int right, int bottom)
{
    int half = (right - left) / 2, centre = left + half;
    if (half < 2) return;
    for (int i = 2; i <= half; i += 3) showFrame(centre - i, top, centre + i, bottom);
}

void growBoxVertical(int left, int top, int right, int bottom)
{
    int half = (bottom - top) / 2, centre = top + half;
    if (half < 2) return;
    for (int i = 2; i <= half; i++) showFrame(left, centre - i, right, centre + i);
}

void openMessageWindow(const char* title)
{
    textAttribute = MessageColour;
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
    textAttribute = PlainColour;
    clearTextWindow();
}
