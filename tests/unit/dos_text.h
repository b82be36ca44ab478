// A length-prefixed DOS string made from a std::string, for calls into the
// installer's core from tests.
#pragma once

#include <string>

#include "platform/dos_string.h"

struct Dos {
    DosString text;
    explicit Dos(const std::string& s) { stringFromC(text, s.c_str()); }
    operator const uint8_t*() const { return text; }
};
