// vpack extract: every member installed into a host directory as the
// installer would install it, without the text screen. The package is
// read and checked whole first; a damaged one is refused before anything
// is written. Nothing is written outside the directory: targets that leave
// it are refused by the check, and no symbolic link is followed inside it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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
    "refused before anything is written.\n"
    "\n"
    "  --overwrite yes|no   the answer to \"?\"\n"
    "  -n, --dry-run        only tell what would be done\n";

namespace {

bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::toupper((unsigned char)a[i]) != std::toupper((unsigned char)b[i])) return false;
    return true;
}

// The host name of part inside dir: an existing entry in any ASCII case,
// as the installer's file system matches names, else part as written.
std::string hostName(const fs::path& dir, const std::string& part)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir / part, ec))) return part;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (sameName(entry.path().filename().string(), part)) return entry.path().filename().string();
    return part;
}

// The directories and name of a target, "." and ".." taken out as the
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

struct Target {
    fs::path path;
    bool exists = false;
};

// Resolves a target below root, making its directories unless dryRun.
Target resolveTarget(const fs::path& root, const std::string& target, bool dryRun)
{
    std::vector<std::string> parts = targetParts(target);
    fs::path at = root;
    bool made = false;  // below a directory that a dry run would make
    for (size_t i = 0; i < parts.size(); i++) {
        std::string name = made ? parts[i] : hostName(at, parts[i]);
        at /= name;
        struct stat st;
        bool present = false;
        // Only a name that is not there is absent: any other failure
        // could hide a target that its mode keeps.
        if (!made && !injectedFault("stat") && lstat(at.c_str(), &st) == 0) present = true;
        else if (!made && errno != ENOENT) throw VpackError(at.string(), std::strerror(errno));
        if (present && S_ISLNK(st.st_mode))
            throw VpackError(at.string(), "is a symbolic link; extract does not write through one");
        if (i + 1 == parts.size()) {
            if (present && !S_ISREG(st.st_mode)) throw VpackError(at.string(), "exists and is not a file");
            return Target{at, present};
        }
        if (present && !S_ISDIR(st.st_mode)) throw VpackError(at.string(), "exists and is not a directory");
        if (!present) {
            if (dryRun) made = true;
            else if (injectedFault("mkdir") || mkdir(at.c_str(), 0755) != 0)
                throw VpackError(at.string(), std::strerror(errno));
        }
    }
    return Target{at, false};
}

void writeTarget(const fs::path& path, const std::string& bytes)
{
    int fd = injectedFault("open") ? -1 : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw VpackError(path.string(), std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = injectedFault("write") ? -1 : write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int error = n < 0 ? errno : EIO;
            close(fd);
            throw VpackError(path.string(), std::strerror(error));
        }
        done += (size_t)n;
    }
    if (close(fd) != 0 || injectedFault("close")) throw VpackError(path.string(), std::strerror(errno));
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
    if (!injectedFault("stat") && stat(root.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw VpackError(root.string(), "is not a directory");
    } else if (errno != ENOENT) {
        throw VpackError(root.string(), std::strerror(errno));
    } else if (!dryRun && (injectedFault("mkdir") || mkdir(root.c_str(), 0755) != 0)) {
        throw VpackError(root.string(), std::strerror(errno));
    }

    const bool progress = !dryRun && isatty(2);
    int installed = 0, kept = 0;
    size_t number = 0;
    for (const ReadMember& m : package.members) {
        number++;
        std::string target = utf8FromCp437Text(m.entry.targetName);
        if (progress) std::fprintf(stderr, "\r\033[Kvpack: %zu of %zu: %s", number, package.members.size(), target.c_str());
        Target t = resolveTarget(root, m.entry.targetName, dryRun);
        std::string why;
        bool install = installs(m, t.exists, answer == "yes", why);
        const std::string& bytes = installedBytes(m);
        if (dryRun) {
            if (install) std::printf("%s %s (%zu bytes)\n", t.exists ? "replace" : "install", t.path.c_str(), bytes.size());
            else std::printf("keep    %s (%s)\n", t.path.c_str(), why.c_str());
        } else if (install) {
            writeTarget(t.path, bytes);
        }
        install ? installed++ : kept++;
    }
    if (progress) std::fprintf(stderr, "\r\033[K");
    if (!dryRun)
        std::printf("%s: %d file%s installed into %s, %d kept\n", path.c_str(), installed, installed == 1 ? "" : "s",
                    root.c_str(), kept);
    return 0;
}
