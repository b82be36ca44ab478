// Where vpack extract puts members: DIR, and each target's place beneath it.
#include "commands/extract_targets.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "commands/cli.h"
#include "manifest/manifest.h"
#include "package/host_file.h"

namespace fs = std::filesystem;

// Turns a package's target into host names and walks them down from a root, making missing
// directories on the way unless it is a dry run. resolveTarget splits the target with targetParts,
// then looks up each longer path with findPlace; the last lookup leaves its Place in t.
// Root::prepare settles the root directory itself and does its work on the first call alone.
std::vector<std::string> targetParts(const std::string& target)
{
    std::vector<std::string> parts;
    std::string utf8 = utf8FromCp437Text(target), part;
    // The added backslash flushes the last name. "A\..\B\.\C.TXT" gives B, C.TXT: ".." pops A and
    // "." is dropped. A ".." with nothing left to pop is ignored, so the result never climbs above
    // the root.
    for (char c : utf8 + "\\") {
        if (c != '\\') {
            part += c;
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        part.clear();
    }
    return parts;
}

std::string hostTargetPath(const std::string& target)
{
    std::string rel;
    for (const std::string& part : targetParts(target)) rel += (rel.empty() ? "" : "/") + part;
    return rel;
}

// Finds rel beneath root; an error unless it is there or missing.
static void findPlace(const std::string& root, const std::string& rel, const std::string& shown, Place& place)
{
    int error = injectedFault("stat") ? EIO : findBeneath(root.c_str(), rel.c_str(), true, &place);
    if (error == EXDEV) throw VpackError(shown, "leads outside the directory; extract writes nothing there");
    if (error) throw VpackError(shown, std::strerror(error));
}

void resolveTarget(const std::string& root, const fs::path& shownRoot, const std::string& target, bool dryRun,
                   Target& t)
{
    std::vector<std::string> parts = targetParts(target);
    std::string rel;
    t.shown = shownRoot.string();
    bool made = false;  // below a directory that a dry run would make
    for (size_t i = 0; i < parts.size(); i++) {
        rel += (rel.empty() ? "" : "/") + parts[i];
        t.shown = (shownRoot / rel).string();
        if (made) continue;
        // Each lookup starts again from root, so the place of the shorter path is released before
        // the next one fills it.
        releaseBeneath(&t.place);
        findPlace(root, rel, t.shown, t.place);
        if (i + 1 == parts.size()) {
            if (t.place.exists && !S_ISREG(t.place.mode)) throw VpackError(t.shown, "exists and is not a file");
            t.exists = t.place.exists;
            return;
        }
        if (t.place.exists && !S_ISDIR(t.place.mode)) throw VpackError(t.shown, "exists and is not a directory");
        if (!t.place.exists) {
            // In a dry run the remaining rounds only extend t.shown, and t.exists keeps its value.
            // Otherwise the next round finds the directory just made.
            if (dryRun) made = true;
            else if (injectedFault("mkdir") || mkdirat(t.place.dirFd, t.place.name, 0755) != 0)
                throw VpackError(t.shown, std::strerror(errno));
        }
    }
}

void Root::prepare(bool dryRun)
{
    if (ready) return;
    ready = true;
    struct stat st;
    bool exists = false;
    if (!injectedFault("stat") && stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw VpackError(path.string(), "is not a directory");
        exists = true;
    } else if (errno != ENOENT) {
        // Only ENOENT counts as missing; a path that cannot be examined is an error, even in a dry
        // run.
        throw VpackError(path.string(), std::strerror(errno));
    } else if (!dryRun) {
        if (injectedFault("mkdir") || mkdir(path.c_str(), 0755) != 0) throw VpackError(path.string(), std::strerror(errno));
        made = true;
    }
    // A dry run into a directory still to be made finds nothing there.
    if (exists || !dryRun) {
        // canonical needs an existing path, so this comes after the mkdir.
        std::error_code ec;
        base = fs::canonical(path, ec).string();
        if (ec) throw VpackError(path.string(), ec.message());
    }
}
