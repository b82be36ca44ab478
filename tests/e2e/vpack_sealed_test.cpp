// What vpack promises about files outside the package and the directory it
// extracts into: it reads sources only from beneath the package's
// directory, writes only beneath DIR and never through a hard link there,
// and prints every name so that no package can drive the terminal.
#include <functional>

#include "vpack_fixture.h"

namespace e2e {
namespace {

// A directory package by hand: INSTALL.SCR with one separate-file member
// per (source, target), its total size right.
void writePackage(const fs::path& dir, const std::vector<std::pair<std::string, std::string>>& members,
                  uint32_t totalSize)
{
    ScriptBuilder script;
    script.header()
        .lines({"Title", "one", "two", "three", "Menu", "u1", "u2", "u3"})
        .sizes(0, totalSize)
        .colours("\x1F\x1E\x17\x3F\x4F\x70")
        .source('*', "*")
        .destination('C', "\\APPS");
    for (const auto& [source, target] : members) script.entry(source, target, 0, 'O');
    writeFile(dir / "INSTALL.SCR", script.end().bytes);
}

struct SourceCase {
    const char* name;
    std::string source;
    std::function<void(const fs::path& package, const fs::path& outside)> arrange;
    std::string problem;  // "" for a source that is fine
};

const std::string secret = "outside the package";

const SourceCase sourceCases[] = {
    {"DotDotClimbsOut", "..\\SECRET.TXT", nullptr, "climbs out of the package's directory"},
    {"DotDotDeeperClimbsOut", "SUB\\..\\..\\SECRET.TXT", nullptr, "climbs out of the package's directory"},
    {"SlashInTheName", "../SECRET.TXT", nullptr, "has a '/' in its name"},
    {"LinkToAFileOutside", "LINK.TXT",
     [](const fs::path& p, const fs::path& o) { fs::create_symlink(o / "SECRET.TXT", p / "LINK.TXT"); },
     "LINK.TXT leads outside the package (the installer stops at member 1 with exit code 3)"},
    {"LinkToADirectoryOutside", "OUT\\SECRET.TXT",
     [](const fs::path& p, const fs::path& o) { fs::create_directory_symlink(o, p / "OUT"); },
     "leads outside the package"},
    {"RelativeLinkOut", "UP.TXT",
     [](const fs::path& p, const fs::path&) { fs::create_symlink("../outside/SECRET.TXT", p / "UP.TXT"); },
     "leads outside the package"},
    {"LinkThatStaysInside", "ALIAS.TXT",
     [](const fs::path& p, const fs::path&) {
         writeFile(p / "REAL" / "SECRET.TXT", secret);
         fs::create_directory_symlink("REAL", p / "ALIASDIR");
         fs::create_symlink("ALIASDIR/SECRET.TXT", p / "ALIAS.TXT");
     },
     ""},
    {"DotDotThatStaysInside", "SUB\\..\\IN.TXT",
     [](const fs::path& p, const fs::path&) { writeFile(p / "in.txt", secret); }, ""},
};

class VpackSources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(VpackSources, ComeOnlyFromBeneathThePackage)
{
    const SourceCase& c = GetParam();
    ScratchDir dir;
    fs::path package = dir / "package", outside = dir / "outside", into = dir / "into";
    writeFile(outside / "SECRET.TXT", secret);
    writePackage(package, {{c.source, "A.TXT"}}, (uint32_t)secret.size());
    if (c.arrange) c.arrange(package, outside);
    RunResult check = vpack({"check", package.string()});
    RunResult extract = vpack({"extract", package.string(), into.string()});
    if (c.problem.empty()) {
        EXPECT_EQ(check.exitCode, 0) << check.out;
        ASSERT_EQ(extract.exitCode, 0) << extract.err;
        EXPECT_EQ(readFile(into / "A.TXT"), secret);
        return;
    }
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("member 1 (A.TXT): its source A:"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(c.problem), std::string::npos) << check.out;
    EXPECT_EQ(extract.exitCode, 1);
    EXPECT_NE(extract.err.find("damaged; nothing extracted"), std::string::npos) << extract.err;
    EXPECT_TRUE(filesBelow(into).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, VpackSources, ::testing::ValuesIn(sourceCases),
                         [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// The volume files and the checksum file come from beneath the package too.
TEST(VpackSources, VolumeAndChecksumFilesAreNotReadThroughLinksOut)
{
    ScratchDir dir;
    std::vector<SampleMember> members = {{"a.txt", "A.TXT", "", proseBytes(500)},
                                         {"b.bin", "B.BIN", "", noiseBytes(PACKAGE_OFFSET + 9000, 1)}};
    PackageSource source(dir.path, members);
    ASSERT_EQ(source.build(dir / "set", {"--floppy", std::to_string(PACKAGE_OFFSET + 6000)}).exitCode, 0);
    fs::path volume = dir / "set" / "disk2" / "INSTALL.2";
    fs::rename(volume, dir / "INSTALL.2");
    fs::create_symlink(dir / "INSTALL.2", volume);
    fs::path crc = dir / "set" / "disk1" / "VPACK.CRC";
    fs::rename(crc, dir / "VPACK.CRC");
    fs::create_symlink(dir / "VPACK.CRC", crc);
    RunResult check = vpack({"check", (dir / "set").string()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.out.find("disk2/INSTALL.2: leads outside the package; member 2 (B.BIN) goes on there"),
              std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find("disk1/VPACK.CRC: leads outside the package"), std::string::npos) << check.out;
}

// A target hard-linked to a file outside is replaced; the outside file
// keeps its bytes.
TEST(VpackExtract, HardLinkInTheDirectoryIsNeverWrittenThrough)
{
    ScratchDir dir;
    PackageSource source(dir.path, {{"a.txt", "A.TXT", "mode=O", "new bytes"}, {"b.txt", "SUB\\B.TXT", "compressed mode=O", proseBytes(900)}});
    ASSERT_EQ(source.build(dir / "out").exitCode, 0);
    writeFile(dir / "outside" / "A.TXT", "outside a");
    writeFile(dir / "outside" / "B.TXT", "outside b");
    fs::create_directories(dir / "into" / "SUB");
    fs::create_hard_link(dir / "outside" / "A.TXT", dir / "into" / "A.TXT");
    fs::create_hard_link(dir / "outside" / "B.TXT", dir / "into" / "SUB" / "B.TXT");
    RunResult run = vpack({"extract", (dir / "out").string(), (dir / "into").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readFile(dir / "into" / "A.TXT"), "new bytes");
    EXPECT_EQ(readFile(dir / "into" / "SUB" / "B.TXT"), proseBytes(900));
    EXPECT_EQ(readFile(dir / "outside" / "A.TXT"), "outside a");
    EXPECT_EQ(readFile(dir / "outside" / "B.TXT"), "outside b");
    EXPECT_EQ(filesBelow(dir / "into").size(), 2u) << "no unfinished file left";
}

// Names from the package (code page 437, shown by their glyphs as list
// shows them) and from the disk (escaped where they are no UTF-8 or hold
// control bytes) reach the terminal without a single control byte.
TEST(VpackOutput, NamesNeverCarryControlBytes)
{
    ScratchDir dir;
    const std::string escape = "\x1b]0;pwned\x07\x1b[2J";
    fs::path package = dir / ("pack\x1b[31m" "age\xc2\x9b\xff");
    writePackage(package, {{"MISSING" + escape, "A" + escape + ".TXT"}}, 0);
    RunResult check = vpack({"check", package.string()});
    RunResult extract = vpack({"extract", package.string(), (dir / "into").string()});
    RunResult list = vpack({"list", package.string()});
    for (const RunResult* r : {&check, &extract, &list}) {
        std::string all = r->out + r->err;
        EXPECT_NE(all.find("pack\\x1b[31mage\\xc2\\x9b\\xff"), std::string::npos) << all;
        for (unsigned char c : all) EXPECT_TRUE(c >= 0x20 || c == '\n') << "control byte " << (int)c << " in\n" << all;
        EXPECT_EQ(all.find("\xc2\x9b"), std::string::npos);
    }
    EXPECT_NE(check.out.find("member 1 (A\u2190]0;pwned\u2022\u2190[2J.TXT): its source A:\\MISSING\u2190]0;pwned"),
              std::string::npos)
        << check.out;
}

}  // namespace
}  // namespace e2e
