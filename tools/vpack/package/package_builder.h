// `vpack build`'s members: the disk sizes that a floppy set is split at,
// what a build is asked for, and each member as its host file is found and
// its stream coded, before the package is planned (package_plan.h) and
// written (package_writer.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "manifest/manifest.h"

struct FatFormat;

// Room on one disk. A named floppy size counts whole clusters of a freshly
// formatted FAT disk and its root directory entries; a byte count is the
// plain sum of the file sizes.
struct DiskGeometry {
    uint64_t capacity = 0;  // 0: no limit
    uint32_t cluster = 1;
    int rootEntries = 0;    // 0: no limit
    const FatFormat* format = nullptr;  // a named size: its boot sector's parameters
};

// "360K", "720K", "1.2M", "1.44M" or a byte count; false for anything else.
bool parseDiskSize(const std::string& word, DiskGeometry& out);

enum class PackageForm { Directory, Floppy, SelfExtracting };

struct BuildRequest {
    Manifest manifest;
    std::string installer;  // the installer program file's bytes
    PackageForm form = PackageForm::Directory;
    DiskGeometry geometry;  // Floppy only
    bool images = false;    // Floppy of a named size: diskN.img, FAT images, for diskN/
};

// Where a compressed member's coded stream waits for the package to be
// written: bytes [offset, offset + size) of one of the coded streams' files.
struct CodedStream {
    int file = -1;
    int64_t offset = 0;
};

// A member as the build knows it before any of its bytes are written.
struct PreparedMember {
    const ManifestMember* from = nullptr;
    uint64_t storedSize = 0;     // the bytes the installer copies
    uint32_t expandedSize = 0;
    uint32_t expandedCrc = 0;    // a compressed member's from its coding; a plain one's once written
    std::string sourceName;      // a separate file's name on the disk
    CodedStream coded;           // compressed only
};

// What ends a build, and whose it is: a member's host file (which messages
// name by the manifest's line) or what is being written.
enum class Blame { Source, Output };
struct BuildFailure {
    Blame blame = Blame::Output;
    std::string message;
};

class CodedStreams;

// Finds every member's host file, in manifest order, and codes each
// compressed one into streams, jobs of them at a time. progress, when
// given, is told the host bytes coded so far, from the calling thread.
bool prepareMembers(const Manifest& manifest, int jobs, CodedStreams& streams, std::vector<PreparedMember>& out,
                    BuildFailure& failure, const std::function<void(uint64_t done)>& progress = nullptr);
