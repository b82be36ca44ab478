// The LZHUF coding of compressed members, as vpack uses it: whole members
// in memory, and on the way back the facts that tell a sound stream from
// a damaged one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The LZHUF stream of bytes: its expanded size, then the code. progress,
// when given, is told now and then how many of the bytes are coded.
std::string compressMember(const std::string& bytes, const std::function<void(size_t done)>& progress = nullptr);

struct ExpandedMember {
    std::string bytes;        // what the installer's decoder writes
    uint32_t statedSize = 0;  // the stream's first four bytes
    bool damaged = false;     // the installer reports the member as damaged
    size_t inputAsked = 0;    // bytes the decoder took, those past the end included
};

// Decodes stored as the installer would.
ExpandedMember expandMember(const std::string& stored);
