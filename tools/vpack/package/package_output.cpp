// Writing a package at OUT without clobbering: the test of what is there,
// the new package staged beside it, and the exchange of names that puts it
// in place.
#include "package/package_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "package/host_file.h"
#include "package/package_layout.h"
#include "package/package_reader.h"

namespace fs = std::filesystem;

const char NotThisForm[] = "exists and is not a package of this form; remove it first";

namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity& o) const { return device == o.device && inode == o.inode; }
};

// The file that path names (follow: through a last link); false when there is none.
bool identify(const fs::path& path, bool follow, Identity& id)
{
    struct stat st;
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
    id = Identity{st.st_dev, st.st_ino};
    return true;
}

bool existsHere(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A directory with nothing in it but directories: what a build tool makes
// for the output it expects.
bool emptyOfFiles(const fs::path& dir)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec) || it->is_symlink(ec)) return false;
    return !ec;
}

bool earlierOutput(const fs::path& out, PackageForm form)
{
    std::error_code ec;
    fs::file_status status = fs::symlink_status(out, ec);
    if (form == PackageForm::SelfExtracting) {
        if (!fs::is_regular_file(status)) return false;
        PackageContents contents;
        std::string error;
        return readPackage(out, false, contents, error) && contents.form == PackageForm::SelfExtracting &&
               contents.headRead;
    }
    if (!fs::is_directory(status)) return false;
    // Each directory form (a set of disk images too) replaces the others,
    // as builds with and without --floppy into one place do.
    return existsHere(out / SCRIPT_FILE_NAME) || existsHere(out / crcFileName()) ||
           existsHere(out / "disk1" / SCRIPT_FILE_NAME) || existsHere(out / "disk1.img") || emptyOfFiles(out);
}

// Whether the directory dir holds path, at any depth, once every link on
// the way to path is followed: removing dir would remove it.
bool holds(const Identity& dir, const fs::path& path)
{
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    for (fs::path up = real.parent_path(); !up.empty(); up = up.parent_path()) {
        Identity id;
        if (identify(up, true, id) && id == dir) return true;
        if (up == up.root_path()) break;
    }
    return false;
}

// Out as the name of what is replaced: "dir/" is dir.
fs::path withoutTrailingSlash(const fs::path& out)
{
    return out.filename().empty() && out.has_parent_path() ? out.parent_path() : out;
}

// A name beside out that nothing has, claimed at once as an empty file or directory.
bool claimStaged(const fs::path& out, bool directory, fs::path& staged, std::string& error)
{
    fs::path parent = out.parent_path().empty() ? fs::path(".") : out.parent_path();
    std::string base = "." + out.filename().string() + ".vpack-" + std::to_string(getpid());
    for (int n = 0; n < 100; n++) {
        staged = parent / (n ? base + "-" + std::to_string(n) : base);
        int made = injectedFault(directory ? "mkdir" : "open") ? (errno = EIO, -1)
                   : directory ? mkdir(staged.c_str(), 0777)
                               : open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0) {
            if (!directory) close(made);
            return true;
        }
        if (errno != EEXIST) break;
    }
    error = "cannot be written: " + staged.string() + ": " + std::strerror(errno);
    return false;
}

void removeStaged(const fs::path& staged)
{
    std::error_code ec;
    fs::remove_all(staged, ec);
}

bool renameFailed(const fs::path& from, const fs::path& to, unsigned flags)
{
    if (injectedFault("rename")) return (errno = EIO, true);
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) != 0;
}

// Puts staged at out, where nothing was when it was looked at.
bool moveIntoEmptyPlace(const fs::path& staged, const fs::path& out, std::string& error)
{
    if (!renameFailed(staged, out, RENAME_NOREPLACE)) return true;
    const int why = errno;
    if (why == EEXIST || why == ENOTEMPTY) {
        error = "appeared while the package was written; not replacing it";
        return false;
    }
    // A file system without the flag: a file's name can still be taken only once.
    if (why == EINVAL && fs::is_regular_file(staged)) {
        if (link(staged.c_str(), out.c_str()) == 0) {
            unlink(staged.c_str());
            return true;
        }
        error = errno == EEXIST ? "appeared while the package was written; not replacing it"
                                : std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    if (why == EINVAL && rename(staged.c_str(), out.c_str()) == 0) return true;
    error = std::string("cannot be written: ") + std::strerror(why == EINVAL ? errno : why);
    return false;
}

// Puts staged in the place of the earlier output at out, which was before
// when it was judged; the earlier output is removed once it is out of the
// way. kept: staged no longer holds the new package, and must stay.
bool replaceEarlier(const fs::path& staged, const fs::path& out, const Identity& before, bool& kept,
                    std::string& error)
{
    if (!renameFailed(staged, out, RENAME_EXCHANGE)) {
        Identity moved;
        if (!identify(staged, false, moved) || !(moved == before)) {
            error = "changed while the package was written; not replacing it";
            if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, out.c_str(), RENAME_EXCHANGE) != 0) {
                error += " (it is at " + staged.string() + " now, the new package in its place)";
                kept = true;
            }
            return false;
        }
        removeStaged(staged);
        return true;
    }
    const int why = errno;
    if (why != EINVAL) {
        error = std::string("cannot be written: ") + std::strerror(why);
        return false;
    }
    // A file system without exchanges: a file is replaced by a rename, a
    // directory moved aside first and back when the new one cannot follow.
    Identity now;
    if (!identify(out, false, now) || !(now == before)) {
        error = "changed while the package was written; not replacing it";
        return false;
    }
    if (fs::is_regular_file(staged)) {
        if (rename(staged.c_str(), out.c_str()) == 0) return true;
        error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    fs::path aside = staged.string() + "-old";
    if (rename(out.c_str(), aside.c_str()) != 0) {
        error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    if (rename(staged.c_str(), out.c_str()) != 0) {
        error = std::string("cannot be written: ") + std::strerror(errno);
        if (rename(aside.c_str(), out.c_str()) != 0) {
            error += " (the earlier package is at " + aside.string() + ")";
        }
        return false;
    }
    removeStaged(aside);
    return true;
}

}  // namespace

NewFile::~NewFile()
{
    if (fd_ >= 0) close(fd_);
}

bool NewFile::failed(int why, std::string& error)
{
    error = "cannot be written: " + path_.filename().string() + ": " + std::strerror(why ? why : EIO);
    return false;
}

bool NewFile::open(const fs::path& path, std::string& error)
{
    path_ = path;
    fd_ = injectedFault("open") ? (errno = EIO, -1)
                                : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    return fd_ >= 0 || failed(errno, error);
}

bool NewFile::write(const void* bytes, size_t count, std::string& error)
{
    return writeAll(fd_, bytes, count) || failed(errno, error);
}

bool NewFile::finish(bool executable, std::string& error)
{
    int fd = fd_;
    fd_ = -1;
    if ((close(fd) != 0 || injectedFault("close"))) return failed(errno, error);
    if (injectedFault("chmod") || chmod(path_.c_str(), executable ? 0755 : 0644) != 0) return failed(errno, error);
    return true;
}

bool writeFileBytes(const fs::path& path, const std::string& bytes, bool executable, std::string& error)
{
    NewFile file;
    return file.open(path, error) && file.write(bytes.data(), bytes.size(), error) && file.finish(executable, error);
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    Identity x, y;
    return identify(a, true, x) && identify(b, true, y) && x == y;
}

bool holdsPath(const fs::path& dir, const fs::path& path)
{
    Identity id;
    return identify(dir, true, id) && holds(id, path);
}

std::string refusalAt(const fs::path& given, PackageForm form, const std::vector<KeptFile>& keep)
{
    const fs::path out = withoutTrailingSlash(given);
    Identity itself, reached;
    if (!identify(out, false, itself)) {
        if (errno == ENOENT) return "";
        return std::string("cannot be looked at: ") + std::strerror(errno);
    }
    bool through = identify(out, true, reached);
    for (const KeptFile& k : keep) {
        Identity id;
        if (identify(k.path, true, id) && (id == itself || (through && id == reached)))
            return std::string(k.is) + "; give another OUT";
    }
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(out, ec)))
        for (const KeptFile& k : keep)
            if (holds(itself, k.path)) return std::string(k.holds) + "; give another OUT";
    return earlierOutput(out, form) ? "" : NotThisForm;
}

bool writeOutput(const fs::path& given, PackageForm form, const std::vector<KeptFile>& keep, const StageOutput& stage,
                 std::string& error)
{
    const fs::path out = withoutTrailingSlash(given);
    error = refusalAt(out, form, keep);
    if (!error.empty()) return false;
    Identity before;
    bool existed = identify(out, false, before);
    const bool directory = form != PackageForm::SelfExtracting;
    std::error_code ec;
    if (directory && out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
    // The exit signals wait until the new package is in place or removed,
    // so that an interrupted build leaves nothing beside OUT.
    sigset_t exits, mask;
    sigemptyset(&exits);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&exits, signal);
    sigprocmask(SIG_BLOCK, &exits, &mask);
    fs::path staged;
    bool ok = claimStaged(out, directory, staged, error), kept = false;
    if (ok) {
        ok = stage(staged, error) &&
             (existed ? replaceEarlier(staged, out, before, kept, error) : moveIntoEmptyPlace(staged, out, error));
        if (!ok && !kept) removeStaged(staged);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    return ok;
}
