// The FAT image reader on images that mkfs.fat and mtools made: every size
// of floppy and a FAT16 disk, names in any case through nested directories,
// listings, free space, and damaged images that end in FatDamaged without a
// read outside the image.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "fat_images.h"
#include "media/fat_image.h"

namespace fat_test {
namespace {

// Reads the file at path whole: its bytes, or "error N".
std::string readWhole(const FatVolume* v, const std::string& path)
{
    FatEntry entry;
    int found = fatFind(v, dos(path), (int)path.size(), &entry);
    if (found) return "error " + std::to_string(found);
    FatFile file;
    fatOpen(&entry, &file);
    std::string out;
    char buffer[777];  // no multiple of a cluster: reads cross cluster ends
    // The bytes gathered so far are the next offset, so each pass asks for what follows the last
    // read. Zero ends the file. A negative count drops what was already read and is reported as
    // FatDamaged, whatever its value.
    for (int n; (n = fatRead(v, &file, (uint32_t)out.size(), buffer, sizeof buffer)) != 0;) {
        if (n < 0) return "error " + std::to_string(FatDamaged);
        out.append(buffer, n);
    }
    return out;
}

// The names a directory lists, as "NAME.EXT" ("NAME" without extension).
std::set<std::string> listNames(const FatVolume* v, const std::string& path, int* result)
{
    std::set<std::string> names;
    FatEntry dirEntry, entry;
    *result = fatFind(v, dos(path), (int)path.size(), &dirEntry);
    if (*result) return names;
    // A directory is opened like a file, and fatNextEntry then walks its data.
    FatFile dir;
    fatOpen(&dirEntry, &dir);
    // fatNextEntry moves this position on, so it has to start at 0 and be kept between calls.
    uint32_t index = 0;
    // Whatever code ends the walk stays in *result for the caller. FatNoFile is the normal end of
    // a listing; after another code the names are those met before the walk stopped.
    while ((*result = fatNextEntry(v, &dir, &index, &entry)) == FatOk) {
        // The entry's name is eleven bytes, eight and three, padded with blanks and without a dot
        // or a terminator, so both lengths are given here.
        std::string base((const char*)entry.name, 8), ext((const char*)entry.name + 8, 3);
        base.erase(base.find_last_not_of(' ') + 1);
        // For three blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
        // string is erased. "NOEXT" thus ends up with an empty extension and no dot.
        ext.erase(ext.find_last_not_of(' ') + 1);
        names.insert(ext.empty() ? base : base + "." + ext);
    }
    return names;
}

// The free bytes that mdir reports, "1 377 792 bytes free".
int64_t mdirFree(const fs::path& image)
{
    std::string out = run("mdir", {"-i", image.string(), "::/"});
    size_t at = out.rfind(" bytes free");
    // Starting after the last line break before the words keeps digits from the file lines above
    // out of the number.
    size_t start = out.rfind('\n', at);
    std::string digits;
    // The number is printed in groups with blanks between them. Keeping the digits alone turns "1
    // 377 792" into 1377792.
    for (size_t i = start + 1; i < at; i++)
        if (isdigit((unsigned char)out[i])) digits += out[i];
    return digits.empty() ? -1 : std::stoll(digits);
}

class FatImageTest : public ::testing::Test {
protected:
    // Stays empty when SetUp skips the test. TearDown still runs then, and tells by this that
    // there is nothing to remove.
    fs::path dir;
    void SetUp() override
    {
        if (!haveTools()) GTEST_SKIP() << "needs mkfs.fat, mmd and mcopy (dosfstools, mtools)";
        std::string pattern = (fs::temp_directory_path() / "vinstall-fat-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's, so it needs the string's own writable
        // buffer.
        dir = mkdtemp(pattern.data());
    }
    void TearDown() override
    {
        std::error_code ignored;
        // With an error code as the second argument a failed removal does not throw, and so cannot
        // fail a test that passed.
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
};

// One disk to make: its size and further mkfs.fat options, as the text that ImageMaker takes, and
// whether the reader must then see FAT16 or FAT12.
struct SizeCase {
    const char* kilobytes;
    std::vector<std::string> options;
    bool fat16;
};

// SetUp and TearDown come from FatImageTest, so each disk size gets a scratch directory of its
// own.
class FatImageSizes : public FatImageTest, public ::testing::WithParamInterface<SizeCase> {};

// Nested directories, names stored in other cases or as long names, an
// empty file and files of many clusters read back byte for byte, in any
// case; the listings and the free space agree with mtools.
TEST_P(FatImageSizes, FilesReadBackThroughNestedDirectoriesInAnyCase)
{
    const SizeCase& c = GetParam();
    ImageMaker maker(dir, c.kilobytes, c.options);
    maker.mkdir("/SUB");
    maker.mkdir("/SUB/Deep");
    // The last argument is the path under which the file is read back below. This file must stay
    // the first one put and note.t the last, because the lookups through ".." take their bytes
    // from files[0] and files.back().
    maker.put("/", "readme.txt", patternBytes(2500, 1), "README.TXT");
    maker.put("/", "EMPTY.DAT", "", "EMPTY.DAT");
    // mcopy picks the short name for this one, so no path is given. The loop over maker.files
    // passes over it, and the root listing checks its short form instead.
    maker.put("/", "A Long File Name.text", patternBytes(100, 2), "");
    // 70000 bytes are more than 16 bits can count, so offsets and sizes cut to 16 bits would show
    // here.
    maker.put("/SUB", "Data.Bin", patternBytes(70000, 3), "SUB\\DATA.BIN");
    maker.put("/SUB/Deep", "NOEXT", patternBytes(513, 4), "SUB\\DEEP\\NOEXT");
    maker.put("/SUB/Deep", "note.t", patternBytes(4096, 5), "SUB\\DEEP\\NOTE.T");

    MemoryImage m{readBytes(maker.image)};
    FatVolume v;
    ASSERT_EQ(m.mount(&v), FatOk);
    EXPECT_EQ(v.fat16, c.fat16);
    FatFinding finding;
    EXPECT_EQ(fatCheck(&v, &finding), FatOk) << "fault " << finding.fault;
    for (const auto& [path, bytes] : maker.files) {
        if (path.empty()) {
            continue;
        }
        // Comparing inside EXPECT_TRUE makes a failure print the path and not the file's bytes.
        EXPECT_TRUE(readWhole(&v, path) == bytes) << path;
        std::string lower = path;
        // tolower is undefined for negative values, which a plain char above 0x7F can have, hence
        // the cast.
        for (char& ch : lower) ch = (char)tolower((unsigned char)ch);
        EXPECT_TRUE(readWhole(&v, "/" + lower) == bytes) << lower;
    }
    // The path goes into SUB, stays there for ".", enters DEEP, returns to SUB by ".." and enters
    // DEEP again.
    EXPECT_EQ(readWhole(&v, "sub\\.\\deep\\..\\Deep\\Note.T"), maker.files.back().second);
    // The second ".." climbs from SUB to the root. FAT stores cluster 0 in such an entry, which is
    // no data cluster and has to be taken as the root.
    EXPECT_EQ(readWhole(&v, "SUB\\DEEP\\..\\..\\README.TXT"), maker.files[0].second);

    int result;
    std::set<std::string> root = listNames(&v, "", &result);
    EXPECT_EQ(result, FatNoFile);
    std::set<std::string> shortForms;  // of what mcopy gave a long name
    // Seven characters leave off the number that mcopy put after the tilde. Any other unexpected
    // name in the root would add a second member to the set and fail the comparison.
    for (const std::string& n : root) {
        if (n != "README.TXT" && n != "EMPTY.DAT" && n != "SUB") shortForms.insert(n.substr(0, 7));
    }
    // README.TXT, EMPTY.DAT, SUB and the one short name. The pieces of long names lie in the same
    // directory as entries of their own and would raise the count if they were listed.
    EXPECT_EQ(root.size(), 4u);
    EXPECT_EQ(shortForms, (std::set<std::string>{"ALONGF~"}));
    EXPECT_EQ(listNames(&v, "Sub\\deep", &result), (std::set<std::string>{".", "..", "NOEXT", "NOTE.T"}));
    EXPECT_EQ(fatFreeBytes(&v), mdirFree(maker.image));
    EXPECT_EQ(m.outside, 0);
}

// Test names must be unique and 1440 occurs twice, so the index is appended: "1440K_3" and
// "1440K_4". The second has sectors of 1024 bytes, the others the usual 512.
INSTANTIATE_TEST_SUITE_P(Disks, FatImageSizes,
                         ::testing::Values(SizeCase{"360", {}, false}, SizeCase{"720", {}, false},
                                           SizeCase{"1200", {}, false}, SizeCase{"1440", {}, false},
                                           SizeCase{"1440", {"-S", "1024", "-s", "1"}, false},
                                           SizeCase{"8192", {"-F", "16", "-s", "1"}, true}),
                         [](const auto& info) { return std::string(info.param.kilobytes) + "K_" + std::to_string(info.index); });

TEST_F(FatImageTest, AFileFillingTheDiskReadsBackWhole)
{
    ImageMaker maker(dir, "360", {"-n", "FULLDISK"});
    MemoryImage empty{readBytes(maker.image)};
    FatVolume v;
    ASSERT_EQ(empty.mount(&v), FatOk);
    int64_t free = fatFreeBytes(&v);
    ASSERT_EQ(free, mdirFree(maker.image));
    // A file of exactly the free size ties the count to the disk. Were the count too high, mcopy
    // would have no room; were it too low, free clusters would be left when they are counted again
    // below.
    maker.put("/", "FULL.BIN", patternBytes((size_t)free, 9), "FULL.BIN");

    MemoryImage m{readBytes(maker.image)};
    // The first image in memory was read before the file was put, so the filled one is read and
    // mounted anew.
    ASSERT_EQ(m.mount(&v), FatOk);
    FatFinding finding;
    EXPECT_EQ(fatCheck(&v, &finding), FatOk) << "fault " << finding.fault;
    EXPECT_TRUE(readWhole(&v, "full.bin") == maker.files[0].second);
    EXPECT_EQ(fatFreeBytes(&v), 0);
    int result;
    EXPECT_EQ(listNames(&v, "\\", &result), (std::set<std::string>{"FULL.BIN"})) << "the volume label is no entry";
    EXPECT_EQ(m.outside, 0);
}

TEST_F(FatImageTest, MissingNamesTellTheFileFromThePath)
{
    ImageMaker maker(dir, "720");
    maker.mkdir("/SUB");
    maker.put("/SUB", "FILE.TXT", "x", "SUB\\FILE.TXT");
    maker.put("/", "GONE.TXT", "y", "");
    run("mdel", {"-i", maker.image.string(), "::/GONE.TXT"});
    MemoryImage m{readBytes(maker.image)};
    FatVolume v;
    ASSERT_EQ(m.mount(&v), FatOk);
    // FatNoFile means that the directory was reached but the last name is not in it. FatNoPath
    // means that a part before the last one is missing or is no directory.
    struct {
        const char* path;
        int expected;
    } cases[] = {
        {"SUB\\MISSING.TXT", FatNoFile},
        {"GONE.TXT", FatNoFile},                // deleted
        {"NODIR\\FILE.TXT", FatNoPath},
        {"SUB\\FILE.TXT\\X", FatNoPath},        // a file used as a directory
        {"SUB\\FILE.TXT.", FatNoFile},          // no 8.3 name: two dots
        {"SUB\\FILENAMES.TXT", FatNoFile},      // more than eight characters
        {"SUB\\FILE.TXTS", FatNoFile},          // more than three
        {"..\\SUB\\FILE.TXT", FatNoPath},       // the root has no ".."
        {"SUB\\FILE.TXT", FatOk},
        {"SUB\\", FatOk},
    };
    for (const auto& c : cases) {
        FatEntry entry;
        EXPECT_EQ(fatFind(&v, dos(c.path), (int)strlen(c.path), &entry), c.expected) << c.path;
    }
}

// ---- damaged images ----

struct Damage {
    const char* what;
    // A plain function pointer takes no capturing lambda, so what a case needs is passed in. The
    // volume is the one mounted from the sound image, which keeps the offsets right whatever the
    // damage does to the boot sector.
    void (*apply)(std::string& bytes, const FatVolume& v, uint32_t fileCluster, uint32_t dirCluster);
};

TEST_F(FatImageTest, DamagedImagesEndInACleanError)
{
    // BIG.BIN spans clusters first..first+4; SUB holds one file.
    ImageMaker maker(dir, "1440");
    // Being the first file on an empty disk, it gets its clusters in a row. The chain cases rely
    // on that when they reach a link as the first cluster plus 1, 2 or 3.
    maker.put("/", "BIG.BIN", patternBytes(5 * 512, 7), "BIG.BIN");
    maker.mkdir("/SUB");
    maker.put("/SUB", "IN.TXT", "inside", "SUB\\IN.TXT");
    std::string good = readBytes(maker.image);
    MemoryImage sound{good};
    FatVolume v;
    ASSERT_EQ(sound.mount(&v), FatOk);
    FatEntry big, sub;
    ASSERT_EQ(fatFind(&v, dos("BIG.BIN"), 7, &big), FatOk);
    ASSERT_EQ(fatFind(&v, dos("SUB"), 3, &sub), FatOk);

    // Numbers on the disk are stored low byte first: 0 and 1 at bytes 11 and 12 read as 256, and 0
    // and 0x10 at 19 and 20 as 0x1000, which is 4096 sectors where this disk has 2880.
    const Damage cases[] = {
        {"cut short", [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b.resize(b.size() / 2); }},
        {"cut inside the boot sector", [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b.resize(20); }},
        {"boot sector zeroed", [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b.replace(0, 512, 512, '\0'); }},
        {"0 bytes per sector", [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b[11] = b[12] = 0; }},
        {"256 bytes per sector", [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b[11] = 0, b[12] = 1; }},
        {"3 sectors per cluster", [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b[13] = 3; }},
        {"no reserved sector", [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b[14] = b[15] = 0; }},
        {"no FAT", [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b[16] = 0; }},
        {"a FAT too small for the clusters", [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b[22] = 1; }},
        {"more sectors than the image",
         [](std::string& b, const FatVolume&, uint32_t, uint32_t) { b[19] = 0, b[20] = 0x10; }},  // 4096 sectors
        {"a looping chain",
         [](std::string& b, const FatVolume& v, uint32_t f, uint32_t) { setFat12(b, v, f + 3, f + 1); }},
        {"a chain pointing past the end",
         [](std::string& b, const FatVolume& v, uint32_t f, uint32_t) { setFat12(b, v, f + 1, 0xF00); }},
        {"a chain through a free cluster",
         [](std::string& b, const FatVolume& v, uint32_t f, uint32_t) { setFat12(b, v, f + 1, 0); }},
        {"a chain shorter than the file",
         [](std::string& b, const FatVolume& v, uint32_t f, uint32_t) { setFat12(b, v, f + 2, 0xFFF); }},
        {"a file's first cluster past the end",
         [](std::string& b, const FatVolume& v, uint32_t, uint32_t) {
             size_t at = rootEntryOffset(b, v, "BIG     BIN");
             // Bytes 26 and 27 now read as 0x0FF0, cluster 4080. This disk has fewer than 2880
             // clusters, and the value is still below FAT12's end marks.
             b[at + 26] = (char)0xF0, b[at + 27] = 0x0F;
         }},
        {"a file larger than its chain",
         [](std::string& b, const FatVolume& v, uint32_t, uint32_t) {
             size_t at = rootEntryOffset(b, v, "BIG     BIN");
             // The size goes from 0xA00 to 0x100A00, while the chain keeps its five clusters.
             b[at + 30] = 0x10;  // a megabyte more
         }},
        {"a directory cluster pointing past the end",
         [](std::string& b, const FatVolume& v, uint32_t, uint32_t) {
             size_t at = rootEntryOffset(b, v, "SUB        ");
             b[at + 26] = (char)0xF0, b[at + 27] = 0x0F;
         }},
        {"a directory in a loop",
         [](std::string& b, const FatVolume& v, uint32_t, uint32_t d) {
             // Deleted entries after its three: no end mark stops the walk first.
             size_t cluster = (size_t)v.dataOffset + (d - 2) * v.clusterBytes;
             for (size_t at = cluster + 3 * 32; at < cluster + v.clusterBytes; at += 32) b[at] = (char)0xE5;
             setFat12(b, v, d, d);
         }},
    };
    for (const Damage& c : cases) {
        // A fresh copy for each case keeps one damage from adding to the next.
        MemoryImage m{good};
        c.apply(m.bytes, v, big.firstCluster, sub.firstCluster);
        FatVolume damaged;
        int mounted = m.mount(&damaged);
        FatFinding finding;
        // Either stage may find the damage. The order matters: fatCheck gets the volume only if
        // mount did not refuse it.
        EXPECT_TRUE(mounted == FatDamaged || fatCheck(&damaged, &finding) == FatDamaged) << c.what << ": passed";
        // Unchecked, reading and listing still end, inside the image.
        if (mounted == FatOk) {
            readWhole(&damaged, "BIG.BIN");
            // A name that is not there makes the search go through the whole directory, which in
            // the looping case must still come to an end.
            readWhole(&damaged, "SUB\\MISSING");
            int result;
            listNames(&damaged, "SUB", &result);
        }
        EXPECT_EQ(m.outside, 0) << c.what << ": a read outside the image";
    }
}

// A FAT16 chain that loops back to its start is found out by the check
// within as many steps as the disk has clusters.
TEST_F(FatImageTest, ALoopInAFat16ChainIsDamaged)
{
    ImageMaker maker(dir, "8192", {"-F", "16", "-s", "1"});
    maker.put("/", "LOOP.BIN", patternBytes(20000, 3), "LOOP.BIN");
    MemoryImage m{readBytes(maker.image)};
    FatVolume v;
    ASSERT_EQ(m.mount(&v), FatOk);
    ASSERT_TRUE(v.fat16);
    FatEntry entry;
    ASSERT_EQ(fatFind(&v, dos("LOOP.BIN"), 8, &entry), FatOk);
    // Subtracting 1 before dividing gives the cluster of the last byte: with clusters of 512
    // bytes, 19999 / 512 is 39, the fortieth cluster. Adding it to the first holds because the
    // only file on a new disk lies in one piece.
    uint32_t last = entry.firstCluster + (20000 - 1) / v.clusterBytes;
    size_t at = (size_t)v.fatOffset + 2 * last;
    // A FAT16 link is two bytes, low byte first. This replaces the end mark, so the chain is still
    // long enough for the file's size, and the loop shows only when the chain is followed past
    // that.
    m.bytes[at] = (char)entry.firstCluster, m.bytes[at + 1] = (char)(entry.firstCluster >> 8);
    FatFinding finding;
    ASSERT_EQ(fatCheck(&v, &finding), FatDamaged);
    EXPECT_EQ(finding.fault, FatCrossLinked);
    EXPECT_EQ(finding.cluster, entry.firstCluster);
}

}  // namespace
}  // namespace fat_test
