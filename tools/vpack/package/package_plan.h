// What vpack build writes, planned from the members' sizes before any of
// their bytes are written: the files of each disk, each the bytes it holds
// itself (script, volume file, installer) or pieces of members; or the
// parts of a self-extracting file; and the checksum text, which is written
// last, once the CRC-32s have been taken on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/disk_layout.h"
#include "package/package_builder.h"

struct PackagePlan {
    PackageForm form = PackageForm::Directory;
    const FatFormat* images = nullptr;  // the format of the disk images, when the disks are written as such
    std::string label;                  // and their volume label
    std::vector<PlannedDisk> disks;     // the directory forms' files; disk 1 holds the checksum file
    std::string program, script;        // self-extracting: the installer, and the script length and script
    std::vector<Segment> stream;        // self-extracting: the data stream
};

// Plans the package that request asks for of the prepared members. error
// says what does not fit or fit together.
bool planPackage(const BuildRequest& request, const std::vector<PreparedMember>& members, PackagePlan& plan,
                 std::string& error);

// Whether file f of disk d is the checksum file, whose own CRC-32 is not listed.
bool isChecksumFile(const PackagePlan& plan, size_t d, size_t f);

// The checksum text of a directory package or floppy set: fileCrcs[d][f]
// is the CRC-32 of file f of disk d; without them every CRC-32 is 0, which
// gives the text its size.
std::string directoryChecksums(const PackagePlan& plan, const std::vector<PreparedMember>& members,
                               const std::vector<std::vector<uint32_t>>* fileCrcs);

// The checksum text of a self-extracting file whose data stream has size
// bytes of CRC-32 crc.
std::string selfExtractingChecksums(const PackagePlan& plan, const std::vector<PreparedMember>& members,
                                    uint64_t streamSize, uint32_t streamCrc);
