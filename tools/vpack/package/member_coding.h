// Compressed members coded on every core: a pool of workers takes the
// members largest first, each codes a member's host file through the LZHUF
// encoder into a temporary file of its own, and the package is written
// afterwards, in manifest order, from those files. Each worker holds the
// encoder's window and a piece of its stream, never a whole member.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package/package_builder.h"

// The temporary files that hold coded streams until the package is
// written: made without a name (or unlinked at once where the file system
// cannot), so that they are gone when they are closed or vpack ends.
class CodedStreams {
public:
    explicit CodedStreams(std::filesystem::path dir) : dir_(std::move(dir)) {}
    ~CodedStreams();
    CodedStreams(const CodedStreams&) = delete;
    CodedStreams& operator=(const CodedStreams&) = delete;

    // A new file in the directory: its number, or -1 with error.
    int addFile(std::string& error);
    int fd(int file) const { return fds_[(size_t)file]; }
    // What a failed write into the files says: "cannot be written: DIR: reason".
    std::string writeError(int why) const;

private:
    std::filesystem::path dir_;
    std::vector<int> fds_;
};

// The online processors: how many workers a build has unless told.
int onlineProcessors();

// Codes members[i] for each i in which (compressed members whose
// expandedSize is known) with at most jobs workers, setting each one's
// storedSize, expandedCrc and coded. progress, when given, is told about
// ten times a second, from the calling thread, how many host bytes have
// been coded. On a failure the other workers stop at their next piece,
// and failure tells of the first failing member in manifest order.
bool codeMembers(std::vector<PreparedMember>& members, const std::vector<size_t>& which, int jobs,
                 CodedStreams& streams, BuildFailure& failure, const std::function<void(uint64_t done)>& progress);
