// vpack extract reads each member in bounded loads and stages it in DIR
// before it takes its target's place: members many loads long come out
// whole in every form, a replaced target keeps its permissions, and a
// signal while members are staged leaves DIR as it was.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "vpack_fixture.h"

namespace e2e {
namespace {

struct LargeCase {
    const char* name;
    std::vector<std::string> options;
    bool separateMembers;
};

void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }

class VpackLargeMembers : public ::testing::TestWithParam<LargeCase> {};

// Members of several loads (256 KB) each, plain and compressed, stored
// bytes of a compressed one past a load too, a small one after them, and
// on a floppy set members that run on over disks.
TEST_P(VpackLargeMembers, ComeOutWholeAndCheckClean)
{
    ScratchDir dir;
    std::vector<SampleMember> members = {{"big.txt", "BIG.TXT", "compressed", proseBytes(700000)},
                                         {"noise.bin", "DATA\\NOISE.BIN", "compressed", noiseBytes(600000, 9)},
                                         {"plain.bin", "PLAIN.BIN", "", noiseBytes(900000, 4)},
                                         {"tail.txt", "TAIL.TXT", "", proseBytes(100)}};
    if (GetParam().separateMembers) {
        members.push_back({"sep.bin", "SEP.BIN", "separate", noiseBytes(700000, 5)});
        members.push_back({"sepc.bin", "SEPC.BIN", "separate compressed", noiseBytes(300000, 6) + proseBytes(300000)});
    }
    PackageSource source(dir.path, members);
    RunResult built = source.build(dir / "out", GetParam().options);
    ASSERT_EQ(built.exitCode, 0) << built.err;

    RunResult checked = vpack({"check", (dir / "out").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_NE(checked.out.find("CRC-32s of"), std::string::npos) << checked.out;

    RunResult extracted = vpack({"extract", (dir / "out").string(), (dir / "files").string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    expectInstalled(dir / "files", source.members);
    EXPECT_TRUE(leftovers(dir / "files").empty());
}

INSTANTIATE_TEST_SUITE_P(Forms, VpackLargeMembers,
                         ::testing::Values(LargeCase{"Directory", {}, true},
                                           LargeCase{"SelfExtracting", {"--self-extracting"}, false},
                                           LargeCase{"Floppy", {"--floppy", std::to_string(PACKAGE_OFFSET + 400000)}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VpackExtract, ReplacedTargetKeepsItsPermissions)
{
    ScratchDir dir;
    PackageSource source(dir.path, {{"a.txt", "A.TXT", "", "new a"},
                                    {"b.txt", "B.TXT", "compressed", "new b"},
                                    {"c.txt", "C.TXT", "", "new c"}});
    ASSERT_EQ(source.build(dir / "out").exitCode, 0);
    writeFile(dir / "into" / "A.TXT", "old");
    writeFile(dir / "into" / "B.TXT", "old");
    chmod((dir / "into" / "A.TXT").c_str(), 0600);
    chmod((dir / "into" / "B.TXT").c_str(), 0750);
    RunResult run = vpack({"extract", (dir / "out").string(), (dir / "into").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    mode_t mask = umask(0);
    umask(mask);
    auto modeOf = [&](const char* name) {
        struct stat st;
        stat((dir / "into" / name).c_str(), &st);
        return st.st_mode & 0777;
    };
    EXPECT_EQ(modeOf("A.TXT"), 0600 & ~mask);
    EXPECT_EQ(modeOf("B.TXT"), 0750 & ~mask);
    EXPECT_EQ(modeOf("C.TXT"), 0644 & ~mask);
    EXPECT_EQ(readFile(dir / "into" / "B.TXT"), "new b");
}

// The signal comes once the second member, which takes long to decode, has
// begun to be staged; the first is staged whole by then.
TEST(VpackExtract, SignalWhileMembersAreStagedLeavesTheDirectoryAsItWas)
{
    ScratchDir dir;
    PackageSource source(dir.path, {{"a.txt", "A.TXT", "", "new"},
                                    {"slow.bin", "SLOW.BIN", "compressed", noiseBytes(16 << 20, 8)}});
    ASSERT_EQ(source.build(dir / "out").exitCode, 0);
    const fs::path into = dir / "into";
    writeFile(into / "A.TXT", "old");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        pid_t pid = startExtract(dir / "out", into);
        ASSERT_TRUE(waitUntilStaged(pid, into, 2)) << "extract ended before its second member was staged";
        int status = 0;
        kill(pid, signal);
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_TRUE(filesBelow(into) == (std::map<std::string, std::string>{{"A.TXT", "old"}}));
        EXPECT_TRUE(leftovers(into).empty()) << leftovers(into)[0];
    }
}

}  // namespace
}  // namespace e2e
