// How vpack puts counts and names from packages and disks into its
// messages: counts in words, and text made safe for a terminal.
#pragma once

#include <cstdint>
#include <string>

// A count and its noun in words: "1 member", "2 members", "0 members".
std::string counted(uint64_t count, const std::string& noun);

// text as it may go to a terminal: control bytes (C0, DEL, C1) and bytes
// that are not UTF-8 become \xNN, so that no name from a package or a
// disk can send the terminal an escape sequence.
std::string printable(const std::string& text);
