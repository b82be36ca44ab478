// The installer program that build and convert put in front of a package,
// and that preview runs:
// the file given with --installer, or vinstall beside the running vpack.
#pragma once

#include <string>

#include "commands/command_options.h"

struct InstallerProgram {
    std::string path;   // as messages name it
    std::string bytes;
};

// The path of the program: --installer's, or vinstall beside vpack.
std::string installerProgramPath(const CommandLine& line);

// The program file; a VpackError naming it when it cannot be read.
InstallerProgram readInstallerProgram(const CommandLine& line);
