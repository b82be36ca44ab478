// vpack build: a manifest and its files into a directory package, a
// floppy set, or a self-extracting file.
#include <unistd.h>

#include <cstdio>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "package/package_builder.h"
#include "commands/package_commands.h"

namespace fs = std::filesystem;

const char buildHelp[] =
    "Builds a package from MANIFEST (see docs/vpack.md for its format). The\n"
    "members' host files are found relative to the manifest's directory.\n"
    "\n"
    "  -o, --output OUT     where the package goes; an earlier vpack output there is\n"
    "                       replaced, anything else is left alone\n"
    "  --floppy SIZE        a floppy set OUT/disk1, OUT/disk2, ... of disks of SIZE:\n"
    "                       360K, 720K, 1.2M, 1.44M (formatted FAT capacity) or a\n"
    "                       byte count (the sum of the file sizes on a disk)\n"
    "  --images             with --floppy of a named size: OUT/disk1.img, ... instead,\n"
    "                       FAT12 disk images of that size holding each disk's files\n"
    "  --self-extracting    OUT is one file: the installer with the package appended\n"
    "  --installer FILE     the installer program (default: vinstall beside vpack)\n"
    "\n"
    "Without --floppy or --self-extracting, OUT is one directory holding the\n"
    "installer, INSTALL.SCR and the data. The same manifest and files always\n"
    "give the same bytes.\n";

static fs::path defaultInstaller()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "vinstall";
    self[n] = 0;
    return fs::path(self).parent_path() / "vinstall";
}

static std::string readText(const std::string& path)
{
    std::vector<uint8_t> bytes = readWholeInput(path);
    return std::string(bytes.begin(), bytes.end());
}

int runBuild(const std::vector<std::string>& args)
{
    CommandLine line =
        parseCommandLine(args, {"-o", "--output", "--floppy", "--installer"}, {"--self-extracting", "--images"}, 1);
    const std::string& manifestPath = line.operands[0];
    std::string out = line.value("-o", line.value("--output"));
    if (out.empty()) throw UsageError("-o OUT is missing");

    BuildRequest request;
    if (line.has("--floppy")) {
        if (line.has("--self-extracting")) throw UsageError("--floppy and --self-extracting exclude each other");
        if (!parseDiskSize(line.value("--floppy"), request.geometry))
            throw UsageError("--floppy wants 360K, 720K, 1.2M, 1.44M or a byte count, not '" + line.value("--floppy") +
                             "'");
        request.form = PackageForm::Floppy;
        if (line.has("--images")) {
            if (!request.geometry.format)
                throw UsageError("--images wants a disk of a named size (360K, 720K, 1.2M, 1.44M), not a byte count");
            request.images = true;
        }
    } else if (line.has("--images")) {
        throw UsageError("--images needs --floppy SIZE");
    } else if (line.has("--self-extracting")) {
        request.form = PackageForm::SelfExtracting;
    }

    std::string error;
    fs::path base = fs::path(manifestPath).parent_path();
    if (!parseManifest(readText(manifestPath), base.empty() ? "." : base, request.manifest, error))
        throw VpackError(manifestPath, error);
    std::string installer = line.value("--installer", defaultInstaller().string());
    try {
        request.installer = readText(installer);
    } catch (const VpackError& e) {
        throw VpackError(installer, std::string(e.what()) + " (the installer program; give it with --installer FILE)");
    }

    std::vector<PreparedMember> members;
    if (!prepareMembers(request.manifest, members, error)) throw VpackError(manifestPath, error);
    BuiltPackage package;
    if (!buildPackage(request, members, package, error)) throw VpackError(manifestPath, error);
    if (!writePackage(package, request.form, out, error)) throw VpackError(out, error);

    uint64_t stored = 0, expanded = 0;
    for (const PreparedMember& m : members) stored += m.stored.size(), expanded += m.expandedSize;
    const char* form = request.images                                ? "floppy set of disk images"
                       : request.form == PackageForm::Floppy         ? "floppy set"
                       : request.form == PackageForm::SelfExtracting ? "self-extracting file"
                                                                     : "directory package";
    std::printf("%s: %s, %d disk%s, %zu members, %llu bytes stored of %llu\n", printable(out).c_str(), form, package.disks,
                package.disks == 1 ? "" : "s", members.size(), (unsigned long long)stored,
                (unsigned long long)expanded);
    return 0;
}
