// Pictures of up to 16 colours written as palette PNG files through libpng.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PalettePicture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;                  // width × height palette indices, row by row
    std::vector<std::array<uint8_t, 3>> palette;  // at most 16 colours, red, green, blue
};

// Writes picture to path as a PNG of 4 bits a pixel at zlib's level 9.
// False with error when the file cannot be written.
bool writePalettePng(const std::string& path, const PalettePicture& picture, std::string& error);
