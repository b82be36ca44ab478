// vpack convert: a package made for another copy of the installer program
// made into one that this installer runs (our program in front of a
// self-extracting file's package bytes, or beside INSTALL.SCR in a copy of
// a directory package or floppy set), then checked as vpack check checks.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/installer_program.h"
#include "commands/package_commands.h"
#include "manifest/manifest.h"
#include "package/crc32.h"
#include "package/host_file.h"
#include "package/package_checksums.h"
#include "package/package_layout.h"
#include "package/package_output.h"
#include "package/package_reader.h"

namespace fs = std::filesystem;

const char convertHelp[] =
    "Makes PACKAGE, made for another copy of the installer program, into a\n"
    "package that this installer runs, at OUT. PACKAGE itself is never changed.\n"
    "\n"
    "A self-extracting file (any program of 32944 bytes in front of its package)\n"
    "becomes this installer's program followed by the same package bytes. A\n"
    "directory package or floppy set is copied whole to OUT with this installer's\n"
    "program as vinstall beside INSTALL.SCR (on disk 1 of a set), in the place\n"
    "of a file of that name in any case. Where vpack recorded the CRC-32 of the\n"
    "program, the record is made to match the new one.\n"
    "\n"
    "OUT is replaced only when it is an earlier output of the same form, as for\n"
    "vpack build. Then OUT is checked as by vpack check, and its verdict is the\n"
    "exit code.\n"
    "\n"
    "  -o, --output OUT     where the converted package goes\n"
    "  --installer FILE     the installer program (default: vinstall beside vpack)\n";

namespace {

// A self-extracting file being converted: the package bytes copied as
// they are, and what follows them instead of its checksum trailer.
struct FrontReplaced {
    int fd = -1;
    int64_t size = 0;
    int64_t copyEnd = 0;  // the bytes from PackageOffset to here are copied
    std::string tail;     // then these

    FrontReplaced() = default;
    FrontReplaced(const FrontReplaced&) = delete;
    FrontReplaced& operator=(const FrontReplaced&) = delete;
    ~FrontReplaced()
    {
        if (fd >= 0) close(fd);
    }
};

// Opens the self-extracting file at path for program to go in front of
// its package bytes: its checksum trailer, when it has one that lists the
// program, made true of the new program. False when it cannot be read.
bool openFrontReplaced(const std::string& path, const std::string& program, FrontReplaced& file)
{
    if (!openFile(path, file.fd, file.size)) return false;
    file.copyEnd = file.size;
    const size_t size = (size_t)file.size, magic = std::string(crcTrailerMagic()).size();
    if (size < (size_t)PackageOffset + 4 + magic) return true;
    std::string trailer(4 + magic, '\0');
    size_t got = 0;
    if (!readAt(file.fd, trailer.data(), trailer.size(), file.size - (int64_t)trailer.size(), got) || got != trailer.size())
        return false;
    if (trailer.compare(4, magic, crcTrailerMagic()) != 0) return true;
    ByteCursor cursor(trailer);
    uint32_t length = 0;
    cursor.u32(length);
    if (length > size - magic - 4 - PackageOffset) return true;
    const size_t start = size - magic - 4 - length;
    std::string text(length, '\0');
    if (!readAt(file.fd, text.data(), text.size(), (int64_t)start, got) || got != text.size()) return false;
    if (!restateFileChecksum(text, 0, "program", program.size(), crc32Of(program.data(), program.size()))) return true;
    file.copyEnd = (int64_t)start;
    file.tail = text + u32Bytes((uint32_t)text.size()) + crcTrailerMagic();
    return true;
}

// Writes program, then the package bytes of file in loads, then its tail,
// as a new file at staged. readFailed: it was file that failed.
bool stageFrontReplaced(const FrontReplaced& file, const std::string& program, const fs::path& staged,
                        bool& readFailed, std::string& error)
{
    NewFile out;
    if (!out.open(staged, error) || !out.write(program.data(), program.size(), error)) return false;
    std::vector<char> load(256 << 10);
    for (int64_t at = PackageOffset; at < file.copyEnd;) {
        size_t want = (size_t)std::min<int64_t>((int64_t)load.size(), file.copyEnd - at), got = 0;
        if (!readAt(file.fd, load.data(), want, at, got) || got != want) {
            readFailed = true;
            return false;
        }
        if (!out.write(load.data(), got, error)) return false;
        at += (int64_t)got;
    }
    return out.write(file.tail.data(), file.tail.size(), error) && out.finish(true, error);
}

// The entry of dir whose name is name in any ASCII case, or name itself.
std::string entryNamed(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string found = entry.path().filename().string();
        if (sameName(found, name)) return found;
    }
    return name;
}

// Fills staged with a copy of the package directory from, and the program
// as the installer file beside INSTALL.SCR in diskDir.
bool stageDirectoryCopy(const fs::path& from, const std::string& diskDir, const std::string& program,
                        const fs::path& staged, std::string& error)
{
    std::error_code ec;
    fs::copy(from, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        error = "cannot be written: " + ec.message() + " (copying " + from.string() + ")";
        return false;
    }
    const fs::path disk = diskDir.empty() ? staged : staged / diskDir;
    const std::string programName = entryNamed(disk, installerFileName());
    fs::remove_all(disk / programName, ec);
    if (!writeFileBytes(disk / programName, program, true, error)) return false;

    const std::string crcName = entryNamed(disk, crcFileName());
    std::string text;
    if (!fs::is_regular_file(fs::symlink_status(disk / crcName, ec)) || !readWholeFile(disk / crcName, text)) return true;
    std::vector<ChecksumLine> lines;
    std::vector<int> badLines;
    if (!parseChecksums(text, lines, badLines)) return true;
    for (const ChecksumLine& line : lines)
        if (line.isFile && line.index == 1 && sameName(line.name, programName) &&
            restateFileChecksum(text, 1, line.name, program.size(), crc32Of(program.data(), program.size())))
            return writeFileBytes(disk / crcName, text, false, error);
    return true;
}

}  // namespace

int runConvert(const std::vector<std::string>& args)
{
    CommandLine line = parseCommandLine(args, {"-o", "--output", "--installer"}, {}, 1);
    std::string path = line.operands[0];
    const std::string out = line.value("-o", line.value("--output"));
    if (out.empty()) throw UsageError("-o OUT is missing");
    // One disk of a set stands for the set here too: a copy of one disk
    // alone would be no package.
    fs::path set;
    int disk;
    if (diskOfSet(path, set, disk)) {
        note("vpack: %s is disk %d of the set %s; converting the whole set\n", printable(path).c_str(), disk,
             printable(set.string()).c_str());
        path = set.string();
    }

    PackageContents contents;
    std::string error;
    if (!readPackage(path, false, contents, error)) throw VpackError(path, error);
    if (!contents.headRead)
        throw VpackError(path, "its installer script cannot be read, so there is nothing to convert (vpack check tells why)");
    const bool selfExtracting = contents.form == PackageForm::SelfExtracting;
    std::error_code ec;
    const fs::path packageDir = selfExtracting || fs::is_directory(path, ec) ? fs::path(path) : fs::path(path).parent_path();
    const fs::path package = packageDir.empty() ? fs::path(".") : packageDir;
    const char* near = sameFile(out, package) ? "is " : holdsPath(out, package) ? "holds " : holdsPath(package, out) ? "lies inside " : nullptr;
    if (near) throw VpackError(out, near + path + "; convert never changes the package it converts: give another OUT");

    const std::vector<KeptFile> keep{{package, "is the package converted", "holds the package converted"}};
    InstallerProgram program = readInstallerProgram(line);
    if (selfExtracting) {
        if (program.bytes.size() != (size_t)PackageOffset)
            throw VpackError(program.path, "is " + std::to_string(program.bytes.size()) + " bytes, not the " +
                                               std::to_string(PackageOffset) +
                                               " at which an appended package is looked for");
        FrontReplaced file;
        if (!openFrontReplaced(path, program.bytes, file)) throw VpackError(path, "cannot be read");
        bool readFailed = false;
        bool written = writeOutput(out, contents.form, keep, [&](const fs::path& staged, std::string& why) {
            return stageFrontReplaced(file, program.bytes, staged, readFailed, why);
        }, error);
        if (readFailed) throw VpackError(path, "cannot be read");
        if (!written) throw VpackError(out, error);
        std::printf("%s: self-extracting file, this installer's program in front of the %lld package bytes of %s\n",
                    printable(out).c_str(), (long long)(file.size - PackageOffset), printable(path).c_str());
    } else {
        const std::string diskDir = contents.form == PackageForm::Floppy ? "disk1" : "";
        bool written = writeOutput(out, contents.form, keep, [&](const fs::path& staged, std::string& why) {
            return stageDirectoryCopy(fs::canonical(package, ec), diskDir, program.bytes, staged, why);
        }, error);
        if (!written) throw VpackError(out, error);
        std::printf("%s: %s, a copy of %s with this installer's program beside %s%s\n", printable(out).c_str(),
                    contents.form == PackageForm::Floppy ? "floppy set" : "directory package", printable(path).c_str(),
                    diskDir.empty() ? "" : "disk1/", SCRIPT_FILE_NAME);
    }
    return runCheck({"--", out});
}
