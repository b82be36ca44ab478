// The package writer: loads of member bytes from their sources into sinks
// (a new file, a place in a disk image, a self-extracting file's stream),
// each file's CRC-32 and each plain member's taken as the bytes pass.
#include "package/package_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "package/crc32.h"
#include "package/fat_image_writer.h"
#include "package/host_file.h"
#include "package/package_layout.h"
#include "package/package_output.h"

namespace fs = std::filesystem;

namespace {

// Large enough that the calls cost nothing beside the copying, small
// enough to stay in the cache while the CRC-32 is taken.
constexpr size_t LoadSize = 256 << 10;

}  // namespace

// The plan, members and streams are held by reference, so they have to outlive the writer. Members
// are not const because a plain member's expandedCrc is filled in while its bytes pass.
PackageWriter::PackageWriter(const PackagePlan& plan, std::vector<PreparedMember>& members, const CodedStreams& streams,
                             std::function<void(uint64_t)> progress)
    : plan_(plan), members_(members), streams_(streams), progress_(std::move(progress)), load_(LoadSize)
{
}

PackageWriter::~PackageWriter()
{
    if (ownFd_) close(fd_);
}

bool PackageWriter::send(const ByteSink& sink, const char* bytes, size_t count)
{
    std::string error;
    if (sink(bytes, count, error)) return true;
    failure_ = BuildFailure{Blame::Output, error};
    return false;
}

bool PackageWriter::sourceFailed(const PreparedMember& m, const char* why)
{
    failure_ = BuildFailure{Blame::Source, "line " + std::to_string(m.from->line) + ": " + m.from->hostFile.string() + why};
    return false;
}

// Makes member's bytes the ones at hand: a plain member's host file, found
// as it was when the build began, or the file of its coded stream.
bool PackageWriter::openSource(int member)
{
    if (member == member_) return true;
    if (ownFd_) close(fd_);
    // The state is reset before the new source is opened, so if the open fails the old descriptor,
    // closed just above, is not closed a second time by the destructor.
    member_ = member, fd_ = -1, ownFd_ = false, crcAt_ = 0;
    PreparedMember& m = members_[(size_t)member];
    if (m.from->compressed) {
        fd_ = streams_.fd(m.coded.file);
        return true;
    }
    int64_t size = 0;
    if (!openFile(m.from->hostFile, fd_, size)) return sourceFailed(m, ": cannot be read");
    // Ownership is taken before the size is compared, so a file of the wrong size is still closed
    // later.
    ownFd_ = true;
    if (size != m.expandedSize) return sourceFailed(m, ": changed while the package was built");
    m.expandedCrc = 0;
    return true;
}

// Sends one segment, a range of the member's stored bytes that may be just a piece of it. The
// caller's crc runs on over the length prefix and the bytes, while the member's own expandedCrc
// covers a plain member's bytes without the prefix.
bool PackageWriter::sendMember(const Segment& segment, const ByteSink& sink, uint32_t& crc)
{
    PreparedMember& m = members_[(size_t)segment.member];
    if (segment.prefix) {
        // The prefix states the whole member's stored size, not this segment's: a member of 1000
        // bytes with 600 in this piece gets 1000, and the reader looks for the other 400 on the
        // next disk.
        std::string prefix = u32Bytes((uint32_t)m.storedSize);
        crc = crc32Update(crc, prefix.data(), prefix.size());
        if (!send(sink, prefix.data(), prefix.size())) return false;
    }
    if (!openSource(segment.member)) return false;
    const bool plain = !m.from->compressed;
    const int64_t base = plain ? 0 : m.coded.offset;
    for (uint64_t done = 0; done < segment.length;) {
        // With 256 KiB loads a segment of 600000 bytes goes out as 262144, 262144 and 75712.
        size_t want = (size_t)std::min<uint64_t>(load_.size(), segment.length - done), got = 0;
        bool read = readAt(fd_, load_.data(), want, base + (int64_t)(segment.offset + done), got);
        if (plain && (!read || got != want)) return sourceFailed(m, read ? ": changed while the package was built" : ": cannot be read");
        if (!read || got != want) {
            // A short read sets no errno, so EIO is named for it. The blame is the output's, since
            // the coded bytes are the build's own and not the member's host file.
            failure_ = BuildFailure{Blame::Output, std::string("cannot be written: a coded member cannot be read back: ") +
                                                       std::strerror(read ? EIO : errno)};
            return false;
        }
        crc = crc32Update(crc, load_.data(), got);
        if (plain) {
            // A member's pieces come in order, so its CRC-32 goes on over them.
            if (segment.offset + done != crcAt_) return sourceFailed(m, ": read out of order");
            // Pieces of 600 and 400 bytes pass because the second starts at offset 600, where
            // crcAt_ stands; a gap or a repeat would give a CRC-32 of something other than the
            // file.
            m.expandedCrc = crc32Update(m.expandedCrc, load_.data(), got);
            crcAt_ += got;
        }
        if (!send(sink, load_.data(), got)) return false;
        done += got;
        if (plain && progress_) progress_(plainWritten_ += got);
    }
    return true;
}

// crc starts again at 0 for each file and runs over its segments in order. A file without segments
// is one whose content the plan holds in bytes, and an empty one goes to the sink as a load of
// zero bytes.
bool PackageWriter::sendFile(const PlannedFile& file, const ByteSink& sink, uint32_t& crc)
{
    crc = 0;
    if (file.segments.empty()) {
        crc = crc32Of(file.bytes.data(), file.bytes.size());
        return send(sink, file.bytes.data(), file.bytes.size());
    }
    for (const Segment& s : file.segments)
        if (!sendMember(s, sink, crc)) return false;
    return true;
}

// The file's path on its disk.
static std::string onDisk(const PlannedFile& file)
{
    return file.dir.empty() ? file.name : file.dir + "/" + file.name;
}

fs::path PackageWriter::pathOf(size_t disk, const PlannedFile& file) const
{
    if (plan_.form != PackageForm::Floppy) return onDisk(file);
    // disk counts from 0 here and the directories from 1, so disk 0 is disk1.
    return fs::path("disk" + std::to_string(disk + 1)) / onDisk(file);
}

bool PackageWriter::writeFile(const fs::path& dir, size_t disk, const PlannedFile& file, uint32_t& crc)
{
    const fs::path path = dir / pathOf(disk, file);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        failure_ = BuildFailure{Blame::Output, "cannot be written: " + ec.message()};
        return false;
    }
    NewFile out;
    std::string error;
    if (!out.open(path, error)) {
        failure_ = BuildFailure{Blame::Output, error};
        return false;
    }
    ByteSink sink = [&](const char* bytes, size_t count, std::string& why) { return out.write(bytes, count, why); };
    if (!sendFile(file, sink, crc)) return false;
    if (out.finish(file.executable, error)) return true;
    failure_ = BuildFailure{Blame::Output, error};
    return false;
}

bool PackageWriter::writeImage(const fs::path& dir, size_t disk, std::string& image)
{
    sealFatImage(image);
    std::string error;
    if (writeFileBytes(dir / ("disk" + std::to_string(disk + 1) + ".img"), image, false, error)) return true;
    failure_ = BuildFailure{Blame::Output, error};
    return false;
}

// A sink that fills a file's place in a disk image.
static ByteSink intoImage(std::string& image, size_t at, size_t size)
{
    // done lives in the sink, so a sink serves one file from start to end. It never passes size,
    // so size - done cannot wrap: with size 1000 and done 900, a load of 200 is refused before the
    // copy. The image is held by reference and must stay put meanwhile.
    return [&image, at, size, done = (size_t)0](const char* bytes, size_t count, std::string& error) mutable {
        if (count > size - done) {
            error = "cannot be written: a file outgrew its place on the disk image";
            return false;
        }
        std::memcpy(&image[at + done], bytes, count);
        done += count;
        return true;
    };
}

// Runs after the other files, since the text needs the CRC-32s of every disk. It stops at the
// first checksum file it finds on disk 1; for images the text goes into the image held back, which
// is then written out.
bool PackageWriter::writeChecksums(const fs::path& dir, const std::vector<std::vector<uint32_t>>& crcs,
                                   std::string& firstImage, const std::vector<size_t>& firstWhere)
{
    const std::string text = directoryChecksums(plan_, members_, &crcs);
    const std::vector<PlannedFile>& files = plan_.disks[0].files;
    for (size_t f = 0; f < files.size(); f++) {
        if (!isChecksumFile(plan_, 0, f)) continue;
        if (!plan_.images) {
            std::string error;
            if (writeFileBytes(dir / pathOf(0, files[f]), text, false, error)) return true;
            failure_ = BuildFailure{Blame::Output, error};
            return false;
        }
        uint32_t unused = 0;
        PlannedFile file = files[f];
        file.bytes = text;
        return sendFile(file, intoImage(firstImage, firstWhere[f], text.size()), unused) &&
               writeImage(dir, 0, firstImage);
    }
    return true;
}

bool PackageWriter::writeDisks(const fs::path& dir)
{
    std::vector<std::vector<uint32_t>> crcs(plan_.disks.size());
    std::string firstImage;
    std::vector<size_t> firstWhere;
    for (size_t d = 0; d < plan_.disks.size(); d++) {
        const std::vector<PlannedFile>& files = plan_.disks[d].files;
        crcs[d].assign(files.size(), 0);
        std::string image;
        std::vector<size_t> where;
        if (plan_.images) {
            std::vector<FatFile> list;
            // list keeps the order of files, so where[f] below is the place of files[f].
            for (const PlannedFile& f : files) list.push_back({onDisk(f), f.size});
            std::string error;
            if (!layOutFatImage(*plan_.images, plan_.label, list, image, where, error)) {
                failure_ = BuildFailure{Blame::Output, "disk " + std::to_string(d + 1) + ": " + error};
                return false;
            }
        }
        for (size_t f = 0; f < files.size(); f++) {
            // Left for writeChecksums; its entry in crcs stays 0.
            if (isChecksumFile(plan_, d, f)) continue;
            bool written = plan_.images ? sendFile(files[f], intoImage(image, where[f], files[f].size), crcs[d][f])
                                        : writeFile(dir, d, files[f], crcs[d][f]);
            if (!written) return false;
        }
        if (plan_.images && d == 0) firstImage = std::move(image), firstWhere = std::move(where);
        else if (plan_.images && !writeImage(dir, d, image)) return false;
    }
    return writeChecksums(dir, crcs, firstImage, firstWhere);
}

bool PackageWriter::writeSelfExtracting(const ByteSink& sink)
{
    if (!send(sink, plan_.program.data(), plan_.program.size()) || !send(sink, plan_.script.data(), plan_.script.size()))
        return false;
    uint32_t streamCrc = 0;
    uint64_t streamSize = 0;
    for (const Segment& s : plan_.stream) {
        if (!sendMember(s, sink, streamCrc)) return false;
        // A prefix adds its 4 bytes, as they are in streamCrc too: a segment of 100 bytes counts
        // 104.
        streamSize += s.length + (s.prefix ? 4 : 0);
    }
    std::string crcs = selfExtractingChecksums(plan_, members_, streamSize, streamCrc);
    // The text's length and the magic come after the text, so that a reader can find the checksums
    // from the end of the file: 200 bytes of text make a trailer of 212.
    crcs += u32Bytes((uint32_t)crcs.size()) + crcTrailerMagic();
    return send(sink, crcs.data(), crcs.size());
}

bool PackageWriter::writeSelfExtractingFile(const fs::path& path)
{
    NewFile out;
    std::string error;
    ByteSink sink = [&](const char* bytes, size_t count, std::string& why) { return out.write(bytes, count, why); };
    if (out.open(path, error) && writeSelfExtracting(sink) && out.finish(true, error)) return true;
    // error stays empty when writeSelfExtracting fails, as the sink reports through why; failure_
    // then holds the cause already and is kept.
    if (!error.empty()) failure_ = BuildFailure{Blame::Output, error};
    return false;
}
