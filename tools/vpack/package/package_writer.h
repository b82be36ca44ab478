// Writing a planned package: each member's stored bytes read in loads,
// through one buffer, from its host file or its coded stream, into the
// files of the disks (or their disk images) or the bytes of a
// self-extracting file; the CRC-32s taken on the way, and the checksum
// text written last. Disk images are made in memory one disk at a time;
// disk 1's waits for the checksum file it holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package/member_coding.h"
#include "package/package_plan.h"

// Takes the next count bytes of what is written; false, with error, when
// it cannot.
using ByteSink = std::function<bool(const char* bytes, size_t count, std::string& error)>;

class PackageWriter {
public:
    // progress, when given, is told how many bytes of plain members have
    // been written so far (a compressed member's were told as it was coded).
    PackageWriter(const PackagePlan& plan, std::vector<PreparedMember>& members, const CodedStreams& streams,
                  std::function<void(uint64_t written)> progress = nullptr);
    ~PackageWriter();
    PackageWriter(const PackageWriter&) = delete;
    PackageWriter& operator=(const PackageWriter&) = delete;

    // The files of a directory package or floppy set, or its disk images,
    // below dir, which is there and empty.
    bool writeDisks(const std::filesystem::path& dir);
    // The self-extracting file, through sink or as a new file at path.
    bool writeSelfExtracting(const ByteSink& sink);
    bool writeSelfExtractingFile(const std::filesystem::path& path);

    // Why a write returned false. The plain members' expanded CRC-32s are
    // known once a write has returned true.
    const BuildFailure& failure() const { return failure_; }

private:
    bool send(const ByteSink& sink, const char* bytes, size_t count);
    bool openSource(int member);
    bool sendMember(const Segment& segment, const ByteSink& sink, uint32_t& crc);
    bool sendFile(const PlannedFile& file, const ByteSink& sink, uint32_t& crc);
    bool sourceFailed(const PreparedMember& m, const char* why);
    std::filesystem::path pathOf(size_t disk, const PlannedFile& file) const;
    bool writeFile(const std::filesystem::path& dir, size_t disk, const PlannedFile& file, uint32_t& crc);
    bool writeImage(const std::filesystem::path& dir, size_t disk, std::string& image);
    bool writeChecksums(const std::filesystem::path& dir, const std::vector<std::vector<uint32_t>>& crcs,
                        std::string& firstImage, const std::vector<size_t>& firstWhere);

    const PackagePlan& plan_;
    std::vector<PreparedMember>& members_;
    const CodedStreams& streams_;
    std::function<void(uint64_t)> progress_;
    uint64_t plainWritten_ = 0;
    std::vector<char> load_;
    // The member whose bytes are being read: its host file (plain) or the
    // coded streams' file, and how far a plain one's CRC-32 has come.
    int member_ = -1;
    int fd_ = -1;
    bool ownFd_ = false;
    uint64_t crcAt_ = 0;
    BuildFailure failure_;
};
