// The installer's reading of a package, followed step by step: the script
// is read entry by entry; a run of in-stream entries shares the data
// stream file opened by its first entry, and any other entry closes it; a
// spanning member goes on in the file that the next disk's continuation
// entry names. What the installer would stop at ends the reading here too.
// Every file is read from beneath the package's directory, as the
// installer's drives resolve names: a name that climbs out, or a link that
// leads out, is a problem, never a read.
#include "package_reader.h"

#include <cctype>
#include <map>
#include <sstream>

#include "crc32.h"
#include "host_file.h"
#include "manifest.h"
#include "member_codec.h"
#include "package_checksums.h"

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s)
{
    // toupper is undefined for a negative value, which a CP437 byte above 127 would be where char
    // is signed.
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

// Follows a package through two cursors, meta for the script or volume file and stream for the
// data, with disk telling which disk's directory names resolve in. run picks the opener, then
// reads the head and entries, and afterwards checks sizes and checksums. What is wrong goes to
// out.problems, with error kept for a package that cannot be opened at all. One Reader serves one
// reading, as nothing is reset.
struct Reader {
    fs::path root;  // the package as given
    PackageContents& out;
    bool decode;
    // meta, stream and the sources in readMember point into these strings. A std::map never moves
    // its elements, so the pointers hold while more files are added; nothing may be erased or
    // overwritten.
    std::map<std::string, std::string> files;  // contents read so far, by path below base
    std::string base = {};                     // the package's directory, canonical
    fs::path shownBase = {};                   // the same as messages name it
    std::string selfBytes = {};                // a self-extracting file

    // The script or the current volume file.
    const std::string* meta = nullptr;
    std::string metaPlace = {};
    // metaEnd may lie before the end of *meta: in a self-extracting file the script is followed by
    // the data stream. metaPos never passes it, so metaEnd - metaPos cannot wrap.
    size_t metaPos = 0, metaEnd = 0;
    bool inVolume = false;

    // The open data stream.
    bool streamMode = false, openPending = false, closePending = false, streamOpen = false;
    const std::string* stream = nullptr;
    std::string streamPlace = {};
    size_t streamPos = 0, streamEnd = 0;
    int lastStreamMember = 0;

    int disk = 1;
    size_t selfOffset = PackageOffset;  // where the appended package begins
    size_t trailerStart = 0;            // self-extracting: where the checksums begin, or the file's end
    const std::string* selfFile = nullptr;
    bool stopped = false;               // the package cannot be read as far as its script

    void problem(const std::string& file, int64_t offset, const std::string& message)
    {
        out.problems.push_back(Problem{file, offset, message});
    }

    // Disk n's directory below base: "" but for a floppy set.
    std::string diskRel(int n) { return out.form == PackageForm::Floppy ? "disk" + std::to_string(n) : ""; }

    // base / "" would end in a separator, so an empty rel is shown as the base itself.
    std::string shownPath(const std::string& rel) { return (rel.empty() ? shownBase : shownBase / rel).string(); }

    // Reads a file once and keeps its bytes; a failed read is not kept. found is set only when the
    // disk is really read, so it means something just when null comes back.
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
                // A rel no longer than the disk's own directory is already at the top. From
                // disk2/GAME a ".." leads back to disk2, and another is refused.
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

    // A source's bytes, or a problem that says why there are none.
    const std::string* loadSource(const std::string& name, std::string& rel, std::string& shown, std::string& why)
    {
        rel = sourcePath(name, shown, why);
        if (rel.empty()) return nullptr;
        Found found = Found::Missing;
        const std::string* bytes = load(rel, &found);
        if (!bytes) why = std::string(whyUnread(found)) + " (the installer ends with exit code 3)";
        return bytes;
    }

    bool metaByte(uint8_t& v)
    {
        if (metaPos >= metaEnd) return false;
        v = (uint8_t)(*meta)[metaPos++];
        return true;
    }

    // A length byte, then that many characters, so 255 at most. When the text is cut short the
    // cursor goes back to the length byte, so that the reported offset is where the string begins.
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

    // Two strings, then the kind and mode bytes. A cut entry puts the cursor back to its start,
    // though e may have been partly filled.
    bool metaEntry(PackageEntry& e)
    {
        size_t start = metaPos;
        if (metaString(e.sourceName) && metaString(e.targetName) && metaByte(e.kind) && metaByte(e.mode)) return true;
        metaPos = start;
        return false;
    }

    int64_t metaOffset() const { return (int64_t)metaPos; }

    // Records the cut at the cursor, which the failed read has left at the start of the item, and
    // returns false so that callers can hand it on.
    bool cut(const std::string& what)
    {
        problem(metaPlace, metaOffset(),
                std::string(inVolume ? "volume file" : "script") + " ends inside " + what +
                    " (the installer stops with runtime error 100)");
        return false;
    }

    // Reads the header and the fixed fields after it in the order they are stored; each read moves
    // the cursor, so none can be skipped or swapped. Entries can be read only after this has
    // returned true.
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
        // Kept for checkSizes, which reports against this field when the cursor has long moved on.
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

    // The bytes are pointed at, not copied; files or selfBytes keeps them. start and end are
    // positions in the whole string, so offsets in problems are offsets in the file.
    void openStream(const std::string* bytes, const std::string& where, size_t start, size_t end)
    {
        stream = bytes, streamPlace = where, streamPos = start, streamEnd = end, streamOpen = true;
    }

    size_t streamTake(size_t count, std::string& into)
    {
        size_t n = std::min(count, streamEnd - streamPos);
        into.append(*stream, streamPos, n);
        streamPos += n;
        return n;
    }

    // The next disk's volume file, as the installer's volume change opens
    // it; false with a problem when it cannot be had.
    bool changeVolume(const ReadMember& m, PackageEntry& continuation)
    {
        // Raised before anything is looked up, because diskRel and sourcePath go by it; out.disks
        // follows even if the disk turns out to be missing.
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
        // From here on meta is the volume file, and the entries after the spanning member are read
        // from it, not from the script.
        meta = load(volume, &found);
        if (!meta && found == Found::Missing) {
            std::string other;
            // This search serves the message alone: another volume file found here means the disks
            // are out of order; none, or a directory that cannot be listed, means the file is
            // reported missing.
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
        metaPlace = shownPath(volume), metaPos = 0, metaEnd = meta->size(), inVolume = true;
        if (metaEnd < ScriptHeaderLength) return cut("its header");
        metaPos = ScriptHeaderLength;
        if (!metaEntry(continuation)) return cut("its continuation entry");
        return true;
    }

    // Gathers a member's stored bytes, over several disks if it spans. An in-stream member has a
    // 4-byte length before its bytes in the shared stream; any other member is its whole source
    // file. False ends the reading of entries, and m then holds what was read so far.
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
        const std::string* separate = nullptr;
        // A member in a run already open skips this. So does the first in-stream member of a
        // self-extracting file, whose stream openSelfExtracting has opened without setting
        // openPending.
        if (!streamMode || openPending) {
            const std::string* bytes = loadSource(m.entry.sourceName, rel, shown, why);
            if (!bytes) {
                problem(metaPlace, (int64_t)entryStart, label + ": its source " + shown + " " + why);
                return false;
            }
            if (inStream) openStream(bytes, shownPath(rel), 0, bytes->size());
            else separate = bytes, m.source = shownPath(rel);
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
            ByteCursor c(*stream, streamPos);
            c.u32(m.storedLength);
            streamPos += 4;
            // need is what is still missing. For a length of 1000 with 600 bytes left on this
            // disk, 600 are taken, need falls to 400 and the next disk has to give the rest.
            need = m.storedLength;
            need -= streamTake(need, m.stored);
            lastStreamMember = m.index;
        } else {
            m.stored = *separate;
            m.storedLength = (uint32_t)separate->size();
        }

        while (spans) {
            // A member that goes on elsewhere should have used this stream to its end, so any rest
            // is reported before the next one opens.
            if (inStream) closeStream();
            PackageEntry continuation;
            if (!changeVolume(m, continuation)) return false;
            const std::string* bytes = loadSource(continuation.sourceName, rel, shown, why);
            if (!bytes) {
                problem(metaPlace, ScriptHeaderLength, "the continuation of " + label + " names " + shown + ", which " + why);
                return false;
            }
            m.lastDisk = disk;
            if (inStream) {
                if (!sameName(continuation.sourceName, m.entry.sourceName))
                    problem(metaPlace, ScriptHeaderLength,
                            "the continuation of " + label + " names " + utf8FromCp437Text(continuation.sourceName) +
                                ", but a skipped member reads on in its own " + utf8FromCp437Text(m.entry.sourceName));
                openStream(bytes, shownPath(rel), 0, bytes->size());
                // The continuation has no length of its own, so its bytes count from 0 against
                // need.
                need -= streamTake(need, m.stored);
            } else {
                m.stored += *bytes;
                m.storedLength = (uint32_t)m.stored.size();
            }
            // A continuation entry of kind 128 or more says that the member goes on over yet
            // another disk.
            if (continuation.kind < 128) break;
        }
        if (inStream && need > 0) {
            problem(streamPlace, (int64_t)streamPos,
                    "the data stream ends inside " + label + ": " + std::to_string(m.stored.size()) + " of " +
                        std::to_string(m.storedLength) + " bytes");
            return false;
        }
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
            // i runs one past the last character so that the last part is closed as well.
            for (size_t i = 0; i <= t.size(); i++) {
                if (i == t.size() || t[i] == '\\' || t[i] == '/') {
                    if (part == "..") depth--;
                    else if (part != ".") depth++;
                    // Looked at after every part, as the end alone would not tell: ..\A goes to -1
                    // and back to 0 and is reported, while A\..\B runs 1, 0, 1 and passes.
                    if (depth < 0) why = "leaves the install directory";
                    if (part.empty() && why.empty()) why = "has an empty directory";
                    part.clear();
                } else {
                    part += t[i];
                }
            }
            if (why.empty() && sameName(t, "TEMP.HUF")) why = "is the installer's temporary file TEMP.HUF";
        }
        if (!why.empty()) problem(metaPlace, (int64_t)entryStart, memberLabel(m.index, t) + ": the target " + why);
    }

    // Entries count from 1, with those of an unknown kind counted too, and the checksum lines
    // refer to members by that number.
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
                // Opening and closing are just noted here and done by readMember. In a run of
                // three in-stream entries the first sets openPending and the other two find
                // streamMode set.
                if (!streamMode) openPending = true, streamMode = true;
            } else if (streamMode) {
                // This comes before the check for unknown kinds, so such an entry also ends the
                // run, and the next in-stream entry opens its source anew.
                closePending = true, streamMode = false;
            }
            if (base > CompressedInStream) {
                problem(metaPlace, (int64_t)entryStart,
                        "entry " + std::to_string(index) + " has kind " + hex2(m.entry.kind) +
                            ", which is no member kind; the installer passes over it");
                continue;
            }
            checkTarget(m, entryStart);
            bool ok = readMember(m, entryStart);
            // A member that failed is kept too, with its bytes so far; decodeMembers and
            // checkMemberCrc pass over it when its source is empty or its stored bytes fall short
            // of storedLength.
            out.members.push_back(std::move(m));
            if (!ok) return;
        }
        if (out.form == PackageForm::SelfExtracting && metaPos != metaEnd)
            problem(metaPlace, (int64_t)metaPos,
                    "the script ends here, but its length says " + std::to_string(out.scriptLength) + " bytes");
        closeStream();
    }

    void checkSizes()
    {
        // 64 bits, since 32-bit lengths can add up to more. The 4-byte length prefixes do not
        // count: members of 600 and 400 bytes call for a totalSize of 1000.
        uint64_t stored = 0;
        for (const ReadMember& m : out.members) stored += m.storedLength;
        if (stored != out.script.totalSize)
            problem(scriptPlace, totalSizeOffset,
                    "totalSize is " + std::to_string(out.script.totalSize) + ", but the members' stored sizes add up to " +
                        std::to_string(stored));
    }
    std::string scriptPlace = {};

    void decodeMembers()
    {
        for (ReadMember& m : out.members) {
            if (!kindCompressed(m.entry.kind) || m.source.empty() || m.stored.size() != m.storedLength) continue;
            std::string label = memberLabel(m.index, m.entry.targetName);
            if (m.stored.size() < 4) {
                problem(m.source, m.sourceOffset, label + " is compressed but holds no 4-byte expanded size");
                continue;
            }
            ExpandedMember e = expandMember(m.stored);
            // Set even when the code turns out damaged, so checkMemberCrc still compares what came
            // out.
            m.decoded = true;
            m.expanded = std::move(e.bytes);
            // The cases are tried in this order and at most one is reported per member.
            // 0x7FFFFFFF, or 2147483647, still passes; 2147483648 is the first size refused. With
            // 100 stored bytes of which the code asked for 90, the last case reports 10.
            if (e.statedSize > 0x7FFFFFFF)
                problem(m.source, m.sourceOffset,
                        label + " states an expanded size of " + std::to_string(e.statedSize) +
                            ", 2^31 or more (the installer reports it as a damaged member)");
            else if (e.damaged)
                problem(m.source, m.sourceOffset,
                        label + " does not decode to its stated size of " + std::to_string(e.statedSize) +
                            " bytes: its code runs past its " + std::to_string(m.stored.size()) +
                            " stored bytes (the installer reports it as a damaged member)");
            else if (e.inputAsked < m.stored.size())
                problem(m.source, m.sourceOffset,
                        label + " has " + std::to_string(m.stored.size() - e.inputAsked) +
                            " stored bytes after the end of its code");
        }
    }

    // The checksum text's lines, each compared with what was read.
    void checkCrcs(const std::string& text, const std::string& where)
    {
        // Set before parsing, so checksums in an unknown format still count as present.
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

    void compare(const std::string& file, const std::string& bytes, uint64_t size, uint32_t crc, const std::string& where)
    {
        out.crcFiles++;
        uint32_t actual = crc32Of(bytes.data(), bytes.size());
        if (bytes.size() != size || actual != crc)
            problem(file, -1,
                    "has " + std::to_string(bytes.size()) + " bytes with CRC-32 " + hex8(actual) + "; " +
                        fs::path(where).filename().string() + " records " + std::to_string(size) + " bytes with " +
                        hex8(crc));
    }

    void checkFileCrc(int diskIndex, const std::string& name, uint64_t size, uint32_t crc, const std::string& where)
    {
        if (out.form == PackageForm::SelfExtracting) {
            const std::string& all = *selfFile;
            // The script part begins with its own 4-byte length. The end is capped because the
            // stated length may run past the file, and substr throws for a start beyond the end.
            size_t scriptEnd = std::min(all.size(), selfOffset + 4 + out.scriptLength);
            std::string part;
            if (name == "program") part = all.substr(0, std::min(all.size(), selfOffset));
            else if (name == "script") part = all.substr(std::min(all.size(), selfOffset), scriptEnd - std::min(all.size(), selfOffset));
            else if (name == "stream") part = scriptEnd < trailerStart ? all.substr(scriptEnd, trailerStart - scriptEnd) : "";
            else {
                problem(where, -1, "lists an unknown part " + name);
                return;
            }
            compare(root.string() + " (" + name + ")", part, size, crc, where);
            return;
        }
        std::string rel = joined(diskRel(diskIndex), name);
        Found found = Found::Missing;
        // Files that the entries named come from the cache; others on the disks are read here for
        // the first time.
        const std::string* bytes = load(rel, &found);
        std::string shown = shownPath(rel);
        if (!bytes) {
            problem(shown, -1, std::string(whyUnread(found)) + "; " + fs::path(where).filename().string() + " lists it");
            return;
        }
        compare(shown, *bytes, size, crc, where);
    }

    // Compares with the bytes as installed, so a compressed member has to be decoded first. An
    // index that no read member has is passed over, as the reading may have stopped before it.
    void checkMemberCrc(int index, uint64_t size, uint32_t crc)
    {
        for (const ReadMember& m : out.members) {
            if (m.index != index) continue;
            // A member whose source was never read has nothing to compare.
            if (m.source.empty() || m.stored.size() != m.storedLength || (kindCompressed(m.entry.kind) && !m.decoded))
                return;
            const std::string& bytes = installedBytes(m);
            out.crcMembers++;
            uint32_t actual = crc32Of(bytes.data(), bytes.size());
            if (bytes.size() != size || actual != crc)
                problem(m.source, m.sourceOffset,
                        memberLabel(m.index, m.entry.targetName) + " installs " + std::to_string(bytes.size()) +
                            " bytes with CRC-32 " + hex8(actual) + "; the package was built from " +
                            std::to_string(size) + " bytes with " + hex8(crc));
            return;
        }
    }

    void unaskedDisks()
    {
        if (out.form != PackageForm::Floppy) return;
        // Stops at the first gap: if two disks were asked for, disk3 and disk4 are reported, but a
        // disk6 with no disk5 is not.
        for (int n = out.disks + 1; findBeneathDir(base, diskRel(n)) == Found::Directory; n++)
            problem(shownPath(diskRel(n)), -1, "disk " + std::to_string(n) + " is never asked for");
    }

    bool openSelfExtracting(std::string& error)
    {
        if (!readWholeFile(root, selfBytes)) {
            error = "cannot be read";
            return false;
        }
        const std::string* all = &selfBytes;
        out.form = PackageForm::SelfExtracting;
        if (all->size() <= selfOffset) {
            error = "is no package: " + std::to_string(all->size()) + " bytes, no more than the installer's " +
                    std::to_string(selfOffset);
            return false;
        }
        // The trailer is found from the end: 8 bytes of magic, before them a 4-byte length, before
        // that the text. In a file of 100000 bytes with a length of 300, the text starts at 99688.
        // Without a trailer the stream runs to the file's end.
        trailerStart = all->size();
        if (all->size() >= selfOffset + 12 && all->compare(all->size() - 8, 8, crcTrailerMagic()) == 0) {
            ByteCursor c(*all, all->size() - 12);
            uint32_t length;
            c.u32(length);
            // A length that would reach back into the installer is not believed, and the file then
            // counts as having no checksums.
            if (length <= all->size() - 12 - selfOffset) trailerStart = all->size() - 12 - length;
        }
        meta = selfFile = all;
        metaPlace = scriptPlace = root.string();
        metaPos = selfOffset;
        metaEnd = all->size();
        if (!metaU32(out.scriptLength)) {
            // cut returns false, so stopped becomes true. The opener still returns true, so the
            // caller gets the recorded problem and not an error.
            stopped = !cut("the script length");
            return true;
        }
        metaEnd = std::min<size_t>(all->size(), selfOffset + 4 + (size_t)out.scriptLength);
        if (selfOffset + 4 + (size_t)out.scriptLength > all->size())
            problem(metaPlace, (int64_t)selfOffset, "the script length " + std::to_string(out.scriptLength) +
                                                        " runs past the end of the file");
        streamMode = true;
        // The stream begins where the script ends. The larger of the two is taken as its end so
        // that a script running into the checksums leaves an empty stream, not an end before its
        // start.
        openStream(all, root.string(), metaEnd, std::max(metaEnd, trailerStart));
        return true;
    }

    bool openDirectory(std::string& error)
    {
        std::string script = SCRIPT_FILE_NAME;
        Found found = Found::Missing;
        out.form = PackageForm::Directory;
        meta = load(script, &found);
        // Just a missing script leads to the look for disk1; one that is there but cannot be read
        // is an error below.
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

    // Returns false, with error, when there is no package to read; faults found inside one are
    // problems, and the result is still true.
    bool run(std::string& error)
    {
        std::error_code ec;
        if (!fs::exists(root, ec)) {
            error = "no such file or directory";
            return false;
        }
        bool isDir = fs::is_directory(root, ec);
        // The path may name the script itself, and then its directory is the package.
        if (!isDir && sameName(root.filename().string(), SCRIPT_FILE_NAME)) {
            root = root.parent_path().empty() ? fs::path(".") : root.parent_path();
            isDir = true;
        }
        shownBase = isDir ? root : root.parent_path().empty() ? fs::path(".") : root.parent_path();
        // Canonical, with links resolved, for the lookups beneath it; messages keep the path as it
        // was given.
        base = fs::canonical(shownBase, ec).string();
        if (ec) {
            error = "cannot be read";
            return false;
        }
        if (!(isDir ? openDirectory(error) : openSelfExtracting(error))) return false;
        if (!stopped && readHead()) {
            readEntries();
            // With entries missing, the sum of sizes and the last disk asked for would mean
            // nothing.
            if (out.entriesComplete) {
                checkSizes();
                unaskedDisks();
            }
        }
        if (!decode) return true;
        // Decoding comes before the checksums, which compare compressed members by their expanded
        // bytes.
        decodeMembers();
        if (out.form == PackageForm::SelfExtracting) {
            const std::string& all = *selfFile;
            // The last 12 bytes, length and magic, are no part of the text.
            if (trailerStart < all.size()) checkCrcs(all.substr(trailerStart, all.size() - 12 - trailerStart), root.string());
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

// out is emptied first, and the Reader writes into it directly, so a false return may leave it
// partly filled. True says that the package was read, not that it has no problems.
bool readPackage(const fs::path& path, bool decode, PackageContents& out, std::string& error)
{
    out = PackageContents{};
    Reader reader{path, out, decode, {}};
    return reader.run(error);
}
