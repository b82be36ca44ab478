// vpack check: the whole package read as the installer would read it,
// every member it installs decoded, the recorded checksums compared; each
// finding with its file and byte, and with what the installer makes of it.
#include <cstdio>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/package_input.h"
#include "commands/package_commands.h"
#include "package/package_reader.h"

// Reads a package completely, prints what was found in it and turns the result into an exit code.
// PackageInput works out what the operands stand for and fills a PackageContents; the rest only
// filters, counts and words what that holds. Findings go to standard output one per line, followed
// by a summary that --quiet leaves out.
const char checkHelp[] =
    "Reads all of PACKAGE as the installer would and reports what it finds, each\n"
    "with its file and byte.\n"
    "\n"
    "A problem is what makes the installer stop (a cut-short script, entry or\n"
    "volume file, a missing source or disk, a damaged length prefix), skip a\n"
    "member (a target outside the install directory, one whose path would not\n"
    "fit, one that names no file it can make, one that is a file of the package\n"
    "it reads from) or install one not whole (a data stream that ends inside\n"
    "it, compressed code that does not decode to its stated size); each says\n"
    "which member and what the installer does. A CRC-32 that vpack build\n"
    "recorded and that the bytes do not match is a problem too. Exit 1 when\n"
    "there is one; extract refuses such a package.\n"
    "\n"
    "Everything else is a warning, printed with its reason: a totalSize that is\n"
    "not the sum of the stored sizes (the Total bar only), texts longer than\n"
    "their boxes, target names that are not 8.3, entries of no member kind,\n"
    "stream bytes or disks that nothing asks for, a compressed in-stream member\n"
    "whose mode D or ? the installer does not heed (it replaces such a file\n"
    "unasked). Warnings alone exit 0.\n"
    "\n"
    "One disk of a floppy set (its disk1, disk2, ...) stands for the whole set,\n"
    "as a note on standard error says. \"-\" reads a self-extracting package,\n"
    "or the package part of one alone, from standard input. With --quiet only\n"
    "the problems are printed.\n"
    "\n"
    "Disk images: a directory of disk1.img, disk2.img, ... (as build --images\n"
    "writes) is that set, and one of its images stands for it; several images\n"
    "are the disks of one set in the order given. A damaged image is refused.\n"
    "\n"
    "  --strict   warnings count as problems: exit 1 when there is one\n";

int runCheck(const std::vector<std::string>& args)
{
    // No option takes a value here. At least one operand is required and more are allowed, since
    // several disk images may make up one set.
    CommandLine line = parseCommandLine(args, {}, {"--strict"}, 1, true);
    PackageInput input(line.operands);
    // The name to use in the summary, which need not be an operand as typed, because one disk can
    // stand for its whole set.
    const std::string& path = input.shown();
    PackageContents package;
    input.read(true, package);
    // Strict mode does not turn warnings into problems: they are still counted and worded as
    // warnings. It changes the exit code and keeps them visible under --quiet.
    const bool strict = line.has("--strict");
    // Under --quiet a problem is still told: it is what makes the exit code.
    for (const Problem& p : package.problems)
        if (!quietMode || isProblem(p) || strict) std::printf("%s\n", problemText(p).c_str());
    size_t problems = package.problemCount(), warnings = package.warningCount();
    // Says how much the checksums covered, so that a package without any is not mistaken for one
    // whose checksums matched.
    std::string crcs = package.crcPresent ? "CRC-32s of " + counted(package.crcFiles, "file") + " and " +
                                                counted(package.crcMembers, "member") + " compared"
                                          : "no CRC-32s recorded";
    std::string warned = warnings ? ", " + counted(warnings, "warning") : "";
    std::string found = problems ? counted(problems, "problem") : "no problems";
    report("%s: %s%s in %s on %s; %s\n", printable(path).c_str(), found.c_str(), warned.c_str(),
           counted(package.members.size(), "member").c_str(), counted(package.disks, "disk").c_str(), crcs.c_str());
    // With no problems and two warnings the result is 0, or ExitFailure under --strict. One
    // problem gives ExitFailure either way.
    return problems || (warnings && strict) ? ExitFailure : 0;
}
