// Helpers for end-to-end tests: scratch directories, installer scripts built
// byte by byte, running the real binaries, and reading their screen files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// s written count times.
inline std::string repeat(const std::string& s, int count)
{
    std::string out;
    while (count-- > 0) out += s;
    return out;
}

// A directory removed again when the test ends.
struct ScratchDir {
    fs::path path;
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "vinstall-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path, ignored);
    }
    fs::path operator/(const std::string& name) const { return path / name; }
};

// Installer script bytes: the header and defaults, then entries.
struct ScriptBuilder {
    std::string bytes;

    static std::string text(const std::string& s) { return std::string(1, (char)s.size()) + s; }
    static std::string u32(uint32_t v)
    {
        std::string out;
        for (int i = 0; i < 4; i++) out += (char)((v >> (8 * i)) & 0xFF);
        return out;
    }

    ScriptBuilder& header(const std::string& magic = std::string("VORTINSTALL\x1A", 12))
    {
        bytes += magic;
        return *this;
    }
    ScriptBuilder& lines(const std::vector<std::string>& textLines)
    {
        for (const auto& line : textLines) bytes += text(line);
        return *this;
    }
    ScriptBuilder& sizes(uint32_t requiredSpace, uint32_t totalSize)
    {
        bytes += u32(requiredSpace) + u32(totalSize);
        return *this;
    }
    ScriptBuilder& colours(const std::string& six)
    {
        bytes += six;
        return *this;
    }
    ScriptBuilder& source(char drive, const std::string& dir)
    {
        bytes += drive;
        bytes += text(dir);
        return *this;
    }
    ScriptBuilder& destination(char drive, const std::string& dir)
    {
        bytes += drive;
        bytes += text(dir);
        return *this;
    }
    ScriptBuilder& entry(const std::string& source, const std::string& target, uint8_t kind, char mode)
    {
        bytes += text(source) + text(target) + (char)kind + mode;
        return *this;
    }
    ScriptBuilder& end() { return entry("", "", 0xFF, 'O'); }

    // A complete script with ordinary texts and the given entries to follow.
    static ScriptBuilder standard()
    {
        ScriptBuilder b;
        b.header()
            .lines({"Demo Title", "Line one", "Line two", "Line three", "Main Menu", "Use 1", "Use 2", "Use 3"})
            .sizes(1000, 500)
            .colours("\x1F\x1E\x17\x3F\x4F\x70")
            .source('*', "*")
            .destination('C', "\\APPS");
        return b;
    }
};

inline std::u32string decodeUtf8(const std::string& s)
{
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t code = more ? (c & (0x3F >> more)) : c;
        for (int k = 1; k <= more; k++) code = (code << 6) | (s[i + k] & 0x3F);
        out += code;
        i += 1 + more;
    }
    return out;
}

inline std::string encodeUtf8(const std::u32string& s)
{
    std::string out;
    for (char32_t c : s) {
        if (c < 0x80) out += (char)c;
        else if (c < 0x800) out += (char)(0xC0 | (c >> 6)), out += (char)(0x80 | (c & 0x3F));
        else out += (char)(0xE0 | (c >> 12)), out += (char)(0x80 | ((c >> 6) & 0x3F)), out += (char)(0x80 | (c & 0x3F));
    }
    return out;
}

// One screen block of a --screen or --screen-log file.
struct Screen {
    std::string heading;
    int cursorColumn = 0, cursorRow = 0;
    std::vector<std::u32string> rows;  // 25 rows of 80 code points
    std::vector<std::string> attrs;    // 25 rows of 160 hex digits

    // Row r (1-based) as UTF-8, trailing blanks removed.
    std::string text(int r) const;
    std::string textRaw(int r) const;
    // count cells of row from column (all 1-based) as UTF-8.
    std::string cells(int row, int column, int count) const
    {
        return encodeUtf8(rows[row - 1].substr(column - 1, count));
    }
    int attr(int column, int row) const { return std::stoi(attrs[row - 1].substr(2 * (column - 1), 2), nullptr, 16); }
};

inline std::string Screen::textRaw(int r) const { return encodeUtf8(rows[r - 1]); }

inline std::string Screen::text(int r) const
{
    std::string row = textRaw(r);
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// Parses every block of a screen file; an empty list when it is missing.
inline std::vector<Screen> parseScreens(const std::string& content)
{
    std::vector<Screen> screens;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        Screen screen;
        screen.heading = line;
        std::getline(in, line);
        std::istringstream cursor(line);
        std::string word;
        cursor >> word >> screen.cursorColumn >> screen.cursorRow;
        for (int r = 0; r < 25 && std::getline(in, line); r++) screen.rows.push_back(decodeUtf8(line));
        for (int r = 0; r < 25 && std::getline(in, line); r++) screen.attrs.push_back(line);
        screens.push_back(screen);
    }
    return screens;
}

struct RunResult {
    int exitCode = -1;      // the code it exited with; -1 when it did not exit
    int signal = 0;         // the signal that ended it, when one did
    bool timedOut = false;  // still running at the time limit, and killed then
    std::string out, err;
    std::vector<Screen> log;  // --screen-log blocks
    Screen screen;            // the --screen block
};

// How long a run may take before it counts as hung: far beyond any test's
// need, so that only a hang reaches it.
constexpr int RunLimitSeconds = 60;

// A program started with its output going to files, not yet waited for.
struct StartedProgram {
    std::string binary;
    pid_t pid = -1;
    fs::path outFile, errFile;
    bool ended = false;  // reaped, with its wait status in status
    int status = 0;
};

// Starts binary with args in workDir, standard input from stdinPath. An
// addressSpace in bytes limits the program's (RLIMIT_AS).
inline StartedProgram startProgram(const std::string& binary, const std::vector<std::string>& args,
                                   const fs::path& workDir = fs::current_path(), const char* stdinPath = "/dev/null",
                                   rlim_t addressSpace = 0)
{
    static int counter;
    fs::path base = fs::temp_directory_path() / ("vinstall-run-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    StartedProgram p;
    p.binary = binary;
    p.outFile = base.string() + ".out", p.errFile = base.string() + ".err";
    p.pid = fork();
    if (p.pid == 0) {
        int in = open(stdinPath, O_RDONLY);
        int out = open(p.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(p.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        if (chdir(workDir.c_str()) != 0) _exit(127);
        struct rlimit limit = {addressSpace, addressSpace};
        if (addressSpace && setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return p;
}

// Whether the program is still running; one that has ended is reaped.
inline bool stillRunning(StartedProgram& p)
{
    if (!p.ended && waitpid(p.pid, &p.status, WNOHANG) == p.pid) p.ended = true;
    return !p.ended;
}

// Waits for the program to end. One that runs past the limit is killed, and
// the result says so (and the test fails), instead of passing for an exit
// code.
inline RunResult finishProgram(StartedProgram& p, int limitSeconds = RunLimitSeconds)
{
    RunResult result;
    auto start = std::chrono::steady_clock::now();
    while (stillRunning(p)) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limitSeconds)) {
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &p.status, 0);
            p.ended = result.timedOut = true;
            break;
        }
        usleep(10000);
    }
    if (WIFEXITED(p.status) && !result.timedOut) result.exitCode = WEXITSTATUS(p.status);
    if (WIFSIGNALED(p.status) && !result.timedOut) result.signal = WTERMSIG(p.status);
    result.out = readFile(p.outFile);
    result.err = readFile(p.errFile);
    fs::remove(p.outFile), fs::remove(p.errFile);
    if (result.timedOut) ADD_FAILURE() << p.binary << " was still running after " << limitSeconds << " s: killed";
    return result;
}

// Polls until condition() holds: a wait on what a test means (a file, a
// line, a process), never on the clock. False when it did not hold within
// the limit.
template <class Condition>
bool waitUntil(Condition condition, int limitSeconds = RunLimitSeconds)
{
    auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(limitSeconds)) return false;
        usleep(2000);
    }
    return true;
}

// Runs a binary with args (stdin from /dev/null) to its end, its address
// space limited to addressSpace bytes when that is given.
inline RunResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                            const fs::path& workDir = fs::current_path(), rlim_t addressSpace = 0)
{
    StartedProgram p = startProgram(binary, args, workDir, "/dev/null", addressSpace);
    return finishProgram(p);
}

// Runs the installer headless, collecting its final screen and screen log.
inline RunResult runInstaller(const std::vector<std::string>& args, const fs::path& workDir = fs::current_path(),
                              const std::string& binary = VINSTALL_BINARY)
{
    static int counter;
    fs::path base = fs::temp_directory_path() / ("vinstall-screens-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::string screenFile = base.string() + ".screen", logFile = base.string() + ".log";
    std::vector<std::string> all{"--headless", "--screen", screenFile, "--screen-log", logFile};
    all.insert(all.end(), args.begin(), args.end());
    RunResult result = runProgram(binary, all, workDir);
    auto screens = parseScreens(readFile(screenFile));
    if (!screens.empty()) result.screen = screens.front();
    result.log = parseScreens(readFile(logFile));
    fs::remove(screenFile), fs::remove(logFile);
    return result;
}

}  // namespace e2e
