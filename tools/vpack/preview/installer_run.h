// The installer run headless on a package, as a child process, its screens
// logged at every key it waits for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct InstallerRun {
    int exitCode = -1;       // 128 + the signal when one ended it
    std::string screenLog;   // the --screen-log file's text
    std::string errors;      // what it wrote to standard error
};

// Runs program with "--headless --screen-log FILE" and then args, in
// workDir, with no input and its output thrown away; scratch holds the
// log and the error text meanwhile. False with error when it cannot be
// started at all.
bool runInstallerHeadless(const std::string& program, const std::vector<std::string>& args,
                          const std::filesystem::path& workDir, const std::filesystem::path& scratch,
                          InstallerRun& run, std::string& error);
