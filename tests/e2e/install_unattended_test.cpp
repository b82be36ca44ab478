// Unattended installs: choice 2 at the menu, the script's destination or
// --dest, overwrite questions answered by --overwrite, each "Next Disk"
// prompt answered by the drive's next medium, the closing box dismissed;
// no key given and none needed.
#include <gtest/gtest.h>

#include <functional>

#include "install_fixture.h"

using namespace e2e;

namespace {

const std::string Old = "old bytes";

struct Unattended {
    const char* name;
    std::vector<std::string> options;
    bool oldAsked;    // ASKED.TXT is there before the run
    int disks;        // media given for drive A
    int exitCode;
    std::string err;  // all of stderr
    std::function<void(const InstallFixture&)> check;
};

// Three disks: a member that spans all three, an asked-for file on disk 1
// and one more file on the last.
struct UnattendedRun : InstallFixture, ::testing::WithParamInterface<Unattended> {
    std::string parts[3] = {pattern(5000, 1), pattern(3000, 2), pattern(700, 3)};
    std::string asked = pattern(300, 4), last = pattern(90, 5);

    void SetUp() override
    {
        InstallFixture::SetUp();
        std::string whole = parts[0] + parts[1] + parts[2];
        put(1, "ASKED.TXT", asked);
        put(1, "DATA.STR", ScriptBuilder::u32((uint32_t)whole.size()) + parts[0]);
        put(2, "DATA.STR", parts[1]);
        put(3, "DATA.STR", parts[2]);
        put(2, "INSTALL.2", volumeFile("DATA.STR", 0x82));
        put(3, "INSTALL.3", volumeFile("DATA.STR", 0x02, ScriptBuilder().entry("LAST.TXT", "LAST.TXT", 0, 'O').end().bytes));
        put(3, "LAST.TXT", last);
        put(1, "INSTALL.SCR", scriptWith((uint32_t)(whole.size() + asked.size() + last.size()))
                                  .entry("ASKED.TXT", "ASKED.TXT", 0, '?')
                                  .entry("DATA.STR", "SPAN.BIN", 0x82, 'O')
                                  .end()
                                  .bytes);
    }
};

const Unattended Runs[] = {
    {"fresh_destination", {}, false, 3, 0, "", [](const InstallFixture& f) {
         EXPECT_TRUE(f.installed("SPAN.BIN") == pattern(5000, 1) + pattern(3000, 2) + pattern(700, 3));
         EXPECT_EQ(f.installed("LAST.TXT"), pattern(90, 5));
         EXPECT_EQ(f.installed("ASKED.TXT"), pattern(300, 4));
     }},
    {"overwrite_no_keeps", {"--overwrite", "no"}, true, 3, 0, "", [](const InstallFixture& f) {
         EXPECT_EQ(f.installed("ASKED.TXT"), Old);
     }},
    {"overwrite_yes_replaces", {"--overwrite", "yes"}, true, 3, 0, "", [](const InstallFixture& f) {
         EXPECT_EQ(f.installed("ASKED.TXT"), pattern(300, 4));
     }},
    {"missing_medium", {}, false, 1, 25,
     "vinstall: disk 2 is not among the media of drive A\nvinstall: Installation aborted.\n",
     [](const InstallFixture& f) { EXPECT_FALSE(f.exists("SPAN.BIN")); }},
    {"dest_valid", {"--dest", "c:\\other\\place"}, false, 3, 0, "", [](const InstallFixture& f) {
         EXPECT_EQ(readFile(f.dest / "OTHER" / "PLACE" / "LAST.TXT"), pattern(90, 5));
         EXPECT_FALSE(f.exists("LAST.TXT"));
     }},
    {"dest_invalid", {"--dest", "Q:\\X"}, false, 3, 64, "vinstall: --dest: not a drive and directory to install to: Q:\\X\n",
     [](const InstallFixture& f) { EXPECT_FALSE(fs::exists(f.dest / "APPS")); }},
};

TEST_P(UnattendedRun, InstallsWithoutAKey)
{
    const Unattended& u = GetParam();
    if (u.oldAsked) writeFile(dest / "APPS" / "ASKED.TXT", Old);
    extraArgs = {"--unattended"};
    extraArgs.insert(extraArgs.end(), u.options.begin(), u.options.end());
    RunResult r = run("", u.disks);
    EXPECT_EQ(r.exitCode, u.exitCode) << r.err;
    EXPECT_EQ(r.err, u.err);
    u.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Runs, UnattendedRun, ::testing::ValuesIn(Runs),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys given with --unattended are used first: here they leave at the menu.
TEST_F(InstallFixture, UnattendedTakesTheGivenKeysFirst)
{
    put(1, "INSTALL.SCR", scriptWith(0).end().bytes);
    extraArgs = {"--unattended"};
    RunResult r = run("3");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(dest / "APPS"));
}

}  // namespace
