// vpack list: a package's texts, sizes and colours, and a table of its
// members, read as the installer reads them.
#include <cstdio>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/package_input.h"
#include "format/entry_rules.h"
#include "manifest/manifest.h"
#include "commands/package_commands.h"
#include "package/package_reader.h"

// Prints what a package's script says, without decoding its members. runList reads the package
// through PackageInput, prints the head's texts, sizes and colours, then one row for each member
// and the totals. A script whose head cannot be read ends in an exception before anything is
// reported; one that breaks off later still gets its table, followed by a failing exit code.
const char listHelp[] =
    "Shows the script of PACKAGE (a self-extracting file, a directory with\n"
    "INSTALL.SCR, or a floppy set's directory with disk1, disk2, ...): its texts,\n"
    "sizes and colours, and a table of its members in script order. Exit 1 when\n"
    "the script cannot be read to its end ('vpack check' tells why). A mode is\n"
    "shown as the installer heeds it: \"always\" for a compressed member in the\n"
    "data stream, which replaces an existing file without a question.\n"
    "\n"
    "One disk of a floppy set (its disk1, disk2, ...) stands for the whole set,\n"
    "as a note on standard error says. \"-\" reads a self-extracting package,\n"
    "or the package part of one alone, from standard input.\n"
    "\n"
    "Disk images: a directory of disk1.img, disk2.img, ... (as build --images\n"
    "writes) is that set, and one of its images stands for it; several images\n"
    "are the disks of one set in the order given. A damaged image is refused.\n";

static std::string quoted(const std::string& cp437)
{
    // The quotes make empty texts and spaces at either end visible.
    return "\"" + utf8FromCp437Text(cp437) + "\"";
}

// The mode as the installer heeds it: a kind it never tests replaces its
// target always, whatever the byte says.
static std::string modeText(const PackageEntry& entry)
{
    if (!entryTestsTarget(entry.kind)) return "always";
    const uint8_t mode = entry.mode;
    // A visible ASCII byte is shown as itself, so 0x41 prints as A. Others print in hex: 0x20 as
    // "0x20", since a bare space would look like an empty column.
    if (mode >= 0x21 && mode < 0x7F) return std::string(1, (char)mode);
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", mode);
    return text;
}

static const char* formName(PackageForm form)
{
    // Whatever is neither a floppy set nor self-extracting is named a directory package.
    return form == PackageForm::Floppy ? "floppy set" : form == PackageForm::SelfExtracting ? "self-extracting file"
                                                                                             : "directory package";
}

int runList(const std::vector<std::string>& args)
{
    CommandLine line = parseCommandLine(args, {}, {}, 1, true);
    PackageInput input(line.operands);
    // This refers to a string inside input, so input must outlive it.
    const std::string& path = input.shown();
    PackageContents package;
    // With decode false, the expanded sizes below come from what the members state, not from
    // unpacking them.
    input.read(false, package);
    // Without the head there are no texts or sizes to show, so the problems found go to standard
    // error and the command stops.
    if (!package.headRead) {
        for (const Problem& p : package.problems)
            std::fprintf(stderr, "vpack: %s\n", printable(p.file + ": " + p.message).c_str());
        throw VpackError(path, "the script cannot be read");
    }
    const PackageScript& s = package.script;
    report("%s: %s, %s", printable(path).c_str(), formName(package.form), counted(package.disks, "disk").c_str());
    // The package begins with a four-byte script length, so the script itself starts 4 bytes after
    // packageOffset; a package without the program in front shows "at 4".
    if (package.form == PackageForm::SelfExtracting)
        report(", script of %s at %d", counted(package.scriptLength, "byte").c_str(), (int)package.packageOffset + 4);
    if (package.form == PackageForm::SelfExtracting && package.packageOffset == 0) report(" (the package alone, without the program)");
    report("\n\n");
    // The place in textLines decides a text's role: 0 is the title, 1 to 3 the intro, 4 the menu
    // and 5 to 7 the usage.
    report("title           %s\n", quoted(s.textLines[0]).c_str());
    for (int i = 1; i <= 3; i++) report("intro           %s\n", quoted(s.textLines[i]).c_str());
    report("menu            %s\n", quoted(s.textLines[4]).c_str());
    for (int i = 5; i <= 7; i++) report("usage           %s\n", quoted(s.textLines[i]).c_str());
    report("required space  %s\n", counted(s.requiredSpace, "byte").c_str());
    report("total size      %s\n", counted(s.totalSize, "byte").c_str());
    // Indexed in step with s.colours, so the names must keep that order and cover
    // ScriptColourCount entries.
    static const char* roles[] = {"title", "menu", "install", "progress", "usage", "directory"};
    report("colours        ");
    for (int i = 0; i < ScriptColourCount; i++) report(" %s %02X", roles[i], s.colours[i]);
    report("\nsource          %s:%s\n", utf8FromCp437Text(std::string(1, (char)s.sourceDrive)).c_str(),
                utf8FromCp437Text(s.sourceDir).c_str());
    report("destination     %s:%s\n\n", utf8FromCp437Text(std::string(1, (char)s.destDrive)).c_str(),
                utf8FromCp437Text(s.destDir).c_str());

    // The widths here match those of the row format in the loop; change both together.
    report("%4s  %-6s  %-10s  %-6s  %10s  %10s  %-5s  %-12s  %s\n", "#", "kind", "packing", "mode", "stored",
                "expanded", "disk", "source", "target");
    // Sums are 64 bits wide because the lengths of many members together can pass 32 bits.
    uint64_t stored = 0, expanded = 0;
    for (const ReadMember& m : package.members) {
        bool compressed = kindCompressed(m.entry.kind);
        // Stays "?" for a compressed member whose expanded size is not known, and such a member
        // adds nothing to the expanded total. A plain member of 100 bytes, a compressed one of 40
        // stating 90 and one of 30 stating nothing give 170 stored and 190 expanded.
        std::string expandedText = "?";
        if (!compressed) expandedText = std::to_string(m.storedLength), expanded += m.storedLength;
        else if (m.statedKnown) {
            expandedText = std::to_string(m.statedSize);
            expanded += m.statedSize;
        }
        stored += m.storedLength;
        std::string disks = std::to_string(m.firstDisk);
        // A member that runs from disk 1 on to disk 2 shows "1-2"; one held by a single disk shows
        // just its number.
        if (m.lastDisk != m.firstDisk) disks += "-" + std::to_string(m.lastDisk);
        report("%4d  %-6s  %-10s  %-6s  %10u  %10s  %-5s  %-12s  %s\n", m.index,
                    kindInStream(m.entry.kind) ? "stream" : "file", compressed ? "compressed" : "plain",
                    modeText(m.entry).c_str(), m.storedLength, expandedText.c_str(), disks.c_str(),
                    utf8FromCp437Text(m.entry.sourceName).c_str(), utf8FromCp437Text(m.entry.targetName).c_str());
    }
    report("%s, %s stored, %llu expanded\n", counted(package.members.size(), "member").c_str(),
           counted(stored, "byte").c_str(), (unsigned long long)expanded);
    // Checked last, so the members read before the break are still listed and counted in the
    // totals.
    if (!package.entriesComplete) {
        std::fprintf(stderr, "vpack: %s: the script cannot be read to its end; 'vpack check' tells why\n",
                     printable(path).c_str());
        return ExitFailure;
    }
    return 0;
}
