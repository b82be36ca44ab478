// Fuzzes `vpack check` and `vpack extract` on a whole floppy set made from
// the input: its parts, separated by the line "--FILE--\n", become
// disk1/INSTALL.SCR, disk1/VPACK1.DAT, disk2/INSTALL.2, disk2/VPACK1.DAT and
// disk1/VPACK.CRC. Both must report or succeed, never crash, and extract
// must write nothing outside its directory.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands/package_commands.h"

namespace fs = std::filesystem;

namespace {

const char* const PartFiles[] = {"disk1/INSTALL.SCR", "disk1/VPACK1.DAT", "disk2/INSTALL.2", "disk2/VPACK1.DAT",
                                 "disk1/VPACK.CRC"};

fs::path scratch()
{
    static fs::path dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/vpack-fuzz-XXXXXX";
        dir = mkdtemp(pattern);
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fs::path dir = scratch();
    fs::path package = dir / "package", out = dir / "out";
    std::error_code ignored;
    fs::remove_all(package, ignored);
    fs::remove_all(out, ignored);
    fs::create_directories(package / "disk1");
    fs::create_directories(package / "disk2");

    std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string separator = "--FILE--\n";
    size_t start = 0;
    for (const char* name : PartFiles) {
        size_t end = bytes.find(separator, start);
        std::ofstream(package / name, std::ios::binary) << bytes.substr(start, end == std::string::npos ? end : end - start);
        if (end == std::string::npos) break;
        start = end + separator.size();
    }
    try {
        runCheck({package.string()});
    } catch (...) {
    }
    try {
        runExtract({package.string(), out.string()});
    } catch (...) {
    }
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path() != package && entry.path() != out) __builtin_trap();
    return 0;
}
