// vpack build: a manifest and its files into a directory package, a
// floppy set, or a self-extracting file.
#include <unistd.h>

#include <cstdio>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/progress.h"
#include "package/package_builder.h"
#include "commands/package_commands.h"

namespace fs = std::filesystem;

const char buildHelp[] =
    "Builds a package from MANIFEST (see docs/vpack.md for its format). The\n"
    "members' host files are found relative to the manifest's directory.\n"
    "\n"
    "  -o, --output OUT     where the package goes; an earlier vpack output there is\n"
    "                       replaced, anything else is left alone; \"-\" is standard\n"
    "                       output, for a self-extracting file (never a terminal)\n"
    "  --floppy SIZE        a floppy set OUT/disk1, OUT/disk2, ... of disks of SIZE:\n"
    "                       360K, 720K, 1.2M, 1.44M (formatted FAT capacity) or a\n"
    "                       byte count (the sum of the file sizes on a disk)\n"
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
        parseCommandLine(args, {"-o", "--output", "--floppy", "--installer"}, {"--self-extracting"}, 1);
    const std::string& manifestPath = line.operands[0];
    std::string out = line.value("-o", line.value("--output"));
    if (out.empty()) throw UsageError("-o OUT is missing");
    const bool toStdout = out == "-";
    if (toStdout && !line.has("--self-extracting"))
        throw UsageError("-o - writes a self-extracting file only: give --self-extracting");
    if (toStdout && isatty(1))
        throw VpackError("standard output", "is a terminal; send the package to a file or a pipe");

    BuildRequest request;
    if (line.has("--floppy")) {
        if (line.has("--self-extracting")) throw UsageError("--floppy and --self-extracting exclude each other");
        if (!parseDiskSize(line.value("--floppy"), request.geometry))
            throw UsageError("--floppy wants 360K, 720K, 1.2M, 1.44M or a byte count, not '" + line.value("--floppy") +
                             "'");
        request.form = PackageForm::Floppy;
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

    uint64_t total = 0;
    for (const ManifestMember& m : request.manifest.members) {
        std::error_code ec;
        uint64_t size = fs::file_size(m.hostFile, ec);
        if (!ec) total += size;
    }
    std::vector<PreparedMember> members;
    {
        Progress progress("build", total);
        if (!prepareMembers(request.manifest, members, error, [&](uint64_t done) { progress.update(done); }))
            throw VpackError(manifestPath, error);
    }
    BuiltPackage package;
    if (!buildPackage(request, members, package, error)) throw VpackError(manifestPath, error);
    if (toStdout) {
        OutputFile output("-");
        const std::string& bytes = package.files[0].bytes;
        output.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        output.commit();
    } else if (!writePackage(package, request.form, out, error)) {
        throw VpackError(out, error);
    }

    uint64_t stored = 0, expanded = 0;
    for (const PreparedMember& m : members) stored += m.stored.size(), expanded += m.expandedSize;
    const char* form = request.form == PackageForm::Floppy           ? "floppy set"
                       : request.form == PackageForm::SelfExtracting ? "self-extracting file"
                                                                     : "directory package";
    // Standard output carries the package itself: the line goes beside it.
    std::string summary = printable(toStdout ? "standard output" : out) + ": " + form + ", " +
                          counted(package.disks, "disk") + ", " + counted(members.size(), "member") + ", " +
                          counted(stored, "byte") + " stored of " + std::to_string(expanded) + "\n";
    if (toStdout) note("%s", summary.c_str());
    else report("%s", summary.c_str());
    return 0;
}
