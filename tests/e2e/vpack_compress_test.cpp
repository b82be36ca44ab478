// vpack compress and vpack expand as a user runs them: raw LZHUF streams to
// and from files and standard input and output, quietly, and the errors of
// files that cannot be read or written and of damaged data.
#include "vpack_fixture.h"

namespace e2e {
namespace {

// Runs vpack compress and expand on files, pipes and devices and checks the bytes, the exit codes
// and the exact messages. Most inputs are made up in a scratch directory, packed, unpacked and
// compared with the original; damaged streams are put together by hand from a size field and a few
// code bytes. The later tests guard what stands at OUT: when it may be replaced, and that a
// failure or a signal leaves it and its directory as they were.
std::string sizeField(uint32_t n)
{
    std::string out;
    // The lowest byte goes first: 60000 is 0xEA60 and becomes 60 EA 00 00.
    for (int i = 0; i < 4; i++) out += (char)((n >> (8 * i)) & 0xFF);
    return out;
}

// Runs a shell command line, for redirections of standard input and output.
RunResult shell(const std::string& line) { return runProgram("/bin/sh", {"-c", line}); }

// Within single quotes the shell leaves blanks and dollar signs alone; the path itself must not
// hold a single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(VpackCompress, FilesRoundTripQuietly)
{
    ScratchDir dir;
    // The sizes and contents reach from nothing at all over one byte and a long run to bytes that
    // hardly shrink, and a mix that changes its nature on the way.
    const struct {
        const char* name;
        std::string bytes;
    } inputs[] = {
        {"empty", ""},
        {"one", "x"},
        {"repeated", std::string(1000, 'r')},
        {"prose", proseBytes(60000)},
        {"noise", noiseBytes(20480, 3)},
        {"mixed", proseBytes(30000) + noiseBytes(5000, 9) + std::string(7000, ' ')},
    };
    for (const auto& in : inputs) {
        // The three files of an input stay in the directory after its round, which the size check
        // below the loop relies on.
        fs::path original = dir / in.name, packed = dir / (std::string(in.name) + ".huf"),
                 back = dir / (std::string(in.name) + ".out");
        writeFile(original, in.bytes);
        RunResult c = vpack({"compress", original.string(), packed.string()});
        EXPECT_EQ(c.exitCode, 0) << in.name << ": " << c.err;
        EXPECT_EQ(c.out + c.err, "") << in.name;
        std::string stream = readFile(packed);
        // A stream starts with the length of the unpacked data. For the 20480 bytes of noise,
        // 0x5000, these are 00 50 00 00.
        EXPECT_EQ(stream.substr(0, 4), sizeField((uint32_t)in.bytes.size())) << in.name;
        RunResult x = vpack({"expand", packed.string(), back.string()});
        EXPECT_EQ(x.exitCode, 0) << in.name << ": " << x.err;
        EXPECT_EQ(x.out + x.err, "") << in.name;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing tens of thousands of bytes.
        EXPECT_TRUE(readFile(back) == in.bytes) << in.name;
    }
    // A coder that merely stored its input would pass the round trips, so the prose has to come
    // out below 15000 bytes.
    EXPECT_LT(readFile(dir / "prose.huf").size(), 60000u / 4);
}

TEST(VpackCompress, DashIsStandardInputAndOutput)
{
    ScratchDir dir;
    std::string bytes = proseBytes(40000) + noiseBytes(3000, 4);
    writeFile(dir / "in", bytes);
    const std::string vpackPath = quoted(VPACK_BINARY);
    // The shell opens both files, so vpack sees nothing but the two dashes.
    RunResult c = shell(vpackPath + " compress - - < " + quoted(dir / "in") + " > " + quoted(dir / "in.huf"));
    EXPECT_EQ(c.exitCode, 0) << c.err;
    ASSERT_EQ(vpack({"compress", (dir / "in").string(), (dir / "file.huf").string()}).exitCode, 0);
    // The way the input arrives must not change the stream, its size field included.
    EXPECT_TRUE(readFile(dir / "in.huf") == readFile(dir / "file.huf"));
    RunResult x = shell(vpackPath + " expand " + quoted(dir / "in.huf") + " - > " + quoted(dir / "back"));
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_TRUE(readFile(dir / "back") == bytes);
    // A pipe cannot be rewound, so compress has no way to fill in the size field after the data.
    // The shell returns only the exit code of expand, the last command; a failure of compress
    // would show in the bytes compared below.
    RunResult pipe = shell(vpackPath + " compress " + quoted(dir / "in") + " - | " + vpackPath + " expand - - > " +
                           quoted(dir / "piped"));
    EXPECT_EQ(pipe.exitCode, 0) << pipe.err;
    EXPECT_TRUE(readFile(dir / "piped") == bytes);
}

TEST(VpackCompress, FilesThatCannotBeReadOrWrittenEndWithOne)
{
    ScratchDir dir;
    writeFile(dir / "in", proseBytes(5000));
    const std::string in = (dir / "in").string(), missing = (dir / "missing").string(),
                      noDir = (dir / "no" / "out").string();
    // The whole of standard error is compared here, newline included, so an additional line would
    // fail a row. The directory called no is not created, which makes opening a file in it fail;
    // /dev/full opens but fails when it is written to.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"compress", missing, (dir / "a").string()}, "vpack: " + missing + ": No such file or directory\n"},
        {{"expand", missing, (dir / "a").string()}, "vpack: " + missing + ": No such file or directory\n"},
        {{"compress", in, noDir}, "vpack: " + noDir + ": No such file or directory\n"},
        {{"compress", in, dir.path.string()}, "vpack: " + dir.path.string() + ": Is a directory\n"},
        {{"compress", dir.path.string(), (dir / "a").string()}, "vpack: " + dir.path.string() + ": Is a directory\n"},
        {{"compress", in, "/dev/full"}, "vpack: /dev/full: No space left on device\n"},
    };
    for (const auto& c : cases) {
        RunResult r = vpack(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[2];
        EXPECT_EQ(r.err, c.err);
    }
    // This was OUT in the rows whose input could not be read: no empty file may appear for them.
    EXPECT_FALSE(fs::exists(dir / "a"));
    // A failed run cleans up its output, but a device must survive that and still be a device.
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(VpackCompress, DamagedStreamsEndWithOneAndLeaveNoOutput)
{
    ScratchDir dir;
    // The length is given because the second byte is zero and would otherwise end the literal. Two
    // bytes are less than the size field's four.
    writeFile(dir / "short", std::string("\x10\x00", 2));
    writeFile(dir / "huge", sizeField(50000000) + "\x5A\xC3\x11");  // codes run out after a few bytes
    writeFile(dir / "cut", sizeField(3) + "\xE6");                    // the code of one literal of three
    for (const char* name : {"short", "huge", "cut"}) {
        const std::string path = (dir / name).string();
        RunResult r = vpack({"expand", path, (dir / "out").string()});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.err, "vpack: " + path + ": damaged compressed data\n");
        // The three streams share one OUT. A file left by one of them would also make the next run
        // fail with the message for an existing file.
        EXPECT_FALSE(fs::exists(dir / "out")) << name;
    }
}

TEST(VpackCompress, UsageErrorsEndWithTwoAndHelpWithZero)
{
    // The usage line belongs to the expected text, so changing a command's operands or short
    // options means changing these rows too.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"compress"}, "vpack compress: missing operand\nusage: vpack compress [-f] IN OUT\n"},
        {{"expand", "a"}, "vpack expand: missing operand\nusage: vpack expand [-f] IN OUT\n"},
        {{"compress", "a", "b", "c"}, "vpack compress: too many operands\nusage: vpack compress [-f] IN OUT\n"},
        {{"expand", "-q", "a", "b"}, "vpack expand: unknown option '-q'\nusage: vpack expand [-f] IN OUT\n"},
    };
    for (const auto& c : cases) {
        RunResult r = vpack(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.size();
        EXPECT_EQ(r.err, c.err);
        // Usage errors go to standard error alone, which keeps them out of redirected output.
        EXPECT_EQ(r.out, "");
    }
    for (const char* command : {"compress", "expand"}) {
        RunResult help = vpack({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: vpack ") + command + " [-f] IN OUT\n", 0), 0u) << help.out;
        EXPECT_NE(help.out.find("  -f, --force "), std::string::npos) << help.out;
    }
}

// Like gzip: a file at OUT is replaced only with -f, never when it is the
// input by any name, and a failed run leaves it as it was. A device takes
// the bytes as it would from a shell's redirection.
TEST(VpackCompress, AFileAtOutIsReplacedOnlyWithForceAndNeverTheInput)
{
    const std::string bytes = proseBytes(20000);
    // Paths are relative because each row runs in a new scratch directory, whose name is put in
    // front of them later.
    const struct {
        const char* what;
        const char* command;
        bool force;
        std::string in, out;  // below the scratch directory
        std::string err;      // after "vpack: " and the scratch directory; "" when it succeeds
    } cases[] = {
        {"compress over a file", "compress", false, "in", "old", "old: exists; give -f (--force) to replace it"},
        {"expand over a file", "expand", false, "in.huf", "old", "old: exists; give -f (--force) to replace it"},
        {"compress over a file, forced", "compress", true, "in", "old", ""},
        {"expand over a file, forced", "expand", true, "in.huf", "old", ""},
        {"expand over a link to a file, forced", "expand", true, "in.huf", "link-to-old", ""},
        {"over a link that leads nowhere", "compress", false, "in", "dangling",
         "dangling: exists; give -f (--force) to replace it"},
        {"the input itself", "compress", true, "in", "in", "in: is the input; give another OUT"},
        {"the input by a link", "expand", true, "in.huf", "link-to-in.huf",
         "link-to-in.huf: is the input; give another OUT"},
        {"the input by a hard link", "compress", true, "in", "hard-in", "hard-in: is the input; give another OUT"},
        {"the input by another spelling", "compress", true, "in", "sub/../in",
         "sub/../in: is the input; give another OUT"},
        {"a damaged stream over a file, forced", "expand", true, "damaged.huf", "old",
         "damaged.huf: damaged compressed data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A forced row changes the file it writes to, so the whole set of files and links is made
        // anew for each row.
        ScratchDir dir;
        writeFile(dir / "in", bytes);
        ASSERT_EQ(vpack({"compress", (dir / "in").string(), (dir / "in.huf").string()}).exitCode, 0);
        // The size field promises three bytes and the code yields one, so expand finds the damage
        // only after it has begun to decode.
        writeFile(dir / "damaged.huf", sizeField(3) + "\xE6");
        writeFile(dir / "old", "the user's file");
        fs::create_directory(dir / "sub");
        // The link targets are relative and are looked up from the directory that holds the link.
        fs::create_symlink("old", dir / "link-to-old");
        fs::create_symlink("in.huf", dir / "link-to-in.huf");
        fs::create_symlink("nothing", dir / "dangling");
        // A hard link has no target to follow: only comparing the identity of the two files shows
        // that they are the same.
        fs::create_hard_link(dir / "in", dir / "hard-in");
        const std::string inBefore = readFile(dir / c.in);
        std::vector<std::string> args{c.command};
        if (c.force) args.push_back("-f");
        args.push_back((dir / c.in).string());
        args.push_back((dir / c.out).string());
        RunResult r = vpack(args);
        if (c.err.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            // Expanding has to give the original bytes, and compressing the same stream that the
            // first, unforced run put into in.huf.
            EXPECT_EQ(readFile(dir / c.out), std::string(c.command) == "expand" ? bytes : readFile(dir / "in.huf"));
            // With -f, writing through a link changes the file it points to and leaves the link a
            // link. Among the rows that succeed only link-to-old begins with "link".
            EXPECT_EQ(fs::is_symlink(dir / c.out), std::string(c.out).rfind("link", 0) == 0);
        } else {
            EXPECT_EQ(r.exitCode, 1);
            // Appending an empty path adds the closing separator, so that the name from the table
            // can follow directly.
            EXPECT_EQ(r.err, "vpack: " + (dir.path / "").string() + c.err + "\n");
            // exists follows links and is false for the dangling one, which has no contents to
            // compare. Where OUT is the input by another name it must still hold the input,
            // otherwise the user's text.
            if (fs::exists(dir / c.out))
                EXPECT_EQ(readFile(dir / c.out), fs::equivalent(dir / c.out, dir / c.in) ? inBefore : "the user's file");
        }
        EXPECT_EQ(readFile(dir / c.in), inBefore);
        // Names with ".vpack-" mark files still being written; none may remain, whether the run
        // succeeded or not.
        for (const auto& entry : fs::directory_iterator(dir.path))
            EXPECT_EQ(entry.path().filename().string().find(".vpack-"), std::string::npos) << entry.path();
    }
    // A device is written into, without -f.
    ScratchDir dir;
    writeFile(dir / "in", bytes);
    // /dev/null exists too, but the rule about existing files does not hold for devices.
    RunResult toDevice = vpack({"compress", (dir / "in").string(), "/dev/null"});
    EXPECT_EQ(toDevice.exitCode, 0) << toDevice.err;
}

// A signal while expand writes its new file ends it at once with 128 + the
// signal, the new file removed and the file at OUT as it was; one that
// comes too late finds OUT whole.
TEST(VpackCompress, ASignalWhileExpandingLeavesOutAsItWas)
{
    ScratchDir dir;
    // 50331648 zeros pack into little but take expand a while to write, which leaves time for the
    // signal to arrive.
    const std::string zeros(48 << 20, '\0');
    writeFile(dir / "zeros", zeros);
    ASSERT_EQ(vpack({"compress", (dir / "zeros").string(), (dir / "zeros.huf").string()}).exitCode, 0);
    const fs::path out = dir / "out";
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        // A run that ended before its signal has replaced OUT with the zeros, so the text is put
        // back for each signal.
        writeFile(out, "the user's file");
        SignalledRun run = signalSoonAfterStaging({"expand", "-f", (dir / "zeros.huf").string(), out.string()}, out, signal);
        // Whether the signal or the end of the run comes first is a race, so both outcomes are
        // accepted, each with its own state of OUT.
        if (run.endedFirst) {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
            EXPECT_TRUE(readFile(out) == zeros);
        } else {
            // vpack has to exit by itself with the code, 143 for SIGTERM, rather than be killed by
            // the signal.
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 128 + signal) << run.status;
            EXPECT_EQ(readFile(out), "the user's file");
        }
        for (const auto& entry : fs::directory_iterator(dir.path))
            EXPECT_EQ(entry.path().filename().string().find(".vpack-"), std::string::npos) << entry.path();
    }
}

TEST(VpackCompress, DoubleDashEndsTheOptions)
{
    ScratchDir dir;
    writeFile(dir / "-in", "dash");
    // Running inside the directory allows names that really begin with a dash; with a full path in
    // front they would not look like options.
    RunResult r = runProgram(VPACK_BINARY, {"compress", "--", "-in", "-in.huf"}, dir.path);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    RunResult x = runProgram(VPACK_BINARY, {"expand", "--", "-in.huf", "-back"}, dir.path);
    EXPECT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(readFile(dir / "-back"), "dash");
}

}  // namespace
}  // namespace e2e
