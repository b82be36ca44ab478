// What vpack tells of a member's overwrite mode is what the installer does:
// a compressed member in the data stream is never tested for an existing
// file, so list shows its mode as "always", and check and build warn where
// its mode would keep (D) or ask (?). An unattended install told to keep
// files bears each prediction out.
#include <sstream>

#include "vpack_fixture.h"

namespace e2e {
namespace {

struct ModeCase {
    SampleMember member;
    const char* listed;   // the mode column of vpack list
    const char* warning;  // what check and build say of it; "" for nothing
};

const ModeCase modeCases[] = {
    {{"q.txt", "Q.TXT", "compressed", "new q"}, "always", "mode ? asks before replacing a file"},
    {{"d.txt", "D.TXT", "compressed mode=D", "new d"}, "always", "mode D keeps a file that is there"},
    {{"o.txt", "O.TXT", "compressed mode=O", "new o"}, "always", ""},
    {{"pd.txt", "PD.TXT", "mode=D", "new pd"}, "D", ""},
    {{"pq.txt", "PQ.TXT", "", "new pq"}, "?", ""},
    {{"sd.txt", "SD.TXT", "compressed separate mode=D", "new sd"}, "D", ""},
};

// The member table's mode column, by target.
std::map<std::string, std::string> listedModes(const std::string& listing)
{
    std::map<std::string, std::string> modes;
    std::istringstream lines(listing.substr(listing.find("   #  kind")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, kind, packing, mode, stored, expanded, disk, source, target;
        if (words >> index >> kind >> packing >> mode >> stored >> expanded >> disk >> source >> target)
            modes[target] = mode;
    }
    return modes;
}

// Installs package unattended over targets that hold "old", keeping what
// a question would keep; the targets that were replaced.
std::set<std::string> replacedByInstall(const ScratchDir& dir, const std::vector<std::string>& drives,
                                        const std::vector<SampleMember>& members, const std::string& program)
{
    const fs::path dest = dir / "dest";
    for (const SampleMember& m : members) writeFile(dest / "TEST" / m.target, "old");
    std::vector<std::string> args = drives;
    args.insert(args.end(), {"--drive", "C=" + dest.string(), "--unattended", "--overwrite", "no"});
    RunResult run = runInstaller(args, dir.path, program);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> replaced;
    for (const SampleMember& m : members)
        if (readFile(dest / "TEST" / m.target) != "old") replaced.insert(m.target);
    return replaced;
}

TEST(VpackOverwriteModes, ListCheckAndBuildTellWhatTheInstallerDoes)
{
    for (bool selfExtracting : {false, true}) {
        SCOPED_TRACE(selfExtracting ? "self-extracting, to standard output" : "directory package");
        ScratchDir dir;
        std::vector<ModeCase> cases(std::begin(modeCases), std::end(modeCases) - (selfExtracting ? 1 : 0));
        std::vector<SampleMember> members;
        for (const ModeCase& c : cases) members.push_back(c.member);
        PackageSource source(dir.path, members);
        const fs::path package = dir / (selfExtracting ? "setup" : "pkg");
        RunResult built = selfExtracting ? source.build("-", {"--self-extracting"}) : source.build(package);
        ASSERT_EQ(built.exitCode, 0) << built.err;
        if (selfExtracting) {
            writeFile(package, built.out);
            fs::permissions(package, fs::perms::owner_all);
        }

        RunResult listed = vpack({"list", package.string()});
        RunResult checked = vpack({"check", package.string()});
        RunResult strict = vpack({"check", "--strict", package.string()});
        std::map<std::string, std::string> modes = listedModes(listed.out);
        size_t warnings = 0;
        for (size_t i = 0; i < cases.size(); i++) {
            const ModeCase& c = cases[i];
            SCOPED_TRACE(c.member.target);
            EXPECT_EQ(modes[c.member.target], c.listed) << listed.out;
            // The manifest names its members from line 11 on.
            const std::string atLine = source.manifest.string() + ": line " + std::to_string(11 + i) +
                                       ": warning: member " + c.member.target + ": ";
            const std::string inCheck = "member " + std::to_string(i + 1) + " (" + c.member.target + "): ";
            if (*c.warning) {
                warnings++;
                EXPECT_NE(built.err.find("vpack: " + atLine + c.warning), std::string::npos) << built.err;
                EXPECT_NE(checked.out.find("warning: " + inCheck + c.warning), std::string::npos) << checked.out;
            } else {
                EXPECT_EQ(built.err.find(atLine), std::string::npos) << built.err;
                EXPECT_EQ(checked.out.find(inCheck), std::string::npos) << checked.out;
            }
        }
        EXPECT_EQ(checked.exitCode, 0);
        EXPECT_NE(checked.out.find("no problems, " + std::to_string(warnings) + " warnings in"), std::string::npos)
            << checked.out;
        EXPECT_EQ(strict.exitCode, 1);

        std::vector<std::string> drives;
        if (!selfExtracting) drives = {"--drive", "A=" + package.string()};
        std::set<std::string> replaced =
            replacedByInstall(dir, drives, members, selfExtracting ? package.string() : VINSTALL_BINARY);
        for (const ModeCase& c : cases) {
            const bool listedReplaced = std::string(c.listed) == "always";
            EXPECT_EQ(replaced.count(c.member.target) == 1, listedReplaced) << c.member.target;
        }
    }
}

// A compressed member that runs on over disks is tested as any other (its
// kind carries the spanning bit): its mode is listed as it is, nothing is
// warned of, and the installer keeps the file there.
TEST(VpackOverwriteModes, ACompressedMemberThatSpansDisksKeepsItsMode)
{
    ScratchDir dir;
    std::vector<SampleMember> members = {{"a.txt", "A.TXT", "", "a"},
                                         {"big.bin", "BIG.BIN", "compressed mode=D", noiseBytes(PACKAGE_OFFSET + 12000, 6)}};
    PackageSource source(dir.path, members);
    RunResult built = source.build(dir / "set", {"--floppy", std::to_string(PACKAGE_OFFSET + 6000)});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    EXPECT_EQ(built.err, "");
    RunResult listed = vpack({"list", (dir / "set").string()});
    EXPECT_EQ(listedModes(listed.out)["BIG.BIN"], "D") << listed.out;
    RunResult checked = vpack({"check", "--strict", (dir / "set").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;

    std::vector<std::string> drives;
    for (int disk = 1; fs::is_directory(dir / "set" / ("disk" + std::to_string(disk))); disk++)
        drives.insert(drives.end(), {"--drive", "A=" + (dir / "set" / ("disk" + std::to_string(disk))).string()});
    ASSERT_GE(drives.size(), 4u);
    EXPECT_EQ(replacedByInstall(dir, drives, members, VINSTALL_BINARY), std::set<std::string>{});
}

}  // namespace
}  // namespace e2e
