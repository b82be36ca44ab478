// Writing and parsing the checksum text, one line per file or member.
#include "package/package_checksums.h"

#include <cstdio>
#include <sstream>

// Writes the checksum text and reads it back. The line writers and parseChecksums must agree on
// the order of the words and on the eight digits that hex8 writes and parseHex8 takes, so a change
// to one side needs the other. restateFileChecksum edits a finished text through fileChecksumLine,
// so a restated line has the same form as a new one.
std::string hex8(uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

std::string checksumHeading()
{
    return "vpack-crc32 1\n";
}

std::string fileChecksumLine(int disk, const std::string& name, uint64_t size, uint32_t crc)
{
    return "file " + std::to_string(disk) + " " + name + " " + std::to_string(size) + " " + hex8(crc) + "\n";
}

std::string memberChecksumLine(int member, uint64_t size, uint32_t crc)
{
    return "member " + std::to_string(member) + " " + std::to_string(size) + " " + hex8(crc) + "\n";
}

static bool parseHex8(const std::string& text, uint32_t& value)
{
    if (text.size() != 8) return false;
    value = 0;
    for (char c : text) {
        // Upper-case digits give -1 too, since hex8 writes lower case only.
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        value = value << 4 | (uint32_t)digit;
    }
    return true;
}

bool parseChecksums(const std::string& text, std::vector<ChecksumLine>& lines, std::vector<int>& badLines)
{
    std::istringstream in(text);
    std::string line;
    // getline drops the newline that the heading carries, so it is put back to compare.
    if (!std::getline(in, line) || line + "\n" != checksumHeading()) return false;
    for (int number = 2; std::getline(in, line); number++) {
        std::istringstream words(line);
        std::string what, crc, rest;
        ChecksumLine entry;
        bool ok = false;
        if (words >> what && what == "file") {
            entry.isFile = true;
            ok = bool(words >> entry.index >> entry.name >> entry.size >> crc);
        } else if (what == "member") {
            ok = bool(words >> entry.index >> entry.size >> crc);
        }
        // A line with a word left over is bad, and so is an empty one.
        if (ok && parseHex8(crc, entry.crc) && !(words >> rest)) lines.push_back(entry);
        else badLines.push_back(number);
    }
    return true;
}

bool restateFileChecksum(std::string& text, int disk, const std::string& name, uint64_t size, uint32_t crc)
{
    std::string out;
    bool found = false;
    for (size_t at = 0; at < text.size();) {
        // Each piece keeps its own newline, so lines that do not match are copied byte for byte.
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        std::istringstream words(line);
        std::string what, lineName;
        int lineDisk = -1;
        // A member line also reads as a word, a number and a word, so the test for file is what
        // rules it out.
        if (words >> what >> lineDisk >> lineName && what == "file" && lineDisk == disk && lineName == name) {
            line = fileChecksumLine(disk, name, size, crc);
            found = true;
        }
        out += line;
        at = end;
    }
    if (found) text = out;
    return found;
}
