// vpack extract: every member installed into a host directory as the
// installer would install it, without the text screen. The script and its
// entries are read and checked first: a package damaged there is refused
// before anything is written. Then each member's bytes are read once,
// checked (decoded when compressed) and written on the way to a new file
// in DIR; only when the whole package is found sound does each of these
// take its target's place by rename, in script order, and otherwise they
// are removed: so memory stays flat however large the package, and no
// member is read or decoded twice. Targets resolve beneath the directory
// as the installer's drives resolve them: a link is followed only while it
// stays inside, and a target is replaced by rename, so a hard link or a
// file outside is never written through.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/extract_targets.h"
#include "commands/package_input.h"
#include "commands/progress.h"
#include "package/host_file.h"
#include "manifest/manifest.h"
#include "commands/package_commands.h"
#include "format/entry_rules.h"
#include "package/package_reader.h"

namespace fs = std::filesystem;

const char extractHelp[] =
    "Installs every member of PACKAGE into the host directory DIR (made when\n"
    "missing), decompressing as needed, with the installer's overwrite modes: an\n"
    "existing target is replaced for \"O\" (and any other mode byte), kept for \"D\",\n"
    "and for \"?\" the answer is --overwrite (default no); a compressed member in\n"
    "the data stream replaces it always, as in the installer. A package with a\n"
    "problem (one that vpack check reports: the installer would stop, skip a\n"
    "member or install one not whole) is refused and nothing is left of it in\n"
    "DIR: members are written to new files that take their targets' places only\n"
    "once the whole package has been checked. Warnings are printed and do not\n"
    "stop it. Nothing is written outside DIR. One disk of a floppy set (its\n"
    "disk1, disk2, ...) stands for the whole set, as a note on standard error\n"
    "says; \"-\" reads the package from standard input.\n"
    "\n"
    "Disk images: a directory of disk1.img, disk2.img, ... (as build --images\n"
    "writes) is that set, and one of its images stands for it; several images\n"
    "are the disks of one set in the order given, DIR last. A damaged image is refused.\n"
    "\n"
    "  --overwrite yes|no   the answer to \"?\"\n"
    "  -n, --dry-run        only tell what would be done\n";

namespace {

// For the exit signals to remove: the staged files numbered stagedNext to
// stagedLast in the directory stagingName of DIR (stagedDir open on it),
// and the file being copied beside its target.
volatile sig_atomic_t rootDir = -1, stagedDir = -1, stagedNext = 1, stagedLast = 0;
char stagingName[32];  // ".vpack-PID"
volatile sig_atomic_t unfinishedDir = -1;
char unfinishedName[64];

// The staged file number n's name, made without the library so that the
// signal handler may make it too.
void stagedName(long n, char* out)
{
    char digits[24];
    int count = 0;
    do digits[count++] = (char)('0' + n % 10);
    while ((n /= 10) > 0);
    size_t at = 0;
    while (count) out[at++] = digits[--count];
    out[at] = 0;
}

// What is still staged, and the staging directory.
void removeStaged()
{
    char name[32];
    for (long n = stagedNext; stagedDir >= 0 && n <= stagedLast; n++) {
        stagedName(n, name);
        unlinkat(stagedDir, name, 0);
    }
    if (rootDir >= 0) unlinkat(rootDir, stagingName, AT_REMOVEDIR);
}

void onExitSignal(int signal)
{
    removeInputCopy();
    if (unfinishedDir >= 0) unlinkat(unfinishedDir, unfinishedName, 0);
    removeStaged();
    _exit(128 + signal);
}

void catchExitSignals()
{
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

constexpr size_t CopySize = 256 << 10;

// Writes count bytes to fd; 0 or the error.
int writeAll(int fd, const uint8_t* bytes, size_t count)
{
    for (size_t done = 0; done < count;) {
        ssize_t n = injectedFault("write") ? -1 : write(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += (size_t)n;
    }
    return 0;
}

// A staged file that cannot be renamed into a directory on another file
// system inside DIR is copied to a new file beside the target, which takes
// its place only once it is whole. 0 or the error.
int copyBeside(int fromDir, const char* fromName, const Target& t)
{
    static unsigned count;
    const Place& place = t.place;
    int from = injectedFault("open") ? -1 : openat(fromDir, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (from < 0) return errno;
    std::snprintf(unfinishedName, sizeof unfinishedName, ".vpack-%d-copy-%u", (int)getpid(), ++count);
    unfinishedDir = place.dirFd;
    int fd = injectedFault("open") ? -1
                                   : openat(place.dirFd, unfinishedName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                            place.exists ? place.mode & 0777 : 0644);
    int error = fd < 0 ? errno : 0;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[CopySize]);
    for (int64_t at = 0; !error;) {
        size_t got = 0;
        if (!readAt(from, buffer.get(), CopySize, at, got)) error = errno ? errno : EIO;
        else if (got == 0) break;
        else error = writeAll(fd, buffer.get(), got), at += (int64_t)got;
    }
    close(from);
    if (fd >= 0 && !closeFile(fd) && !error) error = errno ? errno : EIO;
    if (!error && (injectedFault("rename") || renameat(place.dirFd, unfinishedName, place.dirFd, place.name) != 0))
        error = errno;
    if (error && fd >= 0) unlinkat(place.dirFd, unfinishedName, 0);
    unfinishedDir = -1;
    return error;
}

// Each member's installed bytes, as the reader checks them, go to a staged
// file N in the directory .vpack-PID of DIR, numbered in script order (a
// directory of its own, so that the lookups of targets in DIR need not
// pass over them). place() then moves them to their targets; what is still
// staged at the end is removed, and DIR too when extract made it and it is
// empty again.
class Staging : public MemberSink {
public:
    Staging(const PackageContents& package, Root& root, Progress& progress)
        : package_(package), root_(root), progress_(progress)
    {
        std::snprintf(stagingName, sizeof stagingName, ".vpack-%d", (int)getpid());
        mask_ = umask(0);
        umask(mask_);
    }

    ~Staging() override
    {
        if (fd_ >= 0) close(fd_);
        removeStaged();
        stagedDir = rootDir = -1;
        if (dir_ >= 0) close(dir_);
        if (rootFd_ >= 0) close(rootFd_);
        if (root_.made && !finished_ && placed_ == 0) rmdir(root_.path.c_str());
    }

    // Every member is in place: DIR stays, even when it holds none.
    void finish() { finished_ = true; }

    bool begin(const ReadMember& m, bool& wanted) override
    {
        // A package found damaged is no longer staged: all of it goes.
        wanted = false;
        if (package_.problemCount()) return true;
        try {
            if (dir_ < 0) openStaging();
            shown_ = (root_.path / hostTargetPath(m.entry.targetName)).string();
        } catch (const VpackError& e) {
            error_ = std::make_unique<VpackError>(e);
            return false;
        }
        if (count_++ == 0) {
            uint64_t total = 0;
            for (const ReadMember& each : package_.members)
                total += kindCompressed(each.entry.kind) ? (each.statedKnown ? each.statedSize : 0) : each.storedRead;
            progress_.setTotal(total);
        }
        char name[32];
        stagedName(stagedLast + 1, name);
        stagedLast = stagedLast + 1;  // named before it exists, for the handler
        fd_ = injectedFault("open") ? -1 : openat(dir_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_ < 0) return fail(errno);
        staged_[m.index] = stagedLast;
        wanted = true;
        return true;
    }

    bool take(const uint8_t* bytes, size_t count) override
    {
        progress_.add(count);
        int error = writeAll(fd_, bytes, count);
        return error ? fail(error) : true;
    }

    bool end(const ReadMember&) override
    {
        int fd = fd_;
        fd_ = -1;
        return closeFile(fd) ? true : fail(errno ? errno : EIO);
    }

    // The error that stopped the reading, if one did.
    void rethrow() const
    {
        if (error_) throw *error_;
    }

    // Moves m's staged file to its resolved target, or drops it when the
    // target is kept.
    void place(const ReadMember& m, const Target& t, bool install)
    {
        auto staged = staged_.find(m.index);
        if (staged == staged_.end() || staged->second != stagedNext) throw VpackError(t.shown, "was not staged");
        char name[32];
        stagedName(staged->second, name);
        if (!install) {
            unlinkat(dir_, name, 0);
            stagedNext = stagedNext + 1;
            return;
        }
        // A replaced target keeps its permissions, as a new file of that mode would have them.
        int error = 0;
        mode_t mode = (t.place.mode & 0777) & ~mask_;
        if (t.place.exists && mode != (0644 & ~mask_) &&
            (injectedFault("chmod") || fchmodat(dir_, name, mode, AT_SYMLINK_NOFOLLOW) != 0))
            error = errno;
        if (!error && (injectedFault("rename") || renameat(dir_, name, t.place.dirFd, t.place.name) != 0))
            error = errno;
        if (error == EXDEV && !(error = copyBeside(dir_, name, t))) unlinkat(dir_, name, 0);
        if (error) throw VpackError(t.shown, std::strerror(error));
        stagedNext = stagedNext + 1;
        placed_++;
    }

private:
    void openStaging()
    {
        root_.prepare(false);
        rootFd_ = injectedFault("open") ? -1 : open(root_.base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd_ < 0) throw VpackError(root_.path.string(), std::strerror(errno));
        rootDir = rootFd_;  // before the directory is there, for the handler
        // A name that no target starts with and that nothing else holds.
        for (int n = 1;; n++) {
            std::snprintf(stagingName, sizeof stagingName, n == 1 ? ".vpack-%d" : ".vpack-%d-%d", (int)getpid(), n);
            bool taken = false;
            for (const ReadMember& m : package_.members) {
                std::vector<std::string> parts = targetParts(m.entry.targetName);
                taken = taken || (!parts.empty() && sameHostName(parts[0].c_str(), stagingName));
            }
            if (taken) continue;
            if ((injectedFault("mkdir") ? (errno = EIO, -1) : mkdirat(rootFd_, stagingName, 0700)) == 0) break;
            if (errno != EEXIST) throw VpackError((root_.path / stagingName).string(), std::strerror(errno));
        }
        const std::string shown = (root_.path / stagingName).string();
        dir_ = injectedFault("open") ? -1 : openat(rootFd_, stagingName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir_ < 0) throw VpackError(shown, std::strerror(errno));
        stagedDir = dir_;
    }

    bool fail(int error)
    {
        error_ = std::make_unique<VpackError>(shown_, std::strerror(error ? error : EIO));
        return false;
    }

    const PackageContents& package_;
    Root& root_;
    Progress& progress_;
    mode_t mask_;
    int rootFd_ = -1, dir_ = -1, fd_ = -1, count_ = 0, placed_ = 0;
    bool finished_ = false;
    std::string shown_;
    std::map<int, long> staged_;  // by member index
    std::unique_ptr<VpackError> error_;
};

// The installer's decision for a target that may be there.
bool installs(const ReadMember& m, bool exists, bool answerYes, std::string& why)
{
    if (!entryTestsTarget(m.entry.kind) || !exists) return true;
    switch (existingTargetAction(m.entry.mode)) {
    case KeepTarget: why = "exists, mode D keeps it"; return false;
    case AskAboutTarget: why = answerYes ? "" : "exists, mode ? answered no"; return answerYes;
    default: return true;
    }
}

}  // namespace

int runExtract(const std::vector<std::string>& args)
{
    CommandLine line = parseCommandLine(args, {"--overwrite"}, {"-n", "--dry-run"}, 2, true);
    PackageInput input(std::vector<std::string>(line.operands.begin(), line.operands.end() - 1));
    const std::string& path = input.shown();
    Root root{line.operands.back()};
    std::string answer = line.value("--overwrite", "no");
    if (answer != "yes" && answer != "no") throw UsageError("--overwrite wants yes or no, not '" + answer + "'");
    const bool dryRun = line.has("-n") || line.has("--dry-run");
    if (!dryRun) catchExitSignals();

    PackageContents package;
    Progress progress("extract", 0);
    Staging staging(package, root, progress);
    input.read(true, package, dryRun ? nullptr : &staging);
    progress.clear();
    staging.rethrow();
    // Under --quiet the problems are still told: they are why it refuses.
    for (const Problem& p : package.problems)
        if (!quietMode || isProblem(p)) std::fprintf(stderr, "vpack: %s\n", problemText(p).c_str());
    if (package.problemCount()) throw VpackError(path, "damaged; nothing extracted");
    root.prepare(dryRun);

    int installed = 0, kept = 0;
    for (const ReadMember& m : package.members) {
        Target t;
        if (root.base.empty()) t.shown = (root.path / hostTargetPath(m.entry.targetName)).string();
        else resolveTarget(root.base, root.path, m.entry.targetName, dryRun, t);
        std::string why;
        bool install = installs(m, t.exists, answer == "yes", why);
        if (dryRun) {
            if (install)
                report("%s %s (%s)\n", t.exists ? "replace" : "install", printable(t.shown).c_str(),
                       counted(m.installedSize, "byte").c_str());
            else report("keep    %s (%s)\n", printable(t.shown).c_str(), why.c_str());
        } else {
            staging.place(m, t, install);
        }
        install ? installed++ : kept++;
    }
    staging.finish();
    if (!dryRun)
        report("%s: %s installed into %s, %d kept\n", printable(path).c_str(), counted(installed, "file").c_str(),
               printable(root.path.string()).c_str(), kept);
    return 0;
}
