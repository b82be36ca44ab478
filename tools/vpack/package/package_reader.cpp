// The installer's reading of a package, followed step by step: the script
// is read entry by entry; a run of in-stream entries shares the data
// stream file opened by its first entry, and any other entry closes it; a
// spanning member goes on in the file that the next disk's continuation
// entry names. What the installer would stop at ends the reading here too.
// Every file is read from beneath the package's directory, as the
// installer's drives resolve names: a name that climbs out, or a link that
// leads out, is a problem, never a read. The script and volume files are
// read whole; of the data files only the length prefixes, until the check
// reads each member's bytes through one buffer, its CRC-32 taken on the
// way, and the files' CRC-32s from the same reads.
#include "package/package_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>

#include "package/crc32.h"
#include "package/host_file.h"
#include "lzhuf/lzhuf_expand.h"
#include "manifest/manifest.h"
#include "package/package_checksums.h"

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s)
{
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

bool sameName(const std::string& a, const std::string& b)
{
    return upper(a) == upper(b);
}

std::string hex2(uint8_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[v >> 4] + digits[v & 15];
}

std::string memberLabel(int index, const std::string& target)
{
    return "member " + std::to_string(index) + " (" + utf8FromCp437Text(target) + ")";
}

std::string joined(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// Member bytes are read in loads of this size: large enough that the calls
// cost nothing beside the copying, small enough to stay in the cache while
// they are checked and handed on.
constexpr size_t LoadSize = 256 << 10;

// A file's CRC-32 taken as far as its bytes have been read in order.
struct FileCrc {
    int64_t pos = 0;
    uint32_t crc = 0;
};

// The file that member bytes come from, kept open while the next ones come
// from it too, as a run of members reads on in one data stream file.
struct DataFile {
    std::string rel;
    int fd = -1;
    int64_t size = 0;
};

struct Reader {
    fs::path root;  // the package as given
    PackageContents& out;
    bool decode;
    MemberSink* sink;

    Reader(fs::path path, PackageContents& contents, bool decoding, MemberSink* to)
        : root(std::move(path)), out(contents), decode(decoding), sink(to)
    {
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    std::map<std::string, std::string> files;  // script and volume files read so far, by path below base
    std::string base = {};                     // the package's directory, canonical
    fs::path shownBase = {};                   // the same as messages name it

    // The script or the current volume file: bytes from metaBase on.
    const std::string* meta = nullptr;
    std::string metaPlace = {};
    size_t metaPos = 0, metaEnd = 0;
    int64_t metaBase = 0;
    bool inVolume = false;

    // The open data stream: a file below base ("" the self-extracting file).
    bool streamMode = false, openPending = false, closePending = false, streamOpen = false;
    std::string streamRel = {};
    std::string streamPlace = {};
    size_t streamPos = 0, streamEnd = 0;
    int lastStreamMember = 0;

    int disk = 1;
    size_t selfOffset = PackageOffset;  // where the appended package begins
    size_t trailerStart = 0;            // self-extracting: where the checksums begin, or the file's end
    size_t scriptEnd = 0;               // self-extracting: where the script ends
    std::string selfScript = {};        // self-extracting: the script length and the script
    int selfFd = -1;
    int64_t selfSize = 0;
    bool stopped = false;               // the package cannot be read as far as its script

    DataFile data = {};
    std::map<std::string, FileCrc> fileCrcs = {};  // by path below base
    std::unique_ptr<uint8_t[]> load_ = std::make_unique<uint8_t[]>(LoadSize);
    bool sinkStopped = false;  // the sink failed: the reading ends there

    ~Reader()
    {
        if (data.fd >= 0) close(data.fd);
        if (selfFd >= 0) close(selfFd);
    }

    void problem(const std::string& file, int64_t offset, const std::string& message)
    {
        out.problems.push_back(Problem{file, offset, message});
    }

    // Disk n's directory below base: "" but for a floppy set.
    std::string diskRel(int n) { return out.form == PackageForm::Floppy ? "disk" + std::to_string(n) : ""; }

    std::string shownPath(const std::string& rel) { return (rel.empty() ? shownBase : shownBase / rel).string(); }

    const std::string* load(const std::string& rel, Found* found = nullptr)
    {
        auto known = files.find(rel);
        if (known != files.end()) return &known->second;
        std::string content;
        Found result = readFileBeneath(base, rel, content);
        if (found) *found = result;
        if (result != Found::File) return nullptr;
        return &(files[rel] = std::move(content));
    }

    // Where a source lies below base: the current disk, the script's source
    // directory, then the name. Empty, with why, for a name that has a '/'
    // (which the installer would take for a separator) or climbs out of the
    // disk with "..".
    std::string sourcePath(const std::string& name, std::string& shown, std::string& why)
    {
        std::string dir = out.script.sourceDir == "*" ? "" : out.script.sourceDir;
        if (!dir.empty() && dir.back() == '\\') dir.pop_back();
        std::string full = dir + "\\" + name;
        shown = std::string(1, out.script.sourceDrive == '*' ? 'A' : (char)out.script.sourceDrive) + ":" +
                utf8FromCp437Text(full);
        if (full.find('/') != std::string::npos) {
            why = "has a '/' in its name, where DOS separates directories with '\\' only";
            return "";
        }
        const std::string disk = diskRel(this->disk);
        std::string rel = disk;
        size_t start = 0;
        while (start <= full.size()) {
            size_t end = full.find('\\', start);
            if (end == std::string::npos) end = full.size();
            std::string part = full.substr(start, end - start);
            start = end + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                size_t slash = rel.rfind('/');
                if (rel.size() <= disk.size()) {
                    why = "climbs out of the package's directory with \"..\"";
                    return "";
                }
                rel.resize(slash == std::string::npos ? 0 : slash);
                continue;
            }
            rel = joined(rel, utf8FromCp437Text(part));
        }
        return rel;
    }

    // Opens rel below base ("" the self-extracting file) as the data file,
    // unless it is that already.
    Found openData(const std::string& rel)
    {
        if (rel.empty()) {
            openFd = selfFd, openSize = selfSize;
            return Found::File;
        }
        if (data.fd < 0 || data.rel != rel) {
            // Nothing is lost when a file that was only read fails to close.
            if (data.fd >= 0) closeFile(data.fd);
            data = DataFile{rel};
            Found found = openFileBeneath(base, rel, data.fd, data.size);
            if (found != Found::File) return found;
        }
        openFd = data.fd, openSize = data.size;
        return Found::File;
    }
    int openFd = -1;  // what openData opened last
    int64_t openSize = 0;

    // Reads count bytes at offset of rel; false, with a problem that names
    // the file as shown, when they cannot all be read.
    bool readData(const std::string& rel, const std::string& shown, int64_t offset, void* into, size_t count)
    {
        // Small reads, the length prefixes of a run of small members, come
        // from one read ahead.
        if (!(ahead.valid && ahead.rel == rel && offset >= ahead.start &&
              offset + (int64_t)count <= ahead.start + (int64_t)ahead.bytes.size())) {
            size_t got = 0;
            Found found = openData(rel);
            ahead.valid = false;
            ahead.bytes.resize(std::max<size_t>(count, ReadAhead));
            if (found != Found::File || !readAt(openFd, ahead.bytes.data(), ahead.bytes.size(), offset, got) || got < count) {
                problem(shown, -1, found == Found::File ? "cannot be read" : whyUnread(found));
                return false;
            }
            ahead.rel = rel, ahead.start = offset, ahead.valid = true;
            ahead.bytes.resize(got);
        }
        std::copy_n(ahead.bytes.data() + (offset - ahead.start), count, static_cast<uint8_t*>(into));
        return true;
    }
    static constexpr size_t ReadAhead = 16 << 10;

    // The same straight into the caller's buffer.
    bool readDirect(const std::string& rel, const std::string& shown, int64_t offset, void* into, size_t count)
    {
        size_t got = 0;
        Found found = openData(rel);
        if (found == Found::File && readAt(openFd, into, count, offset, got) && got == count) return true;
        problem(shown, -1, found == Found::File ? "cannot be read" : whyUnread(found));
        return false;
    }
    struct {
        bool valid = false;
        std::string rel;
        int64_t start = 0;
        std::vector<uint8_t> bytes;
    } ahead = {};

    // A source's size, or a problem that says why it has none.
    bool findSource(const std::string& name, std::string& rel, std::string& shown, std::string& why, int64_t& size)
    {
        rel = sourcePath(name, shown, why);
        if (rel.empty()) return false;
        Found found = openData(rel);
        if (found != Found::File) {
            why = std::string(whyUnread(found)) + " (the installer ends with exit code 3)";
            return false;
        }
        size = openSize;
        return true;
    }

    bool metaByte(uint8_t& v)
    {
        if (metaPos >= metaEnd) return false;
        v = (uint8_t)(*meta)[metaPos++];
        return true;
    }

    bool metaString(std::string& s)
    {
        uint8_t n;
        size_t start = metaPos;
        if (!metaByte(n) || metaEnd - metaPos < n) {
            metaPos = start;
            return false;
        }
        s = meta->substr(metaPos, n);
        metaPos += n;
        return true;
    }

    bool metaU32(uint32_t& v)
    {
        if (metaEnd - metaPos < 4) return false;
        ByteCursor c(*meta, metaPos);
        c.u32(v);
        metaPos += 4;
        return true;
    }

    bool metaEntry(PackageEntry& e)
    {
        size_t start = metaPos;
        if (metaString(e.sourceName) && metaString(e.targetName) && metaByte(e.kind) && metaByte(e.mode)) return true;
        metaPos = start;
        return false;
    }

    int64_t metaOffset() const { return metaBase + (int64_t)metaPos; }

    bool cut(const std::string& what)
    {
        problem(metaPlace, metaOffset(),
                std::string(inVolume ? "volume file" : "script") + " ends inside " + what +
                    " (the installer stops with runtime error 100)");
        return false;
    }

    bool readHead()
    {
        std::string magic(*meta, metaPos, std::min<size_t>(ScriptMagicLength, metaEnd - metaPos));
        if (magic != std::string(SCRIPT_MAGIC, ScriptMagicLength)) {
            std::string shown;
            for (char c : magic) shown += std::isprint((unsigned char)c) ? c : '.';
            problem(metaPlace, metaOffset(), "the script does not begin with VORTINSTALL but with \"" + shown +
                                                 "\" (the installer ends with exit code 2)");
            return false;
        }
        if (metaEnd - metaPos < ScriptHeaderLength) return cut("its header");
        metaPos += ScriptHeaderLength;
        PackageScript& s = out.script;
        for (int i = 0; i < ScriptTextLines; i++)
            if (!metaString(s.textLines[i])) return cut("text line " + std::to_string(i));
        if (!metaU32(s.requiredSpace)) return cut("the required space");
        totalSizeOffset = metaOffset();
        if (!metaU32(s.totalSize)) return cut("the total size");
        for (int i = 0; i < ScriptColourCount; i++)
            if (!metaByte(s.colours[i])) return cut("the colours");
        if (!metaByte(s.sourceDrive)) return cut("the source drive");
        if (!metaString(s.sourceDir)) return cut("the source directory");
        if (!metaByte(s.destDrive)) return cut("the destination drive");
        if (!metaString(s.destDir)) return cut("the destination directory");
        out.headRead = true;
        uint8_t drive = (uint8_t)std::toupper(s.sourceDrive);
        if (drive != '*' && drive != 'A')
            problem(metaPlace, -1, std::string("the sources are on drive ") + (char)drive +
                                       ":, not on the installer's own drive A:; vpack reads them from the disks");
        return true;
    }
    int64_t totalSizeOffset = 0;

    // Leaving the open data stream: bytes that no member read are a fault,
    // except a self-extracting file's checksums.
    void closeStream()
    {
        if (!streamOpen) return;
        if (streamPos < streamEnd)
            problem(streamPlace, (int64_t)streamPos,
                    std::to_string(streamEnd - streamPos) + " bytes after " +
                        (lastStreamMember ? "member " + std::to_string(lastStreamMember) : std::string("the start")) +
                        " are never read");
        streamOpen = false;
    }

    void openStream(const std::string& rel, const std::string& where, size_t start, size_t end)
    {
        streamRel = rel, streamPlace = where, streamPos = start, streamEnd = end, streamOpen = true;
    }

    // Up to count bytes of the open stream become the member's next piece.
    size_t streamTake(size_t count, ReadMember& m)
    {
        size_t n = std::min(count, streamEnd - streamPos);
        if (n) m.pieces.push_back(StoredPiece{streamRel, streamPlace, (int64_t)streamPos, n});
        m.storedRead += n;
        streamPos += n;
        return n;
    }

    // The next disk's volume file, as the installer's volume change opens
    // it; false with a problem when it cannot be had.
    bool changeVolume(const ReadMember& m, PackageEntry& continuation)
    {
        disk++;
        out.disks = disk;
        std::string name = volumeFileName(disk);
        std::string dir = diskRel(disk), volume = joined(dir, name);
        std::error_code ec;
        if (findBeneathDir(base, dir) != Found::Directory) {
            problem(shownPath(dir), -1, "disk " + std::to_string(disk) + " is missing; " + memberLabel(m.index, m.entry.targetName) +
                                            " goes on there");
            return false;
        }
        Found found = Found::Missing;
        meta = load(volume, &found);
        if (!meta && found == Found::Missing) {
            std::string other;
            for (const auto& entry : fs::directory_iterator(shownPath(dir), ec)) {
                std::string n = upper(entry.path().filename().string());
                if (n.rfind(VOLUME_FILE_PREFIX, 0) == 0 && n != SCRIPT_FILE_NAME) other = entry.path().filename().string();
            }
            problem(shownPath(volume), -1,
                    other.empty() ? name + " is missing; " + memberLabel(m.index, m.entry.targetName) + " goes on there"
                                  : "disk " + std::to_string(disk) + " holds " + other + " instead of " + name +
                                        ": the disks are out of order");
            return false;
        }
        if (!meta) {
            problem(shownPath(volume), -1,
                    std::string(whyUnread(found)) + "; " + memberLabel(m.index, m.entry.targetName) + " goes on there");
            return false;
        }
        metaPlace = shownPath(volume), metaPos = 0, metaEnd = meta->size(), metaBase = 0, inVolume = true;
        if (metaEnd < ScriptHeaderLength) return cut("its header");
        metaPos = ScriptHeaderLength;
        if (!metaEntry(continuation)) return cut("its continuation entry");
        return true;
    }

    bool readMember(ReadMember& m, size_t entryStart)
    {
        const bool inStream = kindInStream(m.entry.kind);
        const bool spans = kindSpans(m.entry.kind);
        const std::string& t = m.entry.targetName;
        const std::string label = memberLabel(m.index, t);

        // The installer's opening step: close a stream that has to be, open
        // the source when the member does not read on in the open stream.
        if (closePending) closeStream(), closePending = false;
        std::string shown, rel, why;
        int64_t size = 0;
        bool separate = false;
        if (!streamMode || openPending) {
            if (!findSource(m.entry.sourceName, rel, shown, why, size)) {
                problem(metaPlace, metaBase + (int64_t)entryStart, label + ": its source " + shown + " " + why);
                return false;
            }
            if (inStream) openStream(rel, shownPath(rel), 0, (size_t)size);
            else separate = true, m.source = shownPath(rel);
        }
        openPending = false;
        m.firstDisk = m.lastDisk = disk;

        size_t need = 0;
        if (inStream) {
            m.source = streamPlace;
            m.sourceOffset = (int64_t)streamPos;
            if (streamEnd - streamPos < 4) {
                problem(streamPlace, (int64_t)streamPos, "the data stream ends inside the length of " + label);
                return false;
            }
            uint8_t prefix[4];
            if (!readData(streamRel, streamPlace, (int64_t)streamPos, prefix, 4)) return false;
            m.storedLength = (uint32_t)prefix[0] | (uint32_t)prefix[1] << 8 | (uint32_t)prefix[2] << 16 |
                             (uint32_t)prefix[3] << 24;
            streamPos += 4;
            need = m.storedLength;
            need -= streamTake(need, m);
            lastStreamMember = m.index;
        } else if (separate) {
            if (size) m.pieces.push_back(StoredPiece{rel, m.source, 0, (uint64_t)size});
            m.storedRead = (uint64_t)size;
            m.storedLength = (uint32_t)size;
        }

        while (spans) {
            if (inStream) closeStream();
            PackageEntry continuation;
            if (!changeVolume(m, continuation)) return false;
            if (!findSource(continuation.sourceName, rel, shown, why, size)) {
                problem(metaPlace, ScriptHeaderLength, "the continuation of " + label + " names " + shown + ", which " + why);
                return false;
            }
            m.lastDisk = disk;
            if (inStream) {
                if (!sameName(continuation.sourceName, m.entry.sourceName))
                    problem(metaPlace, ScriptHeaderLength,
                            "the continuation of " + label + " names " + utf8FromCp437Text(continuation.sourceName) +
                                ", but a skipped member reads on in its own " + utf8FromCp437Text(m.entry.sourceName));
                openStream(rel, shownPath(rel), 0, (size_t)size);
                need -= streamTake(need, m);
            } else {
                if (size) m.pieces.push_back(StoredPiece{rel, shownPath(rel), 0, (uint64_t)size});
                m.storedRead += (uint64_t)size;
                m.storedLength = (uint32_t)m.storedRead;
            }
            if (continuation.kind < 128) break;
        }
        if (inStream && need > 0) {
            problem(streamPlace, (int64_t)streamPos,
                    "the data stream ends inside " + label + ": " + std::to_string(m.storedRead) + " of " +
                        std::to_string(m.storedLength) + " bytes");
            return false;
        }
        return readStatedSize(m);
    }

    // A compressed member's first four bytes: the size it expands to.
    bool readStatedSize(ReadMember& m)
    {
        if (!kindCompressed(m.entry.kind) || m.storedRead < 4) return true;
        uint8_t head[4];
        size_t have = 0;
        for (const StoredPiece& piece : m.pieces) {
            size_t n = (size_t)std::min<uint64_t>(piece.length, 4 - have);
            if (!readData(piece.rel, piece.shown, piece.offset, head + have, n)) return false;
            if ((have += n) == 4) break;
        }
        m.statedSize = (uint32_t)head[0] | (uint32_t)head[1] << 8 | (uint32_t)head[2] << 16 | (uint32_t)head[3] << 24;
        m.statedKnown = true;
        return true;
    }

    void checkTarget(const ReadMember& m, size_t entryStart)
    {
        const std::string& t = m.entry.targetName;
        std::string why;
        if (t.empty()) why = "is empty";
        else if (t[0] == '\\' || t[0] == '/' || t.find(':') != std::string::npos) why = "is not relative to the install directory";
        else {
            // ".." may step back into a directory of the target, never above the install directory.
            std::string part;
            int depth = 0;
            for (size_t i = 0; i <= t.size(); i++) {
                if (i == t.size() || t[i] == '\\' || t[i] == '/') {
                    if (part == "..") depth--;
                    else if (part != ".") depth++;
                    if (depth < 0) why = "leaves the install directory";
                    if (part.empty() && why.empty()) why = "has an empty directory";
                    part.clear();
                } else {
                    part += t[i];
                }
            }
            if (why.empty() && sameName(t, "TEMP.HUF")) why = "is the installer's temporary file TEMP.HUF";
        }
        if (!why.empty()) problem(metaPlace, metaBase + (int64_t)entryStart, memberLabel(m.index, t) + ": the target " + why);
    }

    void readEntries()
    {
        for (int index = 1;; index++) {
            size_t entryStart = metaPos;
            ReadMember m;
            m.index = index;
            if (!metaEntry(m.entry)) {
                cut("entry " + std::to_string(index));
                return;
            }
            if (m.entry.kind == EndEntryKind) {
                out.entriesComplete = true;
                break;
            }
            uint8_t base = kindBase(m.entry.kind);
            if (base == PlainInStream || base == CompressedInStream) {
                if (!streamMode) openPending = true, streamMode = true;
            } else if (streamMode) {
                closePending = true, streamMode = false;
            }
            if (base > CompressedInStream) {
                problem(metaPlace, metaBase + (int64_t)entryStart,
                        "entry " + std::to_string(index) + " has kind " + hex2(m.entry.kind) +
                            ", which is no member kind; the installer passes over it");
                continue;
            }
            checkTarget(m, entryStart);
            bool ok = readMember(m, entryStart);
            out.members.push_back(std::move(m));
            if (!ok) return;
        }
        if (out.form == PackageForm::SelfExtracting && metaPos != metaEnd)
            problem(metaPlace, metaOffset(),
                    "the script ends here, but its length says " + std::to_string(out.scriptLength) + " bytes");
        closeStream();
    }

    void checkSizes()
    {
        uint64_t stored = 0;
        for (const ReadMember& m : out.members) stored += m.storedLength;
        if (stored != out.script.totalSize)
            problem(scriptPlace, totalSizeOffset,
                    "totalSize is " + std::to_string(out.script.totalSize) + ", but the members' stored sizes add up to " +
                        std::to_string(stored));
    }
    std::string scriptPlace = {};

    // Loads bytes [from, from + count) of rel, count at most LoadSize,
    // and takes the file's CRC-32 f on over them where it has got to. Bytes
    // the file's CRC-32 has not reached yet, just before from, are loaded
    // with them: so it follows a data stream over its length prefixes.
    // False, with a problem, when they cannot all be read.
    bool loadRange(const std::string& rel, const std::string& shown, FileCrc& f, int64_t from, size_t count,
                   const uint8_t*& bytes)
    {
        int64_t start = f.pos < from && from - f.pos <= 64 ? f.pos : from;
        size_t want = std::min(LoadSize, count + (size_t)(from - start));
        if (!readDirect(rel, shown, start, load_.get(), want)) return false;
        if (f.pos >= start && f.pos < start + (int64_t)want) {
            f.crc = crc32Update(f.crc, load_.get() + (f.pos - start), (size_t)(start + (int64_t)want - f.pos));
            f.pos = start + (int64_t)want;
        }
        bytes = load_.get() + (from - start);
        return true;
    }

    // A member's stored bytes, load by load.
    struct StoredBytes {
        Reader& reader;
        const ReadMember& m;
        size_t piece = 0;
        uint64_t done = 0;  // of the current piece
        const uint8_t* ready = nullptr;
        size_t readyCount = 0;
        bool failed = false;

        // The next bytes, at most limit of them; false at the end or when
        // they cannot be read.
        bool next(const uint8_t*& bytes, size_t& count, size_t limit = LoadSize)
        {
            if (!readyCount) {
                while (piece < m.pieces.size() && done == m.pieces[piece].length) piece++, done = 0;
                if (piece == m.pieces.size() || failed) return false;
                const StoredPiece& p = m.pieces[piece];
                size_t n = (size_t)std::min<uint64_t>(p.length - done, LoadSize - 64);
                if (!reader.loadRange(p.rel, p.shown, reader.fileCrcs[p.rel], p.offset + (int64_t)done, n, ready)) {
                    failed = true;
                    return false;
                }
                readyCount = n;
                done += n;
            }
            bytes = ready;
            count = std::min(readyCount, limit);
            ready += count, readyCount -= count;
            return true;
        }

        // For the decoder: as many bytes as fit, fewer only at the end.
        size_t fill(uint8_t* into, size_t capacity)
        {
            size_t filled = 0;
            const uint8_t* bytes;
            size_t count;
            while (filled < capacity && next(bytes, count, capacity - filled)) {
                std::copy(bytes, bytes + count, into + filled);
                filled += count;
            }
            return filled;
        }
    };

    // Every member whose stored bytes are all there: read, decoded when
    // compressed, its installed bytes counted and their CRC-32 taken, and
    // handed to the sink.
    void checkMembers()
    {
        for (ReadMember& m : out.members) {
            if (m.source.empty() || m.storedRead != m.storedLength) continue;
            std::string label = memberLabel(m.index, m.entry.targetName);
            const bool compressed = kindCompressed(m.entry.kind);
            if (compressed && !m.statedKnown) {
                problem(m.source, m.sourceOffset, label + " is compressed but holds no 4-byte expanded size");
                continue;
            }
            bool wanted = false;
            if (sink && !sink->begin(m, wanted)) {
                sinkStopped = true;
                return;
            }
            uint32_t crc = 0;
            uint64_t size = 0;
            bool taken = true;
            auto installed = [&](const uint8_t* bytes, size_t count) {
                crc = crc32Update(crc, bytes, count);
                size += count;
                return taken = !wanted || sink->take(bytes, count);
            };
            StoredBytes stored{*this, m};
            if (!compressed) {
                const uint8_t* bytes;
                size_t count;
                while (stored.next(bytes, count) && installed(bytes, count)) {
                }
            } else {
                size_t asked = 0;
                ExpandStatus status = expandLzhuf([&stored](uint8_t* into, size_t capacity) { return stored.fill(into, capacity); },
                                                  installed, &asked);
                if (!taken || stored.failed) {
                } else if (m.statedSize > 0x7FFFFFFF)
                    problem(m.source, m.sourceOffset,
                            label + " states an expanded size of " + std::to_string(m.statedSize) +
                                ", 2^31 or more (the installer reports it as a damaged member)");
                else if (status == ExpandStatus::Damaged)
                    problem(m.source, m.sourceOffset,
                            label + " does not decode to its stated size of " + std::to_string(m.statedSize) +
                                " bytes: its code runs past its " + std::to_string(m.storedRead) +
                                " stored bytes (the installer reports it as a damaged member)");
                else if (asked < m.storedRead)
                    problem(m.source, m.sourceOffset,
                            label + " has " + std::to_string(m.storedRead - asked) +
                                " stored bytes after the end of its code");
            }
            if (!taken || (wanted && !sink->end(m))) {
                sinkStopped = true;
                return;
            }
            if (stored.failed) continue;
            m.checked = true;
            m.installedSize = size;
            m.installedCrc = crc;
        }
    }

    // The checksum text's lines, each compared with what was read.
    void checkCrcs(const std::string& text, const std::string& where)
    {
        out.crcPresent = true;
        std::vector<ChecksumLine> lines;
        std::vector<int> badLines;
        if (!parseChecksums(text, lines, badLines)) {
            problem(where, -1, "the checksums are not in a format this vpack knows");
            return;
        }
        for (int number : badLines) problem(where, -1, "line " + std::to_string(number) + " is no checksum line");
        for (const ChecksumLine& line : lines) {
            if (line.isFile) checkFileCrc(line.index, line.name, line.size, line.crc, where);
            else checkMemberCrc(line.index, line.size, line.crc);
        }
    }

    void compare(const std::string& file, uint64_t actualSize, uint32_t actual, uint64_t size, uint32_t crc,
                 const std::string& where)
    {
        out.crcFiles++;
        if (actualSize != size || actual != crc)
            problem(file, -1,
                    "has " + std::to_string(actualSize) + " bytes with CRC-32 " + hex8(actual) + "; " +
                        fs::path(where).filename().string() + " records " + std::to_string(size) + " bytes with " +
                        hex8(crc));
    }

    // Takes f on to byte end of rel; false, with a problem, when the bytes
    // cannot be read.
    bool crcUpTo(const std::string& rel, const std::string& shown, FileCrc& f, int64_t end)
    {
        const uint8_t* bytes;
        while (f.pos < end)
            if (!loadRange(rel, shown, f, f.pos, (size_t)std::min<int64_t>(end - f.pos, LoadSize), bytes)) return false;
        return true;
    }

    void checkFileCrc(int diskIndex, const std::string& name, uint64_t size, uint32_t crc, const std::string& where)
    {
        if (out.form == PackageForm::SelfExtracting) {
            // Parts of the one file: the stream's CRC-32 has come along with its members.
            const int64_t program = (int64_t)selfOffset, end = (int64_t)scriptEnd, trailer = (int64_t)trailerStart;
            FileCrc part;
            int64_t from, to;
            if (name == "program") from = 0, to = program;
            else if (name == "script") from = program, to = end;
            else if (name == "stream") from = end, to = std::max(end, trailer), part = fileCrcs[""];
            else {
                problem(where, -1, "lists an unknown part " + name);
                return;
            }
            if (part.pos < from || part.pos > to) part = FileCrc{from, 0};
            if (crcUpTo("", root.string(), part, to))
                compare(root.string() + " (" + name + ")", (uint64_t)(to - from), part.crc, size, crc, where);
            return;
        }
        std::string rel = joined(diskRel(diskIndex), name);
        std::string shown = shownPath(rel);
        Found found = openData(rel);
        if (found != Found::File) {
            problem(shown, -1, std::string(whyUnread(found)) + "; " + fs::path(where).filename().string() + " lists it");
            return;
        }
        const int64_t fileSize = openSize;
        FileCrc& f = fileCrcs[rel];
        if (f.pos > fileSize) f = FileCrc{};  // changed since its members were read: all of it again
        if (crcUpTo(rel, shown, f, fileSize)) compare(shown, (uint64_t)fileSize, f.crc, size, crc, where);
    }

    void checkMemberCrc(int index, uint64_t size, uint32_t crc)
    {
        for (const ReadMember& m : out.members) {
            if (m.index != index) continue;
            // A member whose bytes were never read has nothing to compare.
            if (!m.checked) return;
            out.crcMembers++;
            if (m.installedSize != size || m.installedCrc != crc)
                problem(m.source, m.sourceOffset,
                        memberLabel(m.index, m.entry.targetName) + " installs " + std::to_string(m.installedSize) +
                            " bytes with CRC-32 " + hex8(m.installedCrc) + "; the package was built from " +
                            std::to_string(size) + " bytes with " + hex8(crc));
            return;
        }
    }

    void unaskedDisks()
    {
        if (out.form != PackageForm::Floppy) return;
        for (int n = out.disks + 1; findBeneathDir(base, diskRel(n)) == Found::Directory; n++)
            problem(shownPath(diskRel(n)), -1, "disk " + std::to_string(n) + " is never asked for");
    }

    // Bytes [offset, offset + count) of the self-extracting file, fewer at
    // its end; false when they cannot be read.
    bool selfBytes(int64_t offset, size_t count, std::string& bytes)
    {
        bytes.assign(count, '\0');
        size_t got = 0;
        bool read = readAt(selfFd, bytes.data(), count, offset, got);
        bytes.resize(got);
        return read;
    }

    bool openSelfExtracting(std::string& error)
    {
        out.form = PackageForm::SelfExtracting;
        if (!openFile(root, selfFd, selfSize)) {
            error = "cannot be read";
            return false;
        }
        const size_t size = (size_t)selfSize;
        if (size <= selfOffset) {
            error = "is no package: " + std::to_string(size) + " bytes, no more than the installer's " +
                    std::to_string(selfOffset);
            return false;
        }
        trailerStart = size;
        std::string tail;
        if (size >= selfOffset + 12) {
            if (!selfBytes((int64_t)size - 12, 12, tail) || tail.size() != 12) {
                error = "cannot be read";
                return false;
            }
            if (tail.compare(4, 8, crcTrailerMagic()) == 0) {
                ByteCursor c(tail);
                uint32_t length;
                c.u32(length);
                if (length <= size - 12 - selfOffset) trailerStart = size - 12 - length;
            }
        }
        metaPlace = scriptPlace = root.string();
        metaBase = (int64_t)selfOffset;
        uint32_t length = 0;
        if (!selfBytes(metaBase, 4, selfScript)) {
            error = "cannot be read";
            return false;
        }
        if (selfScript.size() == 4) {
            ByteCursor c(selfScript);
            c.u32(length);
        }
        scriptEnd = std::min<size_t>(size, selfOffset + 4 + (size_t)length);
        if (selfScript.size() == 4 && !selfBytes(metaBase, scriptEnd - selfOffset, selfScript)) {
            error = "cannot be read";
            return false;
        }
        meta = &selfScript;
        metaPos = 0;
        metaEnd = selfScript.size();
        fileCrcs[""].pos = (int64_t)scriptEnd;
        if (!metaU32(out.scriptLength)) {
            stopped = !cut("the script length");
            return true;
        }
        if (selfOffset + 4 + (size_t)out.scriptLength > size)
            problem(metaPlace, (int64_t)selfOffset, "the script length " + std::to_string(out.scriptLength) +
                                                        " runs past the end of the file");
        streamMode = true;
        openStream("", root.string(), scriptEnd, std::max(scriptEnd, trailerStart));
        return true;
    }

    bool openDirectory(std::string& error)
    {
        std::string script = SCRIPT_FILE_NAME;
        Found found = Found::Missing;
        out.form = PackageForm::Directory;
        meta = load(script, &found);
        if (!meta && found == Found::Missing) {
            if (findBeneathDir(base, "disk1") != Found::Directory) {
                error = "holds neither " + std::string(SCRIPT_FILE_NAME) + " nor a disk1 directory";
                return false;
            }
            out.form = PackageForm::Floppy;
            script = joined(diskRel(1), SCRIPT_FILE_NAME);
            meta = load(script, &found);
            if (!meta && found == Found::Missing) {
                error = "disk1 holds no " + std::string(SCRIPT_FILE_NAME) + " (the installer ends with exit code 1)";
                return false;
            }
        }
        if (!meta) {
            error = shownPath(script) + " " + whyUnread(found);
            return false;
        }
        metaPlace = scriptPlace = shownPath(script);
        metaPos = 0, metaEnd = meta->size();
        return true;
    }

    bool run(std::string& error)
    {
        std::error_code ec;
        if (!fs::exists(root, ec)) {
            error = "no such file or directory";
            return false;
        }
        bool isDir = fs::is_directory(root, ec);
        if (!isDir && sameName(root.filename().string(), SCRIPT_FILE_NAME)) {
            root = root.parent_path().empty() ? fs::path(".") : root.parent_path();
            isDir = true;
        }
        shownBase = isDir ? root : root.parent_path().empty() ? fs::path(".") : root.parent_path();
        base = fs::canonical(shownBase, ec).string();
        if (ec) {
            error = "cannot be read";
            return false;
        }
        if (!(isDir ? openDirectory(error) : openSelfExtracting(error))) return false;
        if (!stopped && readHead()) {
            readEntries();
            if (out.entriesComplete) {
                checkSizes();
                unaskedDisks();
            }
        }
        if (!decode) return true;
        checkMembers();
        if (sinkStopped) return true;
        if (out.form == PackageForm::SelfExtracting) {
            std::string text;
            if (trailerStart < (size_t)selfSize) {
                if (selfBytes((int64_t)trailerStart, (size_t)selfSize - 12 - trailerStart, text)) checkCrcs(text, root.string());
                else problem(root.string(), -1, "cannot be read");
            }
        } else {
            std::string crc = joined(diskRel(1), crcFileName());
            Found found = Found::Missing;
            const std::string* text = load(crc, &found);
            if (text) checkCrcs(*text, shownPath(crc));
            else if (found != Found::Missing) problem(shownPath(crc), -1, whyUnread(found));
        }
        return true;
    }
};

}  // namespace

bool readPackage(const fs::path& path, bool decode, PackageContents& out, std::string& error, MemberSink* sink)
{
    out = PackageContents{};
    Reader reader(path, out, decode, sink);
    return reader.run(error);
}
