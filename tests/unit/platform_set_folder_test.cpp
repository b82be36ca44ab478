// The rule of a set's folder: which folders hold a set, of which kind of
// disk, and how far it runs. One row a folder, with the disks it gives.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/set_folder.h"

namespace fs = std::filesystem;

namespace {

// One row of the table: the directories and files to make in a fresh folder, and the disk names
// expected back. The text in what is also the name of that folder, so two rows must not share one.
struct Layout {
    const char* what;
    std::vector<std::string> dirs, files;  // made below the folder
    std::vector<std::string> disks;        // what the rule gives, in order
};

const Layout Layouts[] = {
    {"directories", {"disk1", "disk2", "disk3"}, {}, {"disk1", "disk2", "disk3"}},
    {"images", {}, {"disk1.img", "disk2.img"}, {"disk1.img", "disk2.img"}},
    {"names in any case", {"DISK1", "Disk2"}, {}, {"DISK1", "Disk2"}},
    {"image names in any case", {}, {"DISK1.IMG"}, {"DISK1.IMG"}},
    {"a gap ends the set", {"disk1", "disk3"}, {}, {"disk1"}},
    {"disk 1 a directory: images are no disks", {"disk1"}, {"disk2.img"}, {"disk1"}},
    {"disk 1 no directory: directories are no disks", {"disk2"}, {"disk1.img"}, {"disk1.img"}},
    {"a script of its own", {"disk1", "disk2"}, {"install.scr"}, {}},
    {"no disk 1", {"disk2"}, {"disk2.img"}, {}},
    {"an image that is a directory", {"disk1.img"}, {}, {}},
    {"nothing", {}, {"README.TXT"}, {}},
};

TEST(SetFolder, GivesTheDisksOfItsKindFromDiskOneToTheFirstMissing)
{
    // mkdtemp replaces the six X's in place, so it needs a writable buffer rather than a literal.
    std::string pattern = (fs::temp_directory_path() / "vinstall-set-folder-XXXXXX").string();
    fs::path root = mkdtemp(pattern.data());
    for (const Layout& layout : Layouts) {
        fs::path folder = root / layout.what;
        fs::create_directories(folder);
        for (const std::string& d : layout.dirs) fs::create_directories(folder / d);
        for (const std::string& f : layout.files) std::ofstream(folder / f) << "x";
        std::vector<std::string> disks;
        char disk[SetDiskPathMax];
        // Disk numbers count up from 1 and the first false ends the list, so a row with two disks
        // takes three calls. Only the last path part is compared, since the root has a different
        // name on each run.
        for (int n = 1; setFolderDisk(folder.c_str(), n, disk); n++) disks.push_back(fs::path(disk).filename().string());
        EXPECT_EQ(disks, layout.disks) << layout.what;
    }
    char disk[SetDiskPathMax];
    // Uses the file that the last row of the table made, so it must come after the loop.
    EXPECT_FALSE(setFolderDisk((root / "nothing" / "README.TXT").c_str(), 1, disk)) << "a file is no folder";
    EXPECT_FALSE(setFolderDisk(std::string(BeneathPathMax, 'a').c_str(), 1, disk)) << "a path too long";
    fs::remove_all(root);
}

}  // namespace
