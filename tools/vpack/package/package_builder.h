// `vpack build` without the file system: members loaded and compressed,
// laid out as a directory package, a floppy set split at a disk size, or
// a self-extracting file, each as a list of files with their bytes.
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

struct BuiltFile {
    std::string path;  // relative to the output ("disk1/INSTALL.SCR", "disk1.img"); empty for the self-extracting file
    std::string bytes;
    bool executable = false;
};

struct BuiltPackage {
    std::vector<BuiltFile> files;
    int disks = 1;
};

// A member read from its host file and, when it is to be compressed, coded.
struct PreparedMember {
    const ManifestMember* from = nullptr;
    std::string stored;          // the bytes the installer copies
    uint32_t expandedSize = 0;
    uint32_t expandedCrc = 0;
    std::string sourceName;      // a separate file's name on the disk
};

// Reads and compresses every member. error names the host file and what
// went wrong. progress, when given, is told the bytes of the host files
// read and coded so far.
bool prepareMembers(const Manifest& manifest, std::vector<PreparedMember>& out, std::string& error,
                    const std::function<void(uint64_t done)>& progress = nullptr);

// Lays the prepared members out. error says what does not fit or fit together.
bool buildPackage(const BuildRequest& request, const std::vector<PreparedMember>& members, BuiltPackage& out,
                  std::string& error);
