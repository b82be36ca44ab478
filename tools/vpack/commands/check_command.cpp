// vpack check: the whole package read as the installer would read it,
// every compressed member decoded, the recorded checksums compared; each
// problem with its file and byte.
#include <cstdio>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/package_commands.h"
#include "package/package_reader.h"

const char checkHelp[] =
    "Reads all of PACKAGE as the installer would and reports every problem with\n"
    "its file and byte: a cut-short script, entry or volume file, a data stream\n"
    "that ends inside a member, a missing or misplaced disk, a compressed member\n"
    "that does not decode to its stated size, a totalSize that differs from the\n"
    "members' stored sizes. The CRC-32s that vpack build records are compared\n"
    "when present. Exit 0 only when nothing is wrong.\n";

int runCheck(const std::vector<std::string>& args)
{
    CommandLine line = parseCommandLine(args, {}, {}, 1);
    const std::string& path = line.operands[0];
    PackageContents package;
    std::string error;
    if (!readPackage(path, true, package, error)) throw VpackError(path, error);
    for (const Problem& p : package.problems) std::printf("%s\n", problemText(p).c_str());
    size_t count = package.problems.size();
    std::string crcs = package.crcPresent ? "CRC-32s of " + std::to_string(package.crcFiles) + " files and " +
                                                std::to_string(package.crcMembers) + " members compared"
                                          : "no CRC-32s recorded";
    if (count == 0) {
        std::printf("%s: no problems in %zu members on %d disk%s; %s\n", printable(path).c_str(), package.members.size(),
                    package.disks, package.disks == 1 ? "" : "s", crcs.c_str());
        return 0;
    }
    std::printf("%s: %zu problem%s; %s\n", printable(path).c_str(), count, count == 1 ? "" : "s", crcs.c_str());
    return ExitFailure;
}
