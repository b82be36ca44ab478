// A race against each tool: while it installs 2000 members into SUB, a
// helper swaps SUB for a link to a directory outside and back, for about
// two seconds. The swap exchanges the two names at once, so SUB is never
// missing and a tool that checks a path and then opens it again by name
// follows the link in about half the runs. Whatever a run ends with,
// nothing may appear outside.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "install_fixture.h"
#include "vpack_fixture.h"

using namespace e2e;

namespace {

enum { Members = 2000, MemberSize = 64 };

struct SwapRace : InstallFixture {
    fs::path outside = scratch / "outside";

    void SetUp() override
    {
        InstallFixture::SetUp();
        fs::create_directories(outside);
        std::string stream;
        ScriptBuilder script = scriptWith(Members * MemberSize, 0);
        for (int k = 0; k < Members; k++) {
            char name[16];
            std::snprintf(name, sizeof name, "F%05d", k);
            stream += framed(pattern(MemberSize, (unsigned)k));
            script.entry("DATA.STR", std::string("SUB\\") + name, 2, 'O');
        }
        put(1, "DATA.STR", stream);
        put(1, "INSTALL.SCR", script.end().bytes);
    }

    // Runs the tool again and again on a fresh destination while dir is
    // swapped for a link to outside and back, for about two seconds.
    void race(const fs::path& dir, const std::function<RunResult()>& install)
    {
        int runs = 0;
        auto start = std::chrono::steady_clock::now();
        do {
            fs::remove_all(dest);
            fs::create_directories(dir);
            fs::path link = dir.string() + ".link";
            fs::create_directory_symlink(outside, link);
            std::atomic<bool> stop{false};
            std::thread swapper([&] {
                while (!stop) {
                    renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                    std::this_thread::yield();
                    renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                }
            });
            RunResult r = install();
            stop = true;
            swapper.join();
            runs++;
            ASSERT_FALSE(r.timedOut) << "run " << runs << " did not end";
            ASSERT_TRUE(fs::is_empty(outside)) << "run " << runs << " wrote outside the destination (exit "
                                               << r.exitCode << ")";
        } while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
    }
};

TEST_F(SwapRace, InstallerWritesNothingOutsideTheDrive)
{
    race(dest / "APPS" / "SUB", [&] { return run("2xx"); });
}

TEST_F(SwapRace, ExtractWritesNothingOutsideItsDirectory)
{
    race(dest / "SUB", [&] { return vpack({"extract", disk1.string(), dest.string()}); });
}

}  // namespace
