// The destination changing under a run, between two of its members: a
// directory that the installer keeps open is moved away. The data stream
// is a pipe that the test feeds, so that it acts while the installer waits
// for the next member.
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
// next member. Nothing more is written into it: the later members go to a
// SUB1 made again where the package names it, and every log row names the
// file where it is.
TEST_F(LiveTree, MovedDirectoryIsNeverWrittenIntoAgain)
{
    enum { Members = 30, Before = 10 };
    struct Case {
        const char* name;
        fs::path movedTo;
    } cases[] = {{"out of the drive", scratch / "outside" / "SUB1"}, {"within the drive", dest / "APPS" / "OLD1"}};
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
            script.entry("DATA.STR", std::string("SUB1\\") + name, 2, 'O');
            (k <= Before ? first : rest) += framed(members.back());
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

}  // namespace
