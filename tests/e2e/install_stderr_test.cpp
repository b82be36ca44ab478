// Every end other than 0 tells on stderr what the screen showed for it,
// one "vinstall: " line each; a run that ends with 0 says nothing there.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "install_fixture.h"

using namespace e2e;

namespace {

// One way for a run to end: make lays out disks, destination and extra arguments, keys are then
// pressed, and the exit code and stderr are compared.
struct End {
    const char* name;
    std::function<void(InstallFixture&)> make;
    std::string keys;
    int exitCode;
    std::string err;  // a regular expression for all of stderr
};

void script(InstallFixture& f, const std::string& entries, uint32_t total = 100)
{
    // The end entry is added here, so callers pass entries without one; an empty string gives a
    // script that installs no file.
    f.put(1, "INSTALL.SCR", scriptWith(total).bytes + entries + endEntry());
}

std::string entry(const char* source, const char* target, uint8_t kind)
{
    return ScriptBuilder().entry(source, target, kind, 'O').bytes;
}

const End Ends[] = {
    {"whole", [](InstallFixture& f) {
         f.put(1, "A.TXT", "a");
         script(f, entry("A.TXT", "A.TXT", 0));
     }, "2xx", 0, ""},
    {"no_script", [](InstallFixture&) {}, "", 1,
     "vinstall: Error opening installer script!\nvinstall: Please consult your manual -- Error #QN001\n"
     "vinstall: drive A is /.+/disk1; --drive A=DIR gives the package's folder\n"},
    {"directory_in_the_way", [](InstallFixture& f) {
         writeFile(f.dest / "APPS", "a file where the directory goes");
         script(f, "");
     }, "2x", 2,
     "vinstall: The specified directory could\nvinstall: not be created!\nvinstall: Installation Unsuccessful.\n"},
    {"missing_source", [](InstallFixture& f) { script(f, entry("NOWHERE.TXT", "X.TXT", 0)); }, "2x", 3,
     "vinstall: Unable to open A:\\\\NOWHERE.TXT\nvinstall: Please consult your manual -- Error #QN003\n"},
    {"not_enough_space", [](InstallFixture& f) {
         script(f, "");
         // script() declares 100 bytes by default, so 10 free bytes on C are too few.
         f.extraArgs = {"--free", "C=10"};
     }, "2x", 5,
     "vinstall: This drive does not have\nvinstall: enough free space.\nvinstall: Installation Unsuccessful.\n"},
    {"incomplete_member", [](InstallFixture& f) {
         // The length in front promises 5000 bytes and 1000 follow, so the member ends 4000 short.
         f.put(1, "DATA.STR", ScriptBuilder::u32(5000) + pattern(1000, 1));
         script(f, entry("DATA.STR", "CUT.BIN", 2));
     }, "2xx", 12, "vinstall: Incomplete file C:\\\\APPS\\\\CUT.BIN\n"},
    {"damaged_package", [](InstallFixture& f) {
         // 0x80000000 is one above the largest signed 32-bit value. Such a length counts as
         // damage, exit 13, not as an incomplete file, exit 12, although just two bytes follow it.
         f.put(1, "DATA.STR", ScriptBuilder::u32(0x80000000u) + "xx");
         script(f, entry("DATA.STR", "BIG.BIN", 2));
     }, "2x", 13,
     "vinstall: Damaged member C:\\\\APPS\\\\BIG.BIN\nvinstall: The package is damaged and\nvinstall: cannot be "
     "installed.\nvinstall: Installation Unsuccessful.\n"},
    {"runtime_error", [](InstallFixture& f) { f.put(1, "INSTALL.SCR", scriptWith(0).bytes.substr(0, 30)); }, "", 100,
     "vinstall: Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n"},
};

class InstallStderr : public InstallFixture, public ::testing::WithParamInterface<End> {};

TEST_P(InstallStderr, TellsWhatTheScreenShowed)
{
    const End& e = GetParam();
    // make has to come before run(), which uses the files and the extraArgs it sets.
    e.make(*this);
    RunResult r = run(e.keys);
    EXPECT_EQ(r.exitCode, e.exitCode) << r.err;
    // regex_match must consume all of stderr, so a surplus line fails, and the empty pattern of
    // the run that ends with 0 demands silence.
    EXPECT_TRUE(std::regex_match(r.err, std::regex(e.err))) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Ends, InstallStderr, ::testing::ValuesIn(Ends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
