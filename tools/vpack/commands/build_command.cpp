// vpack build: a manifest and its files into a directory package, a
// floppy set, or a self-extracting file.
#include <unistd.h>

#include <cstdio>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/installer_program.h"
#include "commands/package_input.h"
#include "commands/package_commands.h"
#include "commands/progress.h"
#include "format/entry_rules.h"
#include "manifest/author_rules.h"
#include "package/package_builder.h"
#include "package/package_output.h"
#include "package/package_reader.h"

namespace fs = std::filesystem;

const char buildHelp[] =
    "Builds a package from MANIFEST (see docs/vpack.md for its format). The\n"
    "members' host files are found relative to the manifest's directory.\n"
    "\n"
    "  -o, --output OUT     where the package goes; an earlier vpack output of the\n"
    "                       same form there is replaced, anything else is refused;\n"
    "                       \"-\" is standard output, for a self-extracting file\n"
    "                       (never a terminal)\n"
    "  --floppy SIZE        a floppy set OUT/disk1, OUT/disk2, ... of disks of SIZE:\n"
    "                       360K, 720K, 1.2M, 1.44M (formatted FAT capacity) or a\n"
    "                       byte count (the sum of the file sizes on a disk)\n"
    "  --images             with --floppy of a named size: OUT/disk1.img, ... instead,\n"
    "                       FAT12 disk images of that size holding each disk's files\n"
    "  --self-extracting    OUT is one file: the installer with the package appended\n"
    "  --installer FILE     the installer program (default: vinstall beside vpack)\n"
    "  --allow-overrun      a text longer than its box on the installer's screen is\n"
    "                       a warning instead of an error\n"
    "\n"
    "Without --floppy or --self-extracting, OUT is one directory holding the\n"
    "installer, INSTALL.SCR and the data. The same manifest and files always\n"
    "give the same bytes. A target that DOS cannot hold (a blank or one of\n"
    "\"*+,/:;<=>?[\\]| in a name, a device's name such as CON) is an error, one\n"
    "that is no 8.3 name a warning. So is a compressed member in the data stream\n"
    "whose mode is D or ?: the installer replaces its file unasked (make it\n"
    "separate to have the mode heeded, or give it mode=O).\n"
    "\n"
    "OUT is replaced only when it is an earlier output of the same form: a file\n"
    "that reads as a self-extracting package; for the other forms a directory\n"
    "empty of files, or one holding INSTALL.SCR, VPACK.CRC or disk1/INSTALL.SCR.\n"
    "Never the manifest or a member's file, nor a directory that holds one: the\n"
    "refusal says which. The new package is written beside OUT and takes its\n"
    "place whole. -oOUT and --output=OUT work too.\n";

static std::string readText(const std::string& path)
{
    std::vector<uint8_t> bytes = readWholeInput(path);
    return std::string(bytes.begin(), bytes.end());
}

// Says on standard error what the screen and DOS make of the manifest;
// false when any of it is an error.
static bool reportManifestFindings(const std::string& manifestPath, const Manifest& manifest, bool allowOverrun)
{
    bool fine = true;
    for (const ManifestFinding& f : manifestFindings(manifest, allowOverrun)) {
        std::fprintf(stderr, "vpack: %s: line %d: %s%s\n", printable(manifestPath).c_str(), f.line,
                     f.error ? "" : "warning: ", printable(f.message).c_str());
        fine = fine && !f.error;
    }
    return fine;
}

// Warns of each member whose mode the installer does not heed: a
// compressed one in the data stream, unless it spans disks. Which ones
// span, the package at out tells as it reads back; where it cannot be
// read (standard output, where nothing spans), the manifest does.
static void warnOfUnheededModes(const std::string& manifestPath, const Manifest& manifest, const std::string& out)
{
    std::vector<bool> unheeded;
    for (const ManifestMember& m : manifest.members)
        unheeded.push_back(m.compressed && m.inStream && existingTargetAction(m.mode) != ReplaceTarget);
    try {
        PackageContents contents;
        if (out != "-") PackageInput(std::vector<std::string>{out}).read(false, contents);
        // The members keep the manifest's order.
        if (contents.entriesComplete && contents.members.size() == unheeded.size())
            for (size_t i = 0; i < unheeded.size(); i++) unheeded[i] = modeUnheeded(contents.members[i].entry);
    } catch (const VpackError&) {
        // The manifest's word stands: these are warnings, and the package is built.
    }
    for (size_t i = 0; i < unheeded.size(); i++) {
        const ManifestMember& m = manifest.members[i];
        if (unheeded[i])
            note("vpack: %s: line %d: warning: member %s: %s (as a separate member it keeps its mode; "
                 "mode=O says what happens)\n",
                 printable(manifestPath).c_str(), m.line, printable(utf8FromCp437Text(m.target)).c_str(),
                 unheededModeMessage(m.mode).c_str());
    }
}

int runBuild(const std::vector<std::string>& args)
{
    CommandLine line =
        parseCommandLine(args, {"-o", "--output", "--floppy", "--installer"}, {"--self-extracting", "--images", "--allow-overrun"}, 1);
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
    if (!reportManifestFindings(manifestPath, request.manifest, line.has("--allow-overrun"))) return ExitFailure;
    // Refused before any member is read or coded: the author hears at once.
    std::vector<KeptFile> keep{{manifestPath, "is the manifest", "holds the manifest"}};
    for (const ManifestMember& m : request.manifest.members)
        keep.push_back({m.hostFile, "is a member source", "holds member sources"});
    std::string refusal = toStdout ? "" : refusalAt(out, request.form, keep);
    if (!refusal.empty()) throw VpackError(out, refusal);
    request.installer = readInstallerProgram(line).bytes;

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
    } else if (!writePackage(package, request.form, out, error, keep)) {
        throw VpackError(out, error);
    }

    warnOfUnheededModes(manifestPath, request.manifest, out);

    uint64_t stored = 0, expanded = 0;
    for (const PreparedMember& m : members) stored += m.stored.size(), expanded += m.expandedSize;
    const char* form = request.images                                ? "floppy set of disk images"
                       : request.form == PackageForm::Floppy         ? "floppy set"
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
