// The LZHUF coding of compressed members, as vpack uses it: a member's
// host file coded in pieces into a file that holds its stream, and on the
// way back the facts that tell a sound stream from a damaged one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "lzhuf/lzhuf_encoder.h"

// What coding a member gave: how it ended, the CRC-32 of the bytes read,
// the stream's size, and why a write of it failed.
struct MemberCoding {
    LzhufStatus status = LzhufStatus::Done;
    uint32_t crc = 0;
    uint64_t written = 0;
    int writeError = 0;
};

// Codes the first size bytes of the open file in, read from its start in
// the pieces the coder asks for, into an LZHUF stream written at out's
// position. progress is told how many bytes are coded; stop, once true,
// ends the coding as a failed read would.
MemberCoding codeMember(int in, uint32_t size, int out, const std::function<void(size_t done)>& progress,
                        const std::atomic<bool>& stop);

struct ExpandedMember {
    std::string bytes;        // what the installer's decoder writes
    uint32_t statedSize = 0;  // the stream's first four bytes
    bool damaged = false;     // the installer reports the member as damaged
    size_t inputAsked = 0;    // bytes the decoder took, those past the end included
};

// Decodes stored as the installer would.
ExpandedMember expandMember(const std::string& stored);
