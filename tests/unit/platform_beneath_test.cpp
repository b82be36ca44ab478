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
        beginBeneathStep(); /* nothing found by an earlier test is given again */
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

// The lowest free descriptor number: how many are open.
int lowestFreeDescriptor()
{
    int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

struct Found {
    int error;
    bool exists;
    std::string name;
};

// Looks path up in a step of its own, as a caller does after a change.
Found find(const fs::path& root, const std::string& path)
{
    beginBeneathStep();
    BeneathPlace place;
    int error = findBeneath(root.c_str(), path.c_str(), true, &place);
    Found found{error, place.exists, error ? "" : place.name};
    releaseBeneath(&place);
    return found;
}

// Directories are kept open between calls, but only a bounded number of
// them: looking up files in many directories, again and again, and the
// failures on the way, leave no more descriptors open than the first
// round did.
TEST_F(BeneathTest, KeptDirectoriesDoNotGrowWithUse)
{
    for (int d = 0; d < 50; d++) {
        fs::create_directories(root / ("d" + std::to_string(d)));
        std::ofstream(root / ("d" + std::to_string(d)) / "f") << d;
    }
    auto round = [&] {
        for (int d = 0; d < 50; d++) EXPECT_TRUE(find(root, "D" + std::to_string(d) + "/F").exists);
        for (const char* path : {"real/inner.txt", "out/x", "loop/x", "missing/x", "deep", "real/none"}) find(root, path);
        return lowestFreeDescriptor();
    };
    int first = round();
    EXPECT_EQ(round(), first);
    EXPECT_EQ(round(), first);
}

// A directory kept open from an earlier call is used again only while its
// path still leads to it: once it is replaced by a link that leads
// outside, the next path through it is refused.
TEST_F(BeneathTest, AKeptDirectoryReplacedByALinkIsNotUsed)
{
    fs::create_directories(root / "swap");
    std::ofstream(root / "swap" / "inside.txt") << "inside";
    std::ofstream(outside / "inside.txt") << "outside";
    EXPECT_TRUE(find(root, "swap/inside.txt").exists);
    fs::rename(root / "swap", root / "was-swap");
    fs::create_directory_symlink(outside, root / "swap");
    EXPECT_EQ(find(root, "swap/inside.txt").error, EXDEV);
}

// A name missing as written is matched against the directory's listing,
// which follows what other programs make and remove there at once, in the
// same moment as the lookup before.
TEST_F(BeneathTest, TheListingFollowsChangesMadeByOthers)
{
    const std::string dir = "Mixed.Case/";
    EXPECT_FALSE(find(root, dir + "NEW.TXT").exists);  // lists the directory
    std::ofstream(root / "Mixed.Case" / "new.txt") << "n";
    Found made = find(root, dir + "NEW.TXT");
    EXPECT_TRUE(made.exists);
    EXPECT_EQ(made.name, "new.txt");
    fs::rename(root / "Mixed.Case" / "new.txt", root / "Mixed.Case" / "New.Txt");
    EXPECT_EQ(find(root, dir + "NEW.TXT").name, "New.Txt");
    fs::remove(root / "Mixed.Case" / "New.Txt");
    EXPECT_FALSE(find(root, dir + "NEW.TXT").exists);
    EXPECT_EQ(find(root, dir + "FILE.TXT").name, "File.Txt");
}

// The listing keeps a name while another name of the directory that it
// cannot tell from it is there: a case twin, or a name of the same hash
// (I3U4OOD.TXT and F8.BIN hash the same). Removing that one leaves f8.bin
// answering; removing f8.bin too leaves nothing.
TEST_F(BeneathTest, TheListingKeepsANameWhileOneLikeItIsRemoved)
{
    for (const char* other : {"F8.bin", "I3U4OOD.TXT"}) {
        SCOPED_TRACE(other);
        fs::path dir = root / "twins";
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "f8.bin") << "f8";
        std::ofstream(dir / other) << "other";
        for (int k = 0; k < 2; k++) EXPECT_TRUE(find(root, "twins/F8.BIN").exists);  // keeps, then lists it
        fs::remove(dir / other);
        Found found = find(root, "twins/F8.BIN");
        EXPECT_TRUE(found.exists);
        EXPECT_EQ(found.name, "f8.bin");
        fs::remove(dir / "f8.bin");
        EXPECT_FALSE(find(root, "twins/F8.BIN").exists);
    }
}

// Thousands of names in one directory, looked up in another case: every
// one is found under its own name, and names that are not there are not,
// while the listing grows past its first size.
TEST_F(BeneathTest, ManyNamesInOneDirectory)
{
    fs::create_directories(root / "many");
    for (int i = 0; i < 3000; i++) std::ofstream(root / "many" / ("f" + std::to_string(i) + ".txt")) << i;
    for (int i = 0; i < 3000; i += 7) {
        Found f = find(root, "many/F" + std::to_string(i) + ".TXT");
        ASSERT_TRUE(f.exists) << i;
        EXPECT_EQ(f.name, "f" + std::to_string(i) + ".txt");
        EXPECT_FALSE(find(root, "many/G" + std::to_string(i) + ".TXT").exists) << i;
    }
}

// The place found in a kept directory is given again only within the
// step: a new step looks again and finds the file gone.
TEST_F(BeneathTest, ANewStepLooksAgain)
{
    for (int k = 0; k < 2; k++) EXPECT_TRUE(find(root, "real/inner.txt").exists);
    fs::remove(root / "real" / "inner.txt");
    EXPECT_FALSE(find(root, "real/inner.txt").exists);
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
