// vpack preview: pictures of the screens a package shows, made by running
// the installer headless on it and drawing the screens it waited on.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "commands/cli.h"
#include "commands/command_options.h"
#include "commands/installer_program.h"
#include "commands/package_commands.h"
#include "package/package_reader.h"

#ifdef VPACK_PREVIEW
#include "preview/installer_run.h"
#include "preview/screen_picture.h"
#endif

namespace fs = std::filesystem;

// Turns one package into four pictures by letting the real installer show its screens. Output
// directory, fonts and package are checked first, so that a refusal comes before anything is
// written; then prepareMedia maps the package to drive A, and the installer runs on scripted keys
// inside a ScratchDirectory. The run leaves a log of the screens it waited on, from which
// runPreview picks four by position and writePicture draws each. Without VPACK_PREVIEW the command
// remains but only throws.
const char previewHelp[] =
    "Runs the installer headless on PACKAGE (any form), into a scratch\n"
    "directory that is removed afterwards, and draws four of the screens it\n"
    "shows as PNG pictures of 640 x 400 in DIR (made when missing):\n"
    "\n"
    "  menu.png          the title and the menu\n"
    "  destination.png   the Set Install Directory dialog\n"
    "  install.png       the installation with its progress panel, at the first\n"
    "                    key it waits for there (a disk change, an overwrite\n"
    "                    question), else at its end\n"
    "  done.png          the closing Usage Information box\n"
    "\n"
    "  -o, --output DIR     where the pictures go; only these four names are\n"
    "                       written, and only over earlier PNG files\n"
    "  --installer FILE     the installer program (default: vinstall beside vpack)\n"
    "  --font FILE          an 8 x 16 PSF console font with a Unicode table\n"
    "                       (default: console-setup-linux's FullGreek-VGA16 and\n"
    "                       Lat15-VGA16, or psf-unifont's font)\n"
    "\n"
    "Glyphs are drawn in the 16 CGA colours; text that the blink bit asks to\n"
    "blink is shown in its visible phase, and the cursor as an underline.\n";

#ifndef VPACK_PREVIEW

// Keeps the command's name and signature in a build without the picture code; it throws whatever
// the arguments are.
int runPreview(const std::vector<std::string>&)
{
    throw VpackError("preview", "this vpack was built without libpng and zlib, which preview needs");
}

#else

namespace {

// The order is that of chosen[] in runPreview, which pairs name and screen by index; change both
// together.
const char* const PictureNames[] = {"menu.png", "destination.png", "install.png", "done.png"};

// A scratch directory of its own, removed with all it holds.
struct ScratchDirectory {
    // Set only once the directory exists. When the constructor throws, the destructor does not
    // run, so nothing is removed by mistake.
    fs::path path;
    ScratchDirectory()
    {
        std::string pattern = (fs::temp_directory_path() / "vpack-preview-XXXXXX").string();
        // mkdtemp writes the name it chose over the six X's, so it needs the string's own buffer
        // and not a constant.
        if (!mkdtemp(&pattern[0])) throw VpackError(pattern, "cannot make a scratch directory");
        path = pattern;
    }
    ~ScratchDirectory()
    {
        // The error_code form keeps remove_all from throwing for a file it cannot delete; an
        // exception out of a destructor would end the program, and this one also runs while a
        // VpackError unwinds.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A file that cannot be opened or has fewer than eight bytes counts as no PNG, so
// checkOutputDirectory refuses to replace it.
bool isPngFile(const fs::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char head[8] = {};
    size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return got == 8 && std::equal(head, head + 8, signature);
}

// DIR may be missing, or a directory whose pictures of these names are
// replaced; nothing else of a stranger's is written over.
void checkOutputDirectory(const fs::path& dir)
{
    std::error_code ec;
    // symlink_status sees the link itself, so a link leading nowhere counts as present and is then
    // refused by the test that follows it. A link to a directory passes.
    fs::file_status status = fs::symlink_status(dir, ec);
    if (!fs::exists(status)) return;
    if (!fs::is_directory(fs::status(dir, ec))) throw VpackError(dir.string(), "exists and is not a directory");
    for (const char* name : PictureNames) {
        fs::path path = dir / name;
        // Not followed here either: a link under a picture's name is no regular file and is
        // refused, even when it leads to a PNG.
        fs::file_status each = fs::symlink_status(path, ec);
        if (!fs::exists(each)) continue;
        if (!fs::is_regular_file(each) || !isPngFile(path))
            throw VpackError(path.string(), "exists and is not a picture; remove it first");
    }
}

FontSet loadFonts(const std::string& chosen)
{
    // A font given with --font is used alone, not added to the installed ones. Each path in the
    // list must load; the first failure ends the command.
    std::vector<std::string> paths = chosen.empty() ? installedConsoleFonts() : std::vector<std::string>{chosen};
    if (paths.empty())
        throw VpackError("preview",
                         "no console font found: install console-setup-linux or psf-unifont, or give --font FILE");
    FontSet fonts;
    for (const std::string& path : paths) {
        PsfFont font;
        std::string error;
        if (!loadPsfFont(path, font, error)) throw VpackError(path, error);
        fonts.fonts.push_back(std::move(font));
    }
    return fonts;
}

// The installer's arguments for the package's media, and for a
// self-extracting file the program to run: ours with the package behind it,
// under the package's own name, which the installer shows as its drive A's.
std::string prepareMedia(const fs::path& package, const PackageContents& contents, const std::string& installer,
                         const fs::path& scratch, std::vector<std::string>& args)
{
    // A directory package serves as drive A as it stands, and the plain installer is run.
    if (contents.form == PackageForm::Directory) {
        args.push_back("--drive");
        args.push_back("A=" + package.string());
        return installer;
    }
    if (contents.form == PackageForm::Floppy) {
        // Each disk gives one more --drive A= pair, in disk order. Counting stops at the first
        // gap: with disk1, disk2 and disk4 present, only the first two are passed.
        for (int disk = 1; fs::is_directory(package / ("disk" + std::to_string(disk))); disk++) {
            args.push_back("--drive");
            args.push_back("A=" + (package / ("disk" + std::to_string(disk))).string());
        }
        return installer;
    }
    std::vector<uint8_t> program = readWholeInput(installer);
    // The package's data begins at PackageOffset in the file, so the installer put before it must
    // be exactly that long, or everything behind it would shift.
    if (program.size() != (size_t)PackageOffset)
        throw VpackError(installer, "is " + std::to_string(program.size()) + " bytes, not the " +
                                        std::to_string((int)PackageOffset) + " of an installer program");
    std::vector<uint8_t> whole = readWholeInput(package.string());
    std::error_code ec;
    // The copy gets a directory of its own, since it bears the package's name, which could
    // otherwise collide with "dest" or another name in the scratch directory.
    fs::create_directory(scratch / "a", ec);
    fs::path copy = scratch / "a" / package.filename();
    OutputFile out(copy.string());
    out.write(program.data(), program.size());
    // Skips the program the package came with. Byte PackageOffset of the package lands at the same
    // offset in the copy, directly after our installer.
    out.write(whole.data() + PackageOffset, whole.size() - PackageOffset);
    out.commit();
    // The copy is run as a program, so its owner needs the execute bit.
    fs::permissions(copy, fs::perms::owner_all, ec);
    if (ec) throw VpackError(copy.string(), ec.message());
    return copy.string();
}

bool showsProgressPanel(const ScreenImage& screen)
{
    // Two cells decide, row 19 column 1 and row 23 column 77, counted from zero. Nothing between
    // them is read, so the panel's changing contents do not matter.
    return screen.chars[19][1] == 201 && screen.chars[23][77] == 188;
}

void writePicture(const fs::path& path, const ScreenImage& screen, const FontSet& fonts)
{
    // A new file beside it takes the name by rename, so that a link there
    // is replaced, never written through.
    fs::path staged = path.parent_path() / ("." + path.filename().string() + ".vpack-" + std::to_string(getpid()));
    std::string error;
    // A failed drawing leaves only the staged file to remove; an earlier picture at path is still
    // whole.
    if (!writePalettePng(staged.string(), drawScreen(screen, fonts), error)) {
        std::error_code ignored;
        fs::remove(staged, ignored);
        throw VpackError(path.string(), error);
    }
    std::error_code ec;
    // Both names are in one directory, hence on one file system, where rename replaces the old
    // picture in a single step.
    fs::rename(staged, path, ec);
    if (ec) {
        fs::remove(staged, ec);
        throw VpackError(path.string(), ec.message());
    }
}

}  // namespace

int runPreview(const std::vector<std::string>& args)
{
    CommandLine line = parseCommandLine(args, {"-o", "--output", "--installer", "--font"}, {}, 1);
    fs::path package = line.operands[0];
    // -o wins when both spellings are given.
    fs::path out = line.value("-o", line.value("--output"));
    if (out.empty()) throw UsageError("-o DIR is missing");
    checkOutputDirectory(out);
    FontSet fonts = loadFonts(line.value("--font"));

    PackageContents contents;
    std::string error;
    if (!readPackage(package, false, contents, error)) throw VpackError(package.string(), error);
    // Only a script that cannot be followed to its end stops the preview here. Other problems
    // found in the package are not reported, and the run goes on.
    if (!contents.headRead || !contents.entriesComplete) {
        for (const Problem& p : contents.problems)
            if (isProblem(p)) std::fprintf(stderr, "vpack: %s\n", problemText(p).c_str());
        throw VpackError(package.string(), "the script cannot be read to its end, so the installer would stop");
    }
    // Drive A is taken by the package's media, so B to Z remain for the target. A script with 'c'
    // gives 'C' and passes; 'A' or a digit is refused.
    char destDrive = (char)std::toupper(contents.script.destDrive);
    if (destDrive < 'B' || destDrive > 'Z')
        throw VpackError(package.string(), std::string("installs onto drive ") + destDrive +
                                               ":, which preview cannot give a scratch directory");

    // Declared before all that uses it, so that it is removed last, on a return as well as on a
    // throw.
    ScratchDirectory scratch;
    fs::path dest = scratch.path / "dest";
    std::error_code ec;
    if (!fs::create_directory(dest, ec)) throw VpackError(dest.string(), ec.message());
    // The keys answer the waits in turn: 1 opens the directory dialog, ENTER accepts it, and 2
    // starts the installation from the menu. The script's drive is mapped to dest, so the files
    // land in the scratch directory.
    std::vector<std::string> installerArgs{"--keys", "1{ENTER}2", "--unattended", "--drive",
                                           std::string(1, destDrive) + "=" + dest.string()};
    std::string installer = installerProgramPath(line);
    // The installer runs in the scratch directory: every path it is given is whole.
    std::string program = prepareMedia(fs::absolute(package), contents, fs::absolute(installer).string(),
                                       scratch.path, installerArgs);

    InstallerRun run;
    if (!runInstallerHeadless(program, installerArgs, dest, scratch.path, run, error))
        throw VpackError(program, error + " (the installer program; give it with --installer FILE)");
    std::vector<ScreenImage> screens;
    if (!parseScreenFile(run.screenLog, screens, error))
        throw VpackError(program, "wrote a screen log that cannot be read: " + error);
    // Its waits: the menu, the dialog, the menu again, what the installation
    // waits for up to its "PRESS ANY KEY....", and the closing box.
    if (run.exitCode != 0 || screens.size() < 5) {
        std::string said = run.errors;
        // Printed line by line because printable would turn each newline into \x0a. "a\nb" gives
        // two lines, and a last line without a newline ends at the string's size.
        for (size_t at = 0; !said.empty() && at < said.size();) {
            size_t end = said.find('\n', at);
            if (end == std::string::npos) end = said.size();
            std::fprintf(stderr, "%s\n", printable(said.substr(at, end - at)).c_str());
            at = end + 1;
        }
        throw VpackError(package.string(), run.exitCode != 0
                                               ? "the installer ends with exit code " + std::to_string(run.exitCode) +
                                                     " on it; no pictures made"
                                               : "the installer ended before its closing box; no pictures made");
    }
    // Second from the end is the installation's last wait, just before the closing box; it stays
    // chosen when no earlier screen shows the panel.
    const ScreenImage* install = &screens[screens.size() - 2];
    // Indexes 0 to 2 are menu, dialog and menu, and the last two are the fallback and the closing
    // box. With 7 screens the loop tries 3 and 4; with 5 it tries none and index 3 is used.
    for (size_t i = 3; i + 2 < screens.size(); i++)
        if (showsProgressPanel(screens[i])) {
            install = &screens[i];
            break;
        }
    // These point into screens, which must not grow or shrink until the pictures are written.
    const ScreenImage* chosen[] = {&screens[0], &screens[1], install, &screens.back()};

    // Made only now, so that a run that failed leaves no new empty directory.
    fs::create_directories(out, ec);
    if (ec) throw VpackError(out.string(), ec.message());
    for (int i = 0; i < 4; i++) writePicture(out / PictureNames[i], *chosen[i], fonts);
    std::printf("%s: menu.png, destination.png, install.png, done.png (%d x %d) of %zu screens\n",
                printable(out.string()).c_str(), (int)PictureWidth, (int)PictureHeight, screens.size());
    return 0;
}

#endif
