// vpack as a Unix tool: a disk of a floppy set standing for the set, "-" for
// standard input and output, --version, --quiet, counts in words, and the
// progress bar that only a terminal sees.
#include <poll.h>
#include <pty.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "vpack_fixture.h"

namespace e2e {
namespace {

// Runs vpack the way shells and scripts do and checks what it says, where it says it and what it
// leaves behind. runVpack is the centre: it forks vpack with a pipe as standard input and files or
// a pseudo-terminal as outputs, as RunOptions asks, and returns the exit code and texts. DiskSet,
// SelfExtracting and LargeBuild each prepare a package source for the tests, the first two with a
// package already built. Tests that need no pipe or terminal use the fixture's plain vpack helper.
struct RunOptions {
    std::string input;           // fed to standard input through a pipe
    bool stdoutTerminal = false; // standard output a pseudo-terminal (what reaches it is dropped)
    bool stderrTerminal = false; // standard error a pseudo-terminal: err is what it showed
    std::string tmpdir;          // TMPDIR for the child, when given
};

// Runs vpack with standard input a pipe, standard output and error files or
// pseudo-terminals, feeding and draining them as it runs.
RunResult runVpack(const std::vector<std::string>& args, const RunOptions& o = {})
{
    // The child's output files live here and are read back before the directory goes out of scope.
    ScratchDir files;
    int in[2];
    if (pipe(in) != 0) return {};
    int master = -1, slave = -1;
    // One pseudo-terminal serves both outputs when both are asked for, and none is opened
    // otherwise; master then stays -1.
    if ((o.stdoutTerminal || o.stderrTerminal) && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        int out = open((files / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((files / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (master >= 0) {
            // A process can take a controlling terminal only as the leader of a session that has
            // none yet, so setsid has to come before the ioctl.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
        }
        dup2(in[0], 0);
        dup2(o.stdoutTerminal ? slave : out, 1);
        dup2(o.stderrTerminal ? slave : err, 2);
        // If the child kept its own copy of the writing end, vpack would never see the end of its
        // input.
        close(in[1]);
        if (master >= 0) close(master);
        if (!o.tmpdir.empty()) setenv("TMPDIR", o.tmpdir.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(VPACK_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(VPACK_BINARY, argv.data());
        // This is reached only when execv failed. _exit leaves without running the test program's
        // exit handlers a second time in the forked copy.
        _exit(127);
    }
    // With no reader left in the parent, writing fails once vpack has gone, instead of filling a
    // pipe nobody empties.
    close(in[0]);
    // The parent must not hold the terminal's other side open, or master would not report a
    // hang-up when the child ends.
    if (slave >= 0) close(slave);
    // Writing to a vpack that stopped reading must return an error here and not kill the test
    // program. The setting stays for the whole process.
    signal(SIGPIPE, SIG_IGN);
    size_t fed = 0;
    // Without input the pipe is closed at once, which vpack sees as end of file; -1 marks it as
    // closed. Otherwise writes must not block: vpack could be waiting for its terminal to be
    // drained while this side waits for room in the pipe.
    if (o.input.empty()) close(in[1]), in[1] = -1;
    else fcntl(in[1], F_SETFL, O_NONBLOCK);
    std::string shown;
    int status = 0;
    bool exited = false, timedOut = false;
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        // poll skips negative descriptors, so a closed pipe or a missing terminal can stay in the
        // array.
        pollfd fds[2] = {{in[1], POLLOUT, 0}, {master, POLLIN, 0}};
        // The timeout of 10 ms keeps the loop turning when neither descriptor has news, so that
        // the child's end and the time limit are still noticed.
        poll(fds, 2, 10);
        if (in[1] >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(in[1], o.input.data() + fed, o.input.size() - fed);
            if (n > 0) fed += (size_t)n;
            // The pipe is closed after the last byte, which ends vpack's input, or after an error,
            // such as when vpack exited without reading everything.
            if (n < 0 || fed == o.input.size()) close(in[1]), in[1] = -1;
        }
        if (master >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char block[4096];
            ssize_t n = read(master, block, sizeof block);
            if (n > 0) shown.append(block, (size_t)n);
            else if (exited) break;  // EIO: the child and its terminal are gone
        }
        // Without a terminal there is nothing left to drain and the loop can end; with one it goes
        // on to collect what was written last.
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            if (master < 0) break;
        }
        if (exited && master >= 0 && !(fds[1].revents & POLLIN)) break;
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(RunLimitSeconds)) {
            // The second waitpid collects the killed child, so that it does not linger as a
            // zombie.
            if (!exited) kill(pid, SIGKILL), waitpid(pid, &status, 0), timedOut = true;
            break;
        }
    }
    if (in[1] >= 0) close(in[1]);
    if (master >= 0) close(master);
    RunResult r;
    r.timedOut = timedOut;
    if (timedOut) ADD_FAILURE() << "vpack was still running after " << RunLimitSeconds << " s: killed";
    else if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    else r.signal = WTERMSIG(status);
    r.out = readFile(files / "out");
    r.err = o.stderrTerminal ? shown : readFile(files / "err");
    return r;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since that would match everywhere.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A floppy set of two disks or more (three in a normal build, where the
// later disks are small too): a member of noise spans from disk 1 on.
struct DiskSet {
    // Members are initialised in the order they are declared, and both source and set are made
    // from dir, so it has to stay first.
    ScratchDir dir;
    PackageSource source;
    fs::path set = dir / "set";
    int disks = 0;

    DiskSet() : source(dir.path, withBulk())
    {
        // Next to the installer a disk has 40000 bytes left, which the 90000 bytes of noise cannot
        // fit into.
        RunResult built = source.build(set, {"--floppy", std::to_string(fs::file_size(VINSTALL_BINARY) + 40000)});
        // ASSERT macros return from the function and cannot be used in a constructor, so a failed
        // build is recorded here and the constructor goes on.
        EXPECT_EQ(built.exitCode, 0) << built.err;
        while (fs::is_directory(set / ("disk" + std::to_string(disks + 1)))) disks++;
        // The count stops at the first number without a directory, so it is also the number of the
        // last disk.
        EXPECT_GE(disks, 2) << built.out;
    }

    static std::vector<SampleMember> withBulk()
    {
        std::vector<SampleMember> members = sampleMembers();
        members.push_back({"bulk.bin", "BULK.BIN", "", noiseBytes(90000, 11)});
        return members;
    }
};

TEST(VpackSetByItsDisk, ListCheckAndExtractReadTheWholeSet)
{
    DiskSet s;
    const std::string set = s.set.string();
    for (const char* command : {"list", "check", "extract"}) {
        // Only extract takes a destination, so the other two commands ignore the second parameter.
        auto args = [&](const std::string& package, const std::string& into) {
            std::vector<std::string> a{command, package};
            if (std::string(command) == "extract") a.push_back((s.dir / into).string());
            return a;
        };
        // The run on the set itself is the reference that each disk's report is compared with.
        RunResult whole = runVpack(args(set, "whole"));
        ASSERT_EQ(whole.exitCode, 0) << command << whole.out << whole.err;
        EXPECT_EQ(whole.err, "");
        struct Disk {
            std::string given;  // the operand
            int disk;
        };
        // Each disk, the last one named with a trailing slash.
        std::vector<Disk> disks;
        for (int n = 1; n <= s.disks; n++)
            disks.push_back({set + "/disk" + std::to_string(n) + (n == s.disks ? "/" : ""), n});
        for (const Disk& d : disks) {
            // Every disk extracts into a directory of its own, so files from an earlier run cannot
            // stand in for missing ones. Its name appears in the report and is exchanged for
            // "whole" before comparing.
            std::string into = "from-disk" + std::to_string(d.disk);
            RunResult part = runVpack(args(d.given, into));
            EXPECT_EQ(part.exitCode, 0) << command << " " << d.given << part.err;
            // The same report as for the set, under the set's name; the note on stderr.
            EXPECT_EQ(replaced(part.out, into, "whole"), whole.out) << command << " " << d.given;
            EXPECT_EQ(part.err, "vpack: " + d.given + " is disk " + std::to_string(d.disk) + " of the set " + set +
                                    "; reading the whole set\n")
                << command;
            if (std::string(command) == "extract") expectInstalled(s.dir / into, s.source.members);
        }
    }
}

TEST(VpackSetByItsDisk, ConvertCopiesTheWholeSet)
{
    DiskSet s;
    std::string disk1 = (s.set / "disk1").string();
    RunResult converted = runVpack({"convert", disk1, "-o", (s.dir / "converted").string()});
    ASSERT_EQ(converted.exitCode, 0) << converted.out << converted.err;
    EXPECT_NE(converted.err.find("vpack: " + disk1 + " is disk 1 of the set " + s.set.string() + "; converting the whole set\n"),
              std::string::npos)
        << converted.err;
    // The operand was a single disk, yet the result has to hold the files of all disks unchanged.
    EXPECT_TRUE(filesBelow(s.dir / "converted") == filesBelow(s.set));
}

TEST(VpackSetByItsDisk, ADiskNamedFromInsideItIsNamedFromItsParent)
{
    DiskSet s;
    RunResult whole = vpack({"check", s.set.string()});
    // Seen from inside disk2 the set has no name but "..", and both the note and the report have
    // to use it.
    RunResult inside = runProgram(VPACK_BINARY, {"check", "."}, s.set / "disk2");
    EXPECT_EQ(inside.exitCode, 0) << inside.out << inside.err;
    EXPECT_EQ(inside.err, "vpack: . is disk 2 of the set ..; reading the whole set\n");
    // The colon is part of the searched text, so only the package name in front of a message is
    // exchanged.
    EXPECT_EQ(replaced(inside.out, "..:", s.set.string() + ":"), whole.out);
}

TEST(VpackSetByItsDisk, ADiskDirectoryOutsideASetIsReadAsItself)
{
    // A directory package that happens to be called disk2, with no disk1 beside it.
    ScratchDir dir;
    PackageSource source(dir.path, sampleMembers());
    ASSERT_EQ(source.build(dir / "box" / "disk2").exitCode, 0);
    RunResult checked = vpack({"check", (dir / "box" / "disk2").string()});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    // An empty standard error means that the note about a set was not given: the name disk2 alone
    // does not make a set.
    EXPECT_EQ(checked.err, "");
    EXPECT_NE(checked.out.find((dir / "box" / "disk2").string() + ": no problems"), std::string::npos) << checked.out;
}

TEST(VpackWords, CountsOfOneAreSingular)
{
    // The texts include what follows the noun, so a wrong plural cannot slip through: ", 1 member,
    // " is not found in ", 1 members, ".
    const struct {
        size_t members;
        std::vector<std::string> build, check, list, extract;
    } cases[] = {
        {1, {", 1 disk, 1 member, "}, {" in 1 member on 1 disk; CRC-32s of 3 files and 1 member compared"},
         {", 1 disk\n", "\n1 member, "}, {": 1 file installed into "}},
        {2, {", 1 disk, 2 members, "}, {" in 2 members on 1 disk; CRC-32s of 3 files and 2 members compared"},
         {"\n2 members, "}, {": 2 files installed into "}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        std::vector<SampleMember> members = sampleMembers();
        // This keeps the first one or two of the sample members.
        members.resize(c.members);
        PackageSource source(dir.path, members);
        RunResult built = source.build(dir / "out");
        RunResult checked = vpack({"check", (dir / "out").string()});
        RunResult listed = vpack({"list", (dir / "out").string()});
        RunResult extracted = vpack({"extract", (dir / "out").string(), (dir / "into").string()});
        // Each result is paired with the texts its output has to hold. The first pair is spelled
        // out because the others take their type from it.
        for (const auto& [result, wanted] : {std::pair{&built, &c.build}, {&checked, &c.check}, {&listed, &c.list},
                                             {&extracted, &c.extract}}) {
            EXPECT_EQ(result->exitCode, 0) << result->err;
            for (const std::string& w : *wanted) EXPECT_NE(result->out.find(w), std::string::npos) << w << "\n" << result->out;
        }
    }
}

TEST(VpackWords, ProblemCountsAreSingularForOne)
{
    ScratchDir dir;
    PackageSource source(dir.path, sampleMembers());
    ASSERT_EQ(source.build(dir / "out").exitCode, 0);
    // A changed separate file: its own CRC-32 and its member's disagree.
    std::string raw = readFile(dir / "out" / "RAW.BIN");
    // One flipped bit leaves the length as it was, so only the checksums can tell, and one change
    // counts as two problems.
    raw[10] ^= 1;
    writeFile(dir / "out" / "RAW.BIN", raw);
    RunResult two = vpack({"check", (dir / "out").string()});
    EXPECT_NE(two.out.find(": 2 problems in 9 members"), std::string::npos) << two.out;
    // With VPACK.CRC gone only the data itself is judged: the stream bytes that no member reads.
    fs::remove(dir / "out" / "VPACK.CRC");
    // VPACK.CRC has to be gone before the byte is added, or the changed file would also fail its
    // own checksum. What remains is a warning, not a problem.
    writeFile(dir / "out" / "VPACK2.DAT", readFile(dir / "out" / "VPACK2.DAT") + "x");
    RunResult one = vpack({"check", (dir / "out").string()});
    EXPECT_NE(one.out.find(": no problems, 1 warning in 9 members"), std::string::npos) << one.out;
}

TEST(VpackVersion, BothSpellingsPrintTheProjectVersion)
{
    // The last row shows that --quiet does not silence a version that was asked for.
    for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"-V"}, {"--quiet", "--version"}}) {
        RunResult r = vpack(args);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_EQ(r.out, "vpack " PROJECT_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
}

// A self-extracting package and the same package without the program in front.
struct SelfExtracting {
    // The source and the output path are both made from this directory, so it has to be declared
    // before them.
    ScratchDir dir;
    PackageSource source{dir.path, sampleMembers(false)};
    fs::path file = dir / "setup";
    std::string bytes;

    SelfExtracting()
    {
        RunResult built = source.build(file, {"--self-extracting"});
        EXPECT_EQ(built.exitCode, 0) << built.err;
        bytes = readFile(file);
    }
};

TEST(VpackStandardInput, ListCheckAndExtractReadAPackageFromAPipe)
{
    SelfExtracting p;
    const std::string name = p.file.string();
    ScratchDir tmp;
    // The second input starts at PACKAGE_OFFSET, so vpack must find the package with and without a
    // program before it.
    const struct {
        const char* name;
        std::string input;
    } inputs[] = {
        {"self-extracting", p.bytes},
        {"package alone", p.bytes.substr(PACKAGE_OFFSET)},
    };
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.name);
        RunResult fromFile = vpack({"check", name});
        // A TMPDIR of its own lets the test see what vpack leaves in it, apart from the other
        // files of the system.
        RunResult checked = runVpack({"check", "-"}, {in.input, false, false, tmp.path.string()});
        EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
        EXPECT_EQ(checked.out.rfind("standard input: no problems in 6 members on 1 disk; CRC-32s of ", 0), 0u) << checked.out;

        RunResult listedFile = vpack({"list", name});
        RunResult listed = runVpack({"list", "-"}, {in.input, false, false, tmp.path.string()});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        // Past its first line, the same listing as of the file.
        EXPECT_EQ(listed.out.substr(listed.out.find("\n\n")), listedFile.out.substr(listedFile.out.find("\n\n")));

        RunResult extracted = runVpack({"extract", "-", (p.dir / in.name).string()}, {in.input, false, false, tmp.path.string()});
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        expectInstalled(p.dir / in.name, p.source.members);
        // Its copy of the input is gone again.
        EXPECT_TRUE(fs::is_empty(tmp.path));
    }
}

TEST(VpackStandardInput, ADamagedOrForeignInputIsReportedAsStandardInput)
{
    SelfExtracting p;
    ScratchDir tmp;
    // The last 3000 bytes are missing, while the beginning still looks like a package.
    std::string cut = p.bytes.substr(0, p.bytes.size() - 3000);
    RunResult damaged = runVpack({"check", "-"}, {cut, false, false, tmp.path.string()});
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.out.find("standard input:"), std::string::npos) << damaged.out;
    // vpack works on a copy in TMPDIR, but the user gave no such path, so it must not show up in
    // the report.
    EXPECT_EQ(damaged.out.find(tmp.path.string()), std::string::npos) << damaged.out;

    RunResult foreign = runVpack({"list", "-"}, {"not a package at all\n", false, false, tmp.path.string()});
    EXPECT_EQ(foreign.exitCode, 1);
    EXPECT_EQ(foreign.err.rfind("vpack: standard input: is no package", 0), 0u) << foreign.err;
    EXPECT_TRUE(fs::is_empty(tmp.path));
}

TEST(VpackStandardInput, AnExitSignalRemovesTheCopyOfTheInput)
{
    for (const char* command : {"check", "extract"}) {
        ScratchDir tmp, dir;
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        // runVpack feeds all its input and then closes the pipe; this test has to hold the pipe
        // open and send a signal, so it forks for itself.
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            close(in[1]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1), dup2(null, 2);
            setenv("TMPDIR", tmp.path.c_str(), 1);
            std::string into = (dir / "into").string();
            // execl stops at the first null pointer, so for check the argument list ends after the
            // dash.
            execl(VPACK_BINARY, VPACK_BINARY, command, "-", std::string(command) == "extract" ? into.c_str() : nullptr,
                  (char*)nullptr);
            _exit(127);
        }
        close(in[0]);
        // Half a package, and the pipe kept open: vpack waits for the rest.
        ASSERT_EQ(write(in[1], "partial", 7), 7);
        // Waits at most 500 times 10 ms, five seconds, until TMPDIR has an entry and that entry is
        // not empty either. The order matters: the iterator may be dereferenced only when there is
        // an entry.
        for (int i = 0; i < 500 && (fs::is_empty(tmp.path) || fs::is_empty(*fs::directory_iterator(tmp.path))); i++)
            usleep(10000);
        ASSERT_FALSE(fs::is_empty(tmp.path)) << command;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        // The pipe is closed only after vpack has ended. Closed earlier, it would give vpack the
        // end of its input and a way to finish without the signal.
        close(in[1]);
        // For SIGTERM, signal 15, the exit code is 143.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << command << " " << status;
        EXPECT_TRUE(fs::is_empty(tmp.path)) << command;
    }
}

TEST(VpackStandardOutput, BuildIntoAPipeGivesAFileThatInstalls)
{
    SelfExtracting p;
    std::vector<std::string> args{"build", p.source.manifest.string(), "-o", "-", "--self-extracting", "--installer",
                                  VINSTALL_BINARY};
    RunResult piped = runVpack(args);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(piped.out == p.bytes) << "the bytes differ from those built into a file";
    // Standard output carries the package, so the summary line goes to standard error instead.
    EXPECT_EQ(piped.err.rfind("standard output: self-extracting file, 1 disk, 6 members, ", 0), 0u) << piped.err;

    fs::path setup = p.dir / "piped";
    writeFile(setup, piped.out);
    // The bytes came through a pipe into an ordinary file, which needs the execute permission
    // before it can be started.
    fs::permissions(setup, fs::perms(0755));
    fs::create_directories(p.dir / "dest");
    RunResult installed = runInstaller({"--drive", "C=" + (p.dir / "dest").string(), "--keys", "2xxxx"},
                                       p.dir.path, setup.string());
    EXPECT_EQ(installed.exitCode, 0) << installed.err;
    // Drive C is mapped to dest, so the installed files are looked for in TEST below it.
    expectInstalled(p.dir / "dest" / "TEST", p.source.members);
}

TEST(VpackStandardOutput, BuildRefusesATerminalAndOtherForms)
{
    SelfExtracting p;
    std::vector<std::string> args{"build", p.source.manifest.string(), "-o", "-", "--installer", VINSTALL_BINARY};
    RunResult directory = runVpack(args);
    // Asking for a form that cannot go to standard output is a usage error and ends with 2; the
    // terminal found further down is a failure and ends with 1.
    EXPECT_EQ(directory.exitCode, 2);
    EXPECT_NE(directory.err.find("-o - writes a self-extracting file only"), std::string::npos) << directory.err;

    args.push_back("--self-extracting");
    RunResult terminal = runVpack(args, {"", true, false, ""});
    EXPECT_EQ(terminal.exitCode, 1);
    EXPECT_EQ(terminal.err, "vpack: standard output: is a terminal; send the package to a file or a pipe\n");
}

// Work that takes the coder well over half a second on each of its
// workers: members of noise it cannot shrink, one for each worker.
struct LargeBuild {
    ScratchDir dir;
    // The constructor sets the members in this order, and source needs dir before it.
    int workers;
    PackageSource source;

    // noise is static, so it can be called while the object is still being built.
    explicit LargeBuild(int count = 1) : workers(count), source(dir.path, noise(count)) {}
    static std::vector<SampleMember> noise(int count)
    {
        // A member has 16777216 bytes, and its seed depends on its number, so no two members get
        // their noise from the same seed.
        std::vector<SampleMember> members;
        for (int i = 0; i < count; i++)
            members.push_back({"big" + std::to_string(i) + ".bin", "BIG" + std::to_string(i) + ".BIN", "compressed mode=O",
                               noiseBytes(16 << 20, 5 + i)});
        return members;
    }
    std::vector<std::string> args(const std::string& out) const
    {
        // The number of workers equals the number of members, so each worker can have one large
        // member to itself.
        return {"build", source.manifest.string(), "-o", (dir / out).string(), "--installer", VINSTALL_BINARY,
                "-j", std::to_string(workers)};
    }
};

TEST(VpackProgress, NothingReachesAStandardErrorThatIsNoTerminal)
{
    LargeBuild b;
    RunResult built = runVpack(b.args("out"));
    EXPECT_EQ(built.exitCode, 0);
    EXPECT_EQ(built.err, "");
    const std::string lz = (b.dir / "big.lz").string(), back = (b.dir / "big.back").string();
    // The order counts: extract reads what the build above wrote, and expand reads the file that
    // compress made just before.
    const std::vector<std::vector<std::string>> commands = {
        {"extract", (b.dir / "out").string(), (b.dir / "into").string()},
        {"compress", (b.dir / "in" / "big0.bin").string(), lz},
        {"expand", lz, back},
    };
    for (const auto& args : commands) {
        RunResult r = runVpack(args);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
    EXPECT_TRUE(readFile(back) == b.source.members[0].bytes);
}

TEST(VpackProgress, ATerminalSeesABarThatIsClearedAtTheEnd)
{
    LargeBuild b(2);
    auto started = std::chrono::steady_clock::now();
    RunResult built = runVpack(b.args("out"), {"", false, true, ""});
    // The time is taken around the whole run, since it sets the limit for the number of draws
    // below.
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // A draw goes back to the start of the line, erases it, and writes the bar, the percentage and
    // the megabytes done, which are captured. The total is two members of 16777216 bytes, 33554432
    // in all, shown as 33.6 MB.
    std::regex bar(R"(\r\x1b\[Kvpack: build \[#*\.*\] \d+%  ([\d.]+) of 33\.6 MB)");
    auto draws = std::distance(std::sregex_iterator(built.err.begin(), built.err.end(), bar), std::sregex_iterator());
    EXPECT_GE(draws, 1) << built.err;
    // The workers' bytes move it, and never back.
    std::vector<double> done;
    for (auto it = std::sregex_iterator(built.err.begin(), built.err.end(), bar); it != std::sregex_iterator(); ++it)
        done.push_back(std::stod((*it)[1]));
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << built.err;
    // A quick build may draw only once, and then there is no movement to compare.
    if (done.size() > 1) {
        EXPECT_LT(done.front(), done.back()) << built.err;
    }
    // At most ten a second, whatever the coder's pace.
    EXPECT_LE(draws, (long)(seconds * 10) + 2) << seconds << " s";
    // The line is cleared at the end, and nothing else was written.
    EXPECT_EQ(built.err.substr(built.err.size() - 4), "\r\x1b[K");
    // With the bars cut out only the final clearing may remain, so other text between them would
    // be noticed.
    EXPECT_EQ(std::regex_replace(built.err, bar, ""), "\r\x1b[K");
    EXPECT_NE(built.out.find("directory package"), std::string::npos);

    RunResult quiet = runVpack({"--quiet", "build", b.source.manifest.string(), "-o", (b.dir / "out").string(), "--installer",
                          VINSTALL_BINARY},
                         {"", false, true, ""});
    EXPECT_EQ(quiet.exitCode, 0);
    // Standard error is a terminal here too, so it is --quiet alone that keeps the bar away.
    EXPECT_EQ(quiet.err, "");
}

TEST(VpackQuiet, SuccessPrintsNothingWhereverTheOptionStands)
{
    DiskSet s;
    // Reading a set by one of its disks normally brings a note on standard error, so these
    // commands also test that --quiet drops it.
    const std::string set = s.set.string(), disk1 = set + "/disk1", lz = (s.dir / "r.lz").string();
    // Each command runs twice, so compress and expand need -f for the second time. expand comes
    // after compress because it reads its output.
    const std::vector<std::vector<std::string>> commands = {
        {"build", s.source.manifest.string(), "-o", (s.dir / "again").string(), "--installer", VINSTALL_BINARY},
        {"list", disk1},
        {"check", disk1},
        {"extract", disk1, (s.dir / "into").string()},
        {"extract", "-n", set, (s.dir / "into").string()},
        {"compress", "-f", (s.dir / "in" / "readme.txt").string(), lz},
        {"expand", "-f", lz, (s.dir / "r.txt").string()},
    };
    for (const auto& args : commands) {
        for (bool before : {true, false}) {
            std::vector<std::string> quiet = args;
            // The option is tried before the command's name and after its last operand.
            quiet.insert(before ? quiet.begin() : quiet.end(), "--quiet");
            RunResult r = runVpack(quiet);
            EXPECT_EQ(r.exitCode, 0) << args[0] << r.err;
            EXPECT_EQ(r.out + r.err, "") << args[0] << (before ? " (before)" : " (after)");
        }
    }
    // Silence alone would also fit a command that did nothing; the round trip through compress and
    // expand shows that the work was done.
    EXPECT_EQ(readFile(s.dir / "r.txt"), s.source.members[0].bytes);
}

// A manifest's warnings are not said under --quiet; its errors are.
TEST(VpackQuiet, BuildTellsTheManifestsErrorsButNotItsWarnings)
{
    const struct {
        const char* target;
        int exitCode;
        const char* told;  // what stderr holds under --quiet, in part
    } cases[] = {
        {"LONGNAME123.TXT", 0, ""},
        {"CON", 1, "line "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ScratchDir one;
        PackageSource source(one.path, {{"a.txt", c.target, "", "text"}});
        RunResult loud = source.build(one / "loud");
        // The loud run proves that the manifest really brings a warning or an error; without that,
        // silence under --quiet would mean nothing.
        EXPECT_NE(loud.err.find(c.exitCode ? "line " : "warning: "), std::string::npos) << loud.err;
        RunResult quiet = source.build(one / "quiet", {"--quiet"});
        EXPECT_EQ(quiet.exitCode, c.exitCode);
        // An empty text stands for complete silence on both streams, as a search for it would
        // succeed in any output.
        if (*c.told) EXPECT_NE(quiet.err.find(c.told), std::string::npos) << quiet.err;
        else EXPECT_EQ(quiet.out + quiet.err, "");
    }
}

TEST(VpackQuiet, ProblemsAreStillTold)
{
    ScratchDir dir;
    PackageSource source(dir.path, sampleMembers());
    ASSERT_EQ(source.build(dir / "out").exitCode, 0);
    // The package was whole when built; one separate file is now missing, which both check and
    // extract have to report.
    fs::remove(dir / "out" / "RAW.BIN");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"check", (dir / "out").string()},
                                                 {"extract", (dir / "out").string(), (dir / "into").string()}}) {
        std::vector<std::string> quiet{"--quiet"};
        quiet.insert(quiet.end(), args.begin(), args.end());
        RunResult r = runVpack(quiet);
        EXPECT_EQ(r.exitCode, 1) << args[0];
        // The two streams are joined because the test asks only that the problem is told, not on
        // which stream.
        EXPECT_NE((r.out + r.err).find("RAW.BIN: is missing"), std::string::npos) << args[0] << r.out << r.err;
        // The summary line is not.
        EXPECT_EQ((r.out + r.err).find(" in 9 members"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace e2e
