// Taking the package operand: a disk of a set, or standard input.
#include "commands/package_input.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "commands/cli.h"
#include "format/package_format.h"

namespace fs = std::filesystem;

namespace {

// The copy of standard input and its directory, for removeInputCopy.
char copyFile[4096], copyDir[4096];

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
    if (copyDir[0]) rmdir(copyDir);
}

PackageInput::PackageInput(const std::string& operand) : path_(operand), shown_(operand)
{
    if (operand != "-") {
        fs::path set;
        int disk;
        if (diskOfSet(operand, set, disk)) {
            path_ = shown_ = set.string();
            note("vpack: %s is disk %d of the set %s; reading the whole set\n", printable(operand).c_str(), disk,
                 printable(shown_).c_str());
        }
        return;
    }
    // The reader reads at offsets, and looks beside the file for separate
    // members: a file of its own in a directory of its own.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vpack-XXXXXX";
    if (!mkdtemp(pattern.data())) throw VpackError(pattern, std::strerror(errno));
    temporary_.path = pattern;
    path_ = pattern + "/package";
    if (path_.size() < sizeof copyFile) {
        std::snprintf(copyDir, sizeof copyDir, "%s", pattern.c_str());
        std::snprintf(copyFile, sizeof copyFile, "%s", path_.c_str());
        // Until the copy is gone an exit signal removes it.
        struct sigaction action = {};
        action.sa_handler = onExitSignal;
        sigfillset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    }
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
    std::error_code ec;
    fs::remove_all(path, ec);
}

void PackageInput::read(bool decode, PackageContents& out, MemberSink* sink) const
{
    std::string error;
    if (!readPackage(path_, decode, out, error, sink, readAs_ ? &as_ : nullptr)) throw VpackError(shown_, error);
}
