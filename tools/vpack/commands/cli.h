// What every vpack command shares: its errors, which main reports as
// "vpack: FILE: what is wrong", what it prints unless --quiet, and
// whole-file input and output where "-" stands for standard input and
// output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"

enum { ExitFailure = 1, ExitUsage = 2 };

// A failure that ends the command: "vpack: " + subject + ": " + what().
struct VpackError : std::runtime_error {
    std::string subject;
    int exitCode;
    VpackError(std::string subject, const std::string& what, int exitCode = ExitFailure)
        : std::runtime_error(what), subject(std::move(subject)), exitCode(exitCode)
    {
    }
};

// A wrong command line; main adds the command's usage line.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// --quiet: nothing is printed but errors (and the data a command was asked
// to write to standard output).
extern bool quietMode;

// A command's report on standard output, and a note on standard error (for
// a command whose standard output is data); neither under --quiet.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How a path is named in messages.
std::string displayName(const std::string& path);

// The whole content of a file, or of standard input for "-".
std::vector<uint8_t> readWholeInput(const std::string& path);

// A file being written, or standard output for "-". The bytes go to a new
// file beside path, which takes path's name only at commit(): until then
// whatever is at path stays as it was, and a new file that is not
// committed is removed, also on SIGINT, SIGTERM or SIGHUP. A link at path
// to a file has that file replaced; a device or a pipe at path is written
// into directly. With replace, commit() puts the new file in the place of
// a file that is there; without, it puts it only where nothing is, so that
// a file that appeared at path meanwhile is left alone.
class OutputFile {
public:
    explicit OutputFile(const std::string& path, bool replace = false);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Returns false when the write failed; commit() then reports why.
    bool write(const uint8_t* bytes, size_t count);
    // Flushes, closes and puts the file in place; throws VpackError on any
    // failure.
    void commit();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string target_;  // the name the new file takes: path, or the file a link there leads to
    std::string staged_;  // the new file beside it; "" when written directly
    std::FILE* file_ = nullptr;
    bool replace_;
    int error_ = 0;
    bool committed_ = false;
};
