// vpack extract: every member installed into a host directory as the
// installer would install it, without the text screen. The package is
// read and checked whole first; a damaged one is refused before anything
// is written. Targets resolve beneath the directory as the installer's
// drives resolve them: a link is followed only while it stays inside, and
// each member goes to a new file that replaces its target by rename, so a
// hard link or a file outside is never written through.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli.h"
#include "command_options.h"
#include "host_file.h"
#include "manifest.h"
#include "package_commands.h"
#include "package_reader.h"

namespace fs = std::filesystem;

const char extractHelp[] =
    "Installs every member of PACKAGE into the host directory DIR (made when\n"
    "missing), decompressing as needed, with the installer's overwrite modes: an\n"
    "existing target is replaced for \"O\" (and any other mode byte), kept for \"D\",\n"
    "and for \"?\" the answer is --overwrite (default no). A damaged package is\n"
    "refused before anything is written. Nothing is written outside DIR.\n"
    "\n"
    "  --overwrite yes|no   the answer to \"?\"\n"
    "  -n, --dry-run        only tell what would be done\n";

namespace {

// The new file being written, for the exit signals to remove.
volatile sig_atomic_t unfinishedDir = -1;
char unfinishedName[64];

void onExitSignal(int signal)
{
    if (unfinishedDir >= 0) unlinkat(unfinishedDir, unfinishedName, 0);
    _exit(128 + signal);
}

void catchExitSignals()
{
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// The host names below DIR of a target, "." and ".." taken out as the
// installer's paths resolve them; check has refused any that climb out.
std::vector<std::string> targetParts(const std::string& target)
{
    std::vector<std::string> parts;
    std::string utf8 = utf8FromCp437Text(target), part;
    for (char c : utf8 + "\\") {
        if (c != '\\' && c != '/') {
            part += c;
            continue;
        }
        if (part == ".." && !parts.empty()) parts.pop_back();
        else if (part == "..") throw VpackError(utf8, "leaves the install directory");
        else if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    }
    return parts;
}

std::string hostTargetPath(const std::string& target)
{
    std::string rel;
    for (const std::string& part : targetParts(target)) rel += (rel.empty() ? "" : "/") + part;
    return rel;
}

// A target beneath DIR, and the place it was resolved to (none below a
// directory that a dry run would make), where its bytes are then written.
struct Target {
    Place place;
    std::string shown;  // DIR and the target's host names
    bool exists = false;
};

// Finds rel beneath root; an error unless it is there or missing.
void findPlace(const std::string& root, const std::string& rel, const std::string& shown, Place& place)
{
    int error = injectedFault("stat") ? EIO : findBeneath(root.c_str(), rel.c_str(), true, &place);
    if (error == EXDEV) throw VpackError(shown, "leads outside the directory; extract writes nothing there");
    if (error) throw VpackError(shown, std::strerror(error));
}

// Resolves a target beneath root into t, making its directories unless
// dryRun. Only a name that is not there is absent: any other failure could
// hide a target that its mode keeps.
void resolveTarget(const std::string& root, const fs::path& shownRoot, const std::string& target, bool dryRun,
                   Target& t)
{
    std::vector<std::string> parts = targetParts(target);
    std::string rel;
    t.shown = shownRoot.string();
    bool made = false;  // below a directory that a dry run would make
    for (size_t i = 0; i < parts.size(); i++) {
        rel += (rel.empty() ? "" : "/") + parts[i];
        t.shown = (shownRoot / rel).string();
        if (made) continue;
        releaseBeneath(&t.place);
        findPlace(root, rel, t.shown, t.place);
        if (i + 1 == parts.size()) {
            if (t.place.exists && !S_ISREG(t.place.mode)) throw VpackError(t.shown, "exists and is not a file");
            t.exists = t.place.exists;
            return;
        }
        if (t.place.exists && !S_ISDIR(t.place.mode)) throw VpackError(t.shown, "exists and is not a directory");
        if (!t.place.exists) {
            if (dryRun) made = true;
            else if (injectedFault("mkdir") || mkdirat(t.place.dirFd, t.place.name, 0755) != 0)
                throw VpackError(t.shown, std::strerror(errno));
        }
    }
}

// The bytes go to a new file beside the target, which takes its place
// only once it is whole.
void writeTarget(const Target& t, const std::string& bytes)
{
    static unsigned count;
    const Place& place = t.place;
    std::snprintf(unfinishedName, sizeof unfinishedName, ".vpack-%d-%u", (int)getpid(), ++count);
    unfinishedDir = place.dirFd;
    int fd = injectedFault("open") ? -1
                                   : openat(place.dirFd, unfinishedName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                            place.exists ? place.mode & 0777 : 0644);
    int error = fd < 0 ? errno : 0;
    for (size_t done = 0; !error && done < bytes.size();) {
        ssize_t n = injectedFault("write") ? -1 : write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else done += (size_t)n;
    }
    if (fd >= 0 && (close(fd) != 0 || injectedFault("close")) && !error) error = errno ? errno : EIO;
    if (!error && (injectedFault("rename") || renameat(place.dirFd, unfinishedName, place.dirFd, place.name) != 0))
        error = errno;
    if (error && fd >= 0) unlinkat(place.dirFd, unfinishedName, 0);
    unfinishedDir = -1;
    if (error) throw VpackError(t.shown, std::strerror(error));
}

// The installer's decision for an existing target; kind 3 exactly is
// never tested.
bool installs(const ReadMember& m, bool exists, bool answerYes, std::string& why)
{
    if (m.entry.kind == CompressedInStream || !exists) return true;
    switch (m.entry.mode) {
    case OverwriteKeep: why = "exists, mode D keeps it"; return false;
    case OverwriteAsk: why = answerYes ? "" : "exists, mode ? answered no"; return answerYes;
    default: return true;
    }
}

}  // namespace

int runExtract(const std::vector<std::string>& args)
{
    CommandLine line = parseCommandLine(args, {"--overwrite"}, {"-n", "--dry-run"}, 2);
    const std::string& path = line.operands[0];
    const fs::path root = line.operands[1];
    std::string answer = line.value("--overwrite", "no");
    if (answer != "yes" && answer != "no") throw UsageError("--overwrite wants yes or no, not '" + answer + "'");
    const bool dryRun = line.has("-n") || line.has("--dry-run");

    PackageContents package;
    std::string error;
    if (!readPackage(path, true, package, error)) throw VpackError(path, error);
    if (!package.problems.empty()) {
        for (const Problem& p : package.problems) std::fprintf(stderr, "vpack: %s\n", problemText(p).c_str());
        throw VpackError(path, "damaged; nothing extracted");
    }

    struct stat st;
    bool rootExists = false;
    if (!injectedFault("stat") && stat(root.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw VpackError(root.string(), "is not a directory");
        rootExists = true;
    } else if (errno != ENOENT) {
        throw VpackError(root.string(), std::strerror(errno));
    } else if (!dryRun && (injectedFault("mkdir") || mkdir(root.c_str(), 0755) != 0)) {
        throw VpackError(root.string(), std::strerror(errno));
    }
    // A dry run into a directory still to be made finds nothing there.
    std::string base;
    if (rootExists || !dryRun) {
        std::error_code ec;
        base = fs::canonical(root, ec).string();
        if (ec) throw VpackError(root.string(), ec.message());
    }
    if (!dryRun) catchExitSignals();

    const bool progress = !dryRun && isatty(2);
    int installed = 0, kept = 0;
    size_t number = 0;
    for (const ReadMember& m : package.members) {
        number++;
        std::string target = utf8FromCp437Text(m.entry.targetName);
        if (progress)
            std::fprintf(stderr, "\r\033[Kvpack: %zu of %zu: %s", number, package.members.size(), printable(target).c_str());
        Target t;
        if (base.empty()) t.shown = (root / hostTargetPath(m.entry.targetName)).string();
        else resolveTarget(base, root, m.entry.targetName, dryRun, t);
        std::string why;
        bool install = installs(m, t.exists, answer == "yes", why);
        const std::string& bytes = installedBytes(m);
        if (dryRun) {
            if (install)
                std::printf("%s %s (%zu bytes)\n", t.exists ? "replace" : "install", printable(t.shown).c_str(), bytes.size());
            else std::printf("keep    %s (%s)\n", printable(t.shown).c_str(), why.c_str());
        } else if (install) {
            writeTarget(t, bytes);
        }
        install ? installed++ : kept++;
    }
    if (progress) std::fprintf(stderr, "\r\033[K");
    if (!dryRun)
        std::printf("%s: %d file%s installed into %s, %d kept\n", printable(path).c_str(), installed,
                    installed == 1 ? "" : "s", printable(root.string()).c_str(), kept);
    return 0;
}
