// Host files as the package code reads and writes them: whole files into
// memory or read at offsets, files found beneath a package's directory as the installer finds
// them, and the fault countdown of the vpack_faults test build.
#pragma once

#include <filesystem>
#include <string>

#include "platform/beneath.h"

// The file's bytes, read in one go; false when it cannot be opened or read.
bool readWholeFile(const std::filesystem::path& path, std::string& bytes);

// What a path beneath a directory turned out to be. Each name of the path
// matches an entry without regard to ASCII case, as on the installer's
// drives, and a symbolic link is followed only while it stays inside.
enum class Found { File, Directory, Other, Missing, Outside, Unreadable };

// Why a file that was looked for gave no bytes, as a message ends: "is
// missing", "leads outside the package", ...
const char* whyUnread(Found found);

// A place found by findBeneath; its directory is closed when it goes.
struct Place : BeneathPlace {
    Place() { dirFd = -1; }
    ~Place() { releaseBeneath(this); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
};

// Looks up rel (host names joined by '/') beneath the directory base, which
// must be an absolute path without links.
Found findBeneathDir(const std::string& base, const std::string& rel);

// Reads the regular file rel beneath base into bytes: Found::File, or why not.
Found readFileBeneath(const std::string& base, const std::string& rel, std::string& bytes);

// Opens the regular file rel beneath base for reading: Found::File with the
// descriptor and the size of what was opened, or why not.
Found openFileBeneath(const std::string& base, const std::string& rel, int& fd, int64_t& size);

// Opens the file at path for reading, with its size; false when it cannot.
bool openFile(const std::filesystem::path& path, int& fd, int64_t& size);

// Reads count bytes at offset into buffer; fewer only at the end of the
// file. False on a read error.
bool readAt(int fd, void* buffer, size_t count, int64_t offset, size_t& got);

// Writes count bytes at fd's position; false, errno saying why, when they
// do not all go.
bool writeAll(int fd, const void* bytes, size_t count);

// Closes fd; false when that fails.
bool closeFile(int fd);

// Fault injection, in the vpack_faults test build (VPACK_FAULTS) only:
// after failOperation(n) the nth host file operation fails, once, with EIO
// and says "vpack: injected fault: OPERATION" on stderr. Every file
// operation of extract asks injectedFault first; elsewhere it is false.
#ifdef VPACK_FAULTS
void failOperation(long n);
bool injectedFault(const char* operation);
#else
inline bool injectedFault(const char*) { return false; }
#endif
