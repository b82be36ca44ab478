// Finding and reading the installer program named by --installer, or the
// one beside vpack, where the build puts both.
#include "commands/installer_program.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "commands/cli.h"

namespace fs = std::filesystem;

// Chooses the installer's path and reads that file whole; the default is worked out even when
// --installer is given, as it is passed along as the fallback value.
static fs::path defaultInstaller()
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "vinstall";
    // readlink writes no terminator, which is why one byte of the buffer was held back.
    self[n] = 0;
    return fs::path(self).parent_path() / "vinstall";
}

std::string installerProgramPath(const CommandLine& line) { return line.value("--installer", defaultInstaller().string()); }

InstallerProgram readInstallerProgram(const CommandLine& line)
{
    std::string installer = installerProgramPath(line);
    try {
        std::vector<uint8_t> bytes = readWholeInput(installer);
        return InstallerProgram{installer, std::string(bytes.begin(), bytes.end())};
    } catch (const VpackError& e) {
        // Rethrown under the installer's path, with the option that names another file.
        throw VpackError(installer, std::string(e.what()) + " (the installer program; give it with --installer FILE)");
    }
}
