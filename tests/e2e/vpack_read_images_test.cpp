// vpack list, check and extract on FAT disk images: a directory of
// diskN.img, one image for its set, the images one by one, and an image
// that mkfs.fat and mcopy made, all read as the directory form reads; a
// damaged image refused whole; no temporary copy left behind.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fat_patch.h"
#include "vpack_fixture.h"

namespace e2e {
namespace {

// out with every occurrence of name replaced by "PKG".
std::string anonymous(std::string out, const std::string& name)
{
    for (size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), "PKG");
    return out;
}

class ImageInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Where the copy of the images goes, to see it gone again.
        fs::create_directories(dir / "tmp");
        mkfs = toolPath("mkfs.fat"), mcopy = toolPath("mcopy"), mmd = toolPath("mmd");
        if (mkfs.empty() || mcopy.empty() || mmd.empty()) GTEST_SKIP() << "needs mkfs.fat, mcopy and mmd";
        if (PACKAGE_OFFSET > 1000000) GTEST_SKIP() << "this build's installer does not fit on a 1.44M disk";
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        members = sampleMembers();
        members.push_back({"big.bin", "BIG\\BIG.BIN", "", noiseBytes(1800000, 7)});
        members.push_back({"sep.bin", "BIG\\SEP.BIN", "separate", noiseBytes(300000, 8)});
    }
    void TearDown() override
    {
        unsetenv("TMPDIR");
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "a temporary copy is left";
    }

    // The three commands on operands, with their stdout named as "PKG";
    // extract goes to dir/name.
    struct Read {
        std::string list, check, extractOut;
        std::map<std::string, std::string> extracted;
    };
    Read readAll(const std::vector<std::string>& operands, const std::string& shown, const std::string& name)
    {
        Read r;
        RunResult listed = vpack(concat({"list"}, operands));
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        RunResult checked = vpack(concat({"check"}, operands));
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        RunResult extracted = vpack(concat(concat({"extract"}, operands), {(dir / name).string()}));
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        r.list = anonymous(listed.out, shown), r.check = anonymous(checked.out, shown);
        r.extractOut = anonymous(anonymous(extracted.out, (dir / name).string()), shown);
        r.extracted = filesBelow(dir / name);
        return r;
    }
    static std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    void expectSame(const Read& got, const Read& want)
    {
        EXPECT_EQ(got.list, want.list);
        EXPECT_EQ(got.check, want.check);
        EXPECT_EQ(got.extractOut, want.extractOut);
        EXPECT_TRUE(got.extracted == want.extracted) << got.extracted.size() << " files, not " << want.extracted.size();
    }

    ScratchDir dir;
    std::string mkfs, mcopy, mmd;
    std::vector<SampleMember> members;
};

TEST_F(ImageInput, EveryFormOfAnImageSetReadsAsTheDirectoryForm)
{
    PackageSource source(dir.path, members, "source *:\\PKG\\DATA\n");
    ASSERT_EQ(source.build(dir / "dirs", {"--floppy", "1.44M"}).exitCode, 0);
    RunResult built = source.build(dir / "images", {"--floppy", "1.44M", "--images"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ASSERT_TRUE(fs::exists(dir / "images" / "disk2.img"));
    std::vector<std::string> images;
    for (int n = 1; fs::exists(dir / "images" / ("disk" + std::to_string(n) + ".img")); n++)
        images.push_back((dir / "images" / ("disk" + std::to_string(n) + ".img")).string());

    Read want = readAll({(dir / "dirs").string()}, (dir / "dirs").string(), "from-dirs");
    EXPECT_NE(want.check.find("no problems"), std::string::npos) << want.check;
    EXPECT_NE(want.check.find("CRC-32s of"), std::string::npos) << want.check;
    expectInstalled(dir / "from-dirs", members);

    {
        SCOPED_TRACE("the directory of images");
        expectSame(readAll({(dir / "images").string()}, (dir / "images").string(), "from-set"), want);
    }
    {
        SCOPED_TRACE("disk1.img for its set");
        expectSame(readAll({images[0]}, (dir / "images").string(), "from-disk1"), want);
    }
    {
        SCOPED_TRACE("the images one by one");
        std::string shown;
        for (const std::string& i : images) shown += (shown.empty() ? "" : " ") + i;
        expectSame(readAll(images, shown, "from-each"), want);
    }
    // Given out of order, the disks are the order given: the script is not on the first.
    std::vector<std::string> swapped{images[1], images[0]};
    RunResult checked = vpack(concat({"check"}, swapped));
    EXPECT_EQ(checked.exitCode, 1) << checked.out;
    EXPECT_NE(checked.err.find("disk1 holds no INSTALL.SCR"), std::string::npos) << checked.err;
}

TEST_F(ImageInput, AnImageMadeByMkfsAndMcopyReadsAsItsDisk)
{
    // One disk, its files in lower case on the host and in PKG\DATA.
    std::vector<SampleMember> small = sampleMembers();
    PackageSource source(dir.path, small, "source *:\\PKG\\DATA\n");
    ASSERT_EQ(source.build(dir / "dirs", {"--floppy", "1.44M"}).exitCode, 0);
    ASSERT_FALSE(fs::exists(dir / "dirs" / "disk2"));
    fs::path lower = dir / "lower";
    for (const auto& [path, bytes] : filesBelow(dir / "dirs" / "disk1")) {
        std::string name = path;
        for (char& c : name) c = (char)std::tolower((unsigned char)c);
        writeFile(lower / name, bytes);
    }
    fs::path image = dir / "floppy.img";
    ASSERT_EQ(runProgram(mkfs, {"-C", image.string(), "1440"}).exitCode, 0);
    for (const auto& entry : fs::directory_iterator(lower)) {
        RunResult copied = runProgram(mcopy, {"-s", "-i", image.string(), entry.path().string(), "::/"});
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
    }
    Read want = readAll({(dir / "dirs").string()}, (dir / "dirs").string(), "from-dirs");
    expectSame(readAll({image.string()}, image.string(), "from-image"), want);
    expectInstalled(dir / "from-image", small);
}

TEST_F(ImageInput, FindingsNameTheImageAndTheFileOnIt)
{
    PackageSource source(dir.path, {{"a.txt", "A.TXT", "separate", "hello, disk\n"}}, "source *:\\PKG\\DATA\n");
    ASSERT_EQ(source.build(dir / "images", {"--floppy", "1.44M", "--images"}).exitCode, 0);
    fs::path image = dir / "images" / "disk1.img";
    std::string bytes = readFile(image);
    size_t at = bytes.find("hello, disk");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'J';
    writeFile(image, bytes);
    RunResult checked = vpack({"check", image.string()});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_NE(checked.out.find(image.string() + ": PKG/DATA/A.TXT: has 12 bytes with CRC-32"), std::string::npos)
        << checked.out;
    RunResult extracted = vpack({"extract", image.string(), (dir / "out").string()});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_NE(extracted.err.find(image.string() + ": PKG/DATA/A.TXT:0: member 1 (A.TXT)"), std::string::npos)
        << extracted.err;
    EXPECT_EQ(extracted.err.find((dir / "tmp").string()), std::string::npos) << extracted.err;
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// An exit signal while the images' copy is read removes the copy, its
// directories and files below them too.
TEST_F(ImageInput, AnExitSignalRemovesTheCopyOfTheImages)
{
    PackageSource source(dir.path, {{"a.txt", "A.TXT", "", "new"},
                                    {"slow.bin", "SLOW.BIN", "compressed separate", noiseBytes(3 << 20, 8)}},
                         "source *:\\PKG\\DATA\n");
    ASSERT_EQ(source.build(dir / "images", {"--floppy", "1.44M", "--images"}).exitCode, 0);
    // Once the slow member is being staged, the copy is whole and in use.
    pid_t pid = startExtract(dir / "images", dir / "into");
    ASSERT_TRUE(waitUntilStaged(pid, dir / "into", 2)) << "extract ended before its second member was staged";
    ASSERT_FALSE(fs::is_empty(dir / "tmp"));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    // TearDown: the copy is gone.
}

struct Damage {
    const char* name;
    void (*apply)(std::string& image);
    const char* why;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

const Damage damages[] = {
    {"CutShort", [](std::string& i) { i.resize(i.size() / 2); }, "damaged disk image: "},
    {"BootSectorZeroed", [](std::string& i) { std::fill_n(i.begin(), 512, '\0'); }, "damaged disk image: "},
    // The first file's chain runs back to its own first cluster.
    {"LoopingChain", [](std::string& i) { setFat12(i, 3, 2), setFat12(i, 2, 3); }, "damaged disk image: "},
    // PKG's entry in the root names the root's cluster: PKG\PKG\... without end.
    {"DirectoryLeadingBackToTheRoot",
     [](std::string& i) {
         size_t at = i.find(std::string("PKG        \x10", 12), 19 * 512);
         i[at + 26] = i[at + 27] = 0;
     },
     "damaged disk image: PKG"},
    // Two names of PKG\DATA that DOS takes for one: the check lets lower
    // case pass, the copy finds the name there already.
    {"ANameTwiceInADirectory", [](std::string& i) { i.replace(entryNamed(i, "RAW     BIN"), 11, "note    txt"); },
     "damaged disk image: PKG\\DATA\\note.txt is there twice"},
};

class DamagedImage : public ImageInput, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedImage, IsACleanErrorWithNothingExtracted)
{
    PackageSource source(dir.path, sampleMembers(), "source *:\\PKG\\DATA\n");
    ASSERT_EQ(source.build(dir / "images", {"--floppy", "1.44M", "--images"}).exitCode, 0);
    fs::path image = dir / "images" / "disk1.img";
    std::string bytes = readFile(image);
    GetParam().apply(bytes);
    writeFile(image, bytes);
    for (const char* command : {"list", "check", "extract"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{command, image.string()};
        if (std::string(command) == "extract") args.push_back((dir / "out").string());
        RunResult r = vpack(args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        // After the note that disk1.img stands for its set, the one error.
        std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        EXPECT_EQ(last.rfind("vpack: " + image.string() + ": " + GetParam().why, 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedImage, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
