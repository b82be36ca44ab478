// Reading a package as the installer reads it: the script, each entry in
// turn, the data stream runs, the volume files and continuation entries of
// spanning members, and the checksums that vpack adds. Every fault is kept
// with the file and byte where it was found; reading stops where the
// installer would stop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "package_builder.h"
#include "package_format.h"

struct Problem {
    std::string file;         // as the user named the package, joined with the file inside it
    int64_t offset = -1;      // byte in that file, -1 for the file as a whole
    std::string message;
};

struct ReadMember {
    int index = 0;               // entry number, from 1
    PackageEntry entry;          // as read; kind keeps its spanning bit
    std::string source;          // the file its bytes begin in
    int64_t sourceOffset = 0;    // where its bytes (or its length prefix) begin there
    uint32_t storedLength = 0;   // the length prefix, or the separate file's size
    std::string stored;          // what the installer copies; shorter when cut
    int firstDisk = 1, lastDisk = 1;
    bool decoded = false;        // compressed, and decoded by readPackage
    std::string expanded;        // the decoder's output, when decoded
};

struct PackageContents {
    PackageForm form = PackageForm::Directory;
    bool headRead = false;        // the script up to its first entry
    PackageScript script;
    uint32_t scriptLength = 0;    // self-extracting only
    std::vector<ReadMember> members;
    bool entriesComplete = false; // the end entry was reached
    int disks = 1;                // disks the entries reached
    std::vector<Problem> problems;
    bool crcPresent = false;
    int crcFiles = 0, crcMembers = 0;  // checksums compared
};

// Reads the package at path: a self-extracting file, a directory holding
// INSTALL.SCR, or a floppy set's directory with disk1, disk2, ... With
// decode, compressed members are decoded and the checksums compared.
// False with error when path is no package at all.
bool readPackage(const std::filesystem::path& path, bool decode, PackageContents& out, std::string& error);

// "FILE:BYTE: message", or "FILE: message" for a file as a whole, fit for
// a terminal.
inline std::string problemText(const Problem& p)
{
    return printable(p.file + (p.offset >= 0 ? ":" + std::to_string(p.offset) : std::string()) + ": " + p.message);
}

// The bytes a member installs: decoded when compressed, else as stored.
inline const std::string& installedBytes(const ReadMember& m)
{
    return m.decoded ? m.expanded : m.stored;
}
