// The rooms that vpack build allows each text are the installer's own: a
// package with every text at its room draws inside every frame, one with
// every text one longer reaches each frame, and build tells the one from
// the other. And build's verdict on target names, from the command line.
#include "vpack_fixture.h"

namespace e2e {
namespace {

// A manifest whose every text is room + extra characters long, with the
// line of each text statement in order: title, intro 1-3, menu, usage 1-3,
// source, destination.
std::string textsManifest(int extra)
{
    auto text = [&](char c, int room) { return "\"" + std::string(room + extra, c) + "\""; };
    return "title " + text('T', 77) + "\n" +                                                       // line 1
           "intro " + text('I', 77) + "\nintro " + text('J', 77) + "\nintro " + text('K', 77) + "\n" +  // 2-4
           "menu " + text('M', 77) + "\n" +                                                        // 5
           "usage " + text('U', 66) + "\nusage " + text('V', 66) + "\nusage " + text('W', 66) + "\n" +  // 6-8
           "source *:\\" + std::string(46 - 3 + extra, 'S') + "\n" +                               // 9
           "destination C:\\" + std::string(21 - 3 + extra, 'D') + "\n" +                          // 10
           "member a.txt A.TXT\n";
}

// The frame cells that the texts come nearest, on the screen each is on.
struct FrameCell {
    const char* screen;  // text on row 10 that tells the screen
    int column, row;
    const char* frame;
};

const FrameCell frameCells[] = {
    {"", 1, 1, "╔"},  // the title's left end; "" is the first menu screen
    {"", 1, 2, "║"},  {"", 1, 3, "║"}, {"", 1, 4, "║"},  // the intro lines
    {"", 1, 6, "╔"},                                     // the menu title
    {"", 80, 8, "║"},                                    // the source
    {"Set Install Directory:", 77, 12, "║"},             // the destination in the dialog's prompt
    {"Usage Information", 74, 11, "║"},
    {"Usage Information", 74, 12, "║"},
    {"Usage Information", 74, 13, "║"},
};

const Screen* screenWith(const RunResult& run, const std::string& onRow10)
{
    for (const Screen& s : run.log)
        if (onRow10.empty() || s.text(10).find(onRow10) != std::string::npos) return &s;
    return nullptr;
}

TEST(VpackScreenRules, TextsAtTheirRoomDrawInsideTheFramesAndOneMoreReachesThem)
{
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra ? "one past the room" : "at the room");
        ScratchDir dir;
        writeFile(dir / "a.txt", "a");
        writeFile(dir / "m.manifest", textsManifest(extra));
        const std::string manifest = (dir / "m.manifest").string(), out = (dir / "pkg").string();
        RunResult strict = vpack({"build", manifest, "-o", out, "--installer", VINSTALL_BINARY});
        if (extra) {
            EXPECT_EQ(strict.exitCode, 1);
            EXPECT_FALSE(fs::exists(out)) << "a refused build wrote its package";
            for (int line = 1; line <= 10; line++)
                EXPECT_NE(strict.err.find("vpack: " + manifest + ": line " + std::to_string(line) + ": "), std::string::npos)
                    << "line " << line << "\n" << strict.err;
            RunResult allowed = vpack({"build", manifest, "-o", out, "--installer", VINSTALL_BINARY, "--allow-overrun"});
            ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
            EXPECT_NE(allowed.err.find(": line 6: warning: usage line 1 has 67 characters; the Usage box holds 66, the rest "
                                       "runs over the frame"),
                      std::string::npos)
                << allowed.err;
        } else {
            ASSERT_EQ(strict.exitCode, 0) << strict.err;
            EXPECT_EQ(strict.err, "");
        }

        fs::create_directories(dir / "c");
        RunResult run = runInstaller(
            {"--no-delay", "--drive", "A=" + out, "--drive", "C=" + (dir / "c").string(), "--keys", "1{ENTER}2xxxx"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const FrameCell& cell : frameCells) {
            const Screen* screen = screenWith(run, cell.screen);
            ASSERT_NE(screen, nullptr) << "no screen with " << cell.screen;
            std::string shown = screen->cells(cell.row, cell.column, 1);
            if (extra) EXPECT_NE(shown, cell.frame) << "column " << cell.column << ", row " << cell.row;
            else EXPECT_EQ(shown, cell.frame) << "column " << cell.column << ", row " << cell.row;
        }
    }
}

// A target that DOS cannot hold stops the build before anything is
// written, whatever --allow-overrun says; a long one is built with a
// warning.
TEST(VpackScreenRules, BuildRefusesTargetsDosCannotHoldAndWarnsOfLongOnes)
{
    ScratchDir dir;
    writeFile(dir / "a.txt", "a");
    writeFile(dir / "bad.manifest", "title T\nmember a.txt \"Read Me.txt\"\nmember a.txt LONGNAME1.TXT\nmember a.txt DOCS\\PRN\n");
    writeFile(dir / "long.manifest", "title T\nmember a.txt LONGNAME1.TXT\n");
    const std::string bad = (dir / "bad.manifest").string(), longer = (dir / "long.manifest").string();

    RunResult refused = vpack({"build", bad, "-o", (dir / "out").string(), "--installer", VINSTALL_BINARY, "--allow-overrun"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "vpack: " + bad + ": line 2: the target Read Me.txt holds ' ', which DOS does not take in a name\n" +
                               "vpack: " + bad + ": line 3: warning: the target LONGNAME1.TXT is no DOS 8.3 name\n" +
                               "vpack: " + bad + ": line 4: the target DOCS\\PRN: PRN is the name of a DOS device\n");
    EXPECT_FALSE(fs::exists(dir / "out"));

    RunResult built = vpack({"build", longer, "-o", (dir / "out").string(), "--installer", VINSTALL_BINARY});
    EXPECT_EQ(built.exitCode, 0);
    EXPECT_EQ(built.err, "vpack: " + longer + ": line 2: warning: the target LONGNAME1.TXT is no DOS 8.3 name\n");
    RunResult checked = vpack({"check", (dir / "out").string()});
    EXPECT_NE(checked.out.find("warning: member 1 (LONGNAME1.TXT): LONGNAME1.TXT is no DOS 8.3 name"), std::string::npos)
        << checked.out;
}

}  // namespace
}  // namespace e2e
