// Writing and reading the script, entry and volume formats.
#include "package/package_layout.h"

// Turns script heads, entries and numbers into package bytes and reads such bytes back through
// ByteCursor. Strings carry a length byte in front and numbers go lowest byte first, so
// stringBytes pairs with ByteCursor::string and u32Bytes with ByteCursor::u32; a change to one
// needs the same in the other.
std::string u32Bytes(uint32_t value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; i++) out[i] = (char)((value >> (8 * i)) & 0xFF);
    return out;
}

std::string scriptHeaderBytes()
{
    std::string out(SCRIPT_MAGIC, ScriptMagicLength);
    out += (char)ScriptHeaderEnd;
    return out;
}

static std::string stringBytes(const std::string& text)
{
    // One byte holds the length, so text may have at most 255 bytes; AB becomes 2, A, B.
    return std::string(1, (char)text.size()) + text;
}

std::string encodeScriptHead(const PackageScript& script)
{
    std::string out = scriptHeaderBytes();
    for (const std::string& line : script.textLines) out += stringBytes(line);
    out += u32Bytes(script.requiredSpace) + u32Bytes(script.totalSize);
    for (uint8_t colour : script.colours) out += (char)colour;
    out += (char)script.sourceDrive;
    out += stringBytes(script.sourceDir);
    out += (char)script.destDrive;
    out += stringBytes(script.destDir);
    return out;
}

std::string encodeEntry(const PackageEntry& entry)
{
    return stringBytes(entry.sourceName) + stringBytes(entry.targetName) + (char)entry.kind + (char)entry.mode;
}

std::string endEntryBytes()
{
    return encodeEntry(PackageEntry{"", "", EndEntryKind, OverwriteReplace});
}

std::string volumeFileName(int disk)
{
    return VOLUME_FILE_PREFIX + std::to_string(disk);
}

std::string streamFileName(int run)
{
    return "VPACK" + std::to_string(run) + ".DAT";
}

bool ByteCursor::byte(uint8_t& out)
{
    if (left() < 1) return false;
    out = (uint8_t)bytes[pos++];
    return true;
}

bool ByteCursor::u32(uint32_t& out)
{
    if (left() < 4) return false;
    out = 0;
    // The cast to uint8_t comes first because char may be signed: 0x80 would otherwise widen to
    // 0xFFFFFF80 and set the bits above it.
    for (int i = 0; i < 4; i++) out |= (uint32_t)(uint8_t)bytes[pos + i] << (8 * i);
    pos += 4;
    return true;
}

bool ByteCursor::take(size_t count, std::string& out)
{
    if (left() < count) return false;
    out = bytes.substr(pos, count);
    pos += count;
    return true;
}

bool ByteCursor::string(std::string& out)
{
    // The length byte is looked at only once it is known to be there. A length of 5 with 4 bytes
    // behind it fails.
    if (left() < 1 || left() < 1 + (size_t)(uint8_t)bytes[pos]) return false;
    size_t length = (uint8_t)bytes[pos];
    out = bytes.substr(pos + 1, length);
    pos += 1 + length;
    return true;
}

bool ByteCursor::entry(PackageEntry& out)
{
    size_t start = pos;
    if (string(out.sourceName) && string(out.targetName) && byte(out.kind) && byte(out.mode)) return true;
    // The reads that succeeded have moved pos, so it goes back to the entry's start; out may be
    // partly filled.
    pos = start;
    return false;
}
