// Where a member's stored bytes lie and how they are read: the source
// files named below the package's directory as the installer's drive A
// resolves them, the data stream that a run of in-stream members reads on
// in, the length prefixes read from one read ahead, and the bounded loads
// that the check reads members through, taking each file's CRC-32 on the
// way.
#include <algorithm>

#include "manifest/manifest.h"
#include "package/crc32.h"
#include "package/package_reading.h"

namespace package_reading {

// The path below base of a DOS path on the disk in drive A ("." and ".."
// applied); empty, with why, for a path that has a '/' (which the
// installer would take for a separator) or climbs out of the disk.
std::string Reader::diskPath(const std::string& full, std::string& why)
{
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

// A source name below the script's source directory.
std::string Reader::sourcePath(const std::string& name, std::string& shown, std::string& why)
{
    std::string dir = out.script.sourceDir == "*" ? "" : out.script.sourceDir;
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    std::string full = dir + "\\" + name;
    shown = std::string(1, out.script.sourceDrive == '*' ? 'A' : (char)out.script.sourceDrive) + ":" +
            utf8FromCp437Text(full);
    return diskPath(full, why);
}

// Opens rel below base ("" the self-extracting file) as the data file,
// unless it is that already.
Found Reader::openData(const std::string& rel)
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

// Reads count bytes at offset of rel; false, with a problem that names the
// file as shown, when they cannot all be read. Small reads, the length
// prefixes of a run of small members, come from one read ahead.
bool Reader::readData(const std::string& rel, const std::string& shown, int64_t offset, void* into, size_t count)
{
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

// The same straight into the caller's buffer.
bool Reader::readDirect(const std::string& rel, const std::string& shown, int64_t offset, void* into, size_t count)
{
    size_t got = 0;
    Found found = openData(rel);
    if (found == Found::File && readAt(openFd, into, count, offset, got) && got == count) return true;
    problem(shown, -1, found == Found::File ? "cannot be read" : whyUnread(found));
    return false;
}

// A source's size, or why it has none.
bool Reader::findSource(const std::string& name, std::string& rel, std::string& shown, std::string& why, int64_t& size)
{
    rel = sourcePath(name, shown, why);
    if (rel.empty()) return false;
    Found found = openData(rel);
    if (found != Found::File) {
        why = whyUnread(found);
        return false;
    }
    size = openSize;
    return true;
}

// Leaving the open data stream: bytes that no member read are worth a
// word, but the installer never looks at them.
void Reader::closeStream()
{
    if (!streamOpen) return;
    if (streamPos < streamEnd)
        warning(streamPlace, (int64_t)streamPos,
                counted(streamEnd - streamPos, "byte") + " after " +
                    (lastStreamMember ? "member " + std::to_string(lastStreamMember) : std::string("the start")) +
                    " are never read");
    streamOpen = false;
}

void Reader::openStream(const std::string& rel, const std::string& where, size_t start, size_t end)
{
    streamRel = rel, streamPlace = where, streamPos = start, streamEnd = end, streamOpen = true;
}

// Up to count bytes of the open stream become the member's next piece.
size_t Reader::streamTake(size_t count, ReadMember& m)
{
    size_t n = std::min(count, streamEnd - streamPos);
    if (n) m.pieces.push_back(StoredPiece{streamRel, streamPlace, (int64_t)streamPos, n});
    m.storedRead += n;
    streamPos += n;
    return n;
}

// A compressed member's first four bytes: the size it expands to.
bool Reader::readStatedSize(ReadMember& m)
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

// Loads bytes [from, from + count) of rel, count at most LoadSize, and
// takes the file's CRC-32 f on over them where it has got to. Bytes the
// file's CRC-32 has not reached yet, just before from, are loaded with
// them: so it follows a data stream over its length prefixes. False, with
// a problem, when they cannot all be read.
bool Reader::loadRange(const std::string& rel, const std::string& shown, FileCrc& f, int64_t from, size_t count,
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

bool StoredBytes::next(const uint8_t*& bytes, size_t& count, size_t limit)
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

size_t StoredBytes::fill(uint8_t* into, size_t capacity)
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

}  // namespace package_reading
