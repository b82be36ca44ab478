// Taking the package operand: a disk of a set, standard input, or disk images.
#include "commands/package_input.h"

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

namespace fs = std::filesystem;

namespace {

// The copy of standard input and its directory, for removeInputCopy, and
// what was made of the images' copy, each path ended by a NUL, in order.
char copyFile[4096], copyDir[4096];
char copyMade[1 << 20];
size_t copyMadeEnd;

void catchExitSignals();

// Told before each path of an image's copy is made.
void madeInCopy(const std::string& path)
{
    if (copyMadeEnd + path.size() + 1 > sizeof copyMade) throw VpackError(path, "too many files in the disk images to copy");
    std::memcpy(copyMade + copyMadeEnd, path.c_str(), path.size() + 1);
    copyMadeEnd += path.size() + 1;
}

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

void removeInputCopy()
{
    if (copyFile[0]) unlink(copyFile);
    // Latest first: what a directory holds goes before it.
    for (size_t end = copyMadeEnd; end > 0;) {
        size_t start = end - 1;
        while (start > 0 && copyMade[start - 1]) start--;
        if (unlink(copyMade + start) != 0) rmdir(copyMade + start);
        end = start;
    }
    if (copyDir[0]) rmdir(copyDir);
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
    temporary_.path = path_ = makeCopyDir();
    for (size_t n = 0; n < images.size(); n++) {
        std::string disk = path_ + "/disk" + std::to_string(n + 1);
        madeInCopy(disk);
        if (mkdir(disk.c_str(), 0700) != 0) throw VpackError(disk, std::strerror(errno));
        copyImage(images[n], images[n], disk, madeInCopy);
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
    if (path_.size() < sizeof copyFile) std::snprintf(copyFile, sizeof copyFile, "%s", path_.c_str());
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
    copyFile[0] = copyDir[0] = 0;
    copyMadeEnd = 0;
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
