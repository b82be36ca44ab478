// A failing file operation at every point of an installation: each run
// ends in one of the outcomes the installer has for it, never in a hang or
// a crash, a run that ends normally has installed everything, and no
// single fault changes a file that its mode keeps or leaves half a file.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "install_fixture.h"

using namespace e2e;

namespace {

#ifdef VINSTALL_FAULTS_BINARY

struct InstallFaults : InstallFixture {
    // Runs the faults build with keys under --fail-io 1, 2, ... until a run
    // injects no fault; prepare readies the destination before each run and
    // check judges it. Returns how many runs it took.
    int failEachOperation(const std::string& keys, const std::function<void()>& prepare,
                          const std::function<void(const RunResult&)>& check)
    {
        bool faulted = true;
        int n = 1;
        for (; faulted && n < 1000; n++) {
            SCOPED_TRACE("operation " + std::to_string(n));
            fs::remove_all(dest);
            prepare();
            extraArgs = {"--fail-io", std::to_string(n)};
            RunResult r = run(keys, 1, VINSTALL_FAULTS_BINARY);
            faulted = r.err.find("injected fault") != std::string::npos;
            check(r);
        }
        EXPECT_FALSE(faulted) << "still failing operations after " << n;
        return n;
    }
};

bool shows(const Screen& s, const std::string& text)
{
    for (int row = 1; row <= 25; row++)
        if (s.text(row).find(text) != std::string::npos) return true;
    return false;
}

TEST_F(InstallFaults, EveryFailedOperationEndsInAKnownWay)
{
    // Every member kind: a separate file plain (0) and compressed (1), an
    // in-stream member plain (2) and compressed (3), an in-stream member
    // that spans onto volume 2 and a separate file that spans onto volume 3.
    std::string a = pattern(5000, 1), b = "compressed separate file\n", c = "compressed stream member\n";
    std::string d = pattern(700, 4), parts[2] = {pattern(4500, 2), pattern(300, 3)};
    std::string span = parts[0] + parts[1], pieces[2] = {pattern(2000, 5), pattern(1500, 6)};
    put(1, "A.TXT", a);
    put(1, "B.HUF", lzhufLiterals(b));
    put(1, "DATA.1", framed(d) + ScriptBuilder::u32((uint32_t)span.size()) + parts[0]);
    put(1, "DATA.2", parts[1] + framed(lzhufLiterals(c)));
    put(1, "P.1", pieces[0]);
    put(1, "P.2", pieces[1]);
    put(1, "INSTALL.2", volumeFile("DATA.2", 0x02,
                                   ScriptBuilder().entry("", "C.TXT", 3, 'O').entry("P.1", "PIECES.BIN", 0x80, 'O').bytes));
    put(1, "INSTALL.3", volumeFile("P.2", 0x00, endEntry()));
    put(1, "INSTALL.SCR", scriptWith(0)
                              .entry("A.TXT", "A.TXT", 0, 'O')
                              .entry("B.HUF", "SUB\\B.TXT", 1, 'O')
                              .entry("DATA.1", "D.TXT", 2, 'O')
                              .entry("DATA.1", "SPAN.BIN", 0x82, 'O')
                              .end()
                              .bytes);
    const std::regex runtimeError(R"(Runtime error 162 at [0-9A-F]{4}:[0-9A-F]{4}\.\n)");
    int n = failEachOperation(
        "2xxxxxx", [&] { writeFile(dest / "APPS" / "A.TXT", "old"); },
        [&](const RunResult& r) {
            switch (r.exitCode) {
            case 0:
                EXPECT_TRUE(installed("A.TXT") == a);
                EXPECT_EQ(installed("SUB/B.TXT"), b);
                EXPECT_TRUE(installed("SPAN.BIN") == span);
                EXPECT_EQ(installed("C.TXT"), c);
                EXPECT_TRUE(installed("D.TXT") == d);
                EXPECT_TRUE(installed("PIECES.BIN") == pieces[0] + pieces[1]);
                EXPECT_FALSE(exists("TEMP.HUF"));
                break;
            case 1: EXPECT_TRUE(shows(r.screen, "\u2551! ") || shows(r.screen, "Error opening installer script!")); break;
            case 2: EXPECT_EQ(r.screen.text(1), "Installation Unsuccessful."); break;
            case 3: EXPECT_TRUE(shows(r.screen, "Unable to open A:\\")); break;
            case 162: EXPECT_TRUE(std::regex_match(r.out, runtimeError)) << r.out; break;
            default: ADD_FAILURE() << "exit " << r.exitCode << "\n" << r.out << r.err;
            }
        });
    EXPECT_GT(n, 50);
}

// The user's files of every mode already in place: a file that mode D
// keeps, or that "?" answered N keeps, never changes; one that is to be
// replaced is the old one or the new one, whole; no unfinished file stays.
TEST_F(InstallFaults, NoFaultChangesAKeptFileOrLeavesHalfAFile)
{
    std::string keep = pattern(6000, 1), ask = pattern(7000, 2), over = pattern(9000, 3), packed = "packed member\n";
    put(1, "DATA.STR", framed(pattern(6000, 4)) + framed(pattern(7000, 5)) + framed(over));
    put(1, "PACKED.HUF", lzhufLiterals(packed));
    put(1, "INSTALL.SCR", scriptWith(0)
                              .entry("DATA.STR", "KEEP.TXT", 2, 'D')
                              .entry("DATA.STR", "ASK.TXT", 2, '?')
                              .entry("DATA.STR", "OVER.TXT", 2, 'O')
                              .entry("PACKED.HUF", "SUB\\PACKED.TXT", 1, 'O')
                              .end()
                              .bytes);
    failEachOperation(
        "2Nxxxx",
        [&] {
            writeFile(dest / "APPS" / "KEEP.TXT", keep);
            writeFile(dest / "APPS" / "ASK.TXT", ask);
            writeFile(dest / "APPS" / "OVER.TXT", "old over");
            writeFile(dest / "APPS" / "SUB" / "PACKED.TXT", "old packed");
        },
        [&](const RunResult& r) {
            EXPECT_TRUE(installed("KEEP.TXT") == keep);
            EXPECT_TRUE(installed("ASK.TXT") == ask);
            EXPECT_TRUE(installed("OVER.TXT") == over || installed("OVER.TXT") == "old over");
            EXPECT_TRUE(installed("SUB/PACKED.TXT") == packed || installed("SUB/PACKED.TXT") == "old packed");
            for (const auto& entry : fs::recursive_directory_iterator(dest))
                EXPECT_NE(entry.path().filename().string().rfind(".vinstall", 0), 0u) << entry.path();
            if (r.exitCode == 0) EXPECT_TRUE(installed("OVER.TXT") == over && installed("SUB/PACKED.TXT") == packed);
            else EXPECT_TRUE(r.exitCode == 162 || r.exitCode == 1 || r.exitCode == 2 || r.exitCode == 3) << r.exitCode;
        });
}

#endif

}  // namespace
