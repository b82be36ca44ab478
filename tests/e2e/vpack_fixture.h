// Packages made by the real vpack from member files and a manifest in a
// scratch directory, and the helpers that compare what comes back out.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "harness.h"
#include "test_data.h"

namespace e2e {

// Bytes that no coder can shrink, the same for the same seed.
inline std::string noiseBytes(size_t size, uint32_t seed) { return testdata::seededBytes(size, seed); }

// Text with repeats at every distance, which the coder does shrink.
inline std::string proseBytes(size_t size)
{
    static const char* words[] = {"install ", "disk ", "member ", "stream ", "volume ", "script ", "the ", "a\r\n"};
    std::string out;
    for (uint32_t i = 0; out.size() < size; i++) out += words[(i * 7 + i / 5) % 8];
    out.resize(size);
    return out;
}

struct SampleMember {
    std::string host;     // path below the scratch directory's "in"
    std::string target;   // as the manifest writes it
    std::string options;  // e.g. "compressed separate mode=D"
    std::string bytes;
};

// Members of every kind: plain and compressed, in the stream and separate,
// empty, exactly one copy buffer long, in nested directories. The
// compressed ones in the stream say mode=O, which is what the installer
// does with them, so that a package of them draws no warning.
inline std::vector<SampleMember> sampleMembers(bool withSeparate = true)
{
    std::vector<SampleMember> members = {
        {"readme.txt", "README.TXT", "", proseBytes(2500)},
        {"bin/tool.exe", "BIN\\TOOL.EXE", "compressed mode=O", proseBytes(30000) + noiseBytes(3000, 7)},
        {"empty.dat", "EMPTY.DAT", "", ""},
        {"noise.bin", "DATA\\NOISE.BIN", "mode=O", noiseBytes(20000, 1)},
        {"small.txt", "DATA\\SMALL.TXT", "compressed mode=O", "tiny"},
        {"page.bin", "PAGE.BIN", "", noiseBytes(4096, 3)},
    };
    if (withSeparate) {
        members.push_back({"docs/deep/note.txt", "DOCS\\DEEP\\NOTE.TXT", "compressed separate", proseBytes(9000)});
        members.push_back({"raw.bin", "RAW.BIN", "separate", noiseBytes(6000, 5)});
        members.push_back({"after.txt", "AFTER.TXT", "compressed mode=O", proseBytes(5000)});
    }
    return members;
}

inline RunResult vpack(const std::vector<std::string>& args)
{
    return runProgram(VPACK_BINARY, args);
}

// What became of a vpack run that signalSoonAfterStaging signalled.
struct SignalledRun {
    int status = 0;           // as waitpid gives it
    bool endedFirst = false;  // it ended before its new file beside out appeared
};

// Runs vpack with args (its standard streams on /dev/null) and sends it
// signal as soon as the new file it writes beside out (".OUT.vpack-PID")
// is there, unless it ends first.
inline SignalledRun signalSoonAfterStaging(const std::vector<std::string>& args, const fs::path& out, int signal)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(VPACK_BINARY)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(VPACK_BINARY, argv.data());
        _exit(127);
    }
    const fs::path staged = out.parent_path() / ("." + out.filename().string() + ".vpack-" + std::to_string(pid));
    SignalledRun run;
    for (int i = 0; i < 40000 && !fs::exists(staged) && !run.endedFirst; i++) {
        run.endedFirst = waitpid(pid, &run.status, WNOHANG) == pid;
        usleep(250);
    }
    if (!run.endedFirst) {
        kill(pid, signal);
        waitpid(pid, &run.status, 0);
    }
    return run;
}

// A manifest and its member files under dir/in.
struct PackageSource {
    fs::path root;
    std::vector<SampleMember> members;
    fs::path manifest;

    PackageSource(const fs::path& dir, std::vector<SampleMember> list, const std::string& extra = "")
        : root(dir), members(std::move(list)), manifest(dir / "in" / "package.manifest")
    {
        std::string text =
            "# a test package\n"
            "title \"Test Package\"\n"
            "intro \"first line\"\nintro \"second line\"\nintro \"third line\"\n"
            "menu \"Test Menu\"\n"
            "usage \"use one\"\nusage \"use two\"\nusage \"use three\"\n"
            "destination C:\\TEST\n" +
            extra;
        for (const SampleMember& m : members) {
            writeFile(dir / "in" / m.host, m.bytes);
            text += "member \"" + m.host + "\" \"" + m.target + "\" " + m.options + "\n";
        }
        writeFile(manifest, text);
    }

    // vpack build with the installer of this build and the given options.
    RunResult build(const fs::path& out, const std::vector<std::string>& options = {}) const
    {
        std::vector<std::string> args{"build", manifest.string(), "-o", out.string(), "--installer", VINSTALL_BINARY};
        args.insert(args.end(), options.begin(), options.end());
        return vpack(args);
    }
};

// Where a tool of the system is installed (dosfstools keeps its own in
// sbin), or "" when it is not.
inline std::string toolPath(const std::string& name)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (fs::exists(std::string(dir) + name)) return std::string(dir) + name;
    return "";
}

// Every regular file below dir, by its path relative to dir.
inline std::map<std::string, std::string> filesBelow(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = readFile(entry.path());
    return files;
}

// The host path that a target installs to.
inline std::string hostTarget(std::string target)
{
    for (char& c : target)
        if (c == '\\') c = '/';
    return target;
}

// The installed tree holds exactly the members, byte for byte.
inline void expectInstalled(const fs::path& dir, const std::vector<SampleMember>& members)
{
    std::map<std::string, std::string> expected;
    for (const SampleMember& m : members) expected[hostTarget(m.target)] = m.bytes;
    std::map<std::string, std::string> found = filesBelow(dir);
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [path, bytes] : expected) {
        ASSERT_TRUE(found.count(path)) << path << " was not installed";
        EXPECT_TRUE(found[path] == bytes) << path << " differs from its input";
    }
}

// What extract left of itself below dir: its staging directory, a staged
// file or a copy on its way to a target.
inline std::vector<std::string> leftovers(const fs::path& dir)
{
    std::vector<std::string> found;
    if (!fs::exists(dir)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind(".vpack-", 0) == 0) found.push_back(entry.path().string());
    return found;
}

// vpack extract PACKAGE INTO started in a child, its standard streams on
// /dev/null; its pid.
inline pid_t startExtract(const fs::path& package, const fs::path& into)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        execl(VPACK_BINARY, VPACK_BINARY, "extract", package.c_str(), into.c_str(), (char*)nullptr);
        _exit(127);
    }
    return pid;
}

// Waits until the extract of pid stages its member number n in into: false
// when it ended first, or was ended after a minute.
inline bool waitUntilStaged(pid_t pid, const fs::path& into, int n)
{
    const fs::path staged = into / (".vpack-" + std::to_string(pid)) / std::to_string(n);
    int status = 0;
    for (int i = 0; i < 120000; i++) {
        if (fs::exists(staged)) return true;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        usleep(500);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

}  // namespace e2e
