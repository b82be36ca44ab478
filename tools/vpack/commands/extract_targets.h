// Where vpack extract puts members: DIR, and each target's host names and
// place beneath it, resolved as the installer's drives resolve paths.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "package/host_file.h"

// The host names below DIR of a target, "." and ".." taken out as the
// installer's paths resolve them. Only a package without problems is
// extracted, so every target is one the installer writes: inside the
// root, a file, separated by backslashes alone.
std::vector<std::string> targetParts(const std::string& target);
// The same names joined by "/".
std::string hostTargetPath(const std::string& target);

// A target beneath DIR, and the place it was resolved to (none below a
// directory that a dry run would make), where its bytes are then written.
struct Target {
    Place place;
    std::string shown;  // DIR and the target's host names
    bool exists = false;
};

// Resolves a target beneath root into t, making its directories unless
// dryRun. Only a name that is not there is absent: any other failure could
// hide a target that its mode keeps.
void resolveTarget(const std::string& root, const std::filesystem::path& shownRoot, const std::string& target,
                   bool dryRun, Target& t);

// DIR, made when missing unless for a dry run; base is its canonical path,
// empty for a dry run into a directory still to be made.
struct Root {
    std::filesystem::path path;
    std::string base = {};
    bool made = false;
    bool ready = false;

    void prepare(bool dryRun);
};
