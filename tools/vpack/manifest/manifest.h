// The manifest that `vpack build` reads: the package's texts, colours,
// sizes, source and destination, and its members, from a small commented
// text format (one statement a line; see docs/vpack.md).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "format/package_format.h"

struct ManifestMember {
    std::filesystem::path hostFile;  // resolved against the manifest's directory
    std::string target;              // code page 437, backslashes between directories
    bool compressed = false;
    bool inStream = true;            // false: a separate file beside the script
    uint8_t mode = '?';              // OverwriteMode byte, stored as given
    int line = 0;                    // where the manifest names it, for messages
};

struct Manifest {
    std::array<std::string, ScriptTextLines> textLines;  // code page 437
    std::array<uint8_t, ScriptColourCount> colours{0x1F, 0x1E, 0x17, 0x3F, 0x4F, 0x70};
    uint8_t sourceDrive = '*';
    std::string sourceDir = "*";
    uint8_t destDrive = 'C';
    std::string destDir = "\\APPS";
    std::optional<uint32_t> requiredSpace, totalSize;
    std::vector<ManifestMember> members;
    // Where the manifest gives each text, the source and the destination,
    // for messages; 0 where it does not.
    std::array<int, ScriptTextLines> textLineAt{};
    int sourceLine = 0, destinationLine = 0;
};

// Parses manifest text; host files are taken relative to baseDir. On a
// fault returns false with error as "line N: what is wrong".
bool parseManifest(const std::string& text, const std::filesystem::path& baseDir, Manifest& out, std::string& error);

// A name with "a" to "z" upper-cased, as DOS compares names, and whether
// two names are the same name to DOS.
std::string upperCaseName(std::string name);
bool sameName(const std::string& a, const std::string& b);

// UTF-8 text as code page 437 bytes; false when a character has no byte.
bool cp437FromUtf8(const std::string& utf8, std::string& out);
// Code page 437 bytes as UTF-8, each byte as the glyph the screen shows.
std::string utf8FromCp437Text(const std::string& bytes);
