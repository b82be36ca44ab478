// Packages for the installation tests, made by hand: disks and a
// destination in a scratch directory, data streams, volume files, LZHUF
// streams of literals, and a run of the installer over them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "harness.h"
#include "test_data.h"

namespace e2e {

// An LZHUF stream that codes every byte as a literal: the u32 size, then
// the adaptive Huffman code of each byte, most significant bit first.
inline std::string lzhufLiterals(const std::string& data)
{
    enum { Symbols = 314, Nodes = 2 * Symbols - 1, Root = Nodes - 1, Limit = 0x8000 };
    std::array<unsigned, Nodes + 1> freq{};
    std::array<unsigned, Nodes> son{};
    std::array<unsigned, Nodes + Symbols> parent{};
    for (unsigned i = 0; i < Symbols; i++) freq[i] = 1, son[i] = i + Nodes, parent[i + Nodes] = i;
    for (unsigned i = 0, j = Symbols; j <= Root; i += 2, j++) {
        freq[j] = freq[i] + freq[i + 1];
        son[j] = i;
        parent[i] = parent[i + 1] = j;
    }
    freq[Nodes] = 0xFFFF;
    parent[Root] = 0;

    auto rebuild = [&] {
        unsigned j = 0;
        for (unsigned i = 0; i < Nodes; i++)
            if (son[i] >= Nodes) freq[j] = (freq[i] + 1) / 2, son[j] = son[i], j++;
        for (unsigned i = 0, j = Symbols; j < Nodes; i += 2, j++) {
            unsigned f = freq[i] + freq[i + 1], k = j;
            while (f < freq[k - 1]) k--;
            for (unsigned m = j; m > k; m--) freq[m] = freq[m - 1], son[m] = son[m - 1];
            freq[k] = f, son[k] = i;
        }
        for (unsigned i = 0; i < Nodes; i++) {
            parent[son[i]] = i;
            if (son[i] < Nodes) parent[son[i] + 1] = i;
        }
    };
    auto update = [&](unsigned c) {
        if (freq[Root] == Limit) rebuild();
        unsigned n = parent[c + Nodes]; /* the leaf's node, which may be node 0 */
        do {
            unsigned k = ++freq[n];
            if (k <= freq[n + 1]) {
                n = parent[n];
                continue;
            }
            unsigned l = n + 1;
            while (k > freq[l + 1]) l++;
            freq[n] = freq[l], freq[l] = k;
            unsigned a = son[n], b = son[l];
            parent[a] = l;
            if (a < Nodes) parent[a + 1] = l;
            son[l] = a;
            parent[b] = n;
            if (b < Nodes) parent[b + 1] = n;
            son[n] = b;
            n = parent[l];
        } while (n != 0);
    };

    std::string out = ScriptBuilder::u32((uint32_t)data.size());
    unsigned bits = 0, count = 0;
    auto put = [&](unsigned bit) {
        bits = bits << 1 | bit;
        if (++count == 8) out += (char)bits, bits = count = 0;
    };
    for (unsigned char c : data) {
        std::vector<unsigned> code;
        for (unsigned k = parent[c + Nodes]; k != Root; k = parent[k]) code.push_back(k & 1);
        for (auto bit = code.rbegin(); bit != code.rend(); ++bit) put(*bit);
        update(c);
    }
    while (count) put(0);
    return out;
}

// A member of a data stream: its u32 length, then its bytes.
inline std::string framed(const std::string& bytes) { return ScriptBuilder::u32((uint32_t)bytes.size()) + bytes; }

// Bytes that show a misplaced copy: no two members share a pattern.
inline std::string pattern(size_t size, unsigned seed)
{
    return testdata::seededBytes(size, seed * 2654435761u + 1, 16);
}

// The header and defaults of a script (destination C:\APPS, sources beside
// the program), with the space figures given.
inline ScriptBuilder scriptWith(uint32_t totalSize, uint32_t requiredSpace = 1000, char destDrive = 'C',
                                const std::string& destDir = "\\APPS")
{
    ScriptBuilder b;
    b.header()
        .lines({"Demo Title", "Line one", "Line two", "Line three", "Main Menu", "Use 1", "Use 2", "Use 3"})
        .sizes(requiredSpace, totalSize)
        .colours("\x1F\x1E\x17\x3F\x4F\x70")
        .source('*', "*")
        .destination(destDrive, destDir);
    return b;
}

// The volume file of a further disk: any 12 header bytes, the
// continuation entry, then whatever entries follow on that disk.
inline std::string volumeFile(const std::string& pieceName, uint8_t kind, const std::string& entries = "")
{
    return std::string("VORTINSTALL\x1A", 12) + ScriptBuilder::text(pieceName) + ScriptBuilder::text("") +
           (char)kind + 'O' + entries;
}

inline std::string endEntry() { return ScriptBuilder().end().bytes; }

// Disks and a destination drive in one scratch directory.
struct InstallFixture : ::testing::Test {
    ScratchDir scratch;
    fs::path disk1 = scratch / "disk1";
    fs::path dest = scratch / "dest";
    std::vector<std::string> extraArgs;

    void SetUp() override
    {
        fs::create_directories(disk1);
        fs::create_directories(dest);
    }

    fs::path disk(int n) const { return n == 1 ? disk1 : scratch / ("disk" + std::to_string(n)); }
    void put(int diskNumber, const std::string& name, const std::string& bytes) { writeFile(disk(diskNumber) / name, bytes); }
    std::string installed(const std::string& path) const { return readFile(dest / "APPS" / path); }
    bool exists(const std::string& path) const { return fs::exists(dest / "APPS" / path); }

    std::vector<std::string> installerArgs(const std::string& keys, int disks) const
    {
        std::vector<std::string> args;
        for (int n = 1; n <= disks; n++) args.insert(args.end(), {"--drive", "A=" + disk(n).string()});
        args.insert(args.end(), {"--drive", "C=" + dest.string(), "--keys", keys});
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        return args;
    }

    // Runs the installer with disk 1 (and any further disks as the media
    // of changer drive A) and the destination as drive C.
    RunResult run(const std::string& keys, int disks = 1, const fs::path& program = VINSTALL_BINARY)
    {
        return runInstaller(installerArgs(keys, disks), scratch.path, program.string());
    }

    // The same, headless, without waiting for its end.
    StartedProgram start(const std::string& keys)
    {
        std::vector<std::string> args{"--headless"};
        for (const std::string& a : installerArgs(keys, 1)) args.push_back(a);
        return startProgram(VINSTALL_BINARY, args, scratch.path);
    }

    // The installer with a package appended, as a self-extracting program
    // on disk 1: script length, script, data stream.
    fs::path selfExtracting(const std::string& script, const std::string& stream)
    {
        fs::path program = disk1 / "setup";
        writeFile(program, readFile(VINSTALL_BINARY) + ScriptBuilder::u32((uint32_t)script.size()) + script + stream);
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }
};

// The writing end of a data stream that is a pipe (a FIFO on disk 1): the
// installer reads what is sent and then waits, so that a test can act
// between two members.
struct StreamFeed {
    int fd = -1;
    StreamFeed() = default;
    StreamFeed(const StreamFeed&) = delete;
    StreamFeed& operator=(const StreamFeed&) = delete;
    ~StreamFeed() { end(); }

    // Opens the pipe once the installer has opened its end; false when the
    // program ended first.
    bool open(const fs::path& fifo, StartedProgram& program)
    {
        waitUntil([&] {
            fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return fd >= 0 || !stillRunning(program);
        });
        if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd >= 0;
    }
    bool send(const std::string& bytes) const
    {
        for (size_t done = 0; done < bytes.size();) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += (size_t)n;
        }
        return true;
    }
    void end()
    {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// The whole lines of a --log file but its "exit" line, each cut at its
// tabs.
inline std::vector<std::vector<std::string>> logRows(const fs::path& log)
{
    std::vector<std::vector<std::string>> rows;
    std::string text = readFile(log);
    std::istringstream in(text.substr(0, text.rfind('\n') + 1));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("exit ", 0) == 0) continue;
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, '\t');) fields.push_back(field);
        rows.push_back(fields);
    }
    return rows;
}

// The screen shown at the "PRESS ANY KEY...." wait: the last but one of a
// run that ends with the closing box.
inline const Screen& installScreen(const RunResult& r)
{
    static Screen none;
    return r.log.size() >= 2 ? r.log[r.log.size() - 2] : none;
}

// Rows 7 to 19 inside the "Install Files" box, columns 9 to 71.
inline std::vector<std::string> installWindow(const Screen& s)
{
    std::vector<std::string> rows;
    for (int row = 7; row <= 19; row++) {
        std::u32string cells = s.rows[row - 1].substr(8, 63);
        std::string text = encodeUtf8(cells);
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

// The five text rows of a message window, columns 21 to 59 of rows 12 to 16.
inline std::vector<std::string> messageWindow(const Screen& s)
{
    std::vector<std::string> rows;
    for (int row = 12; row <= 16; row++) {
        std::string text = encodeUtf8(s.rows[row - 1].substr(20, 39));
        text.erase(text.find_last_not_of(' ') + 1);
        rows.push_back(text);
    }
    return rows;
}

// count cells of row from column on, as UTF-8.
inline std::string cellsAt(const Screen& s, int column, int row, int count) { return s.cells(row, column, count); }

// Full cells of a bar of the progress panel (row 22 File, 23 Total).
inline int barCells(const Screen& s, int row)
{
    int cells = 0;
    for (int column = 13; column <= 80; column++) cells += s.rows[row - 1][column - 1] == U'\u2588';
    return cells;
}

}  // namespace e2e
