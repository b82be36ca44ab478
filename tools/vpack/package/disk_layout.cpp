// Greedy placement in manifest order. A member goes whole onto the current
// disk when it fits there together with the start of the next member (or
// the end entry); otherwise it spans: the disk is filled with as much of it
// as fits, and its rest goes onto the next disks behind each disk's volume
// file. Every disk that a run of in-stream members reaches holds that run's
// data stream file under one name, since a skipped spanning member reopens
// its own source name on the next disk.
#include "package/disk_layout.h"

#include <map>
#include <set>

namespace {

uint64_t roundUp(uint64_t size, uint64_t unit)
{
    return (size + unit - 1) / unit * unit;
}

struct Change {
    int file;         // index on the current disk, or -1 for a new file
    std::string dir;  // a new file's directory
    uint64_t add;
};

struct Placer {
    const LayoutRequest& request;
    const std::vector<PreparedMember>& members;
    std::vector<PlannedDisk>& disks;
    std::string& error;
    int stream = -1;  // the open run's data stream file on the current disk
    int runs = 0;
    std::string streamName = {};

    PlannedDisk& disk() { return disks.back(); }
    int diskNumber() const { return (int)disks.size(); }

    int addFile(const std::string& dir, const std::string& name)
    {
        PlannedFile file;
        file.dir = dir, file.name = name;
        disk().files.push_back(file);
        return (int)disk().files.size() - 1;
    }

    void appendMeta(const std::string& bytes)
    {
        PlannedFile& meta = disk().files[disk().meta];
        meta.bytes += bytes;
        meta.size = meta.bytes.size();
    }

    void addSegment(int file, Segment segment)
    {
        PlannedFile& f = disk().files[file];
        f.segments.push_back(segment);
        f.size += segment.length + (segment.prefix ? 4 : 0);
    }

    bool fitsWith(const std::vector<Change>& changes)
    {
        if (request.geometry.capacity == 0) return true;
        std::vector<FileSize> sizes;
        for (const PlannedFile& f : disk().files) sizes.push_back({f.dir, f.size});
        for (const Change& c : changes) {
            if (c.file >= 0) sizes[c.file].size += c.add;
            else sizes.push_back({c.dir, c.add});
        }
        return diskHolds(sizes, request.geometry);
    }

    // The largest count up to limit for which fits(count) holds; fits(0) does.
    template <typename Fits>
    uint64_t largestFitting(uint64_t limit, Fits fits)
    {
        uint64_t low = 0, high = limit;
        while (low < high) {
            uint64_t mid = low + (high - low + 1) / 2;
            if (fits(mid)) low = mid;
            else high = mid - 1;
        }
        return low;
    }

    std::string memberName(int i) { return members[i].from->target; }

    PackageEntry entryFor(int i, uint8_t kind)
    {
        const PreparedMember& m = members[i];
        return PackageEntry{m.from->inStream ? streamName : m.sourceName, m.from->target, kind, m.from->mode};
    }

    static uint8_t baseKind(const PreparedMember& m)
    {
        return m.from->inStream ? (m.from->compressed ? CompressedInStream : PlainInStream)
                                : (m.from->compressed ? CompressedFile : PlainFile);
    }

    // What the entry after member i needs on this disk to start, even as
    // a spanning member with none of its data here: its entry, and its
    // length prefix or its (empty) first piece. After the last member, the
    // end entry. dataAfter is the open stream file after member i, or -1.
    void addNextStart(std::vector<Change>& changes, int i, int dataAfter)
    {
        if (i + 1 == (int)members.size()) {
            changes.push_back({disk().meta, "", endEntryBytes().size()});
            return;
        }
        const PreparedMember& next = members[i + 1];
        std::string source = next.from->inStream ? (dataAfter >= 0 ? streamName : streamFileName(runs + 1))
                                                 : next.sourceName;
        changes.push_back({disk().meta, "", source.size() + next.from->target.size() + 4});
        if (next.from->inStream && dataAfter >= 0) changes.push_back({dataAfter, "", 4});
        else changes.push_back({-1, request.sourceDir, next.from->inStream ? 4u : 0u});
    }

    void startDisk(const std::string& metaName, const std::string& metaBytes)
    {
        disks.emplace_back();
        disk().meta = addFile("", metaName);
        appendMeta(metaBytes);
    }

    bool tooSmall(const std::string& what)
    {
        error = "disk " + std::to_string(diskNumber()) + " is too small " + what;
        return false;
    }

    bool place(int i)
    {
        const PreparedMember& m = members[i];
        const bool inStream = m.from->inStream;
        const uint64_t size = m.storedSize;
        const uint8_t kind = baseKind(m);
        int data;
        if (inStream) {
            if (stream < 0) {
                streamName = streamFileName(++runs);
                stream = addFile(request.sourceDir, streamName);
            }
            data = stream;
        } else {
            stream = -1;
            data = addFile(request.sourceDir, m.sourceName);
        }
        const uint64_t head = inStream ? 4 : 0;
        const uint64_t entryBytes = entrySize(entryFor(i, kind));
        const int meta = disk().meta;

        std::vector<Change> whole{{meta, "", entryBytes}, {data, "", head + size}};
        addNextStart(whole, i, inStream ? data : -1);
        if (fitsWith(whole)) {
            appendMeta(encodeEntry(entryFor(i, kind)));
            addSegment(data, Segment{i, 0, size, inStream});
            return true;
        }
        if (!fitsWith({{meta, "", entryBytes}, {data, "", head}}))
            return tooSmall("to start member " + memberName(i));
        uint64_t here = largestFitting(size, [&](uint64_t n) { return fitsWith({{meta, "", entryBytes}, {data, "", head + n}}); });
        if (here >= size) here = size > 0 ? size - 1 : 0;  // so that a byte goes on: the member must end on a later disk
        const std::string name = entryFor(i, kind).sourceName;
        appendMeta(encodeEntry(entryFor(i, kind | SpansVolumes)));
        addSegment(data, Segment{i, 0, here, inStream});

        uint64_t offset = here, remaining = size - here;
        while (true) {
            PackageEntry continuation{name, m.from->target, kind, m.from->mode};
            startDisk(volumeFileName(diskNumber() + 1), scriptHeaderBytes() + encodeEntry(continuation));
            data = addFile(request.sourceDir, name);
            std::vector<Change> rest{{data, "", remaining}};
            addNextStart(rest, i, inStream ? data : -1);
            if (fitsWith(rest)) {
                addSegment(data, Segment{i, offset, remaining, false});
                break;
            }
            uint64_t part = largestFitting(remaining, [&](uint64_t n) { return fitsWith({{data, "", n}}); });
            if (part >= remaining) part = remaining > 0 ? remaining - 1 : 0;
            if (part == 0) return tooSmall("to hold any more of member " + memberName(i));
            PlannedFile& volume = disk().files[disk().meta];
            volume.bytes[volume.bytes.size() - 2] = (char)(kind | SpansVolumes);
            addSegment(data, Segment{i, offset, part, false});
            offset += part, remaining -= part;
        }
        stream = inStream ? data : -1;
        return true;
    }
};

}  // namespace

bool diskHolds(const std::vector<FileSize>& files, const DiskGeometry& geometry)
{
    if (geometry.capacity == 0) return true;
    uint64_t used = 0;
    // Entries of each directory, "" for the root; a directory "A/B" is an
    // entry of "A", and "A" one of the root, each directory made only once.
    std::map<std::string, uint64_t> entries;
    std::set<std::string> directories;
    for (const FileSize& f : files) {
        used += roundUp(f.size, geometry.cluster);
        entries[f.dir]++;
        for (std::string dir = f.dir; !dir.empty();) {
            if (!directories.insert(dir).second) break;
            size_t slash = dir.rfind('/');
            dir = slash == std::string::npos ? "" : dir.substr(0, slash);
            entries[dir]++;
        }
    }
    // On a FAT disk a subdirectory is a file of 32-byte entries, "." and
    // ".." among them, in whole clusters; the root has its fixed number of
    // entries. A plain byte count (cluster 1) counts the files alone.
    if (geometry.cluster > 1)
        for (const std::string& dir : directories) used += roundUp((entries[dir] + 2) * 32, geometry.cluster);
    // A disk of a named size holds its volume label in the root too.
    uint64_t rootEntries = entries[""] + (geometry.format ? 1 : 0);
    return used <= geometry.capacity && (geometry.rootEntries == 0 || rootEntries <= (uint64_t)geometry.rootEntries);
}

bool layOutDisks(const LayoutRequest& request, std::vector<PlannedDisk>& disks, std::string& error)
{
    disks.clear();
    Placer placer{request, *request.members, disks, error};
    placer.startDisk(SCRIPT_FILE_NAME, request.scriptHead);
    int program = placer.addFile("", installerFileName());
    disks[0].files[program].bytes = request.installer;
    disks[0].files[program].size = request.installer.size();
    disks[0].files[program].executable = true;
    int crc = placer.addFile("", crcFileName());
    disks[0].files[crc].size = request.crcReserve;
    if (!placer.fitsWith({})) return placer.tooSmall("for the installer and the script");
    for (int i = 0; i < (int)request.members->size(); i++)
        if (!placer.place(i)) return false;
    if (!placer.fitsWith({{disks.back().meta, "", endEntryBytes().size()}})) return placer.tooSmall("for the end of the script");
    placer.appendMeta(endEntryBytes());
    return true;
}
