// Members through the shared coder: encodeLzhuf between two files for
// building, and expandLzhuf for reading, which tells a damaged stream and
// counts the input bytes the decoder took.
#include "package/member_codec.h"

#include <cerrno>

#include "lzhuf/lzhuf_expand.h"
#include "package/crc32.h"
#include "package/host_file.h"

MemberCoding codeMember(int in, uint32_t size, int out, const std::function<void(size_t done)>& progress,
                        const std::atomic<bool>& stop)
{
    MemberCoding result;
    int64_t at = 0;
    // Reads go by at, not by the descriptor's position, so each piece follows the last. The CRC
    // thus covers the host file's bytes in order, not the coded stream.
    LzhufSource source = [&](uint8_t* buffer, size_t count) -> long {
        size_t got = 0;
        // stop is looked at once per piece, so coding ends at the next request for input.
        if (stop || !readAt(in, buffer, count, at, got)) return -1;
        result.crc = crc32Update(result.crc, buffer, got);
        at += (int64_t)got;
        return (long)got;
    };
    LzhufSink sink = [&](const uint8_t* bytes, size_t count) {
        // The comma expression saves errno at once, before later calls can change it, and then
        // returns false to end the coding.
        if (!writeAll(out, bytes, count)) return result.writeError = errno, false;
        result.written += count;
        return true;
    };
    result.status = encodeLzhuf(size, source, sink, LzhufParse::Optimal, progress);
    return result;
}

ExpandedMember expandMember(const std::string& stored)
{
    ExpandedMember result;
    // Lowest byte first: 10 27 00 00 in hex gives 0x2710, or 10000. With fewer than four bytes
    // stored, the missing high ones count as 0.
    for (int i = 0; i < 4 && i < (int)stored.size(); i++) result.statedSize |= (uint32_t)(uint8_t)stored[i] << (8 * i);
    auto keep = [&result](const uint8_t* bytes, size_t count) {
        result.bytes.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    };
    // Bytes passed to keep before damage is found stay in result.bytes.
    result.damaged = expandLzhuf(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), keep,
                                 &result.inputAsked) == ExpandStatus::Damaged;
    return result;
}
