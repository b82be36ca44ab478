// Hostile disk images: names that are paths or hold control bytes, dot
// entries out of place, a cycle, cross-linked chains. The installer's drive
// refuses such an image whole; vpack list, check and extract name the image
// and what is wrong on it, and write nothing: not in DIR, not in TMPDIR,
// not beside it.
#include <functional>

#include "fat_patch.h"
#include "vpack_fixture.h"

namespace e2e {
namespace {

// The package's one disk on a 1.44M image of mkfs.fat and mcopy, and more
// on it for the cases to turn hostile:
//   ZZZZZZZZ  FIRSTONE.BIN (3 clusters)  SECOND.BIN (2 clusters)
//   D1\D2\D3\TGTGT.DXX, and the directory D1\D2\D3\LOOPDIR
struct HostileImage {
    // Owns the whole tree of one case: the package set, the image, dest and tmp all lie beneath it
    // and go when the case ends.
    ScratchDir dir;
    std::string sound;  // the image's bytes before a case changes them
    fs::path image, dest, tmp;
    std::vector<SampleMember> members = sampleMembers();

    // Builds the image afresh for each case with real tools, then keeps its bytes in sound. The
    // steps report failures with EXPECT, so a broken one fails the test without stopping the
    // construction.
    HostileImage()
    {
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        PackageSource source(dir.path, members, "source *:\\PKG\\DATA\n");
        RunResult built = source.build(dir / "set", {"--floppy", "1.44M"});
        EXPECT_EQ(built.exitCode, 0) << built.err;
        image = dir / "img" / "disk1.img";
        fs::create_directories(image.parent_path());
        // With -C mkfs.fat creates the file itself, so only its directory may exist beforehand.
        // The size counts blocks of 1024 bytes: 1440 of them make 1.44M.
        EXPECT_EQ(runProgram(toolPath("mkfs.fat"), {"-C", image.string(), "1440"}).exitCode, 0);
        std::vector<std::string> args{"-s", "-i", image.string()};
        for (const auto& entry : fs::directory_iterator(dir / "set" / "disk1")) args.push_back(entry.path().string());
        args.push_back("::/");
        EXPECT_EQ(runProgram(toolPath("mcopy"), args).exitCode, 0);
        put("ZZZZZZZZ", "zz", "::/");
        // With clusters of 512 bytes, 1300 bytes fill two and reach into a third, and 700 take
        // two. The chain cases need FIRSTONE.BIN to have more than one.
        put("FIRSTONE.BIN", noiseBytes(1300, 1), "::/");
        put("SECOND.BIN", noiseBytes(700, 2), "::/");
        // Parents come before children, as each mmd call makes one directory.
        for (const char* d : {"::/D1", "::/D1/D2", "::/D1/D2/D3", "::/D1/D2/D3/LOOPDIR"})
            EXPECT_EQ(runProgram(toolPath("mmd"), {"-i", image.string(), d}).exitCode, 0);
        put("TGTGT.DXX", "target", "::/D1/D2/D3");
        // Taken after the last mcopy and mmd, so that a case damages a complete image.
        sound = readFile(image);
        // TMPDIR two levels down, so that a name that climbs twice lands in dir/up.
        dest = dir / "dest", tmp = dir / "up" / "above" / "tmp";
        fs::create_directories(dest);
        fs::create_directories(tmp);
    }
    // Goes through a host file, whose name mcopy keeps on the image. Names stay upper-case 8.3, so
    // that entryNamed() finds them in their padded form.
    void put(const std::string& name, const std::string& bytes, const std::string& to)
    {
        writeFile(dir / "staging" / name, bytes);
        EXPECT_EQ(runProgram(toolPath("mcopy"), {"-i", image.string(), (dir / "staging" / name).string(), to}).exitCode, 0);
    }
    // Everything below dir/up: only "above" and "above/tmp" belong there.
    std::vector<std::string> belowUp() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "up"))
            found.push_back(fs::relative(entry.path(), dir / "up").string());
        // Directory iteration has no fixed order; sorting lets the caller compare with a fixed
        // list.
        std::sort(found.begin(), found.end());
        return found;
    }
};

bool haveTools()
{
    return !toolPath("mkfs.fat").empty() && !toolPath("mcopy").empty() && !toolPath("mmd").empty();
}

// One way to damage the image, with the complaint expected for it. damage runs first and why is
// given the damaged bytes, so a message can quote cluster numbers that depend on where mcopy put
// the files.
struct Hostile {
    const char* name;
    std::function<void(std::string& image)> damage;
    std::function<std::string(const std::string& image)> why;  // after "damaged disk image: "
};

// Lets GoogleTest print a case by its name instead of as raw bytes.
void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }

// Both names must be 11 bytes, the blank-padded 8 and 3 without a dot. A shorter or longer one
// would shift all the bytes behind it.
void rename(std::string& image, const std::string& from, const std::string& to)
{
    image.replace(entryNamed(image, from), 11, to);
}

// Names are given as the raw 11 bytes: "../tg   d/x" is the base "../tg" and the extension "d/x",
// reported as ../tg.d/x.
const Hostile hostiles[] = {
    {"ClimbingName", [](std::string& i) { rename(i, "ZZZZZZZZ   ", "../../ZZ   "); },
     [](const std::string&) -> std::string { return ("../../ZZ is a name that DOS cannot hold"); }},
    {"ClimbingDirectories",
     [](std::string& i) {
         // Each directory is looked up by its own old name anywhere in the image, so the order of
         // the renames is free. The message expected names only the outermost.
         rename(i, "D1         ", "../../D1   ");
         rename(i, "D2         ", "../../D2   ");
         rename(i, "D3         ", "../../D3   ");
         rename(i, "TGTGT   DXX", "../tg   d/x");
     },
     [](const std::string&) -> std::string { return ("../../D1 is a name that DOS cannot hold"); }},
    {"ClimbingFileDeepDown", [](std::string& i) { rename(i, "TGTGT   DXX", "../tg   d/x"); },
     [](const std::string&) -> std::string { return ("D1\\D2\\D3\\../tg.d/x is a name that DOS cannot hold"); }},
    {"ControlBytesInAName", [](std::string& i) { rename(i, "ZZZZZZZZ   ", "BEL\aESC\x1b   "); },
     [](const std::string&) -> std::string { return ("BEL\\x07ESC\\x1b is a name that DOS cannot hold"); }},
    {"DotDotInTheRoot", [](std::string& i) { rename(i, "ZZZZZZZZ   ", "..         "); },
     [](const std::string&) -> std::string { return (".. is a \"..\" entry out of place"); }},
    {"DotDotAmongTheEntries", [](std::string& i) { rename(i, "TGTGT   DXX", "..         "); },
     [](const std::string&) -> std::string { return ("D1\\D2\\D3\\.. is a \"..\" entry out of place"); }},
    {"Cycle",
     [](std::string& i) { setFirstCluster(i, entryNamed(i, "LOOPDIR    "), firstCluster(i, entryNamed(i, "D1         "))); },
     [](const std::string&) -> std::string { return ("D1\\D2\\D3\\LOOPDIR is a directory met before"); }},
    {"DotDotLeadingElsewhere",
     [](std::string& i) {
         // Directory entries take 32 bytes: "." is the first in LOOPDIR's cluster and ".." the
         // second. It should lead to D3 and is turned to D1, a real directory but not the parent.
         size_t dotDot = clusterOffset(i, firstCluster(i, entryNamed(i, "LOOPDIR    "))) + 32;
         setFirstCluster(i, dotDot, firstCluster(i, entryNamed(i, "D1         ")));
     },
     [](const std::string&) -> std::string {
         return ("D1\\D2\\D3\\LOOPDIR does not begin with its \".\" and \"..\" entries");
     }},
    {"CrossLink",
     [](std::string& i) {
         // The end mark of FIRSTONE.BIN's chain is replaced by a link to SECOND.BIN. With clusters
         // 10, 11, 12 and 13, 14, cluster 12 now leads to 13.
         uint32_t first = firstCluster(i, entryNamed(i, "FIRSTONEBIN"));
         setFat12(i, lastCluster(i, first), firstCluster(i, entryNamed(i, "SECOND  BIN")));
     },
     [](const std::string& i) {
         // FIRSTONE.BIN was copied first and its lengthened chain already takes in SECOND.BIN's
         // clusters, so the complaint falls on SECOND.BIN at its very first cluster.
         return "SECOND.BIN's cluster chain meets cluster " + std::to_string(firstCluster(i, entryNamed(i, "SECOND  BIN"))) +
                " a second time (cross-linked)";
     }},
    {"OneChainTwice",
     [](std::string& i) {
         uint32_t first = firstCluster(i, entryNamed(i, "FIRSTONEBIN"));
         // The chain turns back on itself: 10, 11, 12 goes on to 11 again. This relies on mcopy
         // having given the file consecutive clusters on the fresh image, so that first + 1 is its
         // second.
         setFat12(i, lastCluster(i, first), first + 1);
     },
     [](const std::string& i) {
         return "FIRSTONE.BIN's cluster chain meets cluster " +
                std::to_string(firstCluster(i, entryNamed(i, "FIRSTONEBIN")) + 1) + " a second time (cross-linked)";
     }},
};

// Tests make their HostileImage in the body, not as a fixture member, so a skip in SetUp comes
// before any tool is run. The TEST_F shares this fixture but has no parameter and must not call
// GetParam().
class HostileImages : public ::testing::TestWithParam<Hostile> {
protected:
    void SetUp() override
    {
        if (!haveTools()) GTEST_SKIP() << "needs mkfs.fat, mcopy and mmd (dosfstools, mtools)";
        if (PACKAGE_OFFSET > 1000000) GTEST_SKIP() << "this build's installer does not fit on a 1.44M disk";
    }
};

// The image before any damage reads and installs: what the cases change
// is what they test.
TEST_F(HostileImages, TheSoundImageInstallsAndReads)
{
    HostileImage h;
    RunResult run = runInstaller({"--unattended", "--drive", "A=" + h.image.string(), "--drive", "C=" + h.dest.string()},
                                 h.dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    expectInstalled(h.dest / "TEST", h.members);
    EXPECT_EQ(vpack({"check", h.image.string()}).exitCode, 0);
}

TEST_P(HostileImages, AreRefusedWholeAndNothingIsWritten)
{
    HostileImage h;
    std::string bytes = h.sound;
    GetParam().damage(bytes);
    // Replaces the image in place, so that the installer and vpack both read the damaged bytes.
    writeFile(h.image, bytes);
    std::string why = GetParam().why(bytes);

    RunResult run = runInstaller({"--unattended", "--drive", "A=" + h.image.string(), "--drive", "C=" + h.dest.string()},
                                 h.dir.path);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("Error opening installer script!"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::is_empty(h.dest));

    // Set only after the HostileImage exists, because ScratchDir picks its place through
    // temp_directory_path(), which follows TMPDIR.
    setenv("TMPDIR", h.tmp.c_str(), 1);
    for (const char* command : {"list", "check", "extract"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{command, h.image.string()};
        // The out directory is never made here, so its existence afterwards would mean that
        // extract had begun to write.
        if (std::string(command) == "extract") args.push_back((h.dir / "out").string());
        RunResult r = vpack(args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        // After the note that disk1.img stands for its set, the one error.
        std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
        // The search for last starts before the final newline, so it finds the one ahead of the
        // last line. With a single line nothing is found, and npos + 1 wraps to 0 and takes it
        // whole.
        EXPECT_EQ(last, "vpack: " + h.image.string() + ": damaged disk image: " + why + "\n");
        EXPECT_FALSE(fs::exists(h.dir / "out"));
        EXPECT_TRUE(fs::is_empty(h.tmp)) << "the copy is left";
        EXPECT_EQ(h.belowUp(), (std::vector<std::string>{"above", "above/tmp"}));
    }
    // Otherwise the next case would look for its scratch directory inside this one, which is
    // deleted on return.
    unsetenv("TMPDIR");
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, HostileImages, ::testing::ValuesIn(hostiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
