// Members found and named: each host file looked at in manifest order,
// each separate file given its 8.3 name, and the compressed ones coded.
#include "package/package_builder.h"

#include <unistd.h>

#include <cctype>
#include <set>
#include <system_error>

#include "package/fat_image_writer.h"
#include "package/host_file.h"
#include "package/member_coding.h"
#include "package/package_layout.h"

namespace fs = std::filesystem;

// Gets a manifest's members ready for writing. prepareMembers walks the manifest once, has
// findHostFile test and measure each host file, and gives each member kept out of the data stream
// a name from separateFileName, which asks reservedName what to avoid. Compressed members are only
// noted by index on the way and go to codeMembers together at the end, so a missing file ends the
// build before any coding starts. parseDiskSize stands apart and turns a size word into a
// DiskGeometry.
bool parseDiskSize(const std::string& word, DiskGeometry& out)
{
    if (const FatFormat* format = fatFormatNamed(word)) {
        out = DiskGeometry{(uint64_t)fatDataClusters(*format) * fatClusterBytes(*format), fatClusterBytes(*format),
                           format->rootEntries, format};
        return true;
    }
    // Twelve digits fit easily in 64 bits, so std::stoull below cannot throw; the digit loop keeps
    // out signs, which it would accept.
    if (word.empty() || word.size() > 12) return false;
    for (char c : word)
        if (!std::isdigit((unsigned char)c)) return false;
    out = DiskGeometry{std::stoull(word), 1, 0};
    // A capacity of 0 means no limit in DiskGeometry, so the word 0 is refused.
    return out.capacity > 0;
}

// The member's host file, a regular file that can be opened and that a
// member can hold: its size; false with error when it is none.
static bool findHostFile(const ManifestMember& m, uint32_t& size, std::string& error)
{
    const fs::path& path = m.hostFile;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = path.string() + ": " + (fs::exists(path, ec) ? "not a regular file" : "no such file");
        return false;
    }
    int fd = -1;
    int64_t bytes = 0;
    if (!openFile(path, fd, bytes)) {
        error = path.string() + ": cannot be read";
        return false;
    }
    close(fd);
    if (bytes > 0x7FFFFFFF) {
        error = path.string() + ": larger than the 2147483647 bytes a member can hold";
        return false;
    }
    size = (uint32_t)bytes;
    return true;
}

static bool reservedName(const std::string& name)
{
    auto digitsAfter = [&](const std::string& prefix, const std::string& suffix) {
        // Needs at least one character between prefix and suffix: VPACK1.DAT matches, VPACK.DAT
        // does not.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return false;
        for (size_t i = prefix.size(); i < name.size() - suffix.size(); i++)
            if (!std::isdigit((unsigned char)name[i])) return false;
        return true;
    };
    return name == SCRIPT_FILE_NAME || name == crcFileName() || name == "VINSTALL" ||
           digitsAfter(VOLUME_FILE_PREFIX, "") || digitsAfter("VPACK", ".DAT");
}

// An upper-case 8.3 name for a separate file, made from its target's last
// part, unique in the package and clear of vpack's own names.
static std::string separateFileName(const std::string& target, std::set<std::string>& taken)
{
    std::string last = target.substr(target.rfind('\\') + 1);
    size_t dot = last.rfind('.');
    auto clean = [](const std::string& part, size_t limit) {
        std::string out;
        for (char c : part) {
            if (out.size() == limit) break;
            out += std::isalnum((unsigned char)c) || c == '-' || c == '_' ? (char)std::toupper((unsigned char)c) : '_';
        }
        return out;
    };
    // The last dot splits the name and earlier ones become underscores: notes.old.txt gives
    // NOTES_OL and TXT.
    std::string base = clean(dot == std::string::npos ? last : last.substr(0, dot), 8);
    std::string ext = dot == std::string::npos ? "" : clean(last.substr(dot + 1), 3);
    // A name such as .cfg has nothing before its dot and becomes FILE.CFG.
    if (base.empty()) base = "FILE";
    auto join = [&](const std::string& b) { return ext.empty() ? b : b + "." + ext; };
    std::string name = join(base);
    for (int n = 1; taken.count(name) || reservedName(name); n++) {
        std::string tail = "~" + std::to_string(n);
        // The tail replaces the end of the base to stay within eight characters: LONGNAME.TXT
        // becomes LONGNA~1.TXT, and on the tenth try LONGN~10.TXT.
        name = join(base.substr(0, 8 - tail.size()) + tail);
    }
    taken.insert(name);
    return name;
}

bool prepareMembers(const Manifest& manifest, int jobs, CodedStreams& streams, std::vector<PreparedMember>& out,
                    BuildFailure& failure, const std::function<void(uint64_t done)>& progress)
{
    out.clear();
    std::set<std::string> taken;
    std::vector<size_t> compressed;
    for (const ManifestMember& m : manifest.members) {
        PreparedMember p;
        // Points into manifest.members, so the manifest must outlive out and its members must not
        // move.
        p.from = &m;
        std::string error;
        if (!findHostFile(m, p.expandedSize, error)) {
            failure = BuildFailure{Blame::Source, "line " + std::to_string(m.line) + ": " + error};
            return false;
        }
        // out.size() is the index that p gets from the push_back below. A compressed member's
        // storedSize waits for codeMembers, since only coding tells it.
        if (m.compressed) compressed.push_back(out.size());
        else p.storedSize = p.expandedSize;
        if (!m.inStream) p.sourceName = separateFileName(m.target, taken);
        out.push_back(std::move(p));
    }
    return compressed.empty() || codeMembers(out, compressed, jobs, streams, failure, progress);
}
