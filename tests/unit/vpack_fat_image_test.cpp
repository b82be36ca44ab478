// The FAT image writer's limits: which names a FAT disk takes, how much a
// disk of each size holds, and the entries it writes for them. Whether the
// images are sound disks is for dosfstools and mtools (the e2e tests).
#include <gtest/gtest.h>

#include "package/fat_image_writer.h"

namespace {

struct Probe {
    std::string image, error;
    bool ok = false;
};

// An image laid out for the files, their bytes put where it says, sealed.
Probe write(const char* size, const std::vector<std::pair<std::string, std::string>>& files)
{
    std::vector<FatFile> list;
    for (const auto& f : files) list.push_back({f.first, f.second.size()});
    Probe p;
    std::vector<size_t> where;
    p.ok = layOutFatImage(*fatFormatNamed(size), "LABEL", list, p.image, where, p.error);
    if (!p.ok) return p;
    for (size_t i = 0; i < files.size(); i++) p.image.replace(where[i], files[i].second.size(), files[i].second);
    sealFatImage(p.image);
    return p;
}

TEST(FatImageWriter, TakesDosNamesAndRefusesTheRest)
{
    const struct {
        const char* path;
        const char* error;  // nullptr: written
    } cases[] = {
        {"vinstall", nullptr},
        {"pkg/data/vpack1.dat", nullptr},
        {"INSTALL.2", nullptr},
        {"A~1$#.{}!", nullptr},
        {"LONGNAME1.TXT", "LONGNAME1.TXT is no DOS 8.3 name"},
        {"NAME.TEXT", "NAME.TEXT is no DOS 8.3 name"},
        {"A.B.C", "A.B.C is no DOS 8.3 name"},
        {"TWO WORD", "TWO WORD is no DOS 8.3 name"},
        {"NAME.", "NAME. is no DOS 8.3 name"},
        {".HIDDEN", ".HIDDEN is no DOS 8.3 name"},
        {"A+B", "A+B is no DOS 8.3 name"},
        {"DIR//FILE", "an empty name"},
        {"LONGDIRNAME/A", "LONGDIRNAME is no DOS 8.3 name"},
    };
    for (const auto& c : cases) {
        Probe p = write("1.44M", {{c.path, "x"}});
        EXPECT_EQ(p.ok, c.error == nullptr) << c.path << ": " << p.error;
        if (c.error) {
            EXPECT_NE(p.error.find(c.error), std::string::npos) << c.path << ": " << p.error;
        }
    }
}

TEST(FatImageWriter, NamesTheSameToDosClash)
{
    Probe twice = write("720K", {{"a.txt", "1"}, {"A.TXT", "2"}});
    EXPECT_FALSE(twice.ok);
    EXPECT_NE(twice.error.find("named twice"), std::string::npos) << twice.error;
    Probe both = write("720K", {{"DATA", "1"}, {"data/X", "2"}});
    EXPECT_FALSE(both.ok);
    EXPECT_NE(both.error.find("a file and a directory"), std::string::npos) << both.error;
    // One directory named in two cases is one directory.
    EXPECT_TRUE(write("720K", {{"pkg/A", "1"}, {"PKG/B", "2"}}).ok);
}

TEST(FatImageWriter, EachSizeHoldsItsDataClustersAndRootEntriesExactly)
{
    const struct {
        const char* size;
        uint32_t clusters, clusterBytes, rootEntries, imageBytes;
    } sizes[] = {
        {"360K", 354, 1024, 112, 368640},
        {"720K", 713, 1024, 112, 737280},
        {"1.2M", 2371, 512, 224, 1228800},
        {"1.44M", 2847, 512, 224, 1474560},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.size);
        const FatFormat& format = *fatFormatNamed(s.size);
        EXPECT_EQ(fatDataClusters(format), s.clusters);
        EXPECT_EQ(fatClusterBytes(format), s.clusterBytes);
        const size_t all = (size_t)s.clusters * s.clusterBytes;
        Probe full = write(s.size, {{"FULL.BIN", std::string(all, 'f')}});
        ASSERT_TRUE(full.ok) << full.error;
        EXPECT_EQ(full.image.size(), s.imageBytes);
        // The file ends in the image's last byte.
        EXPECT_EQ(full.image.back(), 'f');
        EXPECT_FALSE(write(s.size, {{"FULL.BIN", std::string(all + 1, 'f')}}).ok);
        // An empty file takes no cluster; a directory takes one.
        EXPECT_TRUE(write(s.size, {{"FULL.BIN", std::string(all, 'f')}, {"EMPTY", ""}}).ok);
        EXPECT_FALSE(write(s.size, {{"FULL.BIN", std::string(all - s.clusterBytes + 1, 'f')}, {"D/EMPTY", ""}}).ok);
        EXPECT_TRUE(write(s.size, {{"FULL.BIN", std::string(all - s.clusterBytes, 'f')}, {"D/EMPTY", ""}}).ok);

        // The volume label takes one of the root's entries.
        std::vector<std::pair<std::string, std::string>> root;
        for (uint32_t i = 1; i < s.rootEntries; i++) root.push_back({"F" + std::to_string(i), ""});
        EXPECT_TRUE(write(s.size, root).ok);
        root.push_back({"ONEMORE", ""});
        Probe over = write(s.size, root);
        EXPECT_FALSE(over.ok);
        EXPECT_NE(over.error.find("volume label"), std::string::npos) << over.error;
    }
}

TEST(FatImageWriter, EntriesHoldUpperCaseNamesFixedDatesAndAContentSerial)
{
    Probe p = write("360K", {{"readme.txt", "hello"}, {"\xE5x", "y"}});
    ASSERT_TRUE(p.ok) << p.error;
    const size_t root = (1 + 2 * 2) * 512;
    EXPECT_EQ(p.image.substr(root, 12), std::string("LABEL      \x08"));
    EXPECT_EQ(p.image.substr(root + 32, 12), std::string("README  TXT\x20"));
    // 1994-01-01 00:00 written; the first cluster, 2; the size.
    EXPECT_EQ(p.image.substr(root + 32 + 22, 10), std::string("\0\0\x21\x1C\x02\0\x05\0\0\0", 10));
    // A name that starts with 0xE5 would read as a deleted entry.
    EXPECT_EQ(p.image.substr(root + 64, 2), "\x05X");

    Probe same = write("360K", {{"readme.txt", "hello"}, {"\xE5x", "y"}});
    Probe other = write("360K", {{"readme.txt", "hellO"}, {"\xE5x", "y"}});
    EXPECT_TRUE(same.image == p.image);
    EXPECT_NE(other.image.substr(39, 4), p.image.substr(39, 4)) << "the serial follows the content";
}

TEST(FatImageWriter, VolumeLabelFromTheTitle)
{
    const struct {
        const char* title;
        const char* label;
    } cases[] = {
        {"vinstall demo", "VINSTALL DE"},
        {"  Big: Game, v1.2 ", "BIG GAME V1"},
        {"a.b", "AB"},
        {"...", "VPACK"},
        {"\x81" "ber", "BER"},  // code page 437 u-umlaut has no place in a label
    };
    for (const auto& c : cases) EXPECT_EQ(fatVolumeLabel(c.title), c.label) << c.title;
}

}  // namespace
