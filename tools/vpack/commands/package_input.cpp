// Taking the package operand: a disk of a set, standard input, or disk images.
#include "commands/package_input.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "commands/cli.h"
#include "commands/disk_images.h"
#include "format/package_format.h"
#include "platform/beneath.h"

namespace fs = std::filesystem;

namespace {

// The directory of the copy of standard input or of the images, for
// removeInputCopy.
char copyDir[4096];

// How deep removeInputCopy goes: the disks' directories and the images'
// own, no deeper than the copy goes.
enum { CopyDepthMax = BeneathDepthMax + 2 };

void catchExitSignals();

// A private directory below TMPDIR, removed again by removeInputCopy.
std::string makeCopyDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vpack-XXXXXX";
    if (!mkdtemp(pattern.data())) throw VpackError(pattern, std::strerror(errno));
    if (pattern.size() < sizeof copyDir) {
        std::snprintf(copyDir, sizeof copyDir, "%s", pattern.c_str());
        catchExitSignals();
    }
    return pattern;
}

void onExitSignal(int signal)
{
    removeInputCopy();
    _exit(128 + signal);
}

bool writeAll(int fd, const char* bytes, size_t count)
{
    for (size_t done = 0; done < count;) {
        ssize_t n = write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

}  // namespace

namespace {

// Removes what directory fd holds, by the names it lists, and closes it:
// system calls only, as a signal handler may make, and no path but the
// copy's own. A pass that removes nothing ends it.
void emptyDirectory(int fd, int depth)
{
    char entries[2048] __attribute__((aligned(8)));
    for (bool removed = true; removed;) {
        removed = false;
        if (lseek(fd, 0, SEEK_SET) != 0) break;
        for (ssize_t n; (n = getdents64(fd, entries, sizeof entries)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const struct dirent64* entry = (const struct dirent64*)(entries + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                if (unlinkat(fd, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (errno != EISDIR || depth == CopyDepthMax) continue;
                int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0) emptyDirectory(sub, depth + 1);
                if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
    }
    close(fd);
}

}  // namespace

void removeInputCopy()
{
    if (!copyDir[0]) return;
    int fd = open(copyDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) emptyDirectory(fd, 0);
    rmdir(copyDir);
}

namespace {

// Until the copy is gone an exit signal removes it.
void catchExitSignals()
{
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

PackageInput::PackageInput(const std::vector<std::string>& operands) : path_(operands[0]), shown_(operands[0])
{
    const std::string& operand = operands[0];
    if (operands.size() > 1) {
        for (const std::string& image : operands)
            if (!isDiskImage(image)) throw UsageError("too many operands ('" + image + "' is no disk image; only images come several)");
        shown_.clear();
        for (const std::string& image : operands) shown_ += (shown_.empty() ? "" : " ") + image;
        copyImages(operands);
        return;
    }
    if (operand == "-") {
        copyStandardInput();
        return;
    }
    fs::path set;
    int disk;
    std::vector<std::string> images;
    if (imageSet(operand, imageDir_, images)) {
        if (!fs::is_directory(operand))
            note("vpack: %s is disk %d of the set %s; reading the whole set\n", printable(operand).c_str(),
                 std::atoi(fs::path(operand).filename().c_str() + 4), printable(imageDir_).c_str());
        shown_ = imageDir_;
        copyImages(images);
    } else if (isDiskImage(operand)) {
        copyImages({operand});
    } else if (diskOfSet(operand, set, disk)) {
        path_ = shown_ = set.string();
        note("vpack: %s is disk %d of the set %s; reading the whole set\n", printable(operand).c_str(), disk,
             printable(shown_).c_str());
    }
}

void PackageInput::copyImages(const std::vector<std::string>& images)
{
    images_ = images;
    // Every image is checked before anything is copied.
    for (const std::string& image : images) checkImage(image, image);
    temporary_.path = path_ = makeCopyDir();
    for (size_t n = 0; n < images.size(); n++) {
        std::string disk = path_ + "/disk" + std::to_string(n + 1);
        if (mkdir(disk.c_str(), 0700) != 0) throw VpackError(disk, std::strerror(errno));
        copyImage(images[n], images[n], disk);
    }
}

std::string PackageInput::named(const std::string& text) const
{
    const std::string& tmp = temporary_.path;
    if (images_.empty()) return text;
    std::string out;
    size_t from = 0;
    for (size_t at; (at = text.find(tmp, from)) != std::string::npos;) {
        out.append(text, from, at - from);
        size_t end = at + tmp.size(), digits = end + 5;
        if (text.compare(end, 5, "/disk") == 0 && digits < text.size() && std::isdigit((unsigned char)text[digits])) {
            size_t past = digits;
            while (past < text.size() && std::isdigit((unsigned char)text[past])) past++;
            size_t n = std::strtoul(text.c_str() + digits, nullptr, 10);
            std::string image = "disk" + text.substr(digits, past - digits) + ".img";
            if (n >= 1 && n <= images_.size()) image = images_[n - 1];
            else if (!imageDir_.empty()) image = (fs::path(imageDir_) / image).string();
            out += image;
            if (past < text.size() && text[past] == '/') out += ": ", past++;
            from = past;
        } else {
            out += shown_;
            from = end;
        }
    }
    return out + text.substr(from);
}

void PackageInput::copyStandardInput()
{
    // The reader reads at offsets, and looks beside the file for separate
    // members: a file of its own in a directory of its own.
    std::string pattern = makeCopyDir();
    temporary_.path = pattern;
    path_ = pattern + "/package";
    shown_ = "standard input";
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw VpackError(path_, std::strerror(errno));
    static char block[1 << 16];
    std::string head;
    for (;;) {
        ssize_t n = ::read(0, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            throw VpackError(shown_, std::strerror(error));
        }
        if (n == 0) break;
        if (head.size() < 4 + ScriptMagicLength) head.append(block, std::min<size_t>((size_t)n, 4 + ScriptMagicLength - head.size()));
        if (!writeAll(fd, block, (size_t)n)) {
            int error = errno ? errno : EIO;
            close(fd);
            throw VpackError(path_, std::strerror(error));
        }
    }
    if (close(fd) != 0) throw VpackError(path_, std::strerror(errno));
    // A bare package (the appended part alone) begins with its script
    // length and the script's header; the program in front never does.
    as_.shown = shown_;
    as_.offset = head.size() == 4 + ScriptMagicLength && head.compare(4, ScriptMagicLength, SCRIPT_MAGIC) == 0
                     ? 0
                     : PackageOffset;
    readAs_ = true;
}

PackageInput::TemporaryDir::~TemporaryDir()
{
    if (path.empty()) return;
    copyDir[0] = 0;
    std::error_code ec;
    fs::remove_all(path, ec);
}

void PackageInput::read(bool decode, PackageContents& out, MemberSink* sink) const
{
    std::string error;
    if (!readPackage(path_, decode, out, error, sink, readAs_ ? &as_ : nullptr)) throw VpackError(shown_, named(error));
    if (images_.empty()) return;
    for (Problem& p : out.problems) p.file = named(p.file), p.message = named(p.message);
    for (ReadMember& m : out.members) {
        m.source = named(m.source);
        for (StoredPiece& piece : m.pieces) piece.shown = named(piece.shown);
    }
}
