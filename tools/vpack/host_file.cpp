// One sized read instead of a stream copy: packages run to many megabytes.
#include "host_file.h"

#include <cerrno>
#include <cstdio>

#ifdef VPACK_FAULTS
static long faultCountdown;

void failOperation(long n) { faultCountdown = n; }

bool injectedFault(const char* operation)
{
    if (faultCountdown <= 0 || --faultCountdown) return false;
    std::fprintf(stderr, "vpack: injected fault: %s\n", operation);
    errno = EIO;
    return true;
}
#endif

bool readWholeFile(const std::filesystem::path& path, std::string& bytes)
{
    std::FILE* file = injectedFault("open") ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    char block[1 << 16];
    std::error_code ec;
    uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && !injectedFault("size")) bytes.reserve(size);
    bool ok = true;
    while (true) {
        if (injectedFault("read")) {
            ok = false;
            break;
        }
        size_t n = std::fread(block, 1, sizeof block, file);
        if (n == 0) break;
        bytes.append(block, n);
    }
    ok = ok && !std::ferror(file);
    return std::fclose(file) == 0 && !injectedFault("close") && ok;
}
