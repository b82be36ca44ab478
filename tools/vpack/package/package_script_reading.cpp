// The script and its entries read as the installation run reads them,
// through the installer's own readers and rules: the head and its texts,
// each entry with the verdict on its target and the books of the data
// stream, the length prefix and the pieces of each member, and the volume
// change that a spanning member makes, with its continuation entry.
#include <cctype>

#include "format/entry_rules.h"
#include "format/script_reader.h"
#include "manifest/author_rules.h"
#include "manifest/manifest.h"
#include "package/package_reading.h"

namespace package_reading {

namespace {

std::string hex2(uint8_t v)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[v >> 4] + digits[v & 15];
}

// The script or volume file at hand as the format's readers take it.
struct MetaSource {
    ScriptSource source;
    Reader* reader;
};

int nextMetaByte(ScriptSource* source)
{
    Reader& r = *reinterpret_cast<MetaSource*>(source)->reader;
    return r.metaPos < r.metaEnd ? (uint8_t)(*r.meta)[r.metaPos++] : -1;
}

std::string fromDos(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s) + 1, s[0]); }

void toDos(const std::string& text, uint8_t* out)
{
    stringClear(out);
    for (char c : text) stringAppendChar(out, (uint8_t)c);
}

}  // namespace

bool Reader::metaByte(uint8_t& v)
{
    MetaSource source{{nextMetaByte}, this};
    return readSourceByte(&source.source, &v);
}

bool Reader::metaU32(uint32_t& v)
{
    size_t start = metaPos;
    MetaSource source{{nextMetaByte}, this};
    if (readSourceU32(&source.source, &v)) return true;
    metaPos = start;
    return false;
}

bool Reader::metaString(std::string& s)
{
    size_t start = metaPos;
    MetaSource source{{nextMetaByte}, this};
    DosString text;
    if (!readSourceString(&source.source, text)) {
        metaPos = start;
        return false;
    }
    s = fromDos(text);
    return true;
}

bool Reader::metaEntry(PackageEntry& e)
{
    size_t start = metaPos;
    MetaSource source{{nextMetaByte}, this};
    ScriptEntry entry;
    if (!readSourceEntry(&source.source, &entry)) {
        metaPos = start;
        return false;
    }
    e = PackageEntry{fromDos(entry.sourceName), fromDos(entry.targetName), entry.kind, entry.mode};
    return true;
}

bool Reader::cut(const std::string& what, int member)
{
    return stop(metaPlace, metaOffset(), std::string(inVolume ? "volume file" : "script") + " ends inside " + what, member,
                "with runtime error 100");
}

bool Reader::readHead()
{
    std::string magic(*meta, metaPos, std::min<size_t>(ScriptMagicLength, metaEnd - metaPos));
    if (magic != std::string(SCRIPT_MAGIC, ScriptMagicLength)) {
        std::string shown;
        for (char c : magic) shown += std::isprint((unsigned char)c) ? c : '.';
        return stop(metaPlace, metaOffset(), "the script does not begin with VORTINSTALL but with \"" + shown + "\"", 0,
                    "with exit code 2");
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
        warning(metaPlace, -1, std::string("the sources are on drive ") + (char)drive +
                                   ":, not on the installer's own drive A:; vpack reads them from the disks");
    checkTexts();
    DosString dir, root;
    toDos(s.destDir, dir);
    bool fits = formInstallRoot(s.destDrive, dir, root);
    installRoot = fromDos(root);
    if (!fits)
        return stop(metaPlace, -1,
                    "the destination " + utf8FromCp437Text(installRoot) + " is too long for its " TEMPORARY_FILE_NAME
                    " to fit in a DOS path",
                    0, "with exit code 2");
    return true;
}

void Reader::checkTexts()
{
    const PackageScript& s = out.script;
    ScreenTexts texts{s.textLines, s.sourceDrive, s.destDrive, s.sourceDir, s.destDir};
    for (const TextOverrun& o : textOverruns(texts))
        warning(scriptPlace, -1, o.message + ", the rest runs over the frame");
}

// The installer's verdict on the target, under the script's own
// destination: a target it does not write is skipped.
void Reader::checkTarget(ReadMember& m, size_t entryStart)
{
    const std::string& t = m.entry.targetName;
    DosString root, target;
    toDos(installRoot, root);
    toDos(t, target);
    const int64_t at = metaBase + (int64_t)entryStart;
    const std::string label = memberLabel(m.index, t) + ": ";
    static const struct {
        int verdict;
        std::string why;
    } refused[] = {
        {TargetOutsideRoot, "leaves the install directory"},
        {TargetTooLong, "does not fit in a DOS path below the install directory"},
        {TargetNoFileName, "names no file (it is empty or ends in a directory)"},
        {TargetBadCharacter, "holds a NUL or a '/', where DOS separates directories with '\\' only"},
        {TargetPartTooLong, "has a name of more than " + std::to_string(TargetPartMax) + " bytes on the host"},
        {TargetTooDeep, "lies more than " + std::to_string(TargetDepthMax) + " directories below the drive's root"},
        {TargetTemporaryFile, "is the installer's own " TEMPORARY_FILE_NAME ", which each compressed member removes"},
    };
    TargetVerdict verdict = targetVerdict(root, target);
    for (const auto& r : refused)
        if (r.verdict == verdict) {
            m.skipped = true;
            problem(metaPlace, at, label + "the target " + r.why,
                    verdict == TargetOutsideRoot ? Outcome::Skipped : Outcome::SkippedNotWhole, m.index);
            return;
        }
    std::string own = packageFileTargeted(m);
    if (!own.empty()) {
        m.skipped = true;
        problem(metaPlace, at, label + "the target is " + own + ", which the installer reads from",
                Outcome::SkippedNotWhole, m.index);
        return;
    }
    DosNameVerdict name = judgeDosTarget(t);
    if (name.fit != DosNameFit::Fits) warning(metaPlace, at, label + name.message);
    if (modeUnheeded(m.entry)) warning(metaPlace, at, label + unheededModeMessage(m.entry.mode));
}

// Which of the files the installer reads from the target is, when the
// destination lies on the package's own drive A: the script or volume
// file being read, the data stream open, the program file, or the source
// that the entry names; "" for none. Names match in any ASCII case, as on
// the drive. (The installer knows them by the host file, wherever the
// destination is; a package read from standard input has nothing beside
// it to name.)
std::string Reader::packageFileTargeted(const ReadMember& m)
{
    if (as || installRoot.size() < 2 || std::toupper((unsigned char)installRoot[0]) != 'A') return "";
    std::string why, shown;
    const std::string target = diskPath(installRoot.substr(2) + "\\" + m.entry.targetName, why);
    if (target.empty()) return "";
    const bool self = out.form == PackageForm::SelfExtracting;
    const std::string program = self ? root.filename().string() : installerFileName();
    if (sameName(target, joined(diskRel(disk), program))) return "the program file";
    const std::string script =
        inVolume ? joined(diskRel(disk), volumeFileName(disk)) : joined(diskRel(1), SCRIPT_FILE_NAME);
    if (!self && sameName(target, script)) return inVolume ? "the volume file" : "the script";
    if (streamOpen && !streamRel.empty() && sameName(target, streamRel)) return "the data stream";
    const uint8_t sourceDrive = (uint8_t)std::toupper(out.script.sourceDrive);
    if (sourceDrive != '*' && sourceDrive != 'A') return "";
    const std::string source = sourcePath(m.entry.sourceName, shown, why);
    return !source.empty() && sameName(target, source) ? "its own source" : "";
}

void Reader::readEntries()
{
    for (int index = 1;; index++) {
        size_t entryStart = metaPos;
        ReadMember m;
        m.index = index;
        if (!metaEntry(m.entry)) {
            cut("entry " + std::to_string(index), index);
            return;
        }
        if (m.entry.kind == EndEntryKind) {
            out.entriesComplete = true;
            break;
        }
        // The installer decides first, keeps its books, and skips whatever
        // it does not install, of any kind.
        checkTarget(m, entryStart);
        keepStreamBooks(kindBase(m.entry.kind), &streamMode, &openPending, &closePending);
        if (!m.skipped && !kindIsMember(m.entry.kind)) {
            warning(metaPlace, metaBase + (int64_t)entryStart,
                    "entry " + std::to_string(index) + " has kind " + hex2(m.entry.kind) +
                        ", which is no member kind; the installer passes over it");
            continue;
        }
        bool ok = readMember(m, entryStart);
        out.members.push_back(std::move(m));
        if (!ok) return;
    }
    if (out.form == PackageForm::SelfExtracting && metaPos != metaEnd)
        warning(metaPlace, metaOffset(),
                "the script ends here, but its length says " + counted(out.scriptLength, "byte"));
    closeStream();
}

// The next disk's volume file, as the installer's volume change opens it;
// false, the installer stopped, when it cannot be had.
bool Reader::changeVolume(const ReadMember& m, PackageEntry& continuation)
{
    const std::string prompt = "at its Next Disk prompt (exit code 25 unattended)";
    disk++;
    out.disks = disk;
    std::string name = volumeFileName(disk);
    std::string dir = diskRel(disk), volume = joined(dir, name);
    std::error_code ec;
    const std::string label = memberLabel(m.index, m.entry.targetName);
    if (findBeneathDir(base, dir) != Found::Directory)
        return stop(shownPath(dir), -1, "disk " + std::to_string(disk) + " is missing; " + label + " goes on there", m.index,
                    prompt);
    Found found = Found::Missing;
    meta = load(volume, &found);
    if (!meta && found == Found::Missing) {
        std::string other;
        for (const auto& entry : fs::directory_iterator(shownPath(dir), ec)) {
            std::string n = upperCaseName(entry.path().filename().string());
            if (n.rfind(VOLUME_FILE_PREFIX, 0) == 0 && n != SCRIPT_FILE_NAME) other = entry.path().filename().string();
        }
        return stop(shownPath(volume), -1,
                    other.empty() ? name + " is missing; " + label + " goes on there"
                                  : "disk " + std::to_string(disk) + " holds " + other + " instead of " + name +
                                        ": the disks are out of order",
                    m.index, prompt);
    }
    if (!meta) return stop(shownPath(volume), -1, std::string(whyUnread(found)) + "; " + label + " goes on there", m.index, prompt);
    metaPlace = shownPath(volume), metaPos = 0, metaEnd = meta->size(), metaBase = 0, inVolume = true;
    if (metaEnd < ScriptHeaderLength) return cut("its header", m.index);
    metaPos = ScriptHeaderLength;
    if (!metaEntry(continuation)) return cut("its continuation entry", m.index);
    return true;
}

// The member's source opened, its length prefix read and its pieces found,
// as the transfer reads them, or the skip when the installer skips it.
// False when the installer stops here.
bool Reader::readMember(ReadMember& m, size_t entryStart)
{
    const bool spans = kindSpans(m.entry.kind);
    const std::string label = memberLabel(m.index, m.entry.targetName);
    const int64_t at = metaBase + (int64_t)entryStart;
    m.firstDisk = m.lastDisk = disk;
    std::string shown, rel, why;
    int64_t size = 0;

    // A skipped separate file whose pieces lie on further disks: the run
    // only moves on to the volume that holds its last piece.
    if (m.skipped && spans && !streamMode) {
        PackageEntry continuation;
        do {
            if (!changeVolume(m, continuation)) return false;
            m.lastDisk = disk;
        } while (continuation.kind & SpansVolumes);
        return true;
    }

    // The opening step: close a stream that has to be, open the source
    // when the member does not read on in the open stream.
    if (closePending) closeStream(), closePending = false;
    bool separate = false;
    if (!streamMode || openPending) {
        if (!findSource(m.entry.sourceName, rel, shown, why, size))
            return stop(metaPlace, at, label + ": its source " + shown + " " + why, m.index, "with exit code 3");
        if (streamMode) openStream(rel, shownPath(rel), 0, (size_t)size);
        else separate = true, m.source = shownPath(rel);
    }
    openPending = false;

    size_t need = 0;
    if (streamMode) {
        m.source = streamPlace;
        m.sourceOffset = (int64_t)streamPos;
        lastStreamMember = m.index;
        uint8_t prefix[LengthPrefixSize] = {0, 0, 0, 0};
        int got = streamEnd - streamPos < LengthPrefixSize ? (int)(streamEnd - streamPos) : LengthPrefixSize;
        if (got && !readData(streamRel, streamPlace, (int64_t)streamPos, prefix, (size_t)got)) return false;
        m.storedLength = (uint32_t)prefix[0] | (uint32_t)prefix[1] << 8 | (uint32_t)prefix[2] << 16 |
                         (uint32_t)prefix[3] << 24;
        LengthVerdict verdict = lengthPrefixVerdict(got, m.storedLength, spans);
        std::string message = got < LengthPrefixSize
                                  ? "the data stream ends inside the length of " + label
                                  : label + " has a stored length of " + std::to_string(m.storedLength) +
                                        ", 2^31 or more: where the next member starts is unknown";
        if (verdict == LengthLost) return stop(streamPlace, m.sourceOffset, message, m.index, "with exit code 13");
        streamPos += (size_t)got;
        if (verdict == LengthCut) {
            m.whole = false;
            problem(streamPlace, m.sourceOffset, message, Outcome::NotWhole, m.index);
            return true;
        }
        need = m.storedLength;
        need -= streamTake(need, m);
    } else if (separate) {
        if (size) m.pieces.push_back(StoredPiece{rel, m.source, 0, (uint64_t)size});
        m.storedRead = (uint64_t)size;
        m.storedLength = (uint32_t)size;
    }

    while (spans) {
        if (streamMode) closeStream();
        PackageEntry continuation;
        if (!changeVolume(m, continuation)) return false;
        // A transfer goes on in the piece that the continuation names; a
        // skip reads on in its own source's name.
        const std::string& piece = m.skipped ? m.entry.sourceName : continuation.sourceName;
        if (!findSource(piece, rel, shown, why, size))
            return stop(metaPlace, ScriptHeaderLength, "the continuation of " + label + " names " + shown + ", which " + why,
                        m.index, "with a runtime error");
        m.lastDisk = disk;
        if (streamMode) {
            if (!sameName(continuation.sourceName, m.entry.sourceName))
                warning(metaPlace, ScriptHeaderLength,
                        "the continuation of " + label + " names " + utf8FromCp437Text(continuation.sourceName) +
                            ", but were the member skipped it would read on in its own " +
                            utf8FromCp437Text(m.entry.sourceName));
            openStream(rel, shownPath(rel), 0, (size_t)size);
            need -= streamTake(need, m);
        } else {
            if (size) m.pieces.push_back(StoredPiece{rel, shownPath(rel), 0, (uint64_t)size});
            m.storedRead += (uint64_t)size;
            m.storedLength = (uint32_t)m.storedRead;
        }
        if (continuation.kind < 128) break;
    }
    if (streamMode && need > 0) {
        // A skip reads through what there is and says nothing.
        m.whole = false;
        if (!m.skipped)
            problem(streamPlace, (int64_t)streamPos,
                    "the data stream ends inside " + label + ": " + std::to_string(m.storedRead) + " of " +
                        counted(m.storedLength, "byte"),
                    Outcome::NotWhole, m.index);
        return true;
    }
    return m.skipped || readStatedSize(m);
}

void Reader::checkSizes()
{
    uint64_t stored = 0;
    for (const ReadMember& m : out.members) stored += m.storedLength;
    if (stored != out.script.totalSize)
        warning(scriptPlace, totalSizeOffset,
                "totalSize is " + std::to_string(out.script.totalSize) + ", but the members' stored sizes add up to " +
                    std::to_string(stored) + ": the Total bar does not follow the bytes installed");
}

void Reader::unaskedDisks()
{
    if (out.form != PackageForm::Floppy) return;
    for (int n = out.disks + 1; findBeneathDir(base, diskRel(n)) == Found::Directory; n++)
        warning(shownPath(diskRel(n)), -1, "disk " + std::to_string(n) + " is never asked for");
}

}  // namespace package_reading
