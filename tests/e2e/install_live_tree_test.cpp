// The destination changing under a run, between two of its members: a
// directory that the installer keeps open is moved away, a name is removed
// beside a user's file that answers to the same name, one directory is
// spelt two ways by the package. The data stream is a pipe that the test
// feeds, so that it acts while the installer waits for the next member.
#include <gtest/gtest.h>

#include <set>

#include "install_fixture.h"

using namespace e2e;

namespace {

struct LiveTree : InstallFixture {
    fs::path log = scratch / "install.log";
    StartedProgram program;
    StreamFeed feed;

    // The script of entries over a data stream that is a pipe, and the
    // installer started on it, unattended, with a --log.
    void startFed(ScriptBuilder script)
    {
        put(1, "INSTALL.SCR", script.end().bytes);
        ASSERT_EQ(mkfifo((disk1 / "DATA.STR").c_str(), 0644), 0);
        extraArgs = {"--unattended", "--log", log.string()};
        program = start("");
        ASSERT_TRUE(feed.open(disk1 / "DATA.STR", program)) << "the installer never opened its data stream";
    }

    // Sends bytes and waits until the log tells of rows members in all.
    void sendUntil(const std::string& bytes, size_t rows)
    {
        ASSERT_TRUE(feed.send(bytes));
        ASSERT_TRUE(waitUntil([&] { return logRows(log).size() >= rows || !stillRunning(program); }));
        ASSERT_EQ(logRows(log).size(), rows) << readFile(log);
    }

    RunResult finish()
    {
        feed.end();
        return finishProgram(program);
    }

    // A test that stopped halfway leaves no installer behind.
    void TearDown() override
    {
        feed.end();
        if (program.pid > 0 && stillRunning(program)) kill(program.pid, SIGKILL), waitpid(program.pid, nullptr, 0);
    }
};

std::set<std::string> namesIn(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Each row names the file where it is now, holding the member's bytes.
void expectRowsTrue(const std::vector<std::vector<std::string>>& rows, size_t from, size_t to,
                    const std::vector<std::string>& members)
{
    for (size_t k = from; k < to; k++) {
        SCOPED_TRACE("log row " + std::to_string(k + 1));
        ASSERT_EQ(rows[k].size(), 4u);
        EXPECT_EQ(rows[k][3], "installed");
        EXPECT_EQ(rows[k][2], std::to_string(members[k].size()));
        EXPECT_TRUE(readFile(rows[k][1]) == members[k]) << rows[k][1];
    }
}

// SUB1 is moved away after the first third of its members, out of the
// drive or to another name inside it, while the installer waits for the
// next member (plain, or compressed and so expanded after its copy).
// Nothing more is written into it: the later members go to a SUB1 made
// again where the package names it, and every log row names the file
// where it is.
TEST_F(LiveTree, MovedDirectoryIsNeverWrittenIntoAgain)
{
    enum { Members = 30, Before = 10 };
    struct Case {
        const char* name;
        fs::path movedTo;
        uint8_t kind;
    } cases[] = {{"out of the drive", scratch / "outside" / "SUB1", 2},
                 {"within the drive", dest / "APPS" / "OLD1", 2},
                 {"compressed members, out of the drive", scratch / "outside" / "SUB1", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest), fs::remove_all(scratch / "outside"), fs::remove(disk1 / "DATA.STR"), fs::remove(log);
        fs::create_directories(dest), fs::create_directories(scratch / "outside");
        ScriptBuilder script = scriptWith(Members * 64, 0);
        std::vector<std::string> members, names;
        std::string first, rest;
        for (int k = 1; k <= Members; k++) {
            char name[16];
            std::snprintf(name, sizeof name, "F%03d.BIN", k);
            names.push_back(name);
            members.push_back(pattern(64, (unsigned)k));
            script.entry("DATA.STR", std::string("SUB1\\") + name, c.kind, 'O');
            (k <= Before ? first : rest) += framed(c.kind == 3 ? lzhufLiterals(members.back()) : members.back());
        }
        ASSERT_NO_FATAL_FAILURE(startFed(script));
        ASSERT_NO_FATAL_FAILURE(sendUntil(first, Before));
        expectRowsTrue(logRows(log), 0, Before, members);
        fs::rename(dest / "APPS" / "SUB1", c.movedTo);
        ASSERT_TRUE(feed.send(rest));
        RunResult r = finish();
        ASSERT_EQ(r.exitCode, 0) << r.err;

        EXPECT_EQ(namesIn(c.movedTo), std::set<std::string>(names.begin(), names.begin() + Before));
        EXPECT_EQ(namesIn(dest / "APPS" / "SUB1"), std::set<std::string>(names.begin() + Before, names.end()));
        auto rows = logRows(log);
        ASSERT_EQ(rows.size(), (size_t)Members);
        expectRowsTrue(rows, Before, Members, members);
    }
}

// The user's f8.bin answers to the member F8.BIN, whose mode keeps what is
// there. Another name of the directory that the listing cannot tell from
// it (its case twin F8.bin, or I3U4OOD.TXT, whose name hashes the same) is
// removed during the run: f8.bin still answers, and is kept.
TEST_F(LiveTree, RemovalBesideAUserFileKeepsItsNameAnswering)
{
    for (const char* removed : {"F8.bin", "I3U4OOD.TXT"}) {
        SCOPED_TRACE(removed);
        fs::remove_all(dest), fs::remove(disk1 / "DATA.STR"), fs::remove(log);
        writeFile(dest / "APPS" / "f8.bin", "the user's");
        writeFile(dest / "APPS" / removed, "removed");
        ScriptBuilder script = scriptWith(0, 0);
        for (const char* target : {"A1.TXT", "A2.TXT", "PAUSE.TXT"}) script.entry("DATA.STR", target, 2, 'O');
        script.entry("DATA.STR", "F8.BIN", 2, 'D').entry("DATA.STR", "LAST.TXT", 2, 'O');
        ASSERT_NO_FATAL_FAILURE(startFed(script));
        ASSERT_NO_FATAL_FAILURE(sendUntil(framed("a1") + framed("a2"), 2));
        fs::remove(dest / "APPS" / removed);
        ASSERT_TRUE(feed.send(framed("pause") + framed("member") + framed("last")));
        RunResult r = finish();
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readFile(dest / "APPS" / "f8.bin"), "the user's");
        EXPECT_EQ(namesIn(dest / "APPS"), (std::set<std::string>{"A1.TXT", "A2.TXT", "PAUSE.TXT", "f8.bin", "LAST.TXT"}));
        auto rows = logRows(log);
        ASSERT_EQ(rows.size(), 5u);
        EXPECT_EQ(rows[3][3], "kept");
    }
}

// The package names SUB0 and sub0, one directory. Files the user makes in
// it during the run answer to members of both spellings, whose mode keeps
// them.
TEST_F(LiveTree, TwoSpellingsOfOneDirectorySeeTheSameFiles)
{
    ScriptBuilder script = scriptWith(0, 0);
    for (const char* target : {"SUB0\\A.TXT", "SUB0\\A2.TXT", "sub0\\B.TXT", "sub0\\B2.TXT", "PAUSE.TXT"})
        script.entry("DATA.STR", target, 2, 'O');
    script.entry("DATA.STR", "SUB0\\C.TXT", 2, 'D').entry("DATA.STR", "sub0\\D.TXT", 2, 'D');
    ASSERT_NO_FATAL_FAILURE(startFed(script.entry("DATA.STR", "LAST.TXT", 2, 'O')));
    ASSERT_NO_FATAL_FAILURE(sendUntil(framed("a") + framed("a2") + framed("b") + framed("b2"), 4));
    writeFile(dest / "APPS" / "SUB0" / "c.txt", "the user's c");
    writeFile(dest / "APPS" / "SUB0" / "d.txt", "the user's d");
    ASSERT_TRUE(feed.send(framed("pause") + framed("c") + framed("d") + framed("last")));
    RunResult r = finish();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(namesIn(dest / "APPS" / "SUB0"),
              (std::set<std::string>{"A.TXT", "A2.TXT", "B.TXT", "B2.TXT", "c.txt", "d.txt"}));
    EXPECT_EQ(readFile(dest / "APPS" / "SUB0" / "c.txt"), "the user's c");
    EXPECT_EQ(readFile(dest / "APPS" / "SUB0" / "d.txt"), "the user's d");
    auto rows = logRows(log);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[5][3], "kept");
    EXPECT_EQ(rows[6][3], "kept");
}

}  // namespace
