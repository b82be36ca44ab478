// Disk images for the tests of the FAT reader and of the drives that hold
// them: made by mkfs.fat and filled by mmd and mcopy (dosfstools, mtools),
// so that the layout is FAT's own and not the reader's idea of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/fat_image.h"
#include "test_data.h"

namespace fat_test {

namespace fs = std::filesystem;

inline std::string toolPath(const std::string& name)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (fs::exists(std::string(dir) + name)) return std::string(dir) + name;
    return "";
}

inline bool haveTools() { return !toolPath("mkfs.fat").empty() && !toolPath("mcopy").empty() && !toolPath("mmd").empty(); }

inline std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs tool with args; its standard output, or "" with a test failure.
inline std::string run(const std::string& tool, const std::vector<std::string>& args)
{
    std::string command = "MTOOLS_SKIP_CHECK=1 " + quoted(toolPath(tool));
    for (const std::string& a : args) command += " " + quoted(a);
    command += " 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int status = pipe ? pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}

inline std::string readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that differ from cluster to cluster, so a wrong chain shows.
inline std::string patternBytes(size_t size, unsigned seed) { return testdata::seededBytes(size, seed); }

// An image being filled: the files put on it, by their DOS paths.
struct ImageMaker {
    fs::path image, staging;
    std::vector<std::pair<std::string, std::string>> files;  // DOS path as stored, bytes

    // mkfs.fat -C image KILOBYTES, with extra options before the path.
    ImageMaker(const fs::path& dir, const std::string& kilobytes, std::vector<std::string> options = {})
        : image(dir / ("disk" + kilobytes + ".img")), staging(dir / "staging")
    {
        options.insert(options.begin(), "-C");
        options.push_back(image.string());
        options.push_back(kilobytes);
        run("mkfs.fat", options);
    }
    void mkdir(const std::string& mtoolsPath) { run("mmd", {"-i", image.string(), "::" + mtoolsPath}); }
    // Copies bytes onto the image as hostName (its case as given), into the
    // directory at mtoolsDir; dosPath is where the reader should find it.
    void put(const std::string& mtoolsDir, const std::string& hostName, const std::string& bytes,
             const std::string& dosPath)
    {
        fs::path file = staging / hostName;
        writeBytes(file, bytes);
        run("mcopy", {"-i", image.string(), file.string(), "::" + mtoolsDir});
        fs::remove(file);
        files.push_back({dosPath, bytes});
    }
};

// The image in memory behind the read hook; a read that reaches outside it
// is counted as well as refused.
struct MemoryImage {
    std::string bytes;
    int outside = 0;

    static int read(void* context, int64_t offset, void* buffer, int count)
    {
        MemoryImage* m = (MemoryImage*)context;
        if (offset < 0 || count < 0 || offset + count > (int64_t)m->bytes.size()) {
            m->outside++;
            if (offset < 0 || offset >= (int64_t)m->bytes.size()) return 0;
            count = (int)(m->bytes.size() - offset);
        }
        memcpy(buffer, m->bytes.data() + offset, count);
        return count;
    }
    int mount(FatVolume* v) { return fatMount(v, read, this, (int64_t)bytes.size()); }
};

inline const uint8_t* dos(const std::string& s) { return (const uint8_t*)s.data(); }

// The FAT12 value of cluster in the first FAT of image bytes b.
inline void setFat12(std::string& b, const FatVolume& v, uint32_t cluster, uint32_t value)
{
    size_t at = (size_t)v.fatOffset + cluster + cluster / 2;
    uint16_t pair = (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8);
    pair = cluster & 1 ? (uint16_t)((pair & 0x000F) | value << 4) : (uint16_t)((pair & 0xF000) | value);
    b[at] = (char)pair, b[at + 1] = (char)(pair >> 8);
}

// Where the directory entry of name (8.3, padded) lies in the root.
inline size_t rootEntryOffset(const std::string& b, const FatVolume& v, const char* name)
{
    for (size_t at = (size_t)v.rootOffset; at < (size_t)v.rootOffset + v.rootBytes; at += 32)
        if (b.compare(at, 11, name) == 0) return at;
    return std::string::npos;
}

}  // namespace fat_test
