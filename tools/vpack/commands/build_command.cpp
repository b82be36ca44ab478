// vpack build: a manifest and its files into a directory package, a
// floppy set, or a self-extracting file.
#include <unistd.h>

#include <cstdio>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/installer_program.h"
#include "commands/package_commands.h"
#include "commands/progress.h"
#include "format/entry_rules.h"
#include "manifest/author_rules.h"
#include "package/member_coding.h"
#include "package/package_builder.h"
#include "package/package_output.h"
#include "package/package_reader.h"
#include "package/package_plan.h"
#include "package/package_writer.h"

namespace fs = std::filesystem;

// Beyond any machine's processors; each worker holds about half a megabyte.
constexpr int MaxJobs = 1024;

// Turns a manifest into one of three package forms, refusing what it can before the expensive work
// starts. Control runs through runBuild in a fixed order: options, manifest, findings, the check
// of what stands at OUT, the installer program, then coding, planning and writing. Coding fills
// temporary streams that the writer later reads, so those streams have to outlive the writing. A
// failure while coding or writing travels up as an exception that names either the manifest or the
// output, whichever is to blame.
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
    "  -j, --jobs N         code the compressed members with N workers at a time\n"
    "                       (default: one per online processor); the package's\n"
    "                       bytes are the same for every N\n"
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
    "place whole. -oOUT and --output=OUT work too.\n"
    "\n"
    "Members are read and written in pieces, whatever their size; the coded\n"
    "members wait in unnamed temporary files beside OUT (in $TMPDIR for -o -)\n"
    "until the package is written.\n";

static std::string readText(const std::string& path)
{
    // The bytes are taken over unchanged, with no conversion of line ends or character set. A path
    // of "-" reads standard input, and an unreadable file throws here, named as the subject of the
    // error.
    std::vector<uint8_t> bytes = readWholeInput(path);
    return std::string(bytes.begin(), bytes.end());
}

// Says on standard error what the screen and DOS make of the manifest;
// false when any of it is an error.
static bool reportManifestFindings(const std::string& manifestPath, const Manifest& manifest, bool allowOverrun)
{
    // There is no early return in the loop: every finding is told before the caller gives up, so
    // one run shows the author all of them.
    bool fine = true;
    // An error is said whatever --quiet says; a warning is not.
    for (const ManifestFinding& f : manifestFindings(manifest, allowOverrun)) {
        if (f.error)
            std::fprintf(stderr, "vpack: %s: line %d: %s\n", printable(manifestPath).c_str(), f.line,
                         printable(f.message).c_str());
        else
            note("vpack: %s: line %d: warning: %s\n", printable(manifestPath).c_str(), f.line, printable(f.message).c_str());
        // One error settles the result; a warning after it cannot turn it back to true.
        fine = fine && !f.error;
    }
    return fine;
}

// Warns of each member whose mode the installer does not heed: a
// compressed one in the data stream, unless it spans disks (its kind byte
// then has the spanning bit, and the installer tests its target), which
// the plan tells: its pieces lie on more than one disk.
static void warnOfUnheededModes(const std::string& manifestPath, const Manifest& manifest, const PackagePlan& plan)
{
    // -1 means that no piece of the member has been seen yet, since 0 is a real disk index. Both
    // vectors are indexed by the member's position in the manifest, which is also what
    // Segment::member holds.
    std::vector<int> firstDisk(manifest.members.size(), -1);
    std::vector<bool> spans(manifest.members.size(), false);
    for (size_t d = 0; d < plan.disks.size(); d++)
        for (const PlannedFile& f : plan.disks[d].files)
            for (const Segment& piece : f.segments) {
                // A reference, so that the first piece seen records its disk for the later ones.
                // With pieces on disks 0 and 1, the first sets 0 and the second differs from it,
                // which marks the member as spanning; two pieces on disk 0 leave it unmarked.
                int& first = firstDisk[piece.member];
                if (first < 0) first = (int)d;
                else if (first != (int)d) spans[piece.member] = true;
            }
    for (size_t i = 0; i < manifest.members.size(); i++) {
        const ManifestMember& m = manifest.members[i];
        // All four conditions are needed. A mode that already means replacing the target gets no
        // warning, because what the installer does then agrees with what the manifest asks for.
        if (m.compressed && m.inStream && !spans[i] && existingTargetAction(m.mode) != ReplaceTarget)
            note("vpack: %s: line %d: warning: member %s: %s (as a separate member it keeps its mode; "
                 "mode=O says what happens)\n",
                 printable(manifestPath).c_str(), m.line, printable(utf8FromCp437Text(m.target)).c_str(),
                 unheededModeMessage(m.mode).c_str());
    }
}

// -j N, --jobs N: how many workers code compressed members; the online
// processors unless given.
static int jobsWanted(const CommandLine& line)
{
    // When both spellings are given, -j wins and the value of --jobs is not looked at.
    const std::string jobs = line.value("-j", line.value("--jobs"));
    if (!line.has("-j") && !line.has("--jobs")) return onlineProcessors();
    // The limit of four characters keeps std::stoi within the range of int, so it cannot throw.
    // Text that fails the test becomes 0 and is refused by the range check below: "8" and "0008"
    // give 8, while "", "-2", "1025" and "00008" are all usage errors.
    bool digits = !jobs.empty() && jobs.size() <= 4 && jobs.find_first_not_of("0123456789") == std::string::npos;
    int count = digits ? std::stoi(jobs) : 0;
    if (count < 1 || count > MaxJobs)
        throw UsageError("-j wants a number of workers from 1 to " + std::to_string(MaxJobs) + ", not '" + jobs + "'");
    return count;
}

static BuildRequest requestOf(const CommandLine& line)
{
    // The form is set only for a floppy set or a self-extracting file; without either option the
    // request keeps its default, the directory package.
    BuildRequest request;
    if (line.has("--floppy")) {
        if (line.has("--self-extracting")) throw UsageError("--floppy and --self-extracting exclude each other");
        // Fills request.geometry as it parses, so the test for --images below can rely on it.
        if (!parseDiskSize(line.value("--floppy"), request.geometry))
            throw UsageError("--floppy wants 360K, 720K, 1.2M, 1.44M or a byte count, not '" + line.value("--floppy") +
                             "'");
        request.form = PackageForm::Floppy;
        if (line.has("--images")) {
            // A disk image needs the layout of a real format. A plain byte count gives a capacity
            // but no format, so it cannot be combined with --images.
            if (!request.geometry.format)
                throw UsageError("--images wants a disk of a named size (360K, 720K, 1.2M, 1.44M), not a byte count");
            request.images = true;
        }
    } else if (line.has("--images")) {
        throw UsageError("--images needs --floppy SIZE");
    } else if (line.has("--self-extracting")) {
        request.form = PackageForm::SelfExtracting;
    }
    return request;
}

// Where the coded members wait: beside OUT, on the disk that takes the
// package, or in the temporary directory for standard output.
static fs::path codedStreamsDir(const std::string& out, bool toStdout)
{
    std::error_code ec;
    // A bare name such as "pkg" has an empty parent path, which stands for the current directory;
    // "out/pkg" gives "out".
    fs::path parent = fs::path(out).parent_path();
    if (parent.empty()) parent = ".";
    // A parent that is missing or is no directory falls through to the temporary directory instead
    // of failing here.
    if (!toStdout && fs::is_directory(parent, ec)) return parent;
    fs::path temp = fs::temp_directory_path(ec);
    // The error code overload does not throw, so a temporary directory that cannot be used ends up
    // as /tmp.
    return ec || temp.empty() ? fs::path("/tmp") : temp;
}

// The package of the plan at out, or on standard output.
static void writeBuiltPackage(const PackagePlan& plan, std::vector<PreparedMember>& members, const CodedStreams& streams,
                              Progress& progress, uint64_t coded, const std::string& manifestPath,
                              const std::string& out, const std::vector<KeptFile>& keep)
{
    // Writing carries the progress on from where coding stopped: coded is the last figure that
    // coding reported, and the writer counts its own bytes from zero.
    PackageWriter writer(plan, members, streams, [&](uint64_t written) { progress.update(coded + written); });
    // Picks the subject of the error from the writer's failure, so it may be called only after the
    // writer has failed.
    auto failed = [&](const std::string& output) {
        const BuildFailure& f = writer.failure();
        return VpackError(f.blame == Blame::Source ? manifestPath : output, f.message);
    };
    if (out == "-") {
        OutputFile output("-");
        // Adapts OutputFile to the writer's sink. The text set here is general; the system's
        // reason stays inside OutputFile until commit() is called.
        ByteSink sink = [&](const char* bytes, size_t count, std::string& error) {
            if (output.write(reinterpret_cast<const uint8_t*>(bytes), count)) return true;
            error = "cannot be written";
            return false;
        };
        if (!writer.writeSelfExtracting(sink)) {
            // After a failed write, commit() throws with the system's own reason, which tells more
            // than the sink's text. When a source is to blame, commit() is left out and the
            // manifest is named instead.
            if (writer.failure().blame == Blame::Output) output.commit();
            throw failed("standard output");
        }
        output.commit();
        return;
    }
    std::string error;
    // Tells a failure of the writer from one of writeOutput itself, such as putting the finished
    // package in place. Both return false, but only the first has a failure record in the writer
    // to take the blame from.
    bool writerFailed = false;
    bool written = writeOutput(out, plan.form, keep, [&](const fs::path& staged, std::string& why) {
        // The writer gets the staged path, not OUT, so a failure halfway leaves the earlier
        // package as it was.
        bool ok = plan.form == PackageForm::SelfExtracting ? writer.writeSelfExtractingFile(staged) : writer.writeDisks(staged);
        if (!ok) why = writer.failure().message, writerFailed = true;
        return ok;
    }, error);
    if (written) return;
    // A member's file that fails is the manifest's line; the rest is OUT's.
    if (writerFailed) throw failed(out);
    throw VpackError(out, error);
}

// Checks go from cheap to costly, and nothing is coded until the options, the manifest and the
// target have passed. Returns ExitFailure when the manifest has errors that were already printed,
// and throws for other failures.
int runBuild(const std::vector<std::string>& args)
{
    CommandLine line = parseCommandLine(args, {"-o", "--output", "--floppy", "--installer", "-j", "--jobs"},
                                        {"--self-extracting", "--images", "--allow-overrun"}, 1);
    const std::string& manifestPath = line.operands[0];
    std::string out = line.value("-o", line.value("--output"));
    if (out.empty()) throw UsageError("-o OUT is missing");
    const bool toStdout = out == "-";
    if (toStdout && !line.has("--self-extracting"))
        throw UsageError("-o - writes a self-extracting file only: give --self-extracting");
    if (toStdout && isatty(1))
        throw VpackError("standard output", "is a terminal; send the package to a file or a pipe");
    BuildRequest request = requestOf(line);
    const int jobs = jobsWanted(line);

    std::string error;
    // Member files are found relative to this directory: "demo/app.txt" gives "demo", and
    // "app.txt" gives an empty path, replaced by ".".
    fs::path base = fs::path(manifestPath).parent_path();
    if (!parseManifest(readText(manifestPath), base.empty() ? "." : base, request.manifest, error))
        throw VpackError(manifestPath, error);
    if (!reportManifestFindings(manifestPath, request.manifest, line.has("--allow-overrun"))) return ExitFailure;
    // Refused before any member is read or coded: the author hears at once.
    std::vector<KeptFile> keep{{manifestPath, "is the manifest", "holds the manifest"}};
    for (const ManifestMember& m : request.manifest.members)
        keep.push_back({m.hostFile, "is a member source", "holds member sources"});
    // Standard output replaces nothing on disk, so there is nothing to refuse. The keep list is
    // handed on to the writing step as well.
    std::string refusal = toStdout ? "" : refusalAt(out, request.form, keep);
    if (!refusal.empty()) throw VpackError(out, refusal);
    request.installer = readInstallerProgram(line).bytes;

    uint64_t total = 0;
    for (const ManifestMember& m : request.manifest.members) {
        std::error_code ec;
        uint64_t size = fs::file_size(m.hostFile, ec);
        // A file whose size cannot be read adds nothing to the total; this sum serves the progress
        // display and does not decide whether the build goes on.
        if (!ec) total += size;
    }
    // Declared outside the block because the warnings and the summary below still need them.
    // Progress and the coded streams end with the block, before those lines are printed.
    std::vector<PreparedMember> members;
    PackagePlan plan;
    {
        Progress progress("build", total);
        CodedStreams streams(codedStreamsDir(out, toStdout));
        BuildFailure failure;
        uint64_t coded = 0;
        // Stores the figure as well as showing it, since the writing step needs the last value as
        // its starting point.
        auto told = [&](uint64_t done) { progress.update(coded = done); };
        if (!prepareMembers(request.manifest, jobs, streams, members, failure, told))
            throw VpackError(failure.blame == Blame::Source ? manifestPath : toStdout ? "standard output" : out,
                             failure.message);
        if (!planPackage(request, members, plan, error)) throw VpackError(manifestPath, error);
        writeBuiltPackage(plan, members, streams, progress, coded, manifestPath, out, keep);
    }

    // Needs the finished plan, because only the plan shows which members span disks. An exception
    // while writing skips these warnings.
    warnOfUnheededModes(manifestPath, request.manifest, plan);

    uint64_t stored = 0, expanded = 0;
    for (const PreparedMember& m : members) stored += m.storedSize, expanded += m.expandedSize;
    const char* form = request.images                                ? "floppy set of disk images"
                       : request.form == PackageForm::Floppy         ? "floppy set"
                       : request.form == PackageForm::SelfExtracting ? "self-extracting file"
                                                                     : "directory package";
    // A self-extracting package is one file and is counted as one disk, whatever the plan holds.
    const int disks = request.form == PackageForm::SelfExtracting ? 1 : (int)plan.disks.size();
    // Standard output carries the package itself: the line goes beside it.
    std::string summary = printable(toStdout ? "standard output" : out) + ": " + form + ", " +
                          counted(disks, "disk") + ", " + counted(members.size(), "member") + ", " +
                          counted(stored, "byte") + " stored of " + std::to_string(expanded) + "\n";
    if (toStdout) note("%s", summary.c_str());
    else report("%s", summary.c_str());
    return 0;
}
