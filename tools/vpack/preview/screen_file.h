// The installer's screen files (--screen, --screen-log) read back into
// code page 437 bytes and attributes, one block per screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum { ScreenFileColumns = 80, ScreenFileRows = 25 };

struct ScreenImage {
    std::string heading;          // "== wait 3", "== screen"
    int cursorColumn = 1, cursorRow = 1;  // 1-based
    uint8_t chars[ScreenFileRows][ScreenFileColumns] = {};
    uint8_t attrs[ScreenFileRows][ScreenFileColumns] = {};
};

// Every block of a screen file's text, in order. False with error ("block
// 2, row 7: ...") when a block is not as the installer writes it.
bool parseScreenFile(const std::string& text, std::vector<ScreenImage>& screens, std::string& error);
