// The state of one reading of a package, shared by the files that carry it
// out: package_reader.cpp (opening the package's form, the whole reading),
// package_script_reading.cpp (the script, its entries and the volume
// changes), package_stored_bytes.cpp (the files a member's bytes come from,
// the stream runs, bounded loads) and package_member_check.cpp (reading and
// decoding each member, the checksums).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "package/host_file.h"
#include "package/package_reader.h"

namespace package_reading {

namespace fs = std::filesystem;

std::string memberLabel(int index, const std::string& target);
inline std::string joined(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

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

    const ReadAs* as;

    Reader(fs::path path, PackageContents& contents, bool decoding, MemberSink* to, const ReadAs* readAs = nullptr)
        : root(std::move(path)), out(contents), decode(decoding), sink(to), as(readAs)
    {
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    std::map<std::string, std::string> files;  // script and volume files read so far, by path below base
    std::string base = {};                     // the package's directory, canonical
    fs::path shownBase = {};                   // the same as messages name it
    std::string shownRoot = {};                // the self-extracting file as messages name it
    std::string scriptPlace = {};
    int64_t totalSizeOffset = 0;
    std::string installRoot = {};              // the script's destination, as the run forms it

    // The script or the current volume file: bytes from metaBase on.
    const std::string* meta = nullptr;
    std::string metaPlace = {};
    size_t metaPos = 0, metaEnd = 0;
    int64_t metaBase = 0;
    bool inVolume = false;

    // The installer's books of the data stream, and the open stream: a
    // file below base ("" the self-extracting file).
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
    int openFd = -1;  // what openData opened last
    int64_t openSize = 0;
    std::map<std::string, FileCrc> fileCrcs = {};  // by path below base
    std::unique_ptr<uint8_t[]> load_ = std::make_unique<uint8_t[]>(LoadSize);
    bool sinkStopped = false;  // the sink failed: the reading ends there
    static constexpr size_t ReadAhead = 16 << 10;
    struct {
        bool valid = false;
        std::string rel;
        int64_t start = 0;
        std::vector<uint8_t> bytes;
    } ahead = {};

    // Findings. A problem without an outcome is damage to the package.
    void problem(const std::string& file, int64_t offset, const std::string& message,
                 Outcome outcome = Outcome::Damaged, int member = 0, const std::string& how = "");
    void warning(const std::string& file, int64_t offset, const std::string& message);
    // The installer stops at member (0: before any): false, for the caller to return.
    bool stop(const std::string& file, int64_t offset, const std::string& message, int member, const std::string& how);

    // package_reader.cpp
    bool run(std::string& error);
    bool openSelfExtracting(std::string& error);
    bool openDirectory(std::string& error);
    const std::string* load(const std::string& rel, Found* found = nullptr);
    std::string diskRel(int n) const;
    std::string shownPath(const std::string& rel) const;
    bool selfBytes(int64_t offset, size_t count, std::string& bytes);

    // package_script_reading.cpp
    bool metaByte(uint8_t& v);
    bool metaU32(uint32_t& v);
    bool metaString(std::string& s);
    bool metaEntry(PackageEntry& e);
    int64_t metaOffset() const { return metaBase + (int64_t)metaPos; }
    bool cut(const std::string& what, int member = 0);
    bool readHead();
    void readEntries();
    bool readMember(ReadMember& m, size_t entryStart);
    bool changeVolume(const ReadMember& m, PackageEntry& continuation);
    void checkTarget(ReadMember& m, size_t entryStart);
    std::string packageFileTargeted(const ReadMember& m);
    void checkTexts();
    void checkSizes();
    void unaskedDisks();

    // package_stored_bytes.cpp
    std::string diskPath(const std::string& full, std::string& why);
    std::string sourcePath(const std::string& name, std::string& shown, std::string& why);
    Found openData(const std::string& rel);
    bool readData(const std::string& rel, const std::string& shown, int64_t offset, void* into, size_t count);
    bool readDirect(const std::string& rel, const std::string& shown, int64_t offset, void* into, size_t count);
    bool findSource(const std::string& name, std::string& rel, std::string& shown, std::string& why, int64_t& size);
    void closeStream();
    void openStream(const std::string& rel, const std::string& where, size_t start, size_t end);
    size_t streamTake(size_t count, ReadMember& m);
    bool readStatedSize(ReadMember& m);
    bool loadRange(const std::string& rel, const std::string& shown, FileCrc& f, int64_t from, size_t count,
                   const uint8_t*& bytes);

    // package_member_check.cpp
    void checkMembers();
    void checkCrcs(const std::string& text, const std::string& where);
    void compare(const std::string& file, uint64_t actualSize, uint32_t actual, uint64_t size, uint32_t crc,
                 const std::string& where);
    bool crcUpTo(const std::string& rel, const std::string& shown, FileCrc& f, int64_t end);
    void checkFileCrc(int diskIndex, const std::string& name, uint64_t size, uint32_t crc, const std::string& where);
    void checkMemberCrc(int index, uint64_t size, uint32_t crc);
};

// A member's stored bytes, load by load.
struct StoredBytes {
    Reader& reader;
    const ReadMember& m;
    size_t piece = 0;
    uint64_t done = 0;  // of the current piece
    const uint8_t* ready = nullptr;
    size_t readyCount = 0;
    bool failed = false;

    // The next bytes, at most limit of them; false at the end or when they
    // cannot be read.
    bool next(const uint8_t*& bytes, size_t& count, size_t limit = LoadSize);
    // For the decoder: as many bytes as fit, fewer only at the end.
    size_t fill(uint8_t* into, size_t capacity);
};

}  // namespace package_reading
