// One sized read instead of a stream copy: packages run to many megabytes.
#include "host_file.h"

#include <cstdio>

bool readWholeFile(const std::filesystem::path& path, std::string& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    char block[1 << 16];
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) bytes.reserve(size);
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}
