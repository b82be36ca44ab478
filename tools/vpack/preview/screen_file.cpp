// Reads the installer's screen files: a heading, the cursor, 25 rows of 80
// glyphs as UTF-8, then 25 rows of 160 hex digits of attributes.
#include "preview/screen_file.h"

#include <cstdio>
#include <sstream>

#include "dos/cp437.h"

static bool hexDigit(char c, int& value)
{
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else return false;
    return true;
}

// The cell byte whose glyph the installer wrote: any byte at all, the
// control bytes and byte 127 too, which text typed or written by an
// author never is. A cell of byte 0 was written as a blank and reads back
// as one.
static int cellOfGlyph(uint32_t codepoint)
{
    if (codepoint >= 0x20 && codepoint < 0x7F) return (int)codepoint;
    for (int c = 1; c < 256; c++)
        if (cp437Unicode[c] == codepoint) return c;
    return -1;
}

static bool readGlyphRow(const std::string& line, uint8_t* cells, std::string& why)
{
    const uint8_t* bytes = (const uint8_t*)line.data();
    int at = 0, length = (int)line.size(), column = 0;
    while (at < length) {
        uint32_t codepoint = 0;
        int used = decodeUtf8(bytes + at, length - at, &codepoint);
        if (used <= 0) return why = "not UTF-8", false;
        int byte = cellOfGlyph(codepoint);
        if (byte < 0) return why = "a glyph that code page 437 does not have", false;
        if (column == ScreenFileColumns) return why = "more than 80 cells", false;
        cells[column++] = (uint8_t)byte;
        at += used;
    }
    if (column != ScreenFileColumns) return why = "fewer than 80 cells", false;
    return true;
}

static bool readAttributeRow(const std::string& line, uint8_t* cells, std::string& why)
{
    if (line.size() != 2 * ScreenFileColumns) return why = "not 160 hex digits", false;
    for (int column = 0; column < ScreenFileColumns; column++) {
        int high, low;
        if (!hexDigit(line[2 * column], high) || !hexDigit(line[2 * column + 1], low))
            return why = "not 160 hex digits", false;
        cells[column] = (uint8_t)(high << 4 | low);
    }
    return true;
}

bool parseScreenFile(const std::string& text, std::vector<ScreenImage>& screens, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int row = 0;
    auto fail = [&](const std::string& why) {
        error = "block " + std::to_string(screens.size()) + ", line " + std::to_string(row) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        screens.emplace_back();
        ScreenImage& screen = screens.back();
        row = 1;
        if (line.compare(0, 3, "== ") != 0) return fail("no '== ' heading");
        screen.heading = line;
        row++;
        char rest;
        if (!std::getline(in, line) ||
            std::sscanf(line.c_str(), "cursor %d %d%c", &screen.cursorColumn, &screen.cursorRow, &rest) != 2)
            return fail("no cursor line");
        std::string why;
        for (int r = 0; r < ScreenFileRows; r++) {
            row++;
            if (!std::getline(in, line)) return fail("the block ends early");
            if (!readGlyphRow(line, screen.chars[r], why)) return fail(why);
        }
        for (int r = 0; r < ScreenFileRows; r++) {
            row++;
            if (!std::getline(in, line)) return fail("the block ends early");
            if (!readAttributeRow(line, screen.attrs[r], why)) return fail(why);
        }
    }
    return true;
}
