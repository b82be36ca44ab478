// Packages damaged by a cut download, a bad disk or on purpose end quickly
// and visibly: a bounded number of file operations and bytes written, a
// message, an exit code, and nothing written outside the destination.
#include <gtest/gtest.h>

#include <regex>

#include "install_fixture.h"

using namespace e2e;

namespace {

// Whether any screen of the run (a wait or the last one) shows text.
bool shows(const RunResult& r, const std::string& text)
{
    // Looks at one row at a time, so a text that runs over two rows is not found. textRaw counts
    // rows from 1.
    auto in = [&](const Screen& s) {
        for (size_t row = 1; row <= s.rows.size(); row++)
            if (s.textRaw((int)row).find(text) != std::string::npos) return true;
        return false;
    };
    if (!r.screen.rows.empty() && in(r.screen)) return true;
    for (const auto& s : r.log)
        if (in(s)) return true;
    return false;
}

// The counts that the test build of the installer reports at its end.
struct Counts {
    // -1 means that no report was found, which 0 could not tell from a run that wrote nothing.
    long operations = -1;
    long long written = -1;
};

Counts countsOf(const RunResult& r)
{
    Counts c;
    std::smatch m;
    // The report is on stderr, apart from the screens and messages.
    if (std::regex_search(r.err, m, std::regex(R"(vinstall: (\d+) file operations, (\d+) bytes written)")))
        c.operations = std::stol(m[1]), c.written = std::stoll(m[2]);
    return c;
}

// One damaged package and the bounds its run must keep to. maxWritten is an upper limit, so 0
// demands that not a byte is written.
struct DamagedCase {
    const char* name;
    void (*make)(InstallFixture& f);
    int exitCode;
    const char* message;  // on a screen, or on stdout for a fatal stop
    long long maxWritten;
};

std::string sizedStream(uint32_t statedSize)
{
    // The size in the first four bytes is replaced and the packed data left alone, so the stream
    // ends long before the stated size is reached.
    std::string stream = lzhufLiterals("a small member");
    std::string size = ScriptBuilder::u32(statedSize);
    return stream.replace(0, 4, size);
}

const DamagedCase cases[] = {
    {"compressed member whose size says 2 GB",
     [](InstallFixture& f) {
         // The limit of 1000 bytes proves that the output follows the data that is there and not
         // the 2 GB that the size promises.
         f.put(1, "DATA.STR", framed(sizedStream(0x7FFFFFFF)));
         f.put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "BIG.TXT", 3, 'O').end().bytes);
     },
     12, "Damaged member C:\\APPS\\BIG.TXT", 1000},
    {"total size of 1",
     [](InstallFixture& f) {
         // The total is far too small for the 20000 bytes of the file, yet the file must be
         // written completely and the run end with 0.
         f.put(1, "A.TXT", pattern(20000, 1));
         f.put(1, "INSTALL.SCR", scriptWith(1).entry("A.TXT", "A.TXT", 0, 'O').end().bytes);
     },
     0, "PRESS ANY KEY....", 20000},
    {"total size of 0",
     [](InstallFixture& f) {
         f.put(1, "A.TXT", pattern(20000, 1));
         f.put(1, "INSTALL.SCR", scriptWith(0).entry("A.TXT", "A.TXT", 0, 'O').end().bytes);
     },
     0, "PRESS ANY KEY....", 20000},
    {"member length 0xFFFFFFFF",
     [](InstallFixture& f) {
         // A length that cannot be met is fatal, with code 13, and is noticed before anything is
         // written.
         f.put(1, "DATA.STR", ScriptBuilder::u32(0xFFFFFFFF) + pattern(300, 2));
         f.put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "A.TXT", 2, 'O').end().bytes);
     },
     13, "The package is damaged and", 0},
    {"data stream cut inside a length prefix",
     [](InstallFixture& f) {
         // The limit of 5 is the length of "first": A.TXT is written, and B.TXT, whose prefix is
         // cut, adds nothing.
         f.put(1, "DATA.STR", framed("first") + std::string("\x05\x00", 2));
         f.put(1, "INSTALL.SCR", scriptWith(0)
                                     .entry("DATA.STR", "A.TXT", 2, 'O')
                                     .entry("DATA.STR", "B.TXT", 2, 'O')
                                     .end()
                                     .bytes);
     },
     12, "Damaged member C:\\APPS\\B.TXT", 5},
    // The existence test cannot tell whether the target is there: it stops.
    {"target directory through a link that leads outside",
     [](InstallFixture& f) {
         // The folder outside stays empty, so any file found there after the run was written
         // through the link and fails the test.
         fs::create_directories(f.scratch / "outside");
         fs::create_directories(f.dest / "APPS");
         fs::create_directory_symlink(f.scratch / "outside", f.dest / "APPS" / "LINK");
         f.put(1, "A.TXT", "payload");
         f.put(1, "INSTALL.SCR", scriptWith(0).entry("A.TXT", "LINK\\A.TXT", 0, 'O').end().bytes);
     },
     5, "Runtime error 005 at ", 0},
    {"target file that is a link leading outside",
     [](InstallFixture& f) {
         // The file outside starts as "keep" and is compared with that after the run, so writing
         // through the link would be seen.
         writeFile(f.scratch / "outside" / "A.TXT", "keep");
         fs::create_directories(f.dest / "APPS");
         fs::create_symlink(f.scratch / "outside" / "A.TXT", f.dest / "APPS" / "A.TXT");
         f.put(1, "A.TXT", "payload");
         f.put(1, "INSTALL.SCR", scriptWith(0).entry("A.TXT", "A.TXT", 0, 'O').end().bytes);
     },
     5, "Runtime error 005 at ", 0},
};

class DamagedPackages : public InstallFixture, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedPackages, EndQuicklyWithTheirMessageAndCode)
{
    const DamagedCase& c = GetParam();
    c.make(*this);
    // A quota on the destination keeps a runaway write from filling the disk.
    extraArgs = {"--count-io", "--free", "C=50000000"};
    // This needs the build that reports its counts, as the limits below are checked against that
    // report.
    RunResult r = run("2xyz", 1, VINSTALL_FAULTS_BINARY);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_TRUE(shows(r, c.message) || r.out.find(c.message) != std::string::npos) << c.message << "\n" << r.out;
    Counts counts = countsOf(r);
    // This has to come first and end the test: a missing report leaves both counts at -1, which
    // would pass the two upper limits below.
    ASSERT_GE(counts.operations, 0) << r.err;
    EXPECT_LT(counts.operations, 20000) << "file operations";
    EXPECT_LE(counts.written, c.maxWritten) << "bytes written";
    // Only the two link cases make this folder, so the others pass over the check.
    if (fs::exists(scratch / "outside")) {
        for (const auto& entry : fs::directory_iterator(scratch / "outside"))
            EXPECT_EQ(readFile(entry.path()), "keep") << "written outside the drive: " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedPackages, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                             // Test names may hold only letters, digits and underscores, so "total
                             // size of 1" becomes "total_size_of_1". Two cases whose names differ
                             // just in punctuation would collide.
                             std::string name;
                             for (const char* p = info.param.name; *p; p++)
                                 name += isalnum((unsigned char)*p) ? *p : '_';
                             return name;
                         });

}  // namespace
