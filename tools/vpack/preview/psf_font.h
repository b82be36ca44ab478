// Console fonts of 8 × 16 pixels in PSF1 or PSF2 form (gzip or plain) with
// their Unicode tables, and the glyph of each code page 437 byte from them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

enum { GlyphWidth = 8, GlyphHeight = 16 };

// One row of pixels per byte, the leftmost pixel in the top bit.
using Glyph = std::array<uint8_t, GlyphHeight>;

struct PsfFont {
    std::string path;
    std::vector<Glyph> glyphs;
    std::map<uint32_t, size_t> byCodepoint;  // from the Unicode table
};

// Reads the font at path. False with error when it is no PSF font, is not
// 8 × 16, or has no Unicode table to find glyphs by.
bool loadPsfFont(const std::string& path, PsfFont& font, std::string& error);

// The fonts tried in turn for each glyph: the first that has it draws it.
struct FontSet {
    std::vector<PsfFont> fonts;

    // The glyph of code page 437 byte c, by its Unicode glyph in the one
    // table of src/dos/cp437.h; a blank when no font has it.
    Glyph glyphOf(uint8_t c) const;
};

// The console fonts that Debian installs (console-setup-linux, psf-unifont)
// in the order preview tries them, as far as they are there.
std::vector<std::string> installedConsoleFonts();
