// The LZHUF coding of compressed members, as vpack uses it: whole members
// in memory, and on the way back the facts that tell a sound stream from
// a damaged one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The LZHUF stream of bytes: its expanded size, then the code.
std::string compressMember(const std::string& bytes);

struct ExpandedMember {
    std::string bytes;        // what the installer's decoder writes
    uint32_t statedSize = 0;  // the stream's first four bytes
    size_t inputAsked = 0;    // bytes the decoder asked for, those past the end included
};

// Decodes stored as the installer would, handing out zero bytes when the
// decoder reads past its end. stored must hold at least the four size bytes.
ExpandedMember expandMember(const std::string& stored);
