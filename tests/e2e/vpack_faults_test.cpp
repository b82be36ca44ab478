// vpack extract with a failing host file operation at every point: each run
// ends with "vpack: FILE: ..." and exit code 1, or with 0 and every member
// installed whole; never a crash or a hang, a target that its mode keeps
// is never written, and nothing staged is left behind.
#include <regex>
#include <set>

#include "vpack_fixture.h"

namespace e2e {
namespace {

// Built beside vpack when the build has its fault binaries.
fs::path vpackFaultsBinary()
{
    return fs::path(VPACK_BINARY).parent_path() / "vpack_faults";
}

// Every member kind on a floppy set of disks that hold the installer and
// 6000 bytes more: in-stream and separate, plain and compressed, an
// in-stream member that runs on from disk 1 to disk 2 and a separate file
// that runs on from disk 2 to disk 3, and a target that mode D keeps.
std::vector<SampleMember> everyKind()
{
    return {{"a.bin", "A.BIN", "", noiseBytes(1000, 1)},
            {"b.txt", "DOCS\\B.TXT", "compressed", proseBytes(12000) + noiseBytes(5000, 2)},
            {"c.bin", "C.BIN", "", noiseBytes(9000, 3)},
            {"d.txt", "D.TXT", "separate", proseBytes(300)},
            {"e.txt", "DOCS\\E.TXT", "separate compressed", proseBytes(3000)},
            {"f.bin", "BIG\\F.BIN", "separate", noiseBytes(PACKAGE_OFFSET + 9000, 4)},
            {"keep.txt", "KEEP.TXT", "mode=D", "new"},
            {"g.txt", "G.TXT", "compressed", proseBytes(6000)}};
}

TEST(VpackFaults, EveryFailedOperationOfExtractEndsInAnErrorOrAWholeInstall)
{
    const fs::path faults = vpackFaultsBinary();
    if (!fs::exists(faults)) GTEST_SKIP() << "no " << faults << " in this build";
    ScratchDir dir;
    PackageSource source(dir.path, everyKind());
    RunResult built = source.build(dir / "set", {"--floppy", std::to_string(PACKAGE_OFFSET + 6000)});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    RunResult listed = vpack({"list", (dir / "set").string()});
    ASSERT_TRUE(std::regex_search(listed.out, std::regex(R"(stream .* 1-2 .* DOCS\\B\.TXT)"))) << listed.out;
    ASSERT_TRUE(std::regex_search(listed.out, std::regex(R"(file .* 2-3 .* BIG\\F\.BIN)"))) << listed.out;

    const fs::path out = dir / "out";
    const std::regex errorLine(R"((^|\n)vpack: [^\n]+: [^\n]+\n$)");
    std::set<std::string> failed;  // the operations that a run made fail
    bool faulted = true;
    int n = 1;
    for (; faulted && n < 2000; n++) {
        SCOPED_TRACE("operation " + std::to_string(n));
        fs::remove_all(out);
        writeFile(out / "KEEP.TXT", "old");
        RunResult r = runProgram(faults, {"--fail-io", std::to_string(n), "extract", (dir / "set").string(), out.string()});
        std::smatch fault;
        faulted = std::regex_search(r.err, fault, std::regex("vpack: injected fault: (\\w+)\n"));
        if (faulted) failed.insert(fault[1]);
        EXPECT_EQ(readFile(out / "KEEP.TXT"), "old");
        EXPECT_TRUE(leftovers(out).empty()) << leftovers(out)[0];
        if (r.exitCode == 0) {
            std::vector<SampleMember> expected = source.members;
            expected[6].bytes = "old";
            expectInstalled(out, expected);
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_TRUE(std::regex_search(r.err, errorLine)) << r.err;
        }
    }
    EXPECT_FALSE(faulted) << "still failing operations after " << n;
    EXPECT_EQ(failed, (std::set<std::string>{"close", "mkdir", "open", "read", "rename", "size", "stat", "write"}));
}

}  // namespace
}  // namespace e2e
