// A length-prefixed DOS string made from a std::string, for calls into the
// installer's core from tests.
#pragma once

#include <string>

#include "dos/dos_string.h"

struct Dos {
    DosString text;
    explicit Dos(const std::string& s)
    {
        stringClear(text);
        for (char c : s) stringAppendChar(text, (uint8_t)c);
    }
    operator const uint8_t*() const { return text; }
};
