// A text screen drawn as the VGA card shows it: 8 × 16 glyphs in the 16
// CGA colours, 640 × 400 pixels.
#pragma once

#include <array>
#include <cstdint>

#include "preview/png_writer.h"
#include "preview/psf_font.h"
#include "preview/screen_file.h"

enum { PictureWidth = ScreenFileColumns * GlyphWidth, PictureHeight = ScreenFileRows * GlyphHeight };

// The 16 colours of the CGA text attributes, by their number.
extern const std::array<std::array<uint8_t, 3>, 16> CgaColours;

// Each cell's glyph in its foreground colour (attribute bits 0-3) on its
// background (bits 4-6). Bit 7 asks the card to blink: the picture shows
// the text in its visible phase, as the terminal draws it. The cursor is
// the card's underline, the glyph's last two pixel rows in the cell's
// foreground colour.
PalettePicture drawScreen(const ScreenImage& screen, const FontSet& fonts);
