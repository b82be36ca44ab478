// Placing members on disks: which file on which disk holds which bytes of
// which member, where the script ends and each volume file begins, and
// which members span disks. Sizes only; the bytes are filled in after.
#pragma once

#include <string>
#include <vector>

#include "package/package_builder.h"
#include "package/package_layout.h"

// Bytes of a member inside a file: its length prefix first when prefix.
struct Segment {
    int member = 0;
    uint64_t offset = 0, length = 0;
    bool prefix = false;
};

struct PlannedFile {
    std::string dir;   // "" for the disk's root, else the source directory
    std::string name;
    uint64_t size = 0;
    std::vector<Segment> segments;  // stream files and pieces of separate files
    std::string bytes;              // the script or volume file, the installer, the checksums
    bool executable = false;
};

struct PlannedDisk {
    std::vector<PlannedFile> files;
    int meta = -1;  // index of INSTALL.SCR or INSTALL.<n>
};

struct LayoutRequest {
    const std::vector<PreparedMember>* members = nullptr;
    std::string scriptHead;    // encodeScriptHead of the package
    std::string installer;
    std::string sourceDir;     // the disks' directory for sources, "" for the root
    DiskGeometry geometry;
    uint64_t crcReserve = 0;   // room kept on disk 1 for the checksum file
};

// Lays the members out in manifest order. error says what did not fit.
bool layOutDisks(const LayoutRequest& request, std::vector<PlannedDisk>& disks, std::string& error);

// True when files of these sizes fit a disk of this geometry.
struct FileSize {
    std::string dir;
    uint64_t size;
};
bool diskHolds(const std::vector<FileSize>& files, const DiskGeometry& geometry);
