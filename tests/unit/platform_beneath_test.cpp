// Resolution beneath a root: names in any ASCII case, links followed while
// they stay inside (relative or absolute), refused when they or ".." lead
// outside, link loops, and the errors for what is missing on the way.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/beneath.h"

namespace fs = std::filesystem;

namespace {

class BeneathTest : public ::testing::Test {
protected:
    fs::path top, root, outside;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vinstall-beneath-XXXXXX").string();
        top = mkdtemp(pattern.data());
        char canonical[BeneathPathMax];
        ASSERT_TRUE(canonicalDirectory(top.c_str(), canonical));
        top = canonical;
        root = top / "root";
        outside = top / "outside";
        fs::create_directories(root / "real");
        fs::create_directories(root / "Mixed.Case");
        fs::create_directories(outside);
        std::ofstream(root / "real" / "inner.txt") << "inner";
        std::ofstream(root / "Mixed.Case" / "File.Txt") << "mixed";
        std::ofstream(root / "file.txt") << "file";
        std::ofstream(outside / "x") << "secret";
        fs::create_directory_symlink("real", root / "alias");
        fs::create_directory_symlink(root / "real", root / "absalias");
        fs::create_directory_symlink(outside, root / "out");
        fs::create_symlink("../outside/x", root / "up");
        fs::create_symlink("loop", root / "loop");
        fs::create_directory_symlink("real/..", root / "dotdot");
        fs::create_symlink("real/../../outside/x", root / "deep");
        fs::create_symlink(root.string() + "x/y", root / "sibling");  // a path that only starts like root
    }
    void TearDown() override { fs::remove_all(top); }
};

TEST_F(BeneathTest, ResolvesInsideAndRefusesOutside)
{
    struct Case {
        const char* path;
        bool followLast;
        int error;
        bool exists;
        const char* name;  // the host name of the last component
    } cases[] = {
        {"real/inner.txt", true, 0, true, "inner.txt"},
        {"REAL/INNER.TXT", true, 0, true, "inner.txt"},
        {"mixed.case/file.txt", true, 0, true, "File.Txt"},
        {"alias/inner.txt", true, 0, true, "inner.txt"},
        {"absalias/inner.txt", true, 0, true, "inner.txt"},
        {"dotdot/file.txt", true, 0, true, "file.txt"},
        {"real/../file.txt", true, 0, true, "file.txt"},
        {"real//./inner.txt", true, 0, true, "inner.txt"},
        {"", true, 0, true, "."},
        {"missing", true, 0, false, "missing"},
        {"up", false, 0, true, "up"},
        {"out", false, 0, true, "out"},
        {"out/x", true, EXDEV, false, ""},
        {"up", true, EXDEV, false, ""},
        {"deep", true, EXDEV, false, ""},
        {"sibling", true, EXDEV, false, ""},
        {"..", true, EXDEV, false, ""},
        {"real/../../outside/x", true, EXDEV, false, ""},
        {"loop/x", true, ELOOP, false, ""},
        {"missing/x", true, ENOENT, false, ""},
        {"file.txt/x", true, ENOTDIR, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BeneathPlace place;
        int error = findBeneath(root.c_str(), c.path, c.followLast, &place);
        EXPECT_EQ(error, c.error);
        if (error == 0) {
            EXPECT_EQ(place.exists, c.exists);
            EXPECT_STREQ(place.name, c.name);
            EXPECT_GE(place.dirFd, 0);
        } else {
            EXPECT_EQ(place.dirFd, -1);
        }
        releaseBeneath(&place);
    }
}

// The place's directory is the one the path leads to, even through links:
// what is opened there is the file that was resolved.
TEST_F(BeneathTest, ThePlaceIsTheDirectoryThePathLeadsTo)
{
    BeneathPlace place;
    ASSERT_EQ(findBeneath(root.c_str(), "alias/inner.txt", true, &place), 0);
    struct stat viaPlace, direct;
    ASSERT_EQ(fstatat(place.dirFd, place.name, &viaPlace, 0), 0);
    ASSERT_EQ(stat((root / "real" / "inner.txt").c_str(), &direct), 0);
    EXPECT_EQ(viaPlace.st_ino, direct.st_ino);
    releaseBeneath(&place);
}

TEST_F(BeneathTest, NoDescriptorIsLeft)
{
    int before = open("/dev/null", O_RDONLY);
    close(before);
    for (const char* path : {"real/inner.txt", "out/x", "loop/x", "missing/x", "deep"}) {
        BeneathPlace place;
        findBeneath(root.c_str(), path, true, &place);
        releaseBeneath(&place);
    }
    int after = open("/dev/null", O_RDONLY);
    close(after);
    EXPECT_EQ(after, before);
}

TEST_F(BeneathTest, CanonicalDirectoryHasNoLinks)
{
    char out[BeneathPathMax];
    EXPECT_TRUE(canonicalDirectory((root / "alias" / "..").c_str(), out));
    EXPECT_EQ(std::string(out), root.string());
    EXPECT_TRUE(canonicalDirectory((root / "absalias").c_str(), out));
    EXPECT_EQ(std::string(out), (root / "real").string());
    EXPECT_FALSE(canonicalDirectory((root / "file.txt").c_str(), out));
    EXPECT_FALSE(canonicalDirectory((root / "missing").c_str(), out));
}

}  // namespace
