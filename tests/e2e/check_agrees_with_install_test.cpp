// vpack check says of each member what the installer does with it: a
// table of sound, damaged and hostile packages, each installed unattended
// by the real vinstall (its --log tells each member's outcome, its exit
// code where it stopped) and checked by the real vpack, whose verdicts
// must be the same, member by member, and agree on the exit code.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "install_fixture.h"

using namespace e2e;

namespace {

// What happens to one member: "whole", "skipped", "not whole", or
// "stops" for the member (or "stops" at 0, the script) where the
// installer ends before its end.
using Verdicts = std::vector<std::string>;

// One row of the table. make fills the fixture's disks before either program runs; it is a plain
// function pointer, so the lambdas in the table may not capture anything and get the fixture as
// their argument.
struct AgreementCase {
    const char* name;
    void (*make)(InstallFixture& f);
    int disks;        // media of drive A
    bool selfExtracting;
    Verdicts expected;  // member 1, 2, ...; a stop ends the list
};

// The installer's outcome of each member, from its --log, in order; a run
// that ends with neither 0 nor 12 stopped at the member after the last line.
Verdicts installerVerdicts(const std::string& log, int exitCode)
{
    // For example, a log of one "installed" line and an exit code other than 0 and 12 gives
    // {"whole", "stops"}. A run that fails before its first member gives {"stops"} alone, so a bad
    // script and a bad first member look the same here.
    Verdicts out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 is a prefix test. The exit line closes the list and must not be
        // taken for a member.
        if (line.rfind("exit ", 0) == 0) break;
        // The outcome is the last tab-separated field. Without a tab, rfind gives npos, which plus
        // 1 wraps to 0, and the whole line is taken.
        std::string outcome = line.substr(line.rfind('\t') + 1);
        // Both ways of writing a complete file count as whole, and an outcome not named here falls
        // to "not whole", so an unexpected word in the log shows up as a mismatch.
        out.push_back(outcome == "installed" || outcome == "replaced" ? "whole"
                      : outcome == "skipped-unsafe"                  ? "skipped"
                                                                     : "not whole");
    }
    if (exitCode != 0 && exitCode != 12) out.push_back("stops");
    return out;
}

// check's verdict on each member, from the outcomes its problems name;
// members that no problem names are whole, up to the last one it read.
Verdicts checkVerdicts(const std::string& out, size_t& stopsAt)
{
    // Keyed by member number, counted from 1, since the problems may come in any order and several
    // may name the same member.
    std::map<int, std::string> named;
    std::smatch m;
    stopsAt = 0;
    bool stops = false;
    // Group 1 is the verb that decides the verdict, group 2 the member number. The wording has to
    // match vpack's output: a changed phrase would make damaged members count as whole.
    std::regex outcome(R"(\(the installer (skips|does not install|stops at) member (\d+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), outcome); it != std::sregex_iterator(); ++it) {
        int member = std::stoi((*it)[2]);
        std::string what = (*it)[1] == "skips" ? "skipped" : (*it)[1] == "does not install" ? "not whole" : "stops";
        if (what == "stops") stops = true, stopsAt = (size_t)member;
        // The first problem that names a member decides its verdict, except that a stop replaces
        // an earlier one, because the installer gets no further than that.
        if (!named.count(member) || what == "stops") named[member] = what;
    }
    // A stop without a member number belongs to the script as a whole. It is looked for after the
    // loop so that its 0 overrides a member found there.
    if (out.find("(the installer stops)") != std::string::npos || out.find("(the installer stops with") != std::string::npos)
        stops = true, stopsAt = 0;
    // The list's length starts from the member count in check's summary, or 0 if there is none,
    // and grows to the highest member that a problem names. A stop then cuts it to the stopping
    // member, since the installer's log has nothing beyond it.
    int last = 0;
    if (std::regex_search(out, m, std::regex(R"(in (\d+) members on)"))) last = std::stoi(m[1]);
    for (const auto& [member, what] : named) last = std::max(last, member);
    if (stops) last = (int)stopsAt;
    Verdicts verdicts;
    // With a stop at member 2 and no other problem, last is 2 and the result is {"whole",
    // "stops"}.
    for (int member = 1; member <= last; member++) verdicts.push_back(named.count(member) ? named[member] : "whole");
    // For a stop at 0 the loop above added nothing, so the list becomes {"stops"}, the same as the
    // installer's list for a run that ended before its first member.
    if (stops && stopsAt == 0) verdicts.push_back("stops");
    return verdicts;
}

std::string deepTarget(int levels)
{
    // Two characters a level plus five for the name: 70 levels make 145 characters and 63 make
    // 131. Both are well short of 255, so the different verdicts of the two cases come from the
    // depth and not from the length.
    std::string path;
    for (int i = 0; i < levels; i++) path += "D\\";
    return path + "X.TXT";
}

std::string statedAs(const std::string& text, uint32_t stated)
{
    // The first four bytes of the packed data state the unpacked size. They are overwritten in
    // place, so the packed bytes and their length stay as they were and just the stated size is
    // wrong.
    return lzhufLiterals(text).replace(0, 4, ScriptBuilder::u32(stated));
}

// One in-stream member with the given target, then a sound one after it.
void hostileTarget(InstallFixture& f, const std::string& target)
{
    // The second member shows that the reader moved past the first one by its length: were the
    // skipped bytes left unread, "after" would be looked for at the wrong place in the stream.
    f.put(1, "DATA.STR", framed("hostile") + framed("after"));
    f.put(1, "INSTALL.SCR",
          scriptWith(0).entry("DATA.STR", target, 2, 'O').entry("DATA.STR", "AFTER.TXT", 2, 'O').end().bytes);
}

// An in-stream member with the given target from disk 1 over disk 2, and
// one after it on disk 2.
void spanningMember(InstallFixture& f, const std::string& target)
{
    // The prefix states the full 9000 bytes, of which 4000 are on disk 1 and 5000 on disk 2. The
    // second member's prefix follows directly after those 5000, and its entry is in INSTALL.2, so
    // it can be installed only if the first member was read to its exact end.
    std::string big = pattern(9000, 5);
    f.put(1, "DATA.STR", ScriptBuilder::u32((uint32_t)big.size()) + big.substr(0, 4000));
    f.put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", target, 0x82, 'O').end().bytes);
    f.put(2, "DATA.STR", big.substr(4000) + framed("after"));
    f.put(2, "INSTALL.2", volumeFile("DATA.STR", 2, ScriptBuilder().entry("DATA.STR", "AFTER.TXT", 2, 'O').end().bytes));
}

// A script whose destination is A:\, the package's own folder.
ScriptBuilder scriptOnDriveA() { return scriptWith(0, 0, 'A', ""); }

// In-stream members into the package's own folder with the given targets,
// then LAST.TXT.
void ownFolderTargets(InstallFixture& f, const std::vector<std::string>& targets)
{
    // Entries and stream are built in the same loop because in-stream members have no position of
    // their own: the order of the entries has to be the order of the data.
    ScriptBuilder script = scriptOnDriveA();
    std::string stream;
    for (const std::string& target : targets) {
        script.entry("DATA.STR", target, 2, 'O');
        stream += framed("member " + target);
    }
    f.put(1, "DATA.STR", stream + framed("last"));
    f.put(1, "INSTALL.SCR", script.entry("DATA.STR", "LAST.TXT", 2, 'O').end().bytes);
}

const AgreementCase cases[] = {
    {"EveryKindWithATotalSizeOfZero",
     [](InstallFixture& f) {
         f.put(1, "PLAIN.TXT", pattern(3000, 1));
         f.put(1, "PACKED.HUF", lzhufLiterals(pattern(2000, 2)));
         f.put(1, "DATA.STR", framed(pattern(5000, 3)) + framed(lzhufLiterals("in the stream\r\n")));
         f.put(1, "INSTALL.SCR", scriptWith(0)
                                     .entry("PLAIN.TXT", "PLAIN.TXT", 0, 'O')
                                     .entry("PACKED.HUF", "SUB\\PACKED.TXT", 1, 'O')
                                     .entry("DATA.STR", "SUB\\..\\STREAM.BIN", 2, 'O')
                                     .entry("DATA.STR", "DEEP\\\\STREAM.TXT", 3, 'O')
                                     .end()
                                     .bytes);
     },
     1, false, {"whole", "whole", "whole", "whole"}},
    {"SelfExtracting",
     [](InstallFixture& f) {
         // The entries have an empty source name, as their data comes from the stream within the
         // program itself.
         std::string script = scriptWith(0).entry("", "A.TXT", 2, 'O').entry("", "B.TXT", 3, 'O').end().bytes;
         f.selfExtracting(script, framed(pattern(7000, 4)) + framed(lzhufLiterals("packed")));
     },
     1, true, {"whole", "whole"}},
    {"SpanningMemberAndOneAfterIt", [](InstallFixture& f) { spanningMember(f, "BIG.BIN"); }, 2, false,
     {"whole", "whole"}},
    {"TargetAboveTheRoot", [](InstallFixture& f) { hostileTarget(f, "SUB\\..\\..\\EVIL.TXT"); }, 1, false,
     {"skipped", "whole"}},
    {"TargetWithADrive", [](InstallFixture& f) { hostileTarget(f, "C:EVIL.TXT"); }, 1, false, {"skipped", "whole"}},
    {"TargetThatWouldBeCut", [](InstallFixture& f) { hostileTarget(f, std::string(200, 'L') + "\\" + std::string(47, 'M')); },
     1, false, {"skipped", "whole"}},
    {"TargetWithANul", [](InstallFixture& f) { hostileTarget(f, std::string("A\0B.TXT", 7)); }, 1, false,
     {"skipped", "whole"}},
    {"TargetWithANameOver255Bytes", [](InstallFixture& f) { hostileTarget(f, std::string(90, '\xC4')); }, 1, false,
     {"skipped", "whole"}},
    {"TargetDot", [](InstallFixture& f) { hostileTarget(f, "."); }, 1, false, {"skipped", "whole"}},
    {"TargetEndingInABackslash", [](InstallFixture& f) { hostileTarget(f, "SUB\\"); }, 1, false, {"skipped", "whole"}},
    {"Target70Deep", [](InstallFixture& f) { hostileTarget(f, deepTarget(70)); }, 1, false, {"skipped", "whole"}},
    {"Target63Deep", [](InstallFixture& f) { hostileTarget(f, deepTarget(63)); }, 1, false, {"whole", "whole"}},
    {"TargetWithASlash", [](InstallFixture& f) { hostileTarget(f, "SUB/X.TXT"); }, 1, false, {"skipped", "whole"}},
    {"TargetTempHuf", [](InstallFixture& f) { hostileTarget(f, "temp.huf"); }, 1, false, {"skipped", "whole"}},
    // Into the package's own folder: the files the run reads from are not
    // targets, the others are.
    {"TargetOntoTheScript", [](InstallFixture& f) { ownFolderTargets(f, {"install.scr"}); }, 1, false,
     {"skipped", "whole"}},
    {"TargetOntoTheOpenDataStream", [](InstallFixture& f) { ownFolderTargets(f, {"FIRST.TXT", "DATA.STR"}); }, 1, false,
     {"whole", "skipped", "whole"}},
    {"TargetOntoItsOwnSource",
     [](InstallFixture& f) {
         // The source is a separate file in the folder that is also the destination, so writing
         // the target would overwrite the file being read.
         f.put(1, "A.TXT", "a separate source");
         f.put(1, "DATA.STR", framed("last"));
         f.put(1, "INSTALL.SCR",
               scriptOnDriveA().entry("A.TXT", "A.TXT", 0, 'O').entry("DATA.STR", "LAST.TXT", 2, 'O').end().bytes);
     },
     1, false, {"skipped", "whole"}},
    {"TargetOntoTheSelfExtractingProgram",
     [](InstallFixture& f) {
         // SETUP names the running program, which is on the disk as "setup": the match has to
         // ignore case. LAST.TXT is read from that same program afterwards.
         f.selfExtracting(scriptOnDriveA().entry("", "SETUP", 2, 'O').entry("", "LAST.TXT", 2, 'O').end().bytes,
                          framed("member") + framed("last"));
     },
     1, true, {"skipped", "whole"}},
    {"TargetOntoAnotherFileOfTheFolder",
     [](InstallFixture& f) {
         f.put(1, "README.TXT", "not read by the run");
         ownFolderTargets(f, {"README.TXT"});
     },
     1, false, {"whole", "whole"}},
    {"CompressedSizeOf2GB",
     [](InstallFixture& f) {
         // The frame's length is right and only the size inside it is false, so the damage ends
         // with this member and the next one is found where it should be.
         f.put(1, "DATA.STR", framed(statedAs("a small member", 0x7FFFFFFF)) + framed("after"));
         f.put(1, "INSTALL.SCR",
               scriptWith(0).entry("DATA.STR", "BIG.TXT", 3, 'O').entry("DATA.STR", "AFTER.TXT", 2, 'O').end().bytes);
     },
     1, false, {"not whole", "whole"}},
    {"CompressedSizeTooBig",
     [](InstallFixture& f) {
         f.put(1, "DATA.STR", framed(statedAs("a member", 5000)) + framed("after"));
         f.put(1, "INSTALL.SCR",
               scriptWith(0).entry("DATA.STR", "X.TXT", 3, 'O').entry("DATA.STR", "AFTER.TXT", 2, 'O').end().bytes);
     },
     1, false, {"not whole", "whole"}},
    {"CompressedWithoutItsSize",
     [](InstallFixture& f) {
         // The member is one byte long, too short for the four bytes of its size.
         f.put(1, "DATA.STR", framed("\x05") + framed("after"));
         f.put(1, "INSTALL.SCR",
               scriptWith(0).entry("DATA.STR", "X.TXT", 3, 'O').entry("DATA.STR", "AFTER.TXT", 2, 'O').end().bytes);
     },
     1, false, {"not whole", "whole"}},
    {"MemberLengthOf4GB",
     [](InstallFixture& f) {
         // The length has every bit set, and 300 bytes follow. Unlike a false size inside a frame,
         // this leaves no way to find a next member, so the run stops.
         f.put(1, "DATA.STR", ScriptBuilder::u32(0xFFFFFFFF) + pattern(300, 6));
         f.put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "A.TXT", 2, 'O').end().bytes);
     },
     1, false, {"stops"}},
    {"StreamCutInALengthPrefix",
     [](InstallFixture& f) {
         // Two of the four prefix bytes are there. The string needs its explicit length, since the
         // literal has a NUL in it.
         f.put(1, "DATA.STR", framed("first") + std::string("\x05\x00", 2));
         f.put(1, "INSTALL.SCR",
               scriptWith(0).entry("DATA.STR", "A.TXT", 2, 'O').entry("DATA.STR", "B.TXT", 2, 'O').end().bytes);
     },
     1, false, {"whole", "not whole"}},
    {"StreamCutInAMemberThenOneMore",
     [](InstallFixture& f) {
         // 2500 of the stated 6000 bytes are there, so A.BIN is cut and B.BIN finds the stream at
         // its end. LAST.TXT has a file of its own and is still installed.
         f.put(1, "DATA.STR", ScriptBuilder::u32(6000) + pattern(2500, 7));
         f.put(1, "LAST.TXT", "a separate file");
         f.put(1, "INSTALL.SCR", scriptWith(0)
                                     .entry("DATA.STR", "A.BIN", 2, 'O')
                                     .entry("DATA.STR", "B.BIN", 2, 'O')
                                     .entry("LAST.TXT", "LAST.TXT", 0, 'O')
                                     .end()
                                     .bytes);
     },
     1, false, {"not whole", "not whole", "whole"}},
    {"SpanningMemberCutInItsLengthPrefix",
     [](InstallFixture& f) {
         // The same two bytes as in StreamCutInALengthPrefix, but in a member that continues on
         // the next disk: here the run stops instead of going on.
         f.put(1, "DATA.STR", std::string("\x05\x00", 2));
         f.put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "BIG.BIN", 0x82, 'O').end().bytes);
     },
     1, false, {"stops"}},
    {"MissingSeparateSource",
     [](InstallFixture& f) {
         f.put(1, "A.TXT", "here");
         f.put(1, "INSTALL.SCR",
               scriptWith(0).entry("A.TXT", "A.TXT", 0, 'O').entry("GONE.TXT", "GONE.TXT", 0, 'O').end().bytes);
     },
     1, false, {"whole", "stops"}},
    {"ScriptCutInsideAnEntry",
     [](InstallFixture& f) {
         f.put(1, "A.TXT", "here");
         std::string script = scriptWith(0).entry("A.TXT", "A.TXT", 0, 'O').entry("A.TXT", "B.TXT", 0, 'O').end().bytes;
         // Eight bytes off the end take away the end mark and part of the second entry. The first
         // entry is complete and is installed before the cut is met.
         f.put(1, "INSTALL.SCR", script.substr(0, script.size() - 8));
     },
     1, false, {"whole", "stops"}},
    {"ScriptWithoutItsMagic",
     [](InstallFixture& f) {
         f.put(1, "A.TXT", "here");
         std::string script = scriptWith(0).entry("A.TXT", "A.TXT", 0, 'O').end().bytes;
         // The replacement is ten bytes long, as is the part it replaces, so the rest of the
         // script keeps its place.
         f.put(1, "INSTALL.SCR", "VORTEXTALL" + script.substr(10));
     },
     1, false, {"stops"}},
    {"DestinationTooLongForItsTemporaryFile",
     [](InstallFixture& f) {
         f.put(1, "A.TXT", "here");
         ScriptBuilder script;
         script.header()
             .lines({"T", "1", "2", "3", "M", "u", "v", "w"})
             .sizes(0, 0)
             .colours("\x1F\x1E\x17\x3F\x4F\x70")
             .source('*', "*")
             .destination('C', std::string(245, 'D'));  // C:\DDD... and \TEMP.HUF: 257
         f.put(1, "INSTALL.SCR", script.entry("A.TXT", "A.TXT", 0, 'O').end().bytes);
     },
     1, false, {"stops"}},
    {"DiskThatIsNotThere",
     [](InstallFixture& f) {
         f.put(1, "DATA.STR", ScriptBuilder::u32(9000) + pattern(4000, 8));
         f.put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "BIG.BIN", 0x82, 'O').end().bytes);
     },
     1, false, {"stops"}},
    {"VolumeFileCutInItsContinuation",
     [](InstallFixture& f) {
         // The data is complete, 4000 and 5000 bytes of 9000, so the stop can come only from
         // INSTALL.2, cut to 15 bytes.
         f.put(1, "DATA.STR", ScriptBuilder::u32(9000) + pattern(4000, 9));
         f.put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "BIG.BIN", 0x82, 'O').end().bytes);
         f.put(2, "DATA.STR", pattern(5000, 10));
         f.put(2, "INSTALL.2", volumeFile("DATA.STR", 2).substr(0, 15));
     },
     2, false, {"stops"}},
    // A skip reads on over the next disk, where the next member's prefix is.
    {"HostileSpanningMemberIsReadThrough", [](InstallFixture& f) { spanningMember(f, "..\\BIG.BIN"); }, 2, false,
     {"skipped", "whole"}},
};

class CheckAgreesWithInstall : public InstallFixture, public ::testing::WithParamInterface<AgreementCase> {};

TEST_P(CheckAgreesWithInstall, MemberByMember)
{
    const AgreementCase& c = GetParam();
    c.make(*this);
    fs::path package = c.selfExtracting ? disk1 / "setup" : scratch.path;
    // The check runs before the installation because some packages install into their own folder:
    // afterwards it would read a folder that the installer had changed.
    RunResult checked = runProgram(VPACK_BINARY, {"check", package.string()});

    fs::path log = scratch / "install.log";
    extraArgs = {"--unattended", "--log", log.string()};
    // A self-extracting package is itself the program to run; the others are installed by the
    // separate vinstall.
    RunResult installed = run("", c.disks, c.selfExtracting ? package : fs::path(VINSTALL_BINARY));
    Verdicts installer = installerVerdicts(readFile(log), installed.exitCode);
    // The installer is held to the table and check to the installer, so the two cannot pass by
    // being wrong in the same way.
    EXPECT_EQ(installer, c.expected) << installed.out << installed.err << readFile(log);

    size_t stopsAt = 0;
    Verdicts check = checkVerdicts(checked.out, stopsAt);
    EXPECT_EQ(check, installer) << checked.out;
    bool notWhole = checked.out.find("not installed whole") != std::string::npos ||
                    checked.out.find("does not install member") != std::string::npos;
    bool stops = !check.empty() && check.back() == "stops";
    // Code 12 means that the run reached its end with a damaged member. A stop has its own code,
    // even when members before it were damaged.
    EXPECT_EQ(installed.exitCode == 12, notWhole && !stops) << installed.exitCode << "\n" << checked.out;
    // The two codes differ for a skipped member: the installer still ends with 0, but check
    // returns 1, as it does for anything short of every member being whole.
    EXPECT_EQ(checked.exitCode, installed.exitCode == 0 && installer == Verdicts(installer.size(), "whole") ? 0 : 1)
        << checked.out;
}

INSTANTIATE_TEST_SUITE_P(Packages, CheckAgreesWithInstall, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<AgreementCase>& info) { return std::string(info.param.name); });

}  // namespace
