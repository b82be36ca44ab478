// Disk images for the tests of the FAT reader and of the drives that hold
// them: made by mkfs.fat and filled by mmd and mcopy (dosfstools, mtools),
// so that the layout is FAT's own and not the reader's idea of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
inline std::string patternBytes(size_t size, unsigned seed)
{
    std::string out(size, '\0');
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (char)(seed >> 23);
    }
    return out;
}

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

}  // namespace fat_test
