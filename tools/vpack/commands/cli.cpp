// Errors, arguments and whole-file input and output of the vpack commands.
#include "commands/cli.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

bool quietMode = false;

void report(const char* format, ...)
{
    if (quietMode) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void note(const char* format, ...)
{
    if (quietMode) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

std::string displayName(const std::string& path)
{
    return path == "-" ? "standard input" : path;
}

static std::string outputName(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}

std::vector<uint8_t> readWholeInput(const std::string& path)
{
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) throw VpackError(displayName(path), std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
    int error = std::ferror(file) ? errno : 0;
    if (file != stdin) std::fclose(file);
    if (error) throw VpackError(displayName(path), std::strerror(error));
    return bytes;
}

namespace {

// The new file of the OutputFile being written, for the exit signals to
// remove; one at a time. Its handlers are in place while there is one.
char stagedOutput[4096];
const int exitSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction formerActions[3];

void onExitSignal(int signal)
{
    if (stagedOutput[0]) unlink(stagedOutput);
    _exit(128 + signal);
}

void removeOnExitSignal(const std::string& staged)
{
    std::snprintf(stagedOutput, sizeof stagedOutput, "%s", staged.size() < sizeof stagedOutput ? staged.c_str() : "");
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigfillset(&action.sa_mask);
    for (int i = 0; i < 3; i++) sigaction(exitSignals[i], &action, &formerActions[i]);
}

void keepOnExitSignal()
{
    for (int i = 0; i < 3; i++) sigaction(exitSignals[i], &formerActions[i], nullptr);
    stagedOutput[0] = 0;
}

// A new empty file beside target that nothing has; -1 with errno when
// none can be made.
int claimBeside(const std::string& target, std::string& staged)
{
    fs::path name(target);
    fs::path dir = name.parent_path().empty() ? fs::path(".") : name.parent_path();
    std::string base = "." + name.filename().string() + ".vpack-" + std::to_string(getpid());
    for (int n = 0; n < 100; n++) {
        staged = (dir / (n ? base + "-" + std::to_string(n) : base)).string();
        removeOnExitSignal(staged);
        int fd = open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// Gives staged the name target: over a file there only with replace.
// 0, or the errno of the failure (EEXIST: something is there).
int putInPlace(const std::string& staged, const std::string& target, bool replace)
{
    if (replace) return rename(staged.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system without the flag: a name can still be taken only once.
    if (link(staged.c_str(), target.c_str()) != 0) return errno;
    unlink(staged.c_str());
    return 0;
}

}  // namespace

OutputFile::OutputFile(const std::string& path, bool replace) : path_(path), replace_(replace)
{
    if (path == "-") {
        file_ = stdout;
        return;
    }
    struct stat st, link;
    const bool there = stat(path.c_str(), &st) == 0;
    if (there && S_ISDIR(st.st_mode)) throw VpackError(path, std::strerror(EISDIR));
    if (there && !S_ISREG(st.st_mode)) {
        // A device or a pipe holds nothing that a write would lose.
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) throw VpackError(path, std::strerror(errno));
        return;
    }
    target_ = path;
    std::error_code ec;
    if (there && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) target_ = fs::canonical(path, ec).string();
    if (ec) throw VpackError(path, ec.message());
    int fd = claimBeside(target_, staged_);
    if (fd < 0 || !(file_ = fdopen(fd, "wb"))) {
        const int why = errno;
        if (fd >= 0) close(fd), unlink(staged_.c_str());
        keepOnExitSignal();
        staged_.clear();
        throw VpackError(path, std::strerror(why));
    }
}

OutputFile::~OutputFile()
{
    if (file_ && file_ != stdout) std::fclose(file_);
    if (committed_ || staged_.empty()) return;
    unlink(staged_.c_str());
    keepOnExitSignal();
}

bool OutputFile::write(const uint8_t* bytes, size_t count)
{
    if (error_) return false;
    if (std::fwrite(bytes, 1, count, file_) == count) return true;
    error_ = errno ? errno : EIO;
    return false;
}

void OutputFile::commit()
{
    if (!error_ && std::fflush(file_) != 0) error_ = errno;
    if (file_ != stdout) {
        if (std::fclose(file_) != 0 && !error_) error_ = errno;
        file_ = nullptr;
    }
    if (error_) throw VpackError(outputName(path_), std::strerror(error_));
    if (!staged_.empty()) {
        int why = putInPlace(staged_, target_, replace_);
        if (why == EEXIST) throw VpackError(path_, "appeared while it was written; not replacing it");
        if (why) throw VpackError(path_, std::strerror(why));
        keepOnExitSignal();
    }
    committed_ = true;
}
