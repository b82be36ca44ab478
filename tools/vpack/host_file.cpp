// Host files for the package code. Whole files are read with one sized
// read instead of a stream copy: packages run to many megabytes.
#include "host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>


#ifdef VPACK_FAULTS
// Reads whole files into strings, either by a plain path or by a path that must stay beneath a
// base directory. The second way goes through lookUp, which turns findBeneath's result into a
// Found value that whyUnread can put into words. With VPACK_FAULTS, failOperation arms a countdown
// that makes one chosen operation fail.
static long faultCountdown;

void failOperation(long n) { faultCountdown = n; }

bool injectedFault(const char* operation)
{
    // With n = 3 the first two calls count down to 1 and pass, and the third reaches 0 and fails.
    // Later calls pass again, as does every call while the count is 0 or less.
    if (faultCountdown <= 0 || --faultCountdown) return false;
    std::fprintf(stderr, "vpack: injected fault: %s\n", operation);
    errno = EIO;
    return true;
}
#endif

// On failure bytes may hold the part read so far; only a failed open leaves it untouched.
bool readWholeFile(const std::filesystem::path& path, std::string& bytes)
{
    std::FILE* file = injectedFault("open") ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    char block[1 << 16];
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    // The size is only a hint for the allocation. Without it the loop still reads to the end.
    if (!ec && !injectedFault("size")) bytes.reserve(size);
    bool ok = true;
    while (true) {
        if (injectedFault("read")) {
            ok = false;
            break;
        }
        size_t n = std::fread(block, 1, sizeof block, file);
        if (n == 0) break;
        bytes.append(block, n);
    }
    // fread returns 0 at the end and on an error alike; ferror tells them apart.
    ok = ok && !std::ferror(file);
    // fclose stands first so that the file is closed even after a failed read.
    return std::fclose(file) == 0 && !injectedFault("close") && ok;
}

const char* whyUnread(Found found)
{
    switch (found) {
    case Found::Missing: return "is missing";
    case Found::Outside: return "leads outside the package";
    case Found::Directory:
    case Found::Other: return "is not a regular file";
    default: return "cannot be read";
    }
}

namespace {

Found lookUp(const std::string& base, const std::string& rel, Place& place)
{
    int error = injectedFault("stat") ? EIO : findBeneath(base.c_str(), rel.c_str(), true, &place);
    if (error == EXDEV) return Found::Outside;
    // ENOTDIR means that a file stands where the path needs a directory, so the name cannot exist.
    // findBeneath may also succeed with nothing there, which place.exists shows.
    if (error == ENOENT || error == ENOTDIR || (!error && !place.exists)) return Found::Missing;
    if (error) return Found::Unreadable;
    return S_ISREG(place.mode) ? Found::File : S_ISDIR(place.mode) ? Found::Directory : Found::Other;
}

}  // namespace

Found findBeneathDir(const std::string& base, const std::string& rel)
{
    Place place;
    return lookUp(base, rel, place);
}

Found readFileBeneath(const std::string& base, const std::string& rel, std::string& bytes)
{
    Place place;
    Found found = lookUp(base, rel, place);
    if (found != Found::File) return found;
    // Opened by name from the directory lookUp reached, not by walking the path again. O_NOFOLLOW
    // makes the open fail if the name has become a link since.
    int fd = injectedFault("open") ? -1 : openat(place.dirFd, place.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Found::Unreadable;
    bytes.clear();
    if (!injectedFault("size")) bytes.reserve((size_t)place.size);
    char block[1 << 16];
    ssize_t n;
    // An injected fault sets errno to EIO, so it ends the loop and is not retried like EINTR.
    while ((n = injectedFault("read") ? -1 : read(fd, block, sizeof block)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        bytes.append(block, (size_t)n);
    }
    bool closed = close(fd) == 0 && !injectedFault("close");
    // n is 0 only when the loop reached the end of the file; a read error leaves it negative.
    return n == 0 && closed ? Found::File : Found::Unreadable;
}
