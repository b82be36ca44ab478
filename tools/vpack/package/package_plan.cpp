// Planning a package from its members' sizes: the script and its sums,
// the self-extracting file's parts, the disks' layout with the room that
// the checksum file takes, and the checksum texts.
#include "package/package_plan.h"

#include "common/text.h"
#include "package/crc32.h"
#include "package/fat_image_writer.h"
#include "package/package_checksums.h"
#include "package/package_layout.h"

namespace {

// Gives one line per member, numbered from 1 in list order, with the size and CRC-32 of its
// expanded bytes, not its stored ones. Both forms of checksum text end with these lines, so a
// change here alters both.
std::string memberChecksums(const std::vector<PreparedMember>& members)
{
    std::string out;
    for (size_t i = 0; i < members.size(); i++)
        out += memberChecksumLine((int)i + 1, members[i].expandedSize, members[i].expandedCrc);
    return out;
}

// Disk number 0 stands for a part of a self-extracting file, which lies on no disk.
std::string partChecksum(const std::string& name, const std::string& bytes)
{
    return fileChecksumLine(0, name, bytes.size(), crc32Of(bytes.data(), bytes.size()));
}

// Sizes stated in the manifest go into the script as they are; the sums over the members only fill
// in for those left out.
bool scriptFor(const BuildRequest& request, const std::vector<PreparedMember>& members, PackageScript& script,
               std::string& error)
{
    const Manifest& m = request.manifest;
    uint64_t stored = 0, expanded = 0;
    for (const PreparedMember& p : members) stored += p.storedSize, expanded += p.expandedSize;
    // A sum is held to the limit only where the manifest states no figure, because only then is
    // its narrowed value used below. The 64-bit sums keep the test exact: two members of
    // 1500000000 stored bytes give 3000000000 and are refused unless totalSize is stated.
    if ((!m.totalSize && stored > 0x7FFFFFFF) || (!m.requiredSpace && expanded > 0x7FFFFFFF)) {
        error = "the members add up to more than the 2147483647 bytes a script can count";
        return false;
    }
    script.textLines = m.textLines;
    script.requiredSpace = m.requiredSpace.value_or((uint32_t)expanded);
    script.totalSize = m.totalSize.value_or((uint32_t)stored);
    script.colours = m.colours;
    script.sourceDrive = m.sourceDrive;
    script.sourceDir = m.sourceDir;
    script.destDrive = m.destDrive;
    script.destDir = m.destDir;
    return true;
}

// Entries and stream segments are made in one loop, so both have the same order. A target without
// a backslash is shown whole, as npos + 1 wraps to 0.
bool planSelfExtracting(const BuildRequest& request, const std::vector<PreparedMember>& members,
                        const PackageScript& head, PackagePlan& plan, std::string& error)
{
    // The program is kept byte for byte in front of the script, so its length decides where the
    // script length lies.
    if (request.installer.size() != (size_t)PackageOffset) {
        error = "the installer is " + counted(request.installer.size(), "byte") + ", not the " +
                std::to_string(PackageOffset) + " at which an appended package is looked for";
        return false;
    }
    std::string script = encodeScriptHead(head);
    for (size_t i = 0; i < members.size(); i++) {
        const PreparedMember& p = members[i];
        if (!p.from->inStream) {
            error = "line " + std::to_string(p.from->line) + ": member " + p.from->target +
                    " is a separate file; a self-extracting package holds in-stream members only";
            return false;
        }
        // Never opened (the appended stream is open from the start); shown
        // in the installer's Copying line.
        std::string shown = p.from->target.substr(p.from->target.rfind('\\') + 1);
        uint8_t kind = p.from->compressed ? CompressedInStream : PlainInStream;
        script += encodeEntry(PackageEntry{shown, p.from->target, kind, p.from->mode});
        // Each member is one segment from its byte 0 to its stored size. The entry made above is
        // given no position in the stream, so the order of the segments must stay that of the
        // entries.
        plan.stream.push_back(Segment{(int)i, 0, p.storedSize, true});
    }
    script += endEntryBytes();
    plan.program = request.installer;
    // The prefix does not count its own four bytes: a script of 300 bytes gives 304 bytes here.
    plan.script = u32Bytes((uint32_t)script.size()) + script;
    return true;
}

// The disks' directory for member files: the script's source directory
// without its drive's backslashes, "" for the installer's own.
std::string sourceDirOnDisk(const std::string& sourceDir)
{
    // Past this case the first character is dropped unseen, so sourceDir must not be empty:
    // substr(1) would throw. "\DATA\FILES\" becomes "DATA/FILES", and "\" becomes "".
    if (sourceDir == "*") return "";
    std::string dir = sourceDir.substr(1);
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    for (char& c : dir)
        if (c == '\\') c = '/';
    return dir;
}

bool planDisks(const BuildRequest& request, const std::vector<PreparedMember>& members, const PackageScript& head,
               PackagePlan& plan, std::string& error)
{
    LayoutRequest layout;
    layout.members = &members;
    layout.scriptHead = encodeScriptHead(head);
    layout.installer = request.installer;
    layout.sourceDir = sourceDirOnDisk(head.sourceDir);
    // Only a floppy set is bound to a disk size; a directory package keeps the layout's default
    // geometry.
    if (request.form == PackageForm::Floppy) layout.geometry = request.geometry;
    if (request.images) {
        if (!request.geometry.format) {
            error = "disk images need a named disk size";
            return false;
        }
        plan.images = request.geometry.format;
        plan.label = fatVolumeLabel(request.manifest.textLines[0]);
    }
    // The checksum file lists every file, so its size is known only after
    // the layout; grow the room kept for it until it fits.
    for (int attempt = 0;; attempt++) {
        // The whole layout is done again with each larger reserve, since files that move to
        // another disk change the lines of the checksum text and so its size.
        if (!layOutDisks(layout, plan.disks, error)) return false;
        size_t size = directoryChecksums(plan, members, nullptr).size();
        if (size <= layout.crcReserve) {
            // The file gets the size of its real text, not the reserve. Its own line is left out
            // of that text, so setting the size here cannot change it again.
            for (PlannedFile& f : plan.disks[0].files)
                if (f.name == crcFileName()) f.size = size;
            return true;
        }
        if (attempt == 8) {
            error = "the checksum file does not settle on a size";
            return false;
        }
        // The 64 spare bytes let the next text grow a little and still fit: a text of 1000 bytes
        // reserves 1064. After nine layouts without a fit the plan fails.
        layout.crcReserve = size + 64;
    }
}

}  // namespace

bool isChecksumFile(const PackagePlan& plan, size_t d, size_t f)
{
    // Only the first disk counts, so a file of the same name on a later disk is listed like any
    // other.
    return d == 0 && plan.disks[d].files[f].name == crcFileName();
}

// fileCrcs must have a slot for every planned file, the checksum file included: that one is passed
// over here but still takes up an index.
std::string directoryChecksums(const PackagePlan& plan, const std::vector<PreparedMember>& members,
                               const std::vector<std::vector<uint32_t>>* fileCrcs)
{
    std::string text = checksumHeading();
    for (size_t d = 0; d < plan.disks.size(); d++)
        for (size_t f = 0; f < plan.disks[d].files.size(); f++) {
            const PlannedFile& file = plan.disks[d].files[f];
            if (isChecksumFile(plan, d, f)) continue;
            text += fileChecksumLine((int)d + 1, file.dir.empty() ? file.name : file.dir + "/" + file.name, file.size,
                                     fileCrcs ? (*fileCrcs)[d][f] : 0);
        }
    return text + memberChecksums(members);
}

// The parts are listed in the order they lie in the file. The "script" sum covers the length
// prefix too, since plan.script begins with it.
std::string selfExtractingChecksums(const PackagePlan& plan, const std::vector<PreparedMember>& members,
                                    uint64_t streamSize, uint32_t streamCrc)
{
    return checksumHeading() + partChecksum("program", plan.program) + partChecksum("script", plan.script) +
           fileChecksumLine(0, "stream", streamSize, streamCrc) + memberChecksums(members);
}

bool planPackage(const BuildRequest& request, const std::vector<PreparedMember>& members, PackagePlan& plan,
                 std::string& error)
{
    // A plan used before starts empty again. After a failure it may be partly filled and must not
    // be written.
    plan = PackagePlan{};
    plan.form = request.form;
    PackageScript head;
    if (!scriptFor(request, members, head, error)) return false;
    if (request.form == PackageForm::SelfExtracting) return planSelfExtracting(request, members, head, plan, error);
    return planDisks(request, members, head, plan, error);
}
