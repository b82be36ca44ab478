// Host files for the package code. Whole files are read with one sized
// read instead of a stream copy: packages run to many megabytes.
#include "package/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>


#ifdef VPACK_FAULTS
// The build's workers ask too, each in its own thread: exactly one
// operation takes the count to 0.
static std::atomic<long> faultCountdown;

// Arms the countdown: n = 1 makes the very next operation fail, and 0 or a negative n makes none
// fail.
void failOperation(long n) { faultCountdown = n; }

bool injectedFault(const char* operation)
{
    // With the count at 3, two calls lower it to 2 and 1 and return false, and the third sees
    // fetch_sub return 1 and fails. Threads that pass the load together may push the count below
    // 0, but only one of them can see the 1, and later calls stop at the load.
    if (faultCountdown.load() <= 0 || faultCountdown.fetch_sub(1) != 1) return false;
    std::fprintf(stderr, "vpack: injected fault: %s\n", operation);
    // Set after the message, since fprintf may change errno and callers go by it.
    errno = EIO;
    return true;
}
#endif

bool readWholeFile(const std::filesystem::path& path, std::string& bytes)
{
    std::FILE* file = injectedFault("open") ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    char block[1 << 16];
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    // The size only saves reallocations. The loop reads until fread gives nothing, so an unknown
    // or outdated size does not change the result.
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
    ok = ok && !std::ferror(file);
    // fclose comes first in the chain so that the stream is closed even after a failed read. On
    // failure bytes may hold part of the file.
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

// Sorts errno values into Found. A successful search whose last name does not exist counts as
// Missing, the same as ENOENT. place must outlive any use of its dirFd, which its destructor
// releases.
Found lookUp(const std::string& base, const std::string& rel, Place& place)
{
    int error = injectedFault("stat") ? EIO : findBeneath(base.c_str(), rel.c_str(), true, &place);
    if (error == EXDEV) return Found::Outside;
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

Found openFileBeneath(const std::string& base, const std::string& rel, int& fd, int64_t& size)
{
    Place place;
    Found found = lookUp(base, rel, place);
    if (found != Found::File) return found;
    // The name is opened relative to the directory the lookup ended in, so the path is not walked
    // again. O_NOFOLLOW makes the open fail if the name has become a link since then.
    fd = injectedFault("open") ? -1 : openat(place.dirFd, place.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Found::Unreadable;
    // The size of what was opened, which may differ from what was looked up.
    struct stat st;
    if (injectedFault("size") || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // A caller that gets anything but File has no descriptor to close.
        fd = -1;
        return Found::Unreadable;
    }
    size = st.st_size;
    return Found::File;
}

// Unlike openFileBeneath, this follows links and does not insist on a regular file.
bool openFile(const std::filesystem::path& path, int& fd, int64_t& size)
{
    fd = injectedFault("open") ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (injectedFault("size") || fstat(fd, &st) != 0) {
        close(fd);
        fd = -1;
        return false;
    }
    size = st.st_size;
    return true;
}

bool readAt(int fd, void* buffer, size_t count, int64_t offset, size_t& got)
{
    got = 0;
    while (got < count) {
        // pread may give less than asked, so the loop goes on from got. Asking for 100 bytes of a
        // 60-byte file gets 60, then 0, and returns true with got at 60. The descriptor's own
        // position is not moved.
        ssize_t n = injectedFault("read") ? -1 : pread(fd, static_cast<char*>(buffer) + got, count - got, offset + (int64_t)got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += (size_t)n;
    }
    return true;
}

bool writeAll(int fd, const void* bytes, size_t count)
{
    for (size_t done = 0; done < count;) {
        ssize_t n = injectedFault("write") ? -1 : write(fd, static_cast<const char*>(bytes) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO is supplied for callers that report it.
            if (n == 0) errno = EIO;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

bool closeFile(int fd)
{
    return close(fd) == 0 && !injectedFault("close");
}

Found readFileBeneath(const std::string& base, const std::string& rel, std::string& bytes)
{
    int fd = -1;
    int64_t size = 0;
    Found found = openFileBeneath(base, rel, fd, size);
    if (found != Found::File) return found;
    bytes.assign((size_t)size, '\0');
    size_t got = 0;
    bool read = readAt(fd, bytes.data(), bytes.size(), 0, got);
    // A file that shrank after it was opened gives the shorter content and still counts as File.
    bytes.resize(got);
    // Closed before the results are combined, so a failed read does not leak the descriptor.
    bool closed = closeFile(fd);
    return read && closed ? Found::File : Found::Unreadable;
}
