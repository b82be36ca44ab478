// Disk images read through the shared FAT reader, copied out file by file.
#include "commands/disk_images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "commands/cli.h"
#include "manifest/manifest.h"
#include "media/fat_image.h"

namespace fs = std::filesystem;

namespace {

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

// The image open for reading, closed again however the copy ends.
struct OpenImage {
    int fd = -1;
    int64_t size = 0;
    ~OpenImage()
    {
        if (fd >= 0) close(fd);
    }
    bool open(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        size = st.st_size;
        return true;
    }
};

// "NAME.EXT" from the blank-padded 8.3 form.
std::string hostName(const FatEntry& e)
{
    std::string base((const char*)e.name, 8), ext((const char*)e.name + 8, 3);
    base.erase(base.find_last_not_of(' ') + 1);
    ext.erase(ext.find_last_not_of(' ') + 1);
    // 0x05 stands for a first byte of 0xE5, which marks deleted entries.
    if (!base.empty() && base[0] == 0x05) base[0] = (char)0xE5;
    return ext.empty() ? base : base + "." + ext;
}

struct Copier {
    const FatVolume* volume;
    std::string shown;
    void (*made)(const std::string&);
    std::set<uint32_t> directories;  // first clusters of those copied, 0 for the root

    [[noreturn]] void damaged(const std::string& why) const { throw VpackError(shown, "damaged disk image: " + why); }

    void copyFile(const FatEntry& e, const std::string& dosPath, const std::string& to)
    {
        FatFile file;
        if (fatOpen(volume, &e, &file) != FatOk) damaged(dosPath + "'s cluster chain is broken");
        made(to);
        int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw VpackError(to, std::strerror(errno));
        static char block[1 << 15];
        for (uint32_t at = 0; at < e.size;) {
            int n = fatRead(volume, &file, at, block, (int)sizeof block);
            if (n <= 0) {
                close(fd);
                damaged(dosPath + " cannot be read to its end");
            }
            for (int done = 0; done < n;) {
                ssize_t w = write(fd, block + done, (size_t)(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) {
                    int error = errno ? errno : EIO;
                    close(fd);
                    throw VpackError(to, std::strerror(error));
                }
                done += (int)w;
            }
            at += (uint32_t)n;
        }
        if (close(fd) != 0) throw VpackError(to, std::strerror(errno));
    }

    void copyDirectory(const FatEntry& dirEntry, const std::string& dosPath, const std::string& to)
    {
        // Two entries of one directory (one that leads back up, say) would
        // copy it again and again.
        if (!directories.insert(dirEntry.firstCluster).second) damaged(dosPath + " is a directory met before");
        FatFile dir;
        if (fatOpen(volume, &dirEntry, &dir) != FatOk) damaged((dosPath.empty() ? "the root directory" : dosPath) + "'s cluster chain is broken");
        uint32_t index = 0;
        FatEntry e;
        int result;
        while ((result = fatNextEntry(volume, &dir, &index, &e)) == FatOk) {
            std::string name = hostName(e);
            if (name == "." || name == "..") continue;
            std::string dos = dosPath.empty() ? name : dosPath + "\\" + name;
            std::string host = to + "/" + name;
            if (e.attributes & FatDirectory) {
                made(host);
                if (mkdir(host.c_str(), 0700) != 0) {
                    if (errno == EEXIST) damaged(dos + " is there twice");
                    throw VpackError(host, std::strerror(errno));
                }
                copyDirectory(e, dos, host);
            } else {
                struct stat st;
                if (lstat(host.c_str(), &st) == 0) damaged(dos + " is there twice");
                copyFile(e, dos, host);
            }
        }
        if (result != FatNoFile) damaged((dosPath.empty() ? "the root directory" : dosPath) + " cannot be read to its end");
    }
};

}  // namespace

bool isDiskImage(const std::string& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::string name = fs::path(path).filename().string();
    if (name.size() > 4 && sameName(name.substr(name.size() - 4), ".img")) return true;
    OpenImage image;
    FatVolume volume;
    return image.open(path) && fatMount(&volume, preadHook, &image.fd, image.size) == FatOk;
}

bool imageSet(const std::string& path, std::string& dir, std::vector<std::string>& images)
{
    std::error_code ec;
    fs::path set;
    if (fs::is_directory(path, ec)) {
        // A set of directories, or a directory package, is read as such.
        if (fs::exists(fs::path(path) / "disk1", ec) || fs::exists(fs::path(path) / "INSTALL.SCR", ec)) return false;
        set = path;
    } else {
        std::string name = fs::path(path).filename().string();
        if (name.size() < 9 || name.compare(0, 4, "disk") != 0 || name.compare(name.size() - 4, 4, ".img") != 0 ||
            name.find_first_not_of("0123456789", 4) != name.size() - 4 || name[4] == '0')
            return false;
        set = fs::path(path).parent_path();
    }
    images.clear();
    for (int n = 1;; n++) {
        fs::path image = set / ("disk" + std::to_string(n) + ".img");
        if (!fs::is_regular_file(image, ec)) break;
        images.push_back(image.string());
    }
    if (images.empty()) return false;
    dir = set.empty() ? "." : set.string();
    return true;
}

void copyImage(const std::string& path, const std::string& shown, const std::string& dir,
               void (*made)(const std::string& path))
{
    OpenImage image;
    if (!image.open(path)) throw VpackError(shown, std::strerror(errno ? errno : EIO));
    FatVolume volume;
    if (fatMount(&volume, preadHook, &image.fd, image.size) != FatOk)
        throw VpackError(shown, "damaged disk image: no FAT12 or FAT16 boot sector, or the image is shorter than it says");
    Copier copier{&volume, shown, made, {}};
    FatEntry root = {};
    root.attributes = FatDirectory;
    copier.copyDirectory(root, "", dir);
}
