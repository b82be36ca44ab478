// The package's byte formats as vpack writes and reads them: the script
// (header, texts, sizes, colours, source, destination), entries, volume
// files, the data stream's length prefixes, the appended package, and the
// names vpack gives the files of a package it builds.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "format/package_format.h"

// Everything of a script before its first entry.
struct PackageScript {
    std::array<std::string, ScriptTextLines> textLines;  // 0 title, 1-3 title box, 4 menu, 5-7 usage
    uint32_t requiredSpace = 0;
    uint32_t totalSize = 0;
    std::array<uint8_t, ScriptColourCount> colours{};
    uint8_t sourceDrive = '*';
    std::string sourceDir = "*";
    uint8_t destDrive = 'C';
    std::string destDir;
};

struct PackageEntry {
    std::string sourceName;
    std::string targetName;
    uint8_t kind = 0;
    uint8_t mode = 'O';
};

std::string u32Bytes(uint32_t value);
// The 12 bytes that open a script and a volume file.
std::string scriptHeaderBytes();
// Header, texts and defaults: the script up to its first entry.
std::string encodeScriptHead(const PackageScript& script);
std::string encodeEntry(const PackageEntry& entry);
inline size_t entrySize(const PackageEntry& entry) { return entry.sourceName.size() + entry.targetName.size() + 4; }
// Two empty strings, kind 0xFF and mode "O".
std::string endEntryBytes();

// "INSTALL.<n>", the volume file of disk n.
std::string volumeFileName(int disk);
// The data stream file of the k-th run of in-stream members (from 1), the
// same name on every disk that the run reaches.
std::string streamFileName(int run);
// The checksum file on disk 1 of a floppy set or directory package.
inline const char* crcFileName() { return "VPACK.CRC"; }
// The installer's file name on disk 1.
inline const char* installerFileName() { return "vinstall"; }
// Behind a self-extracting package's checksum text: its length (u32), then these 8 bytes.
inline const char* crcTrailerMagic() { return "VPACKCRC"; }

// Reads the formats from a byte string; every read fails without moving
// when the bytes end first, so a reader can tell where a file was cut.
struct ByteCursor {
    const std::string& bytes;
    size_t pos = 0;
    size_t end;

    explicit ByteCursor(const std::string& b, size_t start = 0) : bytes(b), pos(start), end(b.size()) {}
    size_t left() const { return end - pos; }
    bool byte(uint8_t& out);
    bool u32(uint32_t& out);
    bool string(std::string& out);
    bool take(size_t count, std::string& out);
    bool entry(PackageEntry& out);
};
