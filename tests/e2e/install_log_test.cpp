// --log FILE: a tab-separated line for each member as it ends (DOS target,
// host path, bytes written, outcome), then "exit CODE".
#include <gtest/gtest.h>

#include "install_fixture.h"

using namespace e2e;

namespace {

// One run with every outcome: a new file, a kept one, a replaced one, an
// unsafe target, a damaged compressed member, a write that falls short,
// and a stream that ends before its last member.
TEST_F(InstallFixture, LogTellsEveryOutcome)
{
    writeFile(dest / "APPS" / "KEEP.TXT", "keep");
    writeFile(dest / "APPS" / "OVER.TXT", "old");
    std::string a = pattern(100, 1), over = pattern(50, 2), big = pattern(5000, 3);
    std::string damaged = lzhufLiterals("abc");
    damaged[0] = 100;  // states more bytes than its codes hold
    put(1, "DATA.STR", framed(a) + framed("k") + framed(over) + framed("u") + framed(damaged) + framed(big) +
                           ScriptBuilder::u32(100));
    put(1, "INSTALL.SCR", scriptWith(6000, 10)
                              .entry("DATA.STR", "A.TXT", 2, 'O')
                              .entry("DATA.STR", "KEEP.TXT", 2, 'D')
                              .entry("DATA.STR", "OVER.TXT", 2, 'O')
                              .entry("DATA.STR", "..\\EVIL.TXT", 2, 'O')
                              .entry("DATA.STR", "PACKED.TXT", 3, 'O')
                              .entry("DATA.STR", "BIG.BIN", 2, 'O')
                              .entry("DATA.STR", "CUT.BIN", 2, 'O')
                              .end()
                              .bytes);
    fs::path log = scratch / "install.log";
    extraArgs = {"--log", log.string(), "--free", "C=1000"};
    RunResult r = run("2xxxxx");
    EXPECT_EQ(r.exitCode, 12) << r.err;
    const std::string apps = (dest / "APPS").string();
    EXPECT_EQ(readFile(log), "C:\\APPS\\A.TXT\t" + apps + "/A.TXT\t100\tinstalled\n"
                             "C:\\APPS\\KEEP.TXT\t" + apps + "/KEEP.TXT\t0\tkept\n"
                             "C:\\APPS\\OVER.TXT\t" + apps + "/OVER.TXT\t50\treplaced\n"
                             "C:\\APPS\\..\\EVIL.TXT\t" + dest.string() + "/EVIL.TXT\t0\tskipped-unsafe\n"
                             "C:\\APPS\\PACKED.TXT\t" + apps + "/PACKED.TXT\t0\tdamaged\n"
                             // what fitted: 1000 free, less A.TXT, less OVER.TXT's growth over "old"
                             "C:\\APPS\\BIG.BIN\t" + apps + "/BIG.BIN\t853\tout-of-space\n"
                             "C:\\APPS\\CUT.BIN\t" + apps + "/CUT.BIN\t0\tincomplete\n"
                             "exit 12\n");
}

// "-" is standard output; a log that cannot be made ends the run with 64.
TEST_F(InstallFixture, LogToStandardOutputOrNowhere)
{
    put(1, "A.TXT", "a");
    put(1, "INSTALL.SCR", scriptWith(1).entry("A.TXT", "A.TXT", 0, 'O').end().bytes);
    extraArgs = {"--log", "-"};
    RunResult r = run("2xx");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "C:\\APPS\\A.TXT\t" + (dest / "APPS" / "A.TXT").string() + "\t1\tinstalled\nexit 0\n");
    extraArgs = {"--log", (scratch / "no" / "log").string()};
    r = run("2xx");
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err, "vinstall: " + (scratch / "no" / "log").string() + ": No such file or directory\n");
}

}  // namespace
