// Where a package goes: what may be replaced at OUT (an earlier output of
// the same form, never the author's files), and the new package written
// beside OUT and moved into place only when whole.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "package/package_builder.h"

// The one message for anything at OUT that a write of this form leaves alone.
extern const char NotThisForm[];

// A file of the author's that no output may replace or remove, and how a
// refusal names it: "is the manifest", "holds member sources".
struct KeptFile {
    std::filesystem::path path;
    const char* is;     // said of OUT when it is this file
    const char* holds;  // said of OUT when it is a directory holding it
};

// Why out may not take a package of form, or "" when it may: nothing is
// there, or an earlier output of that form (for the self-extracting form a
// file that reads as a self-extracting package; for a directory package or
// floppy set a directory that is empty of files, or holds INSTALL.SCR,
// VPACK.CRC or disk1/INSTALL.SCR). Out may not be any of keep (the same
// file, by device and inode, whatever the spelling or link), nor hold one
// of them, since replacing it removes them; the refusal then says which.
std::string refusalAt(const std::filesystem::path& out, PackageForm form, const std::vector<KeptFile>& keep);

// Puts a package's files at staged: a path where nothing is, to become a
// file for the self-extracting form and a directory otherwise. False with
// error when it cannot.
using StageOutput = std::function<bool(const std::filesystem::path& staged, std::string& error)>;

// Writes a package at out by stage, when refusalAt allows it: beside out
// first, then into its place by an exchange of names, so that out holds
// the earlier package or the new one whole, never a part; a new output
// never takes the place of something that appeared at out meanwhile.
bool writeOutput(const std::filesystem::path& out, PackageForm form, const std::vector<KeptFile>& keep,
                 const StageOutput& stage, std::string& error);

// Whether a and b name the same file, through links and any spelling.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether the directory dir holds path at any depth, every link followed.
bool holdsPath(const std::filesystem::path& dir, const std::filesystem::path& path);

// A new file at path written in pieces (a link there is not followed),
// given mode 0755 or 0644 when finished. Each call is false with error,
// "cannot be written: NAME: reason", when it fails; the file is left for
// whoever removes the staged output it lies in.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    bool open(const std::filesystem::path& path, std::string& error);
    bool write(const void* bytes, size_t count, std::string& error);
    bool finish(bool executable, std::string& error);

private:
    bool failed(int why, std::string& error);

    std::filesystem::path path_;
    int fd_ = -1;
};

// Writes bytes as a new file at path, as NewFile does in one piece.
bool writeFileBytes(const std::filesystem::path& path, const std::string& bytes, bool executable, std::string& error);
