// Disk images read through the shared FAT reader: checked whole before a
// byte is copied, then copied out file by file, each name made by itself
// beneath the directory of the copy that holds it.
#include "commands/disk_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "commands/cli.h"
#include "dos/cp437.h"
#include "manifest/manifest.h"
#include "media/fat_image.h"
#include "package/host_file.h"
#include "platform/set_folder.h"

namespace fs = std::filesystem;

namespace {

// Reads for the shared FAT reader. context points to the descriptor itself, so that int must stay
// in place for as long as the volume is read. Returns the bytes read, fewer than count only where
// the file ends, or -1 on an error.
int preadHook(void* context, int64_t offset, void* buffer, int count)
{
    int fd = *static_cast<int*>(context);
    int done = 0;
    while (done < count) {
        ssize_t n = pread(fd, static_cast<char*>(buffer) + done, (size_t)(count - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += (int)n;
    }
    return done;
}

// A descriptor closed again however the copy ends.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0) close(fd);
    }
};

// The image open for reading.
struct OpenImage : Descriptor {
    int64_t size = 0;
    bool open(const std::string& path)
    {
        // fd is set before the checks, so a file refused by them is still closed by the
        // destructor.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        size = st.st_size;
        return true;
    }
};

// A name of the image, "NAME.EXT", as text: its code page 437 bytes in
// UTF-8, as the package reader names files, but control bytes as they
// are, for messages to show escaped.
std::string dosName(const uint8_t* name)
{
    // The name is 8 bytes and the extension 3, each padded with spaces: "README  TXT" becomes
    // "README.TXT". Only trailing spaces go; one inside a name stays.
    std::string text;
    auto add = [&text](const uint8_t* bytes, int count) {
        while (count > 0 && bytes[count - 1] == ' ') count--;
        for (int k = 0; k < count; k++) {
            char glyph[4];
            if (bytes[k] < 0x20) text += (char)bytes[k];
            else text.append(glyph, (size_t)utf8FromCp437(bytes[k], glyph));
        }
    };
    add(name, 8);
    // A blank extension adds no dot, so the entries "." and ".." come out as just that, which
    // findingText compares with.
    if (name[8] != ' ' || name[9] != ' ' || name[10] != ' ') {
        text += '.';
        add(name + 8, 3);
    }
    return text;
}

// An entry made up for a directory known only by its first cluster, with just what is needed to
// open it by fatOpen. Cluster 0 stands for the root.
FatEntry directoryEntry(uint32_t cluster)
{
    FatEntry entry = {};
    entry.attributes = FatDirectory;
    entry.firstCluster = cluster;
    return entry;
}

// The entry of the directory at dir that leads to the directory at cluster.
bool findSubdirectory(const FatVolume* volume, uint32_t dir, uint32_t cluster, FatEntry& found)
{
    FatEntry dirEntry = directoryEntry(dir);
    FatFile file;
    fatOpen(&dirEntry, &file);
    uint32_t index = 0;
    // found doubles as the loop's working entry, so it means something only when the result is
    // true. The "." and ".." entries also lead to directories, and are passed over so that only a
    // real name is found.
    while (fatNextEntry(volume, &file, &index, &found) == FatOk)
        if ((found.attributes & FatDirectory) && found.firstCluster == cluster && found.name[0] != '.') return true;
    return false;
}

// The DOS path of the directory at cluster ("" for the root), up through
// the ".." entries, which the check found sound on its way down there.
std::string directoryPath(const FatVolume* volume, uint32_t cluster)
{
    std::string path;
    // The walk ends at cluster 0, the root. The bound on hops ends it too should the ".." entries
    // form a ring; a sound path cannot have more directories than the volume has clusters.
    for (uint32_t hops = 0; cluster != 0 && hops < volume->clusterCount; hops++) {
        FatEntry dirEntry = directoryEntry(cluster), dots, entry;
        FatFile dir;
        fatOpen(&dirEntry, &dir);
        // Entry 0 is ".", entry 1 is "..", whose first cluster is the parent's.
        uint32_t index = 1;
        if (fatNextEntry(volume, &dir, &index, &dots) != FatOk ||
            !findSubdirectory(volume, dots.firstCluster, cluster, entry))
            break;
        // Names are met from the innermost outwards, so each goes in front: "C", then "B\C", then
        // "A\B\C". When a step fails, the part found so far is returned.
        path = path.empty() ? dosName(entry.name) : dosName(entry.name) + "\\" + path;
        cluster = dots.firstCluster;
    }
    return path;
}

// What the check found, for "damaged disk image: ...": where, then what.
std::string findingText(const FatVolume* volume, const FatFinding& finding)
{
    std::string dir = directoryPath(volume, finding.directory);
    auto inDir = [&dir](const FatEntry& e) { return dir.empty() ? dosName(e.name) : dir + "\\" + dosName(e.name); };
    const FatEntry& e = finding.entry;
    std::string name = dosName(e.name);
    FatEntry sub;
    switch (finding.fault) {
    case FatBadName:
        if (name == "." || name == "..") return inDir(e) + " is a \"" + name + "\" entry out of place";
        return inDir(e) + " is a name that DOS cannot hold";
    case FatBadDots:
        // Here finding.directory is the parent and finding.cluster the faulty directory, whose
        // name stands only in the parent. The condition fills sub before inDir reads it.
        return (findSubdirectory(volume, finding.directory, finding.cluster, sub) ? inDir(sub) : "a directory") +
               " does not begin with its \".\" and \"..\" entries";
    case FatBadChain: return inDir(e) + "'s cluster chain is broken";
    case FatCrossLinked:
        // When the cluster met again is the directory's own first one, the whole directory was
        // reached twice, not just a chain that runs into another.
        if ((e.attributes & FatDirectory) && e.firstCluster == finding.cluster) return inDir(e) + " is a directory met before";
        return inDir(e) + "'s cluster chain meets cluster " + std::to_string(finding.cluster) +
               " a second time (cross-linked)";
    default: return (dir.empty() ? "the root directory" : dir) + " cannot be read to its end";
    }
}

// The image at path open, mounted and checked whole.
struct CheckedImage {
    // The volume reads through the address of image.fd, so both live in one object, and that
    // object has to outlast every use of the volume.
    OpenImage image;
    FatVolume volume;

    CheckedImage(const std::string& path, const std::string& shown)
    {
        if (!image.open(path)) throw VpackError(shown, std::strerror(errno ? errno : EIO));
        if (fatMount(&volume, preadHook, &image.fd, image.size) != FatOk)
            throw VpackError(shown, "damaged disk image: no FAT12 or FAT16 boot sector, or the image is shorter than it says");
        FatFinding finding;
        if (fatCheck(&volume, &finding) != FatOk)
            throw VpackError(shown, "damaged disk image: " + findingText(&volume, finding));
    }
};

// Copies the tree of a checked volume by recursion, one open descriptor for each level. It keeps
// only a pointer to the volume, which must outlive it.
struct Copier {
    const FatVolume* volume;
    std::string shown;

    [[noreturn]] void cannotCopy(const std::string& dosPath, int error) const
    {
        throw VpackError(shown, dosPath + ": cannot be copied: " + std::strerror(error));
    }

    // The place of a new entry of directory dirFd, resolved beneath it by
    // its one name, so that no name can lead out of the copy.
    void placeNew(int dirFd, const std::string& name, const std::string& dosPath, Place& place) const
    {
        char root[32];
        descriptorPath(dirFd, root);
        int error = findBeneath(root, name.c_str(), false, &place);
        if (error) cannotCopy(dosPath, error);
        // The copy starts in an empty directory, so a name already there came from an earlier
        // entry of the same image.
        if (place.exists) throw VpackError(shown, "damaged disk image: " + dosPath + " is there twice");
    }

    void copyFile(const FatEntry& e, const std::string& dosPath, int dirFd) const
    {
        Place place;
        placeNew(dirFd, dosName(e.name), dosPath, place);
        // O_EXCL and O_NOFOLLOW make the open fail if something took the name after the lookup, so
        // nothing that exists is written to.
        Descriptor out(openat(place.dirFd, place.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0) cannotCopy(dosPath, errno);
        FatFile file;
        fatOpen(&e, &file);
        // Shared by all calls, which is sound only because copyFile never calls itself and runs on
        // one thread at a time.
        static char block[1 << 15];
        for (uint32_t at = 0; at < e.size;) {
            int n = fatRead(volume, &file, at, block, (int)sizeof block);
            // The loop runs only while bytes of e.size are still due, so no data here means the
            // file ends early. A file of size 0 skips the loop and is left empty.
            if (n <= 0) throw VpackError(shown, "damaged disk image: " + dosPath + " cannot be read to its end");
            for (int done = 0; done < n;) {
                ssize_t w = write(out.fd, block + done, (size_t)(n - done));
                if (w < 0 && errno == EINTR) continue;
                // A write of 0 bytes sets no errno, so it is told as a full disk.
                if (w <= 0) cannotCopy(dosPath, w < 0 ? errno : ENOSPC);
                done += (int)w;
            }
            at += (uint32_t)n;
        }
        // Closed by hand, since close can report a late write error that the destructor would
        // drop. fd is taken out first, so that it is not closed twice.
        int fd = out.fd;
        out.fd = -1;
        if (close(fd) != 0) cannotCopy(dosPath, errno);
    }

    // The entries of dirEntry after its "." and "..", below dirFd.
    void copyDirectory(const FatEntry& dirEntry, const std::string& dosPath, int dirFd, int depth) const
    {
        FatFile dir;
        fatOpen(&dirEntry, &dir);
        // The root, with first cluster 0, has no "." and ".." entries and is read from entry 0;
        // other directories start after those two.
        uint32_t index = dirEntry.firstCluster ? 2 : 0;
        FatEntry e;
        int result;
        while ((result = fatNextEntry(volume, &dir, &index, &e)) == FatOk) {
            std::string name = dosName(e.name), path = dosPath.empty() ? name : dosPath + "\\" + name;
            if (!(e.attributes & FatDirectory)) {
                copyFile(e, path, dirFd);
                continue;
            }
            // The root is at depth 0. A directory at depth BeneathDepthMax may still hold files
            // but no directory, which also bounds the recursion and the open descriptors.
            if (depth == BeneathDepthMax)
                throw VpackError(shown, path + ": directories nested more than " + std::to_string(BeneathDepthMax) + " deep");
            Place place;
            placeNew(dirFd, name, path, place);
            if (mkdirat(place.dirFd, place.name, 0700) != 0) cannotCopy(path, errno);
            Descriptor sub(openat(place.dirFd, place.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.fd < 0) cannotCopy(path, errno);
            copyDirectory(e, path, sub.fd, depth + 1);
        }
        // FatNoFile is the ordinary end of a directory; other results mean that entries may be
        // lacking.
        if (result != FatNoFile)
            throw VpackError(shown, "damaged disk image: " + (dosPath.empty() ? "the root directory" : dosPath) +
                                        " cannot be read to its end");
    }
};

}  // namespace

bool isDiskImage(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::string name = fs::path(path).filename().string();
    // The name alone decides here, before the image is opened, so a damaged one is not taken for
    // another kind of package.
    if (name.size() > 4 && sameName(name.substr(name.size() - 4), ".img")) return true;
    OpenImage image;
    FatVolume volume;
    return image.open(path) && fatMount(&volume, preadHook, &image.fd, image.size) == FatOk;
}

// Use images only when the result is true: on false it may hold the disks found before the one
// that ruled the set out.
bool imageSet(const std::string& path, std::string& dir, std::vector<std::string>& images)
{
    std::error_code ec;
    images.clear();
    if (fs::is_directory(path, ec)) {
        // The installer's own rule for a set's folder; one of directories,
        // or a directory package, is read as such.
        char disk[SetDiskPathMax];
        for (int n = 1; setFolderDisk(path.c_str(), n, disk); n++) {
            if (!fs::is_regular_file(disk, ec)) return false;
            images.push_back((fs::path(path) / fs::path(disk).filename()).string());
        }
        dir = path;
        return !images.empty();
    }
    std::string name = fs::path(path).filename().string();
    // The shortest name is "disk1.img", 9 characters. Only digits may stand between "disk" and
    // ".img": in "disk12.img" the first other character is at 6, which is 10 - 4. A leading zero
    // is refused, as in "disk01.img".
    if (name.size() < 9 || name.compare(0, 4, "disk") != 0 || name.compare(name.size() - 4, 4, ".img") != 0 ||
        name.find_first_not_of("0123456789", 4) != name.size() - 4 || name[4] == '0')
        return false;
    fs::path set = fs::path(path).parent_path();
    // Counted from 1 whatever number path has, up to the first gap.
    for (int n = 1;; n++) {
        fs::path image = set / ("disk" + std::to_string(n) + ".img");
        if (!fs::is_regular_file(image, ec)) break;
        images.push_back(image.string());
    }
    if (images.empty()) return false;
    dir = set.empty() ? "." : set.string();
    return true;
}

void checkImage(const std::string& path, const std::string& shown)
{
    CheckedImage checked(path, shown);
}

// The whole check comes before dir is opened, so a damaged image leaves dir untouched. A failure
// during the copy itself leaves there what was already made.
void copyImage(const std::string& path, const std::string& shown, const std::string& dir)
{
    CheckedImage checked(path, shown);
    Descriptor top(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.fd < 0) throw VpackError(dir, std::strerror(errno));
    Copier copier{&checked.volume, shown};
    copier.copyDirectory(directoryEntry(0), "", top.fd, 0);
}
