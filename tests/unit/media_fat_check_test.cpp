// The whole-image check of the FAT reader: images that mkfs.fat and mtools
// made pass it, with their volume labels, long names, deleted entries and
// the other things real disks hold; hostile images (names that are paths,
// dot entries out of place, cycles, cross-links) are found out, and the
// finding names the entry and the directory that holds it.
#include <gtest/gtest.h>

#include <functional>

#include "fat_images.h"
#include "media/fat_image.h"

namespace fat_test {
namespace {

// The sound image every case starts from, and where its parts lie.
//   README.TXT (5 clusters)  "A Long File Name.text"  EMPTY.DAT  GONE.TXT (deleted)
//   SUB\IN.TXT (2 clusters)  SUB\DEEP\NOTE.T  SUB\AFTER.TXT
//   LATE.TXT (after SUB in the root)
struct Layout {
    FatVolume v;
    uint32_t sub, deep, readme, in, late;
};

class FatCheckTest : public ::testing::Test {
protected:
    fs::path dir;
    std::string sound;
    Layout at;

    void SetUp() override
    {
        if (!haveTools()) GTEST_SKIP() << "needs mkfs.fat, mmd and mcopy (dosfstools, mtools)";
        std::string pattern = (fs::temp_directory_path() / "vinstall-fat-check-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        ImageMaker maker(dir, "1440", {"-n", "A LABEL"});
        maker.put("/", "README.TXT", patternBytes(5 * 512, 1), "README.TXT");
        maker.put("/", "A Long File Name.text", patternBytes(100, 2), "");
        maker.put("/", "EMPTY.DAT", "", "EMPTY.DAT");
        maker.put("/", "GONE.TXT", "gone", "");
        maker.mkdir("/SUB");
        maker.put("/SUB", "IN.TXT", patternBytes(1000, 3), "SUB\\IN.TXT");
        maker.mkdir("/SUB/DEEP");
        maker.put("/SUB/DEEP", "NOTE.T", "note", "SUB\\DEEP\\NOTE.T");
        maker.put("/SUB", "AFTER.TXT", "after", "SUB\\AFTER.TXT");
        maker.put("/", "LATE.TXT", "late", "LATE.TXT");
        run("mdel", {"-i", maker.image.string(), "::/GONE.TXT"});  // last: mtools fills deleted slots again
        sound = readBytes(maker.image);
        MemoryImage m{sound};
        ASSERT_EQ(m.mount(&at.v), FatOk);
        at.sub = cluster("SUB"), at.deep = cluster("SUB\\DEEP"), at.readme = cluster("README.TXT");
        at.in = cluster("SUB\\IN.TXT"), at.late = cluster("LATE.TXT");
    }
    void TearDown() override
    {
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
    uint32_t cluster(const std::string& path)
    {
        MemoryImage m{sound};
        FatVolume v;
        FatEntry e;
        EXPECT_EQ(m.mount(&v), FatOk);
        EXPECT_EQ(fatFind(&v, dos(path), (int)path.size(), &e), FatOk) << path;
        return e.firstCluster;
    }
};

// Where the entry named name11 (8.3, padded) lies in the directory at
// cluster (0: the root); the small directories here fit one cluster.
size_t entryOffset(const std::string& b, const FatVolume& v, uint32_t cluster, const char* name11)
{
    size_t start = cluster ? (size_t)v.dataOffset + (cluster - 2) * v.clusterBytes : (size_t)v.rootOffset;
    size_t end = start + (cluster ? v.clusterBytes : v.rootBytes);
    for (size_t at = start; at < end; at += 32)
        if (b.compare(at, 11, name11, 11) == 0) return at;
    ADD_FAILURE() << "no entry " << name11;
    return 0;
}

void setName(std::string& b, size_t entry, const std::string& name11) { b.replace(entry, 11, name11); }
void setCluster(std::string& b, size_t entry, uint32_t cluster)
{
    b[entry + 26] = (char)cluster, b[entry + 27] = (char)(cluster >> 8);
}

struct Finding {
    int result;
    FatFinding found;
};

Finding checked(const std::string& bytes)
{
    MemoryImage m{bytes};
    FatVolume v;
    Finding f{m.mount(&v), {}};
    EXPECT_EQ(f.result, FatOk) << "the boot sector is not what is tested here";
    if (f.result == FatOk) f.result = fatCheck(&v, &f.found);
    EXPECT_EQ(m.outside, 0) << "a read outside the image";
    return f;
}

TEST_F(FatCheckTest, ImagesOfRealToolsAreSound)
{
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
    } cases[] = {
        {"as mkfs.fat and mtools made it: a label, a long name, a deleted file, an empty file", nullptr},
        {"0x05 for a first byte 0xE5",
         [&](std::string& b) { b[entryOffset(b, at.v, 0, "README  TXT")] = 0x05; }},
        {"lower-case bytes from another tool",
         [&](std::string& b) { setName(b, entryOffset(b, at.v, 0, "README  TXT"), "readme  txt"); }},
        {"a blank inside a name, bytes 0x7F and above",
         [&](std::string& b) { setName(b, entryOffset(b, at.v, at.sub, "IN      TXT"), "I N\x7F\x80\xE5\xFF TX\xFF"); }},
        {"a deleted entry that holds a path and a cross-link",
         [&](std::string& b) {
             size_t gone = entryOffset(b, at.v, 0, "\xE5ONE    TXT");
             setName(b, gone, "\xE5./../ZZ\x1B/\\");
             setCluster(b, gone, at.readme);
         }},
        {"a long name's pieces that hold any bytes",
         [&](std::string& b) {
             // The piece in front of the short entry of "A Long File Name.text".
             size_t piece = (size_t)at.v.rootOffset;
             while ((uint8_t)b[piece + 11] != 0x0F) piece += 32;
             b.replace(piece + 1, 10, "../\x1B\\:*?\0\x01", 10);
         }},
    };
    for (const Case& c : cases) {
        std::string b = sound;
        if (c.change) c.change(b);
        Finding f = checked(b);
        EXPECT_EQ(f.result, FatOk) << c.what << ": fault " << f.found.fault;
    }
    // What the first two cases mean to a reader.
    std::string b = sound;
    b[entryOffset(b, at.v, 0, "README  TXT")] = 0x05;
    MemoryImage m{b};
    FatVolume v;
    ASSERT_EQ(m.mount(&v), FatOk);
    FatEntry e;
    EXPECT_EQ(fatFind(&v, dos("\xE5" "EADME.TXT"), 10, &e), FatOk);
    setName(m.bytes, entryOffset(b, at.v, 0, "\x05" "EADME  TXT"), "readme  txt");
    EXPECT_EQ(fatFind(&v, dos("README.TXT"), 10, &e), FatOk);
}

// A directory that mmd and mrd left behind, deleted, whose clusters a later
// file took: its entry is no claim on them.
TEST_F(FatCheckTest, ClustersOfADeletedDirectoryMayBeTakenAgain)
{
    // NEW.BIN's entry takes the slot of EARLIER.TXT, deleted too, which
    // held no cluster: OLD's deleted entry stays.
    ImageMaker maker(dir, "720");
    maker.put("/", "EARLIER.TXT", "", "");
    maker.mkdir("/OLD");
    maker.put("/OLD", "X.BIN", patternBytes(3000, 4), "");
    run("mdeltree", {"-i", maker.image.string(), "::/OLD"});
    run("mdel", {"-i", maker.image.string(), "::/EARLIER.TXT"});
    maker.put("/", "NEW.BIN", patternBytes(9000, 5), "NEW.BIN");
    std::string b = readBytes(maker.image);
    MemoryImage m{b};
    FatVolume v;
    ASSERT_EQ(m.mount(&v), FatOk);
    size_t old = entryOffset(b, v, 0, "\xE5LD        ");
    FatEntry fresh;
    ASSERT_EQ(fatFind(&v, dos("NEW.BIN"), 7, &fresh), FatOk);
    ASSERT_EQ((uint8_t)b[old + 26] | (uint8_t)b[old + 27] << 8, (int)fresh.firstCluster) << "mtools took other clusters";
    EXPECT_EQ(checked(b).result, FatOk);
}

// Every byte at every place of a name: DOS refuses the control bytes and
// "*+,./:;<=>?[\]|, and nothing else.
TEST_F(FatCheckTest, ANameIsDamagedByExactlyTheBytesDosRefuses)
{
    const std::string refused = "\"*+,./:;<=>?[\\]|";
    size_t entry = entryOffset(sound, at.v, at.sub, "IN      TXT");
    for (int place : {1, 7, 8, 10}) {
        for (int byte = 0; byte < 256; byte++) {
            std::string b = sound;
            b[entry + place] = (char)byte;
            bool bad = byte < 0x20 || refused.find((char)byte) != std::string::npos;
            Finding f = checked(b);
            ASSERT_EQ(f.result, bad ? FatDamaged : FatOk) << "byte " << byte << " at " << place;
            if (bad) {
                EXPECT_EQ(f.found.fault, FatBadName);
                EXPECT_EQ(f.found.directory, at.sub);
                EXPECT_EQ(f.found.entry.name[place], byte);
            }
        }
    }
}

// What each hostile image is found to be, and where: the directory that
// holds the entry (for a subdirectory whose own dot entries are wrong, the
// one that holds it, and cluster is its own), and the entry's name.
TEST_F(FatCheckTest, HostileImagesAreFoundWhereTheyGoWrong)
{
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        int fault;
        uint32_t Layout::*directory;  // null for the root
        std::string name;             // the entry at fault, as on the disk; "" not compared
        std::function<uint32_t()> cluster = nullptr;
    };
    auto entry = [&](std::string& b, uint32_t dirCluster, const char* name) {
        return entryOffset(b, at.v, dirCluster, name);
    };
    const Case cases[] = {
        {"a name that climbs: ../../ZZ",
         [&](std::string& b) { setName(b, entry(b, 0, "README  TXT"), "../../ZZ   "); }, FatBadName, nullptr,
         "../../ZZ   "},
        {"../tg with the extension d/x, in SUB",
         [&](std::string& b) { setName(b, entry(b, at.sub, "IN      TXT"), "../tg   d/x"); }, FatBadName,
         &Layout::sub, "../tg   d/x"},
        {"directories that climb: ../../D1 in the root",
         [&](std::string& b) { setName(b, entry(b, 0, "SUB        "), "../../D1   "); }, FatBadName, nullptr,
         "../../D1   "},
        {"ESC and BEL in a name",
         [&](std::string& b) { setName(b, entry(b, at.sub, "AFTER   TXT"), "AF\x1B\x07R   TXT"); }, FatBadName,
         &Layout::sub, "AF\x1B\x07R   TXT"},
        {"a NUL inside a name",
         [&](std::string& b) { b[entry(b, 0, "LATE    TXT") + 2] = 0; }, FatBadName, nullptr, ""},
        {"a name that begins with a blank",
         [&](std::string& b) { setName(b, entry(b, 0, "LATE    TXT"), "  LATE  TXT"); }, FatBadName, nullptr,
         "  LATE  TXT"},
        {"a .. entry in the root",
         [&](std::string& b) { setName(b, entry(b, 0, "SUB        "), "..         "); }, FatBadName, nullptr,
         "..         "},
        {"a .. entry after the first two of SUB",
         [&](std::string& b) { setName(b, entry(b, at.sub, "AFTER   TXT"), "..         "); }, FatBadName,
         &Layout::sub, "..         "},
        {"SUB's .. leads to SUB",
         [&](std::string& b) { setCluster(b, entry(b, at.sub, "..         "), at.sub); }, FatBadDots, nullptr, "",
         [&] { return at.sub; }},
        {"DEEP's . leads to SUB",
         [&](std::string& b) { setCluster(b, entry(b, at.deep, ".          "), at.sub); }, FatBadDots, &Layout::sub,
         "", [&] { return at.deep; }},
        {"DEEP's . is deleted",
         [&](std::string& b) { b[entry(b, at.deep, ".          ")] = (char)0xE5; }, FatBadDots, &Layout::sub, "",
         [&] { return at.deep; }},
        {"DEEP's . and .. change places",
         [&](std::string& b) {
             size_t dot = entry(b, at.deep, ".          ");
             std::string first = b.substr(dot, 32);
             b.replace(dot, 32, b.substr(dot + 32, 32));
             b.replace(dot + 32, 32, first);
         },
         FatBadDots, &Layout::sub, "", [&] { return at.deep; }},
        {"a cycle: DEEP holds SUB again",
         [&](std::string& b) {
             size_t note = entry(b, at.deep, "NOTE    T  ");
             b[note + 11] = 0x10;
             setCluster(b, note, at.sub);
         },
         FatCrossLinked, &Layout::deep, "NOTE    T  ", [&] { return at.sub; }},
        {"a directory that leads to the root",
         [&](std::string& b) {
             size_t note = entry(b, at.deep, "NOTE    T  ");
             b[note + 11] = 0x10;
             setCluster(b, note, 0);
         },
         FatBadChain, &Layout::deep, "NOTE    T  "},
        {"README's chain runs on into IN.TXT's",
         [&](std::string& b) { setFat12(b, at.v, at.readme + 4, at.in); }, FatCrossLinked, &Layout::sub,
         "IN      TXT", [&] { return at.in; }},
        {"LATE.TXT, after SUB, starts inside README",
         [&](std::string& b) { setCluster(b, entry(b, 0, "LATE    TXT"), at.readme + 2); }, FatCrossLinked, nullptr,
         "LATE    TXT", [&] { return at.readme + 2; }},
        {"SUB\\AFTER.TXT, after DEEP, shares README's chain",
         [&](std::string& b) { setCluster(b, entry(b, at.sub, "AFTER   TXT"), at.readme); }, FatCrossLinked,
         &Layout::sub, "AFTER   TXT", [&] { return at.readme; }},
        {"README's chain holds a cluster twice",
         [&](std::string& b) { setFat12(b, at.v, at.readme + 3, at.readme + 1); }, FatCrossLinked, nullptr,
         "README  TXT", [&] { return at.readme + 1; }},
        {"README's chain ends before its size",
         [&](std::string& b) { setFat12(b, at.v, at.readme + 2, 0xFFF); }, FatBadChain, nullptr, "README  TXT"},
        {"README's chain runs through a free cluster",
         [&](std::string& b) { setFat12(b, at.v, at.readme + 2, 0); }, FatBadChain, nullptr, "README  TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = sound;
        c.damage(b);
        Finding f = checked(b);
        ASSERT_EQ(f.result, FatDamaged);
        EXPECT_EQ(f.found.fault, c.fault);
        EXPECT_EQ(f.found.directory, c.directory ? at.*c.directory : 0u);
        if (!c.name.empty()) {
            EXPECT_EQ(std::string((const char*)f.found.entry.name, 11), c.name);
        }
        if (c.cluster) {
            EXPECT_EQ(f.found.cluster, c.cluster());
        }
    }
}

// The walk has no stack: directories nested 60 deep are walked to the
// bottom and back up to the root's entries after them.
TEST_F(FatCheckTest, DeepTreesAreWalkedToTheBottomAndBackUp)
{
    ImageMaker maker(dir, "720");
    maker.put("/", "FIRST.TXT", "first", "");
    std::string path;
    for (int level = 0; level < 60; level++) {
        path += "/D";
        maker.mkdir(path);
    }
    maker.put(path, "BOTTOM.TXT", "bottom", "");
    maker.put("/", "AFTER.TXT", "after", "");
    std::string b = readBytes(maker.image);
    EXPECT_EQ(checked(b).result, FatOk);

    MemoryImage m{b};
    FatVolume v;
    ASSERT_EQ(m.mount(&v), FatOk);
    std::string dosPath;
    for (int level = 0; level < 60; level++) dosPath += "D\\";
    FatEntry deepest, first, after;
    ASSERT_EQ(fatFind(&v, dos(dosPath), (int)dosPath.size(), &deepest), FatOk);
    ASSERT_EQ(fatFind(&v, dos("FIRST.TXT"), 9, &first), FatOk);
    ASSERT_EQ(fatFind(&v, dos("AFTER.TXT"), 9, &after), FatOk);
    size_t bottom = entryOffset(b, v, deepest.firstCluster, "BOTTOM  TXT");
    struct {
        uint32_t linkedTo;
        uint32_t directory;  // where the second claim is met
        const char* name;
    } cases[] = {{first.firstCluster, deepest.firstCluster, "BOTTOM  TXT"}, {after.firstCluster, 0, "AFTER   TXT"}};
    for (const auto& c : cases) {
        std::string linked = b;
        setCluster(linked, bottom, c.linkedTo);
        Finding f = checked(linked);
        EXPECT_EQ(f.found.fault, FatCrossLinked);
        EXPECT_EQ(f.found.directory, c.directory);
        EXPECT_EQ(std::string((const char*)f.found.entry.name, 11), c.name);
    }
}

// The bitmap covers the highest cluster numbers that FAT16 has: a disk of
// as many clusters as FAT16 holds, filled to its last, is sound.
TEST_F(FatCheckTest, AFullFat16DiskOfTheMostClustersIsSound)
{
    ImageMaker maker(dir, "33000", {"-F", "16", "-s", "1", "-r", "512"});
    MemoryImage empty{readBytes(maker.image)};
    FatVolume v;
    ASSERT_EQ(empty.mount(&v), FatOk);
    ASSERT_TRUE(v.fat16);
    ASSERT_GT(v.clusterCount, 65400u) << "FAT16 ends at 65524";
    maker.put("/", "FULL.BIN", std::string((size_t)fatFreeBytes(&v), 'x'), "FULL.BIN");
    std::string b = readBytes(maker.image);
    EXPECT_EQ(checked(b).result, FatOk);
    // And the last cluster is one of its chain: taking it twice is seen.
    MemoryImage m{b};
    ASSERT_EQ(m.mount(&v), FatOk);
    ASSERT_EQ(fatFreeBytes(&v), 0);
    uint32_t last = v.clusterCount + 1;
    size_t entry = entryOffset(b, v, 0, "FULL    BIN");
    uint32_t first = (uint8_t)b[entry + 26] | (uint8_t)b[entry + 27] << 8;
    size_t fatAt = (size_t)v.fatOffset + 2 * last;
    b[fatAt] = (char)first, b[fatAt + 1] = (char)(first >> 8);
    Finding f = checked(b);
    EXPECT_EQ(f.found.fault, FatCrossLinked);
    EXPECT_EQ(f.found.cluster, first);
}

}  // namespace
}  // namespace fat_test
