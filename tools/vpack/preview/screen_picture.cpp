// Draws a screen block as pixels: glyph by glyph, colour by attribute.
#include "preview/screen_picture.h"

// Turns a parsed screen into a picture whose pixels hold colour numbers, not RGB; drawScreen
// copies this table into the palette, so its order must follow the attribute numbering.
const std::array<std::array<uint8_t, 3>, 16> CgaColours = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

PalettePicture drawScreen(const ScreenImage& screen, const FontSet& fonts)
{
    PalettePicture picture;
    picture.width = PictureWidth;
    picture.height = PictureHeight;
    picture.palette.assign(CgaColours.begin(), CgaColours.end());
    picture.pixels.assign((size_t)PictureWidth * PictureHeight, 0);
    Glyph glyphs[256];
    for (int c = 0; c < 256; c++) glyphs[c] = fonts.glyphOf((uint8_t)c);
    for (int row = 0; row < ScreenFileRows; row++)
        for (int column = 0; column < ScreenFileColumns; column++) {
            // A copy, so the cursor rows set below don't leak into other cells with the same
            // character.
            Glyph glyph = glyphs[screen.chars[row][column]];
            uint8_t attr = screen.attrs[row][column];
            // 0x9F gives foreground 15 on background 1, as bit 7 is masked off.
            uint8_t foreground = attr & 15, background = (attr >> 4) & 7;
            // The cursor counts from 1, the loops from 0; a position off the screen matches no
            // cell.
            if (row + 1 == screen.cursorRow && column + 1 == screen.cursorColumn)
                glyph[GlyphHeight - 2] = glyph[GlyphHeight - 1] = 0xFF;
            for (int y = 0; y < GlyphHeight; y++) {
                // Row 1, column 2, y 0 starts at 16 * 640 + 16 = 10256.
                uint8_t* out = &picture.pixels[(size_t)(row * GlyphHeight + y) * PictureWidth + column * GlyphWidth];
                for (int x = 0; x < GlyphWidth; x++) out[x] = glyph[y] & (0x80 >> x) ? foreground : background;
            }
        }
    return picture;
}
