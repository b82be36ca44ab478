// The checksum text that vpack build records beside a package and check
// compares: a heading, then one line per file of each disk and one per
// member (its installed bytes), each with a size and a CRC-32.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChecksumLine {
    bool isFile = false;  // else a member
    int index = 0;        // the file's disk, or the member's number
    std::string name;     // the file's path on its disk
    uint64_t size = 0;
    uint32_t crc = 0;
};

std::string checksumHeading();
std::string fileChecksumLine(int disk, const std::string& name, uint64_t size, uint32_t crc);
std::string memberChecksumLine(int member, uint64_t size, uint32_t crc);

// Parses a checksum text. False when its heading is of another format;
// the numbers of lines that are no checksum lines go to badLines.
bool parseChecksums(const std::string& text, std::vector<ChecksumLine>& lines, std::vector<int>& badLines);

// Makes the line of the file name on disk in text record size and crc
// instead, every other line as it was; false when text has no such line.
bool restateFileChecksum(std::string& text, int disk, const std::string& name, uint64_t size, uint32_t crc);

// Eight lower-case hex digits.
std::string hex8(uint32_t value);
