// Each member that the installer would install read whole, as it would:
// its stored bytes load by load, decoded when compressed, its installed
// bytes counted and their CRC-32 taken on the way to the sink; then the
// checksums that vpack build records compared with what was read.
#include <algorithm>

#include "lzhuf/lzhuf_expand.h"
#include "package/crc32.h"
#include "package/package_checksums.h"
#include "package/package_reading.h"

namespace package_reading {

// Reads members through to their installed bytes, then holds a checksum text against the results.
// checkMembers sends each member's stored bytes, directly or through the LZHUF decoder, to one
// callback that counts them, takes their CRC-32 and feeds the sink, and it leaves the totals in
// the member. checkCrcs parses the text and hands each line to checkFileCrc or checkMemberCrc.
// checkMembers has to run first, because checkMemberCrc passes over members not marked checked,
// and checkFileCrc goes on from CRCs kept in fileCrcs.
void Reader::checkMembers()
{
    for (ReadMember& m : out.members) {
        if (m.skipped || !m.whole || m.source.empty() || m.storedRead != m.storedLength) continue;
        std::string label = memberLabel(m.index, m.entry.targetName);
        const bool compressed = kindCompressed(m.entry.kind);
        if (compressed && !m.statedKnown) {
            problem(m.source, m.sourceOffset, label + " is compressed but holds no 4-byte expanded size",
                    Outcome::NotWhole, m.index);
            continue;
        }
        bool wanted = false;
        // Without a sink wanted stays false and the bytes are only counted and summed. A false
        // from the sink ends the whole walk, not just this member.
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
            // The assignment is meant: taken still tells after the loop or the decoder has ended
            // that it was the sink that stopped it.
            return taken = !wanted || sink->take(bytes, count);
        };
        StoredBytes stored{*this, m};
        if (!compressed) {
            const uint8_t* bytes;
            size_t count;
            // The condition does all the work: it ends when no stored bytes come or the sink
            // refuses some.
            while (stored.next(bytes, count) && installed(bytes, count)) {
            }
        } else {
            size_t asked = 0;
            ExpandStatus status = expandLzhuf([&stored](uint8_t* into, size_t capacity) { return stored.fill(into, capacity); },
                                              installed, &asked);
            // Left empty on purpose: when the sink refused or the stored bytes could not be read,
            // the decoder's status says nothing about the code itself. The stated size is tested
            // before the status, so a member of 2^31 bytes or more is reported for its size and
            // not as damaged.
            if (!taken || stored.failed) {
            } else if (m.statedSize > 0x7FFFFFFF)
                problem(m.source, m.sourceOffset,
                        label + " states an expanded size of " + std::to_string(m.statedSize) + ", 2^31 or more",
                        Outcome::NotWhole, m.index);
            else if (status == ExpandStatus::Damaged)
                problem(m.source, m.sourceOffset,
                        label + " does not decode to its stated size of " + counted(m.statedSize, "byte") +
                            ": its code runs past its " + counted(m.storedRead, "stored byte"),
                        Outcome::NotWhole, m.index);
            else if (asked < m.storedRead)
                warning(m.source, m.sourceOffset,
                        label + " has " + counted(m.storedRead - asked, "stored byte") + " after the end of its code");
        }
        // A sink that refused bytes is not asked to end the member. This comes before the test of
        // stored.failed, so a sink that wanted the member gets its end even when reading broke
        // off.
        if (!taken || (wanted && !sink->end(m))) {
            sinkStopped = true;
            return;
        }
        if (stored.failed) continue;
        // Members reported as damaged get here too, with the size and CRC-32 of what the decoder
        // delivered, so checkMemberCrc compares them as well.
        m.checked = true;
        m.installedSize = size;
        m.installedCrc = crc;
    }
}

// The checksum text's lines, each compared with what was read.
void Reader::checkCrcs(const std::string& text, const std::string& where)
{
    out.crcPresent = true;
    std::vector<ChecksumLine> lines;
    std::vector<int> badLines;
    if (!parseChecksums(text, lines, badLines)) {
        problem(where, -1, "the checksums are not in a format this vpack knows");
        return;
    }
    // Bad lines do not stop the comparison; the lines that did parse are still used below.
    for (int number : badLines) problem(where, -1, "line " + std::to_string(number) + " is no checksum line");
    for (const ChecksumLine& line : lines) {
        if (line.isFile) checkFileCrc(line.index, line.name, line.size, line.crc, where);
        else checkMemberCrc(line.index, line.size, line.crc);
    }
}

void Reader::compare(const std::string& file, uint64_t actualSize, uint32_t actual, uint64_t size, uint32_t crc,
                     const std::string& where)
{
    // Counts files compared, whether or not they match.
    out.crcFiles++;
    if (actualSize != size || actual != crc)
        problem(file, -1,
                "has " + counted(actualSize, "byte") + " with CRC-32 " + hex8(actual) + "; " +
                    fs::path(where).filename().string() + " records " + counted(size, "byte") + " with " + hex8(crc));
}

// Takes f on to byte end of rel; false, with a problem, when the bytes
// cannot be read.
bool Reader::crcUpTo(const std::string& rel, const std::string& shown, FileCrc& f, int64_t end)
{
    const uint8_t* bytes;
    // Goes in pieces of at most LoadSize and relies on loadRange to move f.pos on. When f already
    // stands at end, nothing is read and the CRC stands as it is.
    while (f.pos < end)
        if (!loadRange(rel, shown, f, f.pos, (size_t)std::min<int64_t>(end - f.pos, LoadSize), bytes)) return false;
    return true;
}

void Reader::checkFileCrc(int diskIndex, const std::string& name, uint64_t size, uint32_t crc, const std::string& where)
{
    if (out.form == PackageForm::SelfExtracting) {
        // Parts of the one file: the stream's CRC-32 has come along with its members.
        const int64_t program = (int64_t)selfOffset, end = (int64_t)scriptEnd, trailer = (int64_t)trailerStart;
        FileCrc part;
        int64_t from, to;
        if (name == "program" && program == 0) return;  // a bare package: the program is not there to compare
        // The parts lie back to back: with program 1000, end 1200 and trailer 5000 they are 1000,
        // 200 and 3800 bytes long. Only stream starts from a kept CRC, and from a copy, so the
        // entry in fileCrcs stays as it was.
        if (name == "program") from = 0, to = program;
        else if (name == "script") from = program, to = end;
        else if (name == "stream") from = end, to = std::max(end, trailer), part = fileCrcs[""];
        else {
            problem(where, -1, "lists an unknown part " + name);
            return;
        }
        // A running CRC can be carried on only from a position inside the part; from anywhere else
        // the part is read again from its first byte.
        if (part.pos < from || part.pos > to) part = FileCrc{from, 0};
        if (crcUpTo("", shownRoot, part, to))
            compare(shownRoot + " (" + name + ")", (uint64_t)(to - from), part.crc, size, crc, where);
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
    // A reference, so bytes summed while members were read are not read again, and the progress
    // made here is kept for a later line that names the same file.
    FileCrc& f = fileCrcs[rel];
    if (f.pos > fileSize) f = FileCrc{};  // changed since its members were read: all of it again
    if (crcUpTo(rel, shown, f, fileSize)) compare(shown, (uint64_t)fileSize, f.crc, size, crc, where);
}

void Reader::checkMemberCrc(int index, uint64_t size, uint32_t crc)
{
    for (const ReadMember& m : out.members) {
        // Members are matched by their own number, not by their place in the vector.
        if (m.index != index) continue;
        // A member whose bytes were never read has nothing to compare.
        if (!m.checked) return;
        out.crcMembers++;
        if (m.installedSize != size || m.installedCrc != crc)
            problem(m.source, m.sourceOffset,
                    memberLabel(m.index, m.entry.targetName) + " installs " + counted(m.installedSize, "byte") +
                        " with CRC-32 " + hex8(m.installedCrc) + "; the package was built from " +
                        counted(size, "byte") + " with " + hex8(crc));
        return;
    }
}

}  // namespace package_reading
