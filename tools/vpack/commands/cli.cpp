// Errors, arguments and whole-file input and output of the vpack commands.
#include "commands/cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

bool quietMode = false;

void report(const char* format, ...)
{
    if (quietMode) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
}

void note(const char* format, ...)
{
    if (quietMode) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

std::string displayName(const std::string& path)
{
    return path == "-" ? "standard input" : path;
}

static std::string outputName(const std::string& path)
{
    return path == "-" ? "standard output" : path;
}

std::vector<uint8_t> readWholeInput(const std::string& path)
{
    std::FILE* file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!file) throw VpackError(displayName(path), std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
    int error = std::ferror(file) ? errno : 0;
    if (file != stdin) std::fclose(file);
    if (error) throw VpackError(displayName(path), std::strerror(error));
    return bytes;
}

OutputFile::OutputFile(const std::string& path) : path_(path)
{
    file_ = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
    if (!file_) throw VpackError(outputName(path), std::strerror(errno));
}

// A device or pipe named as the output is left alone.
static void removeRegularFile(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

OutputFile::~OutputFile()
{
    if (committed_ || file_ == stdout) return;
    if (file_) std::fclose(file_);
    removeRegularFile(path_);
}

bool OutputFile::write(const uint8_t* bytes, size_t count)
{
    if (error_) return false;
    if (std::fwrite(bytes, 1, count, file_) == count) return true;
    error_ = errno ? errno : EIO;
    return false;
}

void OutputFile::commit()
{
    if (!error_ && std::fflush(file_) != 0) error_ = errno;
    if (file_ != stdout) {
        if (std::fclose(file_) != 0 && !error_) error_ = errno;
        file_ = nullptr;
    }
    if (error_) throw VpackError(outputName(path_), std::strerror(error_));
    committed_ = true;
}

std::vector<std::string> positionalArguments(const std::vector<std::string>& args, size_t count)
{
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            throw UsageError("unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != count) throw UsageError(files.size() < count ? "missing file operand" : "too many file operands");
    return files;
}
