// Reading a package as the installer reads it: the script, each entry in
// turn, the data stream runs, the volume files and continuation entries of
// spanning members, and the checksums that vpack adds. Every finding is
// kept with the file and byte where it was found and what the installer
// makes of it; reading stops where the installer would stop. Member bytes
// are never held whole: a member tells where they lie, and the check reads
// them from there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "package/package_builder.h"
#include "package/package_layout.h"

// What the installer makes of a finding. Every outcome but Warning is a
// problem: the installer stops, skips a member or installs one not whole,
// or the package is not what it was built as (its checksums disagree).
enum class Outcome { Warning, Damaged, Skipped, SkippedNotWhole, NotWhole, Stops };

struct Problem {
    std::string file;         // as the user named the package, joined with the file inside it
    int64_t offset = -1;      // byte in that file, -1 for the file as a whole
    std::string message;
    Outcome outcome = Outcome::Damaged;
    int member = 0;           // the entry it concerns, from 1; 0 for the package
    std::string how = {};     // how the installer stops: "with exit code 3"
};

inline bool isProblem(const Problem& p) { return p.outcome != Outcome::Warning; }

// Where a run of a member's stored bytes lies: bytes [offset, offset +
// length) of a file of the package.
struct StoredPiece {
    std::string rel;    // below the package's directory; "" for the self-extracting file
    std::string shown;  // as messages name it
    int64_t offset = 0;
    uint64_t length = 0;
};

struct ReadMember {
    int index = 0;               // entry number, from 1
    PackageEntry entry;          // as read; kind keeps its spanning bit
    std::string source;          // the file its bytes begin in
    int64_t sourceOffset = 0;    // where its bytes (or its length prefix) begin there
    uint32_t storedLength = 0;   // the length prefix, or the separate file's size
    std::vector<StoredPiece> pieces;  // what the installer copies, in order
    uint64_t storedRead = 0;     // the pieces' bytes: fewer than storedLength when cut
    bool statedKnown = false;    // compressed, with the 4 bytes of its expanded size
    uint32_t statedSize = 0;
    int firstDisk = 1, lastDisk = 1;
    bool checked = false;        // its installed bytes were read (decoded when compressed)
    uint64_t installedSize = 0;  // and these are their count and CRC-32
    uint32_t installedCrc = 0;
    bool skipped = false;        // the installer skips it: its target is none it writes
    bool whole = true;           // all its stored bytes are there
};

struct PackageContents {
    PackageForm form = PackageForm::Directory;
    size_t packageOffset = PackageOffset;  // self-extracting: where the appended package begins
    bool headRead = false;        // the script up to its first entry
    PackageScript script;
    uint32_t scriptLength = 0;    // self-extracting only
    std::vector<ReadMember> members;
    bool entriesComplete = false; // the end entry was reached
    int disks = 1;                // disks the entries reached
    std::vector<Problem> problems;   // warnings among them
    bool crcPresent = false;
    int crcFiles = 0, crcMembers = 0;  // checksums compared

    size_t problemCount() const;
    size_t warningCount() const { return problems.size() - problemCount(); }
};

// Takes the installed bytes of each member, in script order, as readPackage
// checks them. The reader keeps none of them: it holds one buffer of the
// package at a time.
struct MemberSink {
    virtual ~MemberSink() = default;
    // Whether to hand m's bytes to take (they are checked either way).
    // Each call returns false to stop the reading: the sink has failed, and
    // keeps why.
    virtual bool begin(const ReadMember& m, bool& wanted) = 0;
    virtual bool take(const uint8_t* bytes, size_t count) = 0;
    virtual bool end(const ReadMember& m) = 0;
};

// A package file that is read under another name than its path (standard
// input copied to a temporary file): how messages name it, and where its
// package begins, 0 for a bare package without the program in front.
struct ReadAs {
    std::string shown;
    size_t offset = PackageOffset;
};

// Reads the package at path: a self-extracting file, a directory holding
// INSTALL.SCR, or a floppy set's directory with disk1, disk2, ... The
// script, its entries and where each member's bytes lie are read first.
// With decode, every member's bytes are then read (compressed ones
// decoded), each in bounded pieces, handed to sink when one is given, and
// the checksums compared. False with error when path is no package at all.
bool readPackage(const std::filesystem::path& path, bool decode, PackageContents& out, std::string& error,
                 MemberSink* sink = nullptr, const ReadAs* as = nullptr);

// When path is one disk of a floppy set (a directory diskN whose parent
// holds disk1 with its INSTALL.SCR), the set's directory, named as path
// names it where it can be, and the disk's number; else false.
bool diskOfSet(const std::filesystem::path& path, std::filesystem::path& set, int& disk);

// Whether the installer replaces an existing target against the entry's
// mode: it never tests a compressed in-stream member (a kind byte of
// exactly 3) for one, so a mode that keeps (D) or asks (?) goes unheeded.
bool modeUnheeded(const PackageEntry& entry);
// What the warning of such an entry says after naming it.
std::string unheededModeMessage(uint8_t mode);

// "FILE:BYTE: message (what the installer does)", or "FILE: warning:
// message" for a file as a whole, fit for a terminal.
std::string problemText(const Problem& p);
