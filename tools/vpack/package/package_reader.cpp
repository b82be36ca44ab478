// The installer's reading of a package, followed step by step, from its
// form (a self-extracting file, a directory, a floppy set's disks) to its
// checksums. Every file is read from beneath the package's directory, as
// the installer's drives resolve names: a name that climbs out, or a link
// that leads out, is a problem, never a read. The script and volume files
// are read whole; of the data files only the length prefixes, until the
// check reads each member's bytes through one buffer.
#include "package/package_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "format/entry_rules.h"
#include "manifest/manifest.h"
#include "package/package_reading.h"

bool modeUnheeded(const PackageEntry& entry)
{
    return !entryTestsTarget(entry.kind) && existingTargetAction(entry.mode) != ReplaceTarget;
}

std::string unheededModeMessage(uint8_t mode)
{
    // Any mode but OverwriteKeep is worded as asking, so this fits only a mode for which
    // modeUnheeded holds.
    return std::string("mode ") + (char)mode +
           (mode == OverwriteKeep ? " keeps a file that is there" : " asks before replacing a file") +
           ", but the installer never tests a compressed in-stream member: it replaces the file unasked";
}

namespace package_reading {

std::string memberLabel(int index, const std::string& target)
{
    return "member " + std::to_string(index) + " (" + utf8FromCp437Text(target) + ")";
}

Reader::~Reader()
{
    if (data.fd >= 0) close(data.fd);
    if (selfFd >= 0) close(selfFd);
}

void Reader::problem(const std::string& file, int64_t offset, const std::string& message, Outcome outcome, int member,
                     const std::string& how)
{
    out.problems.push_back(Problem{file, offset, message, outcome, member, how});
}

void Reader::warning(const std::string& file, int64_t offset, const std::string& message)
{
    problem(file, offset, message, Outcome::Warning);
}

// The result is false in every case, so a caller can record the finding and give up in one return
// statement.
bool Reader::stop(const std::string& file, int64_t offset, const std::string& message, int member, const std::string& how)
{
    problem(file, offset, message, Outcome::Stops, member, how);
    return false;
}

// The answer depends on out.form, so the form must be set before a path on a disk is built.
std::string Reader::diskRel(int n) const { return out.form == PackageForm::Floppy ? "disk" + std::to_string(n) : ""; }

std::string Reader::shownPath(const std::string& rel) const { return (rel.empty() ? shownBase : shownBase / rel).string(); }

// A file once read is served from files. On such a hit found is left as it was, so callers set it
// beforehand; a failed read is not remembered and is tried again. The pointer leads into files,
// and meta holds on to one, so loaded contents must stay in place.
const std::string* Reader::load(const std::string& rel, Found* found)
{
    auto known = files.find(rel);
    if (known != files.end()) return &known->second;
    std::string content;
    Found result = readFileBeneath(base, rel, content);
    if (found) *found = result;
    if (result != Found::File) return nullptr;
    return &(files[rel] = std::move(content));
}

// True does not mean that count bytes came: at the end of the file bytes is shorter, and callers
// that need all of them compare its size.
bool Reader::selfBytes(int64_t offset, size_t count, std::string& bytes)
{
    bytes.assign(count, '\0');
    size_t got = 0;
    bool read = readAt(selfFd, bytes.data(), count, offset, got);
    bytes.resize(got);
    return read;
}

// False is kept for a file that cannot be read or is no package. Damage inside a package goes to
// out.problems instead, and the result is true.
bool Reader::openSelfExtracting(std::string& error)
{
    out.form = PackageForm::SelfExtracting;
    if (!openFile(root, selfFd, selfSize)) {
        error = "cannot be read";
        return false;
    }
    const size_t size = (size_t)selfSize;
    // This also keeps the later subtractions of selfOffset from size from wrapping.
    if (size <= selfOffset) {
        error = "is no package: " + counted(size, "byte") + ", no more than the installer's " +
                std::to_string(selfOffset);
        return false;
    }
    // Until a trailer is recognised its start is the end of the file, which run takes as no
    // checksums being there.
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
            // The last 12 bytes are the text's length and the eight-byte mark. In a file of 100000
            // bytes with a text of 500, the text starts at 99488. A length that would reach back
            // past the package's start is not believed.
            if (length <= size - 12 - selfOffset) trailerStart = size - 12 - length;
        }
    }
    metaPlace = scriptPlace = shownRoot;
    // Positions in selfScript count from the length prefix; metaBase is what turns them into
    // offsets in the file.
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
    // A length beyond the end is capped to the file, so a damaged prefix cannot ask for a buffer
    // larger than the file.
    scriptEnd = std::min<size_t>(size, selfOffset + 4 + (size_t)length);
    // The prefix is read a second time together with the script, because metaU32 takes it from
    // position 0 of this buffer.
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
    // This only records the finding. Reading goes on with the capped script, so the entries that
    // are there are still listed.
    if (selfOffset + 4 + (size_t)out.scriptLength > size)
        problem(metaPlace, (int64_t)selfOffset,
                "the script length " + std::to_string(out.scriptLength) + " runs past the end of the file");
    streamMode = true;
    // The stream ends where the checksum text begins. A script length that runs into that text
    // would put the end before the start; the max makes the stream empty instead.
    openStream("", shownRoot, scriptEnd, std::max(scriptEnd, trailerStart));
    return true;
}

bool Reader::openDirectory(std::string& error)
{
    std::string script = SCRIPT_FILE_NAME;
    Found found = Found::Missing;
    out.form = PackageForm::Directory;
    meta = load(script, &found);
    // Only a missing script leads on to disk1. One that is there but cannot be read is reported
    // below, not passed over for a floppy set.
    if (!meta && found == Found::Missing) {
        if (findBeneathDir(base, "disk1") != Found::Directory) {
            error = "holds neither " + std::string(SCRIPT_FILE_NAME) + " nor a disk1 directory";
            return false;
        }
        // This has to come before diskRel(1), which gives "" for any other form.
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

bool Reader::run(std::string& error)
{
    std::error_code ec;
    if (!fs::exists(root, ec)) {
        error = "no such file or directory";
        return false;
    }
    bool isDir = fs::is_directory(root, ec);
    // Naming the script itself means its directory: "pkg/INSTALL.SCR" is read as "pkg", and a bare
    // "INSTALL.SCR" as ".".
    if (!isDir && sameName(root.filename().string(), SCRIPT_FILE_NAME)) {
        root = root.parent_path().empty() ? fs::path(".") : root.parent_path();
        isDir = true;
    }
    shownBase = isDir ? root : root.parent_path().empty() ? fs::path(".") : root.parent_path();
    // Files are looked up beneath the canonical base, while messages use shownBase, which keeps
    // the user's spelling.
    base = fs::canonical(shownBase, ec).string();
    if (ec) {
        error = "cannot be read";
        return false;
    }
    shownRoot = root.string();
    if (as) {
        // Nothing lies beside such a file: a name beside it is named by itself.
        shownRoot = as->shown;
        shownBase = fs::path();
        // The offset must be in place before openSelfExtracting, which measures everything from
        // it.
        selfOffset = out.packageOffset = as->offset;
    }
    if (!(isDir ? openDirectory(error) : openSelfExtracting(error))) return false;
    if (!stopped && readHead()) {
        readEntries();
        // Both checks need the full list of entries; after an early stop they would judge a
        // package only partly read.
        if (out.entriesComplete) {
            checkSizes();
            unaskedDisks();
        }
    }
    if (!decode) return true;
    // This is reached after an early stop as well, with whatever members were read by then.
    checkMembers();
    // A failed sink still gives true and leaves error alone, so the caller has to ask the sink
    // itself.
    if (sinkStopped) return true;
    if (out.form == PackageForm::SelfExtracting) {
        std::string text;
        if (trailerStart < (size_t)selfSize) {
            // The 12 closing bytes are not part of the text: with the text at 99488 in a file of
            // 100000 bytes, 500 are read.
            if (selfBytes((int64_t)trailerStart, (size_t)selfSize - 12 - trailerStart, text)) checkCrcs(text, shownRoot);
            else problem(shownRoot, -1, "cannot be read");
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

}  // namespace package_reading

size_t PackageContents::problemCount() const { return (size_t)std::count_if(problems.begin(), problems.end(), isProblem); }

std::string problemText(const Problem& p)
{
    std::string text = p.file + (p.offset >= 0 ? ":" + std::to_string(p.offset) : std::string()) + ": ";
    if (p.outcome == Outcome::Warning) return printable(text + "warning: " + p.message);
    text += p.message;
    // Only the Stops case allows for member 0, so the skipping and not-whole outcomes must carry a
    // real entry number.
    const std::string member = " member " + std::to_string(p.member);
    switch (p.outcome) {
    case Outcome::Skipped: text += " (the installer skips" + member + ")"; break;
    case Outcome::SkippedNotWhole: text += " (the installer skips" + member + ", and counts it as not installed whole)"; break;
    case Outcome::NotWhole: text += " (the installer does not install" + member + " whole)"; break;
    case Outcome::Stops:
        // With member 3 and how "with exit code 3" this adds " (the installer stops at member 3
        // with exit code 3)".
        text += " (the installer stops" + (p.member ? " at" + member : std::string()) + (p.how.empty() ? "" : " " + p.how) + ")";
        break;
    default: break;
    }
    // The whole line goes through printable, as names and messages can carry text taken from the
    // package.
    return printable(text);
}

bool readPackage(const std::filesystem::path& path, bool decode, PackageContents& out, std::string& error, MemberSink* sink,
                 const ReadAs* as)
{
    // Findings of an earlier call are dropped first. The reader lives only for this call and
    // closes its files on return.
    out = PackageContents{};
    package_reading::Reader reader(path, out, decode, sink, as);
    return reader.run(error);
}

// "disk" and a number from 1, in any case, as vpack names the disks.
static int diskNumber(const std::string& name)
{
    // 0 means no disk name. A leading zero is refused, so "disk0" and "disk01" do not count and
    // each number has one spelling.
    if (name.size() < 5 || !sameName(name.substr(0, 4), "disk") || name[4] == '0') return 0;
    int n = 0;
    for (size_t i = 4; i < name.size(); i++) {
        // The bound is tested before the next digit is added, so n stays at 99999 or less and
        // cannot overflow: five digits pass, a sixth is refused.
        if (!std::isdigit((unsigned char)name[i]) || n > 9999) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

bool diskOfSet(const std::filesystem::path& path, std::filesystem::path& set, int& disk)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return false;
    fs::path given = path.lexically_normal();
    // A trailing slash leaves an empty last part: "set/disk2/" is taken back to "set/disk2" so
    // that the name can be read.
    if (given.filename().empty()) given = given.parent_path();
    fs::path canonical = fs::canonical(path, ec);
    // The root directory is its own parent and so cannot lie in a set.
    if (ec || canonical.parent_path() == canonical) return false;
    // "." or ".." say nothing of the disk's name: the canonical path does.
    bool named = !given.empty() && given.filename() != "." && given.filename() != "..";
    disk = diskNumber((named ? given : canonical).filename().string());
    if (!disk) return false;
    fs::path parent = canonical.parent_path();
    // A name like disk2 is not enough: the parent must also hold the script on disk1.
    if (findBeneathDir(parent.string(), "disk1/" SCRIPT_FILE_NAME) != Found::File) return false;
    // The set is spelled after the path given: "set/disk2" gives "set", "disk2" gives ".", and "."
    // gives "..".
    set = !named ? (given.empty() ? fs::path("..") : (given / "..").lexically_normal())
          : given.parent_path().empty() ? fs::path(".")
                                        : given.parent_path();
    return true;
}
