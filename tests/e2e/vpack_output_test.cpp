// Where vpack build and convert write: OUT is replaced only when it is an
// earlier output of the same form, never the author's files, and a failed
// replacement leaves the earlier output whole; convert puts this
// installer into packages made for another copy, which then install.
#include <functional>
#include <regex>
#include <set>

#include "vpack_fixture.h"

namespace e2e {
namespace {

// These stay at namespace scope because the case tables and loops below hold references and
// pointers to them. The directory form is the empty list: it is what a build makes when no form
// option is given.
const std::vector<std::string> DirectoryForm{}, SelfExtracting{"--self-extracting"};
const std::vector<std::string> FloppyForm{"--floppy", std::to_string(PACKAGE_OFFSET + 20000)};

const std::string NotAPackage = "exists and is not a package of this form; remove it first";

// Gives the whole of standard error for a refusal. The tests compare it for equality, so an extra
// line or a differently spelled path fails them; out must be spelled just as it was passed to
// vpack.
std::string refusal(const fs::path& out, const std::string& why = NotAPackage)
{
    return "vpack: " + out.string() + ": " + why + "\n";
}

// The author's own files, which no build advises removing.
const std::string IsTheManifest = "is the manifest; give another OUT",
                  IsASource = "is a member source; give another OUT",
                  HoldsTheManifest = "holds the manifest; give another OUT",
                  HoldsSources = "holds member sources; give another OUT";

// Everything below dir as it stands: each file's bytes, each link's
// target, each directory.
std::map<std::string, std::string> treeOf(const fs::path& dir)
{
    std::map<std::string, std::string> tree;
    // The iterator does not descend through links to directories by default, so a link counts as
    // one entry and nothing outside dir is read.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), dir).string();
        // The link test has to come first: is_directory follows links, so a link to a directory
        // would otherwise be recorded as a plain directory. The prefixes keep the kinds apart, so
        // a file holding the word "directory" does not equal a directory.
        if (it->is_symlink()) tree[rel] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) tree[rel] = "directory";
        else tree[rel] = "file " + readFile(it->path());
    }
    return tree;
}

// What an output is, whichever its form.
std::map<std::string, std::string> outputAt(const fs::path& out)
{
    // A single file is stored under the empty name, so both forms give a map and can be compared
    // in the same way.
    if (fs::is_directory(out)) return filesBelow(out);
    return {{"", readFile(out)}};
}

// Names that a write beside out left there.
std::vector<std::string> stagedBeside(const fs::path& out)
{
    std::vector<std::string> found;
    // Looks only at the direct entries of the parent directory, and so finds what was staged next
    // to out but nothing inside it.
    for (const auto& entry : fs::directory_iterator(out.parent_path()))
        if (entry.path().filename().string().find(".vpack-") != std::string::npos) found.push_back(entry.path());
    return found;
}

// A package's sources, one of which (in/bundle.exe) is itself a
// self-extracting package, and an older package built elsewhere.
struct Sources {
    // dir must be declared before the two packages: members are constructed in this order, and
    // both packages take their paths from it. Destruction runs the other way, so the directory
    // outlives them.
    ScratchDir dir;
    PackageSource source;
    PackageSource old;

    // Static because the constructor calls it while initializing source, before the object is
    // complete.
    static std::vector<SampleMember> members()
    {
        std::vector<SampleMember> list = sampleMembers(false);
        // Must stay the last entry, since the constructor reaches it through members.back(). Its
        // text is a placeholder until the real package is built over it.
        list.push_back({"bundle.exe", "BUNDLE.EXE", "", "to be built"});
        return list;
    }
    Sources() : source(dir.path, members()), old(dir / "old", {{"old.txt", "OLD.TXT", "", "an older package"}})
    {
        fs::remove(dir / "in" / "bundle.exe");  // a stranger file, which the build would not replace
        // EXPECT is used because a fatal ASSERT returns from the function, which does not compile
        // in a constructor.
        EXPECT_EQ(old.build(dir / "in" / "bundle.exe", SelfExtracting).exitCode, 0);
        // Brings the recorded bytes in line with the file now on disk, which no longer holds the
        // placeholder text.
        source.members.back().bytes = readFile(dir / "in" / "bundle.exe");
    }
};

TEST(VpackOutput, BuildReplacesOnlyAnEarlierOutputOfItsForm)
{
    // One row for each thing that may stand at OUT. place runs against fresh Sources, creates the
    // obstacle if it is not there already, and returns the path to build to. why matters only in
    // rows where replaced is false, and falls back to the general refusal when left out.
    const struct {
        const char* what;
        const std::vector<std::string>& form;
        std::function<fs::path(Sources&)> place;  // makes what stands at OUT
        bool replaced;
        std::string why = NotAPackage;  // when refused
    } cases[] = {
        {"the manifest", SelfExtracting, [](Sources& s) { return s.source.manifest; }, false, IsTheManifest},
        {"a link to the manifest", SelfExtracting,
         [](Sources& s) {
             // OUT is the link and not the manifest's own path, so comparing names would miss it.
             // The expected message still names the link, as it was given.
             fs::create_symlink(s.source.manifest, s.dir / "link");
             return s.dir / "link";
         },
         false, IsTheManifest},
        {"a member's source", SelfExtracting, [](Sources& s) { return s.dir / "in" / "readme.txt"; }, false, IsASource},
        {"a member's source that is a self-extracting package", SelfExtracting,
         [](Sources& s) { return s.dir / "in" / "bundle.exe"; }, false, IsASource},
        {"the same by a hard link", SelfExtracting,
         [](Sources& s) {
             // A hard link has no target to resolve: both paths are equal names of one file, so
             // only the file's identity shows that this is a source.
             fs::create_hard_link(s.dir / "in" / "bundle.exe", s.dir / "hard.exe");
             return s.dir / "hard.exe";
         },
         false, IsASource},
        {"the same by another spelling", SelfExtracting,
         [](Sources& s) { return s.dir / "in" / ".." / "in" / "." / "bundle.exe"; }, false, IsASource},
        {"the installer program, which holds no package", SelfExtracting,
         [](Sources& s) {
             fs::copy_file(VINSTALL_BINARY, s.dir / "vinstall");
             return s.dir / "vinstall";
         },
         false},
        {"a stranger file", SelfExtracting,
         [](Sources& s) {
             // Being 100 bytes longer than PACKAGE_OFFSET, the file has the size of a program with
             // something appended. Only its contents tell that it is no package.
             writeFile(s.dir / "notes.bin", noiseBytes(PACKAGE_OFFSET + 100, 9));
             return s.dir / "notes.bin";
         },
         false},
        {"a stranger file where a directory goes", DirectoryForm,
         [](Sources& s) {
             writeFile(s.dir / "notes.txt", "notes");
             return s.dir / "notes.txt";
         },
         false},
        {"a stranger directory", DirectoryForm,
         [](Sources& s) {
             writeFile(s.dir / "work" / "precious.txt", "keep me");
             return s.dir / "work";
         },
         false},
        {"a directory holding the manifest, with an INSTALL.SCR", FloppyForm,
         [](Sources& s) {
             // The script name makes the folder look like an earlier package, which could be
             // replaced. The manifest inside it must win over that likeness, or the build would
             // remove its own inputs.
             writeFile(s.dir / "in" / "INSTALL.SCR", "VORTINSTALL");
             return s.dir / "in";
         },
         false, HoldsTheManifest},
        {"the folder of the sources and the manifest", DirectoryForm, [](Sources& s) { return s.dir / "in"; }, false,
         HoldsTheManifest},
        {"a folder of member sources", DirectoryForm, [](Sources& s) { return s.dir / "in" / "bin"; }, false,
         HoldsSources},
        {"a folder of member sources where a file goes", SelfExtracting,
         [](Sources& s) { return s.dir / "in" / "bin"; }, false, HoldsSources},
        {"an earlier directory package", DirectoryForm,
         [](Sources& s) {
             // The earlier output comes from the older package, whose contents differ from the new
             // ones, so a build that left OUT alone would be noticed.
             EXPECT_EQ(s.old.build(s.dir / "pkg").exitCode, 0);
             return s.dir / "pkg";
         },
         true},
        {"an earlier floppy set", FloppyForm,
         [](Sources& s) {
             EXPECT_EQ(s.old.build(s.dir / "pkg", FloppyForm).exitCode, 0);
             return s.dir / "pkg";
         },
         true},
        {"an earlier self-extracting file", SelfExtracting,
         [](Sources& s) {
             EXPECT_EQ(s.old.build(s.dir / "setup", SelfExtracting).exitCode, 0);
             return s.dir / "setup";
         },
         true},
        {"directories a build tool made, empty of files", FloppyForm,
         [](Sources& s) {
             // Nothing is lost by replacing a tree that holds no files, so this counts as
             // replaceable although no package was ever there.
             fs::create_directories(s.dir / "pkg" / "disk1");
             return s.dir / "pkg";
         },
         true},
        {"an earlier directory package where a floppy set goes", FloppyForm,
         [](Sources& s) {
             // Directory packages and floppy sets are both directories and may replace one
             // another. The two rows that follow cross between a file and a directory, and those
             // are refused.
             EXPECT_EQ(s.old.build(s.dir / "pkg").exitCode, 0);
             return s.dir / "pkg";
         },
         true},
        {"an earlier self-extracting file where a directory goes", DirectoryForm,
         [](Sources& s) {
             EXPECT_EQ(s.old.build(s.dir / "setup", SelfExtracting).exitCode, 0);
             return s.dir / "setup";
         },
         false},
        {"an earlier floppy set where a self-extracting file goes", SelfExtracting,
         [](Sources& s) {
             EXPECT_EQ(s.old.build(s.dir / "pkg", FloppyForm).exitCode, 0);
             return s.dir / "pkg";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sources s;
        // place has to run before the snapshot below, so that what it creates belongs to the state
        // a refusal must preserve.
        const fs::path out = c.place(s);
        const auto before = treeOf(s.dir.path);
        RunResult run = s.source.build(out, c.form);
        if (!c.replaced) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, refusal(out, c.why));
            // The comparison covers the whole scratch directory, so it also shows that the sources
            // are untouched and that nothing staged was left anywhere in it.
            EXPECT_TRUE(treeOf(s.dir.path) == before);
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // A build to an unused path gives the expected result. Equality with it shows both that
        // the new package is complete and that no file of the earlier one survived in OUT.
        ASSERT_EQ(s.source.build(s.dir / "fresh", c.form).exitCode, 0);
        EXPECT_TRUE(outputAt(out) == outputAt(s.dir / "fresh"));
        // The streamed part is evaluated only when the expectation fails, and then the list has at
        // least one entry, so the index is in range.
        EXPECT_TRUE(stagedBeside(out).empty()) << stagedBeside(out)[0];
    }
}

// A failure at any file operation of a build over an earlier output ends
// with an error and the earlier output as it was, or with the new one
// whole; nothing staged stays beside it.
TEST(VpackOutput, AFailedReplacementLeavesTheEarlierOutputWhole)
{
    // The fault-injecting program is looked for next to the vpack binary. Not every build has it,
    // and without it the test is skipped instead of failing.
    const fs::path faults = fs::path(VPACK_BINARY).parent_path() / "vpack_faults";
    if (!fs::exists(faults)) GTEST_SKIP() << "no " << faults << " in this build";
    for (const auto* form : {&SelfExtracting, &FloppyForm}) {
        SCOPED_TRACE(form->empty() ? "" : form->front());
        Sources s;
        const fs::path out = s.dir / "out", fresh = s.dir / "fresh";
        ASSERT_EQ(s.source.build(fresh, *form).exitCode, 0);
        ASSERT_EQ(s.old.build(out, *form).exitCode, 0);
        const auto earlier = outputAt(out);
        // The command line is spelled out here because the fault-injecting program has to run it,
        // with its own option placed in front.
        std::vector<std::string> args{"build", s.source.manifest.string(), "-o", out.string(), "--installer", VINSTALL_BINARY};
        args.insert(args.end(), form->begin(), form->end());
        std::set<std::string> failed;
        bool faulted = true;
        int n = 1;
        // Makes operation 1 fail, then operation 2, and so on, until a run reports no injected
        // fault because n has passed the last operation. If a build made 40 operations, runs 1 to
        // 40 would fault and run 41 would go through. The limit of 1000 keeps the loop finite.
        for (; faulted && n < 1000; n++) {
            SCOPED_TRACE("operation " + std::to_string(n));
            std::vector<std::string> withFault{"--fail-io", std::to_string(n)};
            withFault.insert(withFault.end(), args.begin(), args.end());
            RunResult r = runProgram(faults, withFault);
            std::smatch fault;
            // The injected-fault line on standard error tells whether this run reached operation
            // n, and its captured word names the kind of operation that failed.
            faulted = std::regex_search(r.err, fault, std::regex("vpack: injected fault: (\\w+)\n"));
            if (faulted) failed.insert(fault[1]);
            EXPECT_TRUE(stagedBeside(out).empty()) << stagedBeside(out)[0];
            // Success is allowed even in a run with a fault, provided that the new output is
            // complete.
            if (r.exitCode == 0) {
                EXPECT_TRUE(outputAt(out) == outputAt(fresh));
                // OUT now holds the new package, so the older one is built again. Later rounds
                // compare with earlier, which relies on this build giving the same bytes each
                // time.
                ASSERT_EQ(s.old.build(out, *form).exitCode, 0);
            } else {
                EXPECT_EQ(r.exitCode, 1) << r.err;
                EXPECT_TRUE(std::regex_search(r.err, std::regex(R"((^|\n)vpack: [^\n]+: [^\n]+\n$)"))) << r.err;
                EXPECT_TRUE(outputAt(out) == earlier);
            }
        }
        // Tells the two ways out of the loop apart: faulted is still true if the limit was reached
        // before a run without a fault.
        EXPECT_FALSE(faulted) << "still failing operations after " << n;
        // Guards the sweep itself. If one of these kinds never failed, the rounds above would have
        // passed without trying it.
        for (const char* operation : {"open", "write", "close", "chmod", "rename"})
            EXPECT_TRUE(failed.count(operation)) << operation << " never failed";
    }
}

// A signal while the new package is being written beside OUT ends the
// build once it is in place or removed: OUT is the earlier package or the
// new one, whole, and nothing is left beside it.
TEST(VpackOutput, ASignalWhileWritingLeavesOneWholePackage)
{
    ScratchDir dir;
    // 24 << 20 is 25165824 bytes, enough for the write to take a while, so that the signal has a
    // chance to arrive during it.
    PackageSource source(dir.path, {{"big.bin", "BIG.BIN", "", noiseBytes(24 << 20, 3)}});
    PackageSource old(dir / "old", {{"old.txt", "OLD.TXT", "", "an older package"}});
    ASSERT_EQ(source.build(dir / "fresh").exitCode, 0);
    const fs::path out = dir / "out";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        // Each round starts from the older package again, since the round before may have left the
        // new one in place.
        ASSERT_EQ(old.build(out).exitCode, 0);
        const auto earlier = outputAt(out);
        SignalledRun run = signalSoonAfterStaging(
            {"build", source.manifest.string(), "-o", out.string(), "--installer", VINSTALL_BINARY}, out, signal);
        // The build can finish before the signal reaches it, and its status is then not judged.
        // Otherwise it must have died of that very signal: an ordinary exit, even with an error
        // code, fails here.
        if (!run.endedFirst) EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal) << run.status;
        const auto now = outputAt(out);
        // Both outcomes are right because the moment at which the signal lands is not fixed. A
        // mixture of the two packages equals neither.
        EXPECT_TRUE(now == earlier || now == outputAt(dir / "fresh"));
        EXPECT_TRUE(stagedBeside(out).empty()) << stagedBeside(out)[0];
    }
}

// The program file of another copy of the installer: any bytes of its size.
std::string foreignProgram() { return noiseBytes(PACKAGE_OFFSET, 77); }

// A self-extracting file with another program in front, whether vpack's
// checksums record this installer's program (the front replaced after the
// build) or the other one (built with it), converts to the file that a
// build with this installer makes, byte for byte, which installs; one
// that is damaged converts all the same, damage and all, and check's
// verdict fails it.
TEST(VpackConvert, SelfExtractingFileGetsThisInstallerInFront)
{
    // builtWithForeign decides whether the checksums in the package were made for the other
    // program or for this installer. damaged flips one byte of the package part.
    const struct {
        const char* what;
        bool builtWithForeign;
        bool damaged;
    } cases[] = {
        {"another program put in front after the build", false, false},
        {"built with another program", true, false},
        {"built with another program, a member damaged", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        PackageSource source(dir.path, sampleMembers(false));
        ASSERT_EQ(source.build(dir / "ours", SelfExtracting).exitCode, 0);
        writeFile(dir / "other-vinstall", foreignProgram());
        std::string foreign = readFile(dir / "ours");
        if (c.builtWithForeign) {
            RunResult built = vpack({"build", source.manifest.string(), "-o", (dir / "theirs").string(), "--installer",
                                     (dir / "other-vinstall").string(), "--self-extracting"});
            ASSERT_EQ(built.exitCode, 0) << built.err;
            foreign = readFile(dir / "theirs");
        }
        // Replaces exactly as many bytes as it inserts, so the package behind keeps its offset. In
        // the rows built with the other program the front already holds these bytes and nothing
        // changes.
        foreign.replace(0, PACKAGE_OFFSET, foreignProgram());
        // XOR with a nonzero value is certain to change the byte, whatever it was. The index lies
        // 600 bytes into the package, behind the program.
        if (c.damaged) foreign[PACKAGE_OFFSET + 600] ^= 0x55;
        writeFile(dir / "theirs", foreign);

        RunResult run = vpack({"convert", (dir / "theirs").string(), "-o", (dir / "setup").string(), "--installer",
                               VINSTALL_BINARY});
        EXPECT_EQ(readFile(dir / "theirs"), foreign);
        // The package bytes as they were; the checksums record this program.
        std::string expected = readFile(dir / "ours");
        // The same flip is applied to the expected file, so the test demands that convert carries
        // the damage over unchanged and neither repairs it nor drops it.
        if (c.damaged) expected[PACKAGE_OFFSET + 600] ^= 0x55;
        EXPECT_TRUE(readFile(dir / "setup") == expected);
        if (c.damaged) {
            // The exit code reports the failed check, not a missing output: the converted file was
            // already compared above. The damaged package is not installed.
            EXPECT_EQ(run.exitCode, 1) << run.out;
            EXPECT_NE(run.out.find("setup: 2 problems in 6 members"), std::string::npos) << run.out;
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("setup: no problems"), std::string::npos) << run.out;
        fs::create_directories(dir / "dest");
        RunResult installed =
            runInstaller({"--unattended", "--drive", "C=" + (dir / "dest").string()}, dir.path, (dir / "setup").string());
        EXPECT_EQ(installed.exitCode, 0) << installed.err;
        expectInstalled(dir / "dest" / "TEST", source.members);
    }
}

// A directory package or floppy set built for another program is copied
// with this installer beside INSTALL.SCR: the copy is what a build with
// this installer makes, file for file, and its own program installs it.
TEST(VpackConvert, DirectoryFormsGetThisInstallerBesideTheScript)
{
    for (const auto* form : {&DirectoryForm, &FloppyForm}) {
        SCOPED_TRACE(form->empty() ? "directory package" : "floppy set");
        ScratchDir dir;
        PackageSource source(dir.path, sampleMembers());
        writeFile(dir / "other-vinstall", foreignProgram());
        std::vector<std::string> args{"build", source.manifest.string(), "-o", (dir / "theirs").string(), "--installer",
                                      (dir / "other-vinstall").string()};
        args.insert(args.end(), form->begin(), form->end());
        // vpack is called directly so that the other program can be named as the installer;
        // source.build below makes the package to compare with.
        ASSERT_EQ(vpack(args).exitCode, 0);
        ASSERT_EQ(source.build(dir / "ours", *form).exitCode, 0);
        // Taken before the conversion, to show afterwards that the package being converted was
        // left as it was.
        const auto theirs = treeOf(dir / "theirs");

        RunResult run =
            vpack({"convert", (dir / "theirs").string(), "-o", (dir / "conv").string(), "--installer", VINSTALL_BINARY});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("no problems"), std::string::npos) << run.out;
        EXPECT_TRUE(treeOf(dir / "theirs") == theirs);
        EXPECT_TRUE(filesBelow(dir / "conv") == filesBelow(dir / "ours"));

        // A directory package is its own first disk, while a floppy set keeps the script and the
        // program in disk1.
        const fs::path disk1 = form->empty() ? dir / "conv" : dir / "conv" / "disk1";
        std::vector<std::string> install{"--unattended", "--drive", "A=" + disk1.string()};
        // Starts at 2 because disk1 is already in the list. A directory package has no disk2, so
        // the loop adds nothing for it; for a set the disks follow in order.
        for (int d = 2; fs::is_directory(dir / "conv" / ("disk" + std::to_string(d))); d++)
            install.insert(install.end(), {"--drive", "A=" + (dir / "conv" / ("disk" + std::to_string(d))).string()});
        fs::create_directories(dir / "dest");
        install.insert(install.end(), {"--drive", "C=" + (dir / "dest").string()});
        // Runs the vinstall that convert put into the copy, not the one from the build tree, so
        // the copied program must be executable as well as equal in bytes.
        RunResult installed = runInstaller(install, dir.path, (disk1 / "vinstall").string());
        EXPECT_EQ(installed.exitCode, 0) << installed.err;
        expectInstalled(dir / "dest" / "TEST", source.members);
    }
}

// What convert refuses, with PACKAGE and whatever was at OUT unchanged.
TEST(VpackConvert, RefusesWhatItWouldClobberOrCannotConvert)
{
    ScratchDir dir;
    PackageSource source(dir.path, sampleMembers(false));
    ASSERT_EQ(source.build(dir / "setup", SelfExtracting).exitCode, 0);
    ASSERT_EQ(source.build(dir / "set", FloppyForm).exitCode, 0);
    writeFile(dir / "stranger.txt", "mine");
    // The lengths of these two texts appear in the expected messages: "mine" is 4 bytes and "too
    // short" is 9. Changing either text means changing its message.
    writeFile(dir / "short-vinstall", "too short");
    const std::string setup = (dir / "setup").string(), set = (dir / "set").string();
    const std::string convertRule = "; convert never changes the package it converts: give another OUT\n";
    // args is what follows the word convert. The first four rows cover the ways OUT can overlap
    // PACKAGE: the same path, the same file spelled differently, a path inside it, and a directory
    // that holds it. The next three have something else at OUT, and the last two have an unusable
    // package or installer.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{setup, "-o", setup}, "vpack: " + setup + ": is " + setup + convertRule},
        {{setup, "-o", (dir / "in" / ".." / "setup").string()},
         "vpack: " + (dir / "in" / ".." / "setup").string() + ": is " + setup + convertRule},
        {{set, "-o", (dir / "set" / "disk1" / "new").string()},
         "vpack: " + (dir / "set" / "disk1" / "new").string() + ": lies inside " + set + convertRule},
        {{set, "-o", dir.path.string()}, "vpack: " + dir.path.string() + ": holds " + set + convertRule},
        {{setup, "-o", (dir / "stranger.txt").string()}, refusal(dir / "stranger.txt")},
        {{setup, "-o", set}, refusal(set)},
        {{set, "-o", setup}, refusal(setup)},
        {{(dir / "stranger.txt").string(), "-o", (dir / "new").string()},
         "vpack: " + (dir / "stranger.txt").string() + ": is no package: 4 bytes, no more than the installer's " +
             std::to_string(PACKAGE_OFFSET) + "\n"},
        {{setup, "-o", (dir / "new").string(), "--installer", (dir / "short-vinstall").string()},
         "vpack: " + (dir / "short-vinstall").string() + ": is 9 bytes, not the " + std::to_string(PACKAGE_OFFSET) +
             " at which an appended package is looked for\n"},
    };
    // One snapshot serves all rows, because a refusal changes nothing and leaves the next row the
    // same start. It also shows that the unused path "new" was not created.
    const auto before = treeOf(dir.path);
    for (const auto& c : cases) {
        std::vector<std::string> args{"convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = vpack(args);
        EXPECT_EQ(run.exitCode, 1) << c.err;
        // The whole of standard error is compared, so a refusal must be a single message with the
        // paths as they were typed.
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(treeOf(dir.path) == before) << c.err;
    }
}

}  // namespace
}  // namespace e2e
