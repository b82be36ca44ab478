// vpack's command lines: usage errors end with 2, failures with 1 and a
// "vpack: FILE: what is wrong" line, and every command has its help.
#include <set>
#include <sstream>

#include "vpack_fixture.h"

namespace e2e {
namespace {

// Drives vpack with right and wrong command lines and judges it by its exit code, its text on
// standard output or error, and the files it leaves. Wrong lines come from a table of arguments,
// exit codes and message parts; the help tests take the printed text apart by columns. The last
// two tests build small packages through PackageSource and compare whole directories or files. No
// state passes between tests: those that need files make them in a ScratchDir of their own.
TEST(VpackCommandLine, UsageErrorsAndFailuresHaveTheirExitCodesAndMessages)
{
    ScratchDir dir;
    writeFile(dir / "bad.manifest", "title x\nmember missing.txt X.TXT\n");
    writeFile(dir / "notitle.manifest", "menu x\n");
    const std::string bad = (dir / "bad.manifest").string(), noTitle = (dir / "notitle.manifest").string();
    // err is a part of the message, not all of it. The worker rows sit just outside the range: 0
    // and 1025 around 1 to 1024, and a word. 64000 passes as a byte count for --floppy, but
    // --images refuses it because it is not one of the named sizes.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } cases[] = {
        {{}, 2, "vpack: no command given"},
        {{"frobnicate"}, 2, "vpack: unknown command 'frobnicate'"},
        {{"build", bad}, 2, "vpack build: -o OUT is missing"},
        {{"build", bad, "-o", "x", "--floppy", "2.88M"}, 2, "--floppy wants 360K, 720K, 1.2M, 1.44M or a byte count"},
        {{"build", bad, "-o", "x", "--floppy", "1.44M", "--self-extracting"}, 2, "exclude each other"},
        {{"build", bad, "-o", "x", "--images"}, 2, "--images needs --floppy SIZE"},
        {{"build", bad, "-o", "x", "--floppy", "64000", "--images"}, 2, "--images wants a disk of a named size"},
        {{"build", bad, "-o", "x", "-j", "0"}, 2, "vpack build: -j wants a number of workers from 1 to 1024, not '0'"},
        {{"build", bad, "-o", "x", "--jobs", "1025"}, 2, "-j wants a number of workers from 1 to 1024, not '1025'"},
        {{"build", bad, "-o", "x", "--jobs=all"}, 2, "-j wants a number of workers from 1 to 1024, not 'all'"},
        {{"build", bad, "-o", "x", "-j"}, 2, "option '-j' needs a value"},
        {{"list"}, 2, "vpack list: missing operand"},
        {{"check", "a", "b"}, 2, "vpack check: too many operands"},
        {{"extract", "a", "b", "--overwrite", "maybe"}, 2, "--overwrite wants yes or no, not 'maybe'"},
        {{"extract", "a", "b", "--force"}, 2, "unknown option '--force'"},
        {{"build", (dir / "none.manifest").string(), "-o", "x"}, 1, "vpack: " + (dir / "none.manifest").string() + ": "},
        {{"build", bad, "-o", (dir / "x").string(), "--installer", VINSTALL_BINARY}, 1,
         "vpack: " + bad + ": line 2: " + (dir / "missing.txt").string() + ": no such file"},
        {{"build", noTitle, "-o", (dir / "x").string()}, 1, "vpack: " + noTitle + ": no title statement"},
        {{"build", bad, "-o", (dir / "x").string(), "--installer", (dir / "nothing").string()}, 1,
         "vpack: " + (dir / "nothing").string() + ": "},
        {{"list", (dir / "nothing").string()}, 1, "vpack: " + (dir / "nothing").string() + ": no such file or directory"},
        {{"check", dir.path.string()}, 1, "vpack: " + dir.path.string() + ": holds neither INSTALL.SCR nor a disk1 directory"},
        {{"check", bad}, 1, "vpack: " + bad + ": is no package: "},
    };
    for (const auto& c : cases) {
        RunResult run = vpack(c.args);
        std::string shown;
        // The joined arguments are what tells one row from another in a failure message.
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(run.exitCode, c.exitCode) << shown << "\n" << run.err;
        // A search rather than a comparison lets a row leave the end open, as those do that stop
        // after "vpack: FILE: ".
        EXPECT_NE(run.err.find(c.err), std::string::npos) << shown << "\n" << run.err;
    }
    // The rows that fail with 1 while building into dir / "x" share this path, so one look after
    // the loop shows whether a failed build left something behind.
    EXPECT_FALSE(fs::exists(dir / "x"));
}

TEST(VpackCommandLine, EveryCommandHasItsHelp)
{
    RunResult all = vpack({"--help"});
    EXPECT_EQ(all.exitCode, 0);
    for (const char* command : {"build", "list", "check", "extract"}) {
        // The blanks around the name make this match a row of the command table, as in "  list ",
        // and not the same word inside a summary.
        EXPECT_NE(all.out.find(std::string("  ") + command + " "), std::string::npos) << all.out;
        RunResult one = vpack({command, "--help"});
        EXPECT_EQ(one.exitCode, 0);
        // rfind with position 0 can match only at the start, so a result of 0 means that the help
        // begins with this usage line.
        EXPECT_EQ(one.out.rfind(std::string("usage: vpack ") + command, 0), 0u) << one.out;
    }
}

// The summaries of vpack --help stand in one column, and so do the
// operands, however long a command's operands are; no line is wider than
// a terminal of 80 columns.
TEST(VpackCommandLine, HelpColumnsAlign)
{
    RunResult all = vpack({"--help"});
    ASSERT_EQ(all.exitCode, 0);
    std::istringstream lines(all.out);
    // Each row adds its column to a set, where equal columns fall together; exactly one entry left
    // means that the rows align.
    std::set<size_t> operandColumns, summaryColumns;
    int rows = 0;
    bool inCommands = false;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        // The heading takes the first branch and so is not counted as a row itself; the next empty
        // line ends the table.
        if (line == "Commands:") inCommands = true;
        else if (line.empty()) inCommands = false;
        else if (inCommands) {
            rows++;
            // A row is two blanks, the name, padding and the operands. The search from column 2
            // finds the end of the name: with "  check    [--strict]" that is column 7, and the
            // next character that is not blank stands at 11.
            operandColumns.insert(line.find_first_not_of(' ', line.find(' ', 2)));
            // The last pair of blanks ends right before the summary, as long as neither the
            // summary nor the padding after it holds two blanks in a row.
            summaryColumns.insert(line.find_first_not_of(' ', line.rfind("  ")));
        }
    }
    // A command added to or taken from the help changes this number. It also fails when the
    // heading was not found and no row was read.
    EXPECT_EQ(rows, 8) << all.out;
    EXPECT_EQ(operandColumns.size(), 1u) << all.out;
    EXPECT_EQ(summaryColumns.size(), 1u) << all.out;
    EXPECT_NE(all.out.find(" check    [--strict] PACKAGE  "), std::string::npos) << all.out;
}

// OUT may be given as -o OUT, -oOUT, --output OUT or --output=OUT.
TEST(VpackCommandLine, EverySpellingOfTheOutputOptionWorks)
{
    ScratchDir dir;
    PackageSource source(dir.path, {{"a.txt", "A.TXT", "", "a"}});
    const std::string manifest = source.manifest.string();
    ASSERT_EQ(source.build(dir / "plain").exitCode, 0);
    const std::string setup = (dir / "setup").string();
    ASSERT_EQ(source.build(setup, {"--self-extracting"}).exitCode, 0);
    const std::vector<std::string> spellings[] = {{"-o", "OUT"}, {"-oOUT"}, {"--output", "OUT"}, {"--output=OUT"}};
    // The command with the spelling's OUT at place.
    auto with = [](std::vector<std::string> command, const std::vector<std::string>& spelling, const fs::path& place) {
        for (std::string arg : spelling) {
            size_t at = arg.find("OUT");
            // Only the three letters OUT are replaced, so "-oOUT" stays one argument with the path
            // joined to it, while "-o", "OUT" stay two.
            command.push_back(at == std::string::npos ? arg : arg.replace(at, 3, place.string()));
        }
        return command;
    };
    int n = 0;
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling[0]);
        // Both names take the same number, since n is raised only after the second one used it:
        // out0 and conv0, then out1 and conv1. Fresh names keep an earlier spelling's output from
        // passing for this one's.
        const fs::path out = dir / ("out" + std::to_string(n)), converted = dir / ("conv" + std::to_string(n++));
        RunResult built = vpack(with({"build", manifest, "--installer", VINSTALL_BINARY}, spelling, out));
        EXPECT_EQ(built.exitCode, 0) << built.err;
        EXPECT_TRUE(filesBelow(out) == filesBelow(dir / "plain"));
        RunResult conv = vpack(with({"convert", setup, "--installer", VINSTALL_BINARY}, spelling, converted));
        EXPECT_EQ(conv.exitCode, 0) << conv.err;
        // Converting a self-extracting file with the same installer has to give back the same
        // bytes.
        EXPECT_EQ(readFile(converted), readFile(setup));
    }
}

TEST(VpackCommandLine, BuildRefusesToReplaceWhatIsNoPackage)
{
    ScratchDir dir;
    PackageSource source(dir.path, {{"a.txt", "A.TXT", "", "a"}});
    // A directory with a foreign file in it stands where the package should go.
    writeFile(dir / "out" / "precious.txt", "keep me");
    RunResult run = source.build(dir / "out");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("exists and is not a package of this form; remove it first"), std::string::npos) << run.err;
    // The refusal has to come before anything in the directory is touched.
    EXPECT_EQ(readFile(dir / "out" / "precious.txt"), "keep me");
}

}  // namespace
}  // namespace e2e
