// vpack: the package tool of vinstall. Each command is a row of the table
// below, with its usage and help; main dispatches and reports failures.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "commands/cli.h"
#include "commands/commands.h"
#include "package/host_file.h"
#include "commands/package_commands.h"

namespace {

// Turns the command line into one call of a command's run function and its outcome into an exit
// code. main takes off the leading options, looks up the command word in the table, and passes the
// remaining words on. The table rows also feed the general usage, the one-line usage and --help,
// so a new row appears in all three. quietMode is shared with the commands and is set before run
// is called. A command reports failure through its return value or by throwing one of the types
// that main catches.
struct Command {
    const char* name;
    const char* operands;
    const char* summary;
    const char* help;  // what --help adds below the usage line
    int (*run)(const std::vector<std::string>& args);
};

// What compress and expand do with OUT.
#define STREAM_OUTPUT_HELP                                                            \
    "\n"                                                                            \
    "OUT is written whole or not at all: a new file beside it takes its name at\n"  \
    "the end, so a failure leaves what was there as it was. A file at OUT is\n"     \
    "replaced only with -f, and never when it is IN itself.\n"                      \
    "\n"                                                                            \
    "  -f, --force   replace a file that is at OUT\n"

const Command commands[] = {
    {"compress", "[-f] IN OUT", "compress a file into a raw LZHUF stream",
     "Writes IN as an LZHUF stream: its size in 4 bytes, then the codes. \"-\" is\n"
     "standard input or output. IN may be at most 2147483647 bytes.\n"
     STREAM_OUTPUT_HELP,
     runCompress},
    {"expand", "[-f] IN OUT", "expand a raw LZHUF stream",
     "Writes the bytes that the LZHUF stream IN expands to. \"-\" is standard\n"
     "input or output. A stream whose codes run past its end, or whose size is\n"
     "2^31 or more, is reported as damaged, as the installer would call it.\n"
     STREAM_OUTPUT_HELP,
     runExpand},
    {"build", "MANIFEST -o OUT", "build a package from a manifest", buildHelp, runBuild},
    {"list", "PACKAGE", "show a package's texts, sizes and members", listHelp, runList},
    {"check", "[--strict] PACKAGE", "report a package's problems and warnings", checkHelp, runCheck},
    {"extract", "PACKAGE DIR", "install a package's members into a directory", extractHelp, runExtract},
    {"convert", "PACKAGE -o OUT", "put this installer into another copy's package", convertHelp, runConvert},
    {"preview", "PACKAGE -o DIR", "draw the screens a package shows as PNG pictures", previewHelp, runPreview},
};

void printUsage(std::FILE* to)
{
    std::fprintf(to, "usage: vpack [--quiet] COMMAND [ARGS]\n\nCommands:\n");
    // Both columns are as wide as their longest entry: "compress" gives 8 and "[--strict] PACKAGE"
    // gives 18, so each summary starts after 2 + 8 + 1 + 18 + 2 = 31 characters. A longer name or
    // operand list in the table widens them by itself.
    int nameWidth = 0, operandsWidth = 0;
    for (const Command& c : commands) {
        nameWidth = std::max(nameWidth, (int)std::strlen(c.name));
        operandsWidth = std::max(operandsWidth, (int)std::strlen(c.operands));
    }
    for (const Command& c : commands)
        std::fprintf(to, "  %-*s %-*s  %s\n", nameWidth, c.name, operandsWidth, c.operands, c.summary);
    std::fprintf(to,
                 "\nOptions:\n"
                 "  --quiet         print nothing but errors (before or after the command)\n"
                 "  -V, --version   print vpack's version\n"
                 "  -h, --help      this text\n"
                 "\n'vpack COMMAND --help' tells more about a command. A disk of a floppy set\n"
                 "stands for the whole set; \"-\" is standard input or output where a file is\n"
                 "named. When standard error is a terminal, long work shows a progress bar.\n");
}

bool isQuiet(const std::string& arg) { return arg == "--quiet"; }

void printCommandUsage(std::FILE* to, const Command& c)
{
    std::fprintf(to, "usage: vpack %s %s\n", c.name, c.operands);
}

const Command* findCommand(const std::string& name)
{
    // The match is exact, in case and length, so abbreviations are unknown commands. The pointer
    // leads into the constant table and stays valid for the whole run; null means no such command.
    for (const Command& c : commands)
        if (name == c.name) return &c;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    // Each stage below erases the words it has used, so the command finally gets its own arguments
    // alone.
    std::vector<std::string> args(argv + 1, argv + argc);
#ifdef VPACK_FAULTS
    // The test build only: vpack_faults --fail-io N COMMAND ...
    if (args.size() >= 2 && args[0] == "--fail-io") {
        // The pair has to come first, before --quiet, and is removed so that the rest parses as in
        // the normal build.
        failOperation(std::strtol(args[1].c_str(), nullptr, 10));
        args.erase(args.begin(), args.begin() + 2);
    }
#endif
    // The options before the command.
    while (!args.empty() && isQuiet(args[0])) {
        quietMode = true;
        args.erase(args.begin());
    }
    // Checked after --quiet is stripped, so "vpack --quiet" alone also ends here. The reads of
    // args[0] below rely on it.
    if (args.empty()) {
        std::fprintf(stderr, "vpack: no command given\n");
        printUsage(stderr);
        return ExitUsage;
    }
    // The general help is asked for in place of a command; after a command word, --help means that
    // command's own help.
    if (args[0] == "--help" || args[0] == "-h") {
        printUsage(stdout);
        return 0;
    }
    if (args[0] == "--version" || args[0] == "-V") {
        std::printf("vpack %s\n", VPACK_VERSION);
        return 0;
    }
    const Command* command = findCommand(args[0]);
    if (!command) {
        std::fprintf(stderr, "vpack: unknown command '%s'\nTry 'vpack --help'.\n", printable(args[0]).c_str());
        return ExitUsage;
    }
    // command points into the table, not into args, so it outlives this erase.
    args.erase(args.begin());
    // --quiet after the command too, up to a "--" that ends the options.
    for (auto arg = args.begin(); arg != args.end() && *arg != "--";) {
        // erase returns the word after the removed one, so arg must not advance as well, or a
        // second --quiet would be skipped. "--quiet A -- --quiet" becomes "A -- --quiet": the "--"
        // stays for the command to see.
        if (isQuiet(*arg)) {
            quietMode = true;
            arg = args.erase(arg);
        } else {
            ++arg;
        }
    }
    // Help is sought before run checks its operands, so "vpack build --help" works without a
    // manifest. It also wins where a value is expected: "build M -o -h" prints the help.
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "--help" || arg == "-h") {
            printCommandUsage(stdout, *command);
            std::printf("\n%s", command->help);
            return 0;
        }
    }
    try {
        return command->run(args);
    } catch (const UsageError& e) {
        // Wrong operands bring back only this command's usage line, not the whole command table.
        std::fprintf(stderr, "vpack %s: %s\n", command->name, printable(e.what()).c_str());
        printCommandUsage(stderr, *command);
        return ExitUsage;
    } catch (const VpackError& e) {
        // The exception carries both the thing that failed and the exit code, so different
        // failures can end with different codes.
        std::fprintf(stderr, "vpack: %s: %s\n", printable(e.subject).c_str(), printable(e.what()).c_str());
        return e.exitCode;
    } catch (const std::bad_alloc&) {
        // Builds no std::string, unlike the handlers above, because memory has just run out.
        std::fprintf(stderr, "vpack: out of memory\n");
        return ExitFailure;
    }
}
