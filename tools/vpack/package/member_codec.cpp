// Members through the shared coder: compressLzhuf for building, and
// expandLzhuf for reading, which tells a damaged stream and counts the
// input bytes the decoder took.
#include "package/member_codec.h"

#include "lzhuf/lzhuf_encoder.h"
#include "lzhuf/lzhuf_expand.h"

std::string compressMember(const std::string& bytes, const std::function<void(size_t done)>& progress)
{
    std::vector<uint8_t> stream =
        compressLzhuf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), LzhufParse::Optimal, progress);
    return std::string(stream.begin(), stream.end());
}

ExpandedMember expandMember(const std::string& stored)
{
    ExpandedMember result;
    for (int i = 0; i < 4 && i < (int)stored.size(); i++) result.statedSize |= (uint32_t)(uint8_t)stored[i] << (8 * i);
    auto keep = [&result](const uint8_t* bytes, size_t count) {
        result.bytes.append(reinterpret_cast<const char*>(bytes), count);
        return true;
    };
    result.damaged = expandLzhuf(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), keep,
                                 &result.inputAsked) == ExpandStatus::Damaged;
    return result;
}
