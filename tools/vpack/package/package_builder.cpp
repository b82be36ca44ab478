// Loading members, and assembling a laid-out package's bytes and checksums.
#include "package/package_builder.h"


#include <cctype>
#include <cstdio>
#include <set>
#include <system_error>

#include "common/text.h"
#include "package/crc32.h"
#include "package/disk_layout.h"
#include "package/fat_image_writer.h"
#include "package/host_file.h"
#include "package/member_codec.h"
#include "package/package_checksums.h"
#include "package/package_layout.h"

namespace fs = std::filesystem;

bool parseDiskSize(const std::string& word, DiskGeometry& out)
{
    if (const FatFormat* format = fatFormatNamed(word)) {
        out = DiskGeometry{(uint64_t)fatDataClusters(*format) * fatClusterBytes(*format), fatClusterBytes(*format),
                           format->rootEntries, format};
        return true;
    }
    if (word.empty() || word.size() > 12) return false;
    for (char c : word)
        if (!std::isdigit((unsigned char)c)) return false;
    out = DiskGeometry{std::stoull(word), 1, 0};
    return out.capacity > 0;
}

static bool readHostFile(const fs::path& path, std::string& bytes, std::string& error)
{
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        error = path.string() + ": " + (fs::exists(path, ec) ? "not a regular file" : "no such file");
        return false;
    }
    if (!readWholeFile(path, bytes)) {
        error = path.string() + ": cannot be read";
        return false;
    }
    return true;
}

static bool reservedName(const std::string& name)
{
    auto digitsAfter = [&](const std::string& prefix, const std::string& suffix) {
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
    std::string base = clean(dot == std::string::npos ? last : last.substr(0, dot), 8);
    std::string ext = dot == std::string::npos ? "" : clean(last.substr(dot + 1), 3);
    if (base.empty()) base = "FILE";
    auto join = [&](const std::string& b) { return ext.empty() ? b : b + "." + ext; };
    std::string name = join(base);
    for (int n = 1; taken.count(name) || reservedName(name); n++) {
        std::string tail = "~" + std::to_string(n);
        name = join(base.substr(0, 8 - tail.size()) + tail);
    }
    taken.insert(name);
    return name;
}

bool prepareMembers(const Manifest& manifest, std::vector<PreparedMember>& out, std::string& error,
                    const std::function<void(uint64_t done)>& progress)
{
    out.clear();
    uint64_t before = 0;  // the bytes of the members before this one
    std::set<std::string> taken;
    for (const ManifestMember& m : manifest.members) {
        PreparedMember p;
        p.from = &m;
        std::string bytes;
        std::string where = "line " + std::to_string(m.line) + ": ";
        if (!readHostFile(m.hostFile, bytes, error)) {
            error = where + error;
            return false;
        }
        if (bytes.size() > 0x7FFFFFFF) {
            error = where + m.hostFile.string() + ": larger than the 2147483647 bytes a member can hold";
            return false;
        }
        p.expandedSize = (uint32_t)bytes.size();
        p.expandedCrc = crc32Of(bytes.data(), bytes.size());
        if (m.compressed && progress)
            p.stored = compressMember(bytes, [&](size_t done) { progress(before + done); });
        else p.stored = m.compressed ? compressMember(bytes) : std::move(bytes);
        before += p.expandedSize;
        if (progress) progress(before);
        if (!m.inStream) p.sourceName = separateFileName(m.target, taken);
        out.push_back(std::move(p));
    }
    return true;
}

static std::string memberChecksums(const std::vector<PreparedMember>& members)
{
    std::string out;
    for (size_t i = 0; i < members.size(); i++)
        out += memberChecksumLine((int)i + 1, members[i].expandedSize, members[i].expandedCrc);
    return out;
}

static std::string partChecksum(const std::string& name, const std::string& bytes)
{
    return fileChecksumLine(0, name, bytes.size(), crc32Of(bytes.data(), bytes.size()));
}

static bool scriptFor(const BuildRequest& request, const std::vector<PreparedMember>& members, PackageScript& script,
                      std::string& error)
{
    const Manifest& m = request.manifest;
    uint64_t stored = 0, expanded = 0;
    for (const PreparedMember& p : members) stored += p.stored.size(), expanded += p.expandedSize;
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

static bool buildSelfExtracting(const BuildRequest& request, const std::vector<PreparedMember>& members,
                                const PackageScript& head, BuiltPackage& out, std::string& error)
{
    if (request.installer.size() != (size_t)PackageOffset) {
        error = "the installer is " + counted(request.installer.size(), "byte") + ", not the " +
                std::to_string(PackageOffset) + " at which an appended package is looked for";
        return false;
    }
    std::string script = encodeScriptHead(head), stream;
    for (const PreparedMember& p : members) {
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
        stream += u32Bytes((uint32_t)p.stored.size()) + p.stored;
    }
    script += endEntryBytes();
    std::string scriptPart = u32Bytes((uint32_t)script.size()) + script;
    std::string crcs = checksumHeading() + partChecksum("program", request.installer) +
                       partChecksum("script", scriptPart) + partChecksum("stream", stream) + memberChecksums(members);
    BuiltFile file;
    file.bytes = request.installer + scriptPart + stream + crcs + u32Bytes((uint32_t)crcs.size()) + crcTrailerMagic();
    file.executable = true;
    out.files = {std::move(file)};
    out.disks = 1;
    return true;
}

static std::string fileBytes(const PlannedFile& file, const std::vector<PreparedMember>& members)
{
    if (file.segments.empty()) return file.bytes;
    std::string bytes;
    bytes.reserve(file.size);
    for (const Segment& s : file.segments) {
        const std::string& stored = members[s.member].stored;
        if (s.prefix) bytes += u32Bytes((uint32_t)stored.size());
        bytes.append(stored, s.offset, s.length);
    }
    return bytes;
}

// The CRC-32 of what fileBytes gives, without putting it together.
static uint32_t fileCrc(const PlannedFile& file, const std::vector<PreparedMember>& members)
{
    if (file.segments.empty()) return crc32Of(file.bytes.data(), file.bytes.size());
    uint32_t crc = 0;
    for (const Segment& s : file.segments) {
        const std::string& stored = members[s.member].stored;
        if (s.prefix) {
            std::string prefix = u32Bytes((uint32_t)stored.size());
            crc = crc32Update(crc, prefix.data(), prefix.size());
        }
        crc = crc32Update(crc, stored.data() + s.offset, s.length);
    }
    return crc;
}

// Each disk's files, as the directory form lays them out, put into a FAT
// image of the disk's size: diskN/X becomes the file X of diskN.img.
static bool imagesOfDisks(const BuildRequest& request, BuiltPackage& package, std::string& error)
{
    const FatFormat* format = request.geometry.format;
    if (!format) {
        error = "disk images need a named disk size";
        return false;
    }
    std::string label = fatVolumeLabel(request.manifest.textLines[0]);
    std::vector<BuiltFile> images;
    for (int d = 1; d <= package.disks; d++) {
        std::string prefix = "disk" + std::to_string(d) + "/";
        std::vector<FatFile> files;
        for (const BuiltFile& f : package.files)
            if (f.path.compare(0, prefix.size(), prefix) == 0) files.push_back({f.path.substr(prefix.size()), &f.bytes});
        BuiltFile image;
        image.path = "disk" + std::to_string(d) + ".img";
        if (!writeFatImage(*format, label, files, image.bytes, error)) {
            error = "disk " + std::to_string(d) + ": " + error;
            return false;
        }
        images.push_back(std::move(image));
    }
    package.files = std::move(images);
    return true;
}

bool buildPackage(const BuildRequest& request, const std::vector<PreparedMember>& members, BuiltPackage& out,
                  std::string& error)
{
    PackageScript head;
    if (!scriptFor(request, members, head, error)) return false;
    if (request.form == PackageForm::SelfExtracting) return buildSelfExtracting(request, members, head, out, error);

    LayoutRequest layout;
    layout.members = &members;
    layout.scriptHead = encodeScriptHead(head);
    layout.installer = request.installer;
    if (head.sourceDir != "*") {
        std::string dir = head.sourceDir.substr(1);
        if (!dir.empty() && dir.back() == '\\') dir.pop_back();
        for (char& c : dir)
            if (c == '\\') c = '/';
        layout.sourceDir = dir;
    }
    if (request.form == PackageForm::Floppy) layout.geometry = request.geometry;

    // The checksum file lists every file, so its size is known only after
    // the layout; grow the room kept for it until it fits.
    std::vector<PlannedDisk> disks;
    std::string crcs;
    for (int attempt = 0;; attempt++) {
        if (!layOutDisks(layout, disks, error)) return false;
        crcs = checksumHeading();
        for (size_t d = 0; d < disks.size(); d++)
            for (const PlannedFile& f : disks[d].files)
                if (!(d == 0 && f.name == crcFileName()))
                    crcs += fileChecksumLine((int)d + 1, f.dir.empty() ? f.name : f.dir + "/" + f.name, f.size,
                                             fileCrc(f, members));
        crcs += memberChecksums(members);
        if (crcs.size() <= layout.crcReserve) break;
        if (attempt == 8) {
            error = "the checksum file does not settle on a size";
            return false;
        }
        layout.crcReserve = crcs.size() + 64;
    }

    out.files.clear();
    out.disks = (int)disks.size();
    for (size_t d = 0; d < disks.size(); d++) {
        std::string diskDir = request.form == PackageForm::Floppy ? "disk" + std::to_string(d + 1) + "/" : "";
        for (const PlannedFile& f : disks[d].files) {
            BuiltFile file;
            file.path = diskDir + (f.dir.empty() ? "" : f.dir + "/") + f.name;
            file.bytes = d == 0 && f.name == crcFileName() ? crcs : fileBytes(f, members);
            file.executable = f.executable;
            out.files.push_back(std::move(file));
        }
    }
    return !request.images || imagesOfDisks(request, out, error);
}
