// Members whose target already exists: the overwrite modes, the Y/N
// question, and the kind byte 3 that replaces without a test.
#include <gtest/gtest.h>

#include "install_fixture.h"

using namespace e2e;

namespace {

using Overwrite = InstallFixture;

// An existing B.TXT in front of a stream member, with a second stream member
// behind it that shows whether the stream stayed in step.
TEST_F(Overwrite, ModesAndAnswers)
{
    std::string b = pattern(5000, 2), after = pattern(300, 3);
    struct Case {
        char mode;
        const char* answers;
        bool replaced;
    } cases[] = {
        {'O', "", true},   {'D', "", false},  {'?', "Y", true},  {'?', "N", false},
        {'?', "y", true},  {'?', "n", false}, {'?', "q{ENTER}{ESC}{F1}7N", false},
        {'0', "", true},   {'1', "", true},   {'o', "", true},   {'d', "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + " keys " + c.answers);
        fs::remove_all(dest);
        writeFile(dest / "APPS" / "B.TXT", "old contents");
        put(1, "DATA.STR", framed(b) + framed(after));
        put(1, "INSTALL.SCR", scriptWith(0)
                                  .entry("DATA.STR", "B.TXT", 2, c.mode)
                                  .entry("DATA.STR", "AFTER.TXT", 2, c.mode)
                                  .end()
                                  .bytes);
        RunResult r = run(std::string("2") + c.answers + "xx");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(installed("B.TXT") == (c.replaced ? b : "old contents"));
        EXPECT_TRUE(installed("AFTER.TXT") == after);
        auto window = installWindow(installScreen(r));
        std::string line = c.replaced ? "Copying A:\\DATA.STR to C:\\APPS\\B.TXT:" : "Skipping A:\\DATA.STR:";
        EXPECT_EQ(window[9], line);
    }
}

TEST_F(Overwrite, QuestionNamesTheTargetAsWritten)
{
    writeFile(dest / "APPS" / "SUB" / "b.txt", "old");
    put(1, "B.TXT", "new");
    put(1, "INSTALL.SCR", scriptWith(3).entry("B.TXT", "sub\\b.txt", 0, '?').end().bytes);
    RunResult r = run("2Yxx");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(r.log.size(), 4u);
    const Screen& question = r.log[1];
    EXPECT_NE(question.text(11).find("Overwrite?"), std::string::npos);
    EXPECT_EQ(messageWindow(question), (std::vector<std::string>{"Do you want to overwrite file", "sub\\b.txt? (Y/N)", "",
                                                                 "Press Y or N:", ""}));
    EXPECT_EQ(question.attr(30, 14), 0x4E);
    EXPECT_EQ(readFile(dest / "APPS" / "SUB" / "b.txt"), "new");
    // The answer leaves the install window cleared below the question's place.
    EXPECT_EQ(installWindow(installScreen(r))[4], "");
}

// Kind 3 is never tested; with bit 7 added (a member going on to a further
// disk) the existence test and the mode apply again.
TEST_F(Overwrite, KindThreeReplacesWithoutATest)
{
    std::string text = "compressed text\n", next = pattern(100, 9);
    std::string member = framed(lzhufLiterals(text));
    for (uint8_t kind : {3, 0x83}) {
        SCOPED_TRACE(kind == 3 ? "kind 3" : "kind 0x83");
        fs::remove_all(dest);
        writeFile(dest / "APPS" / "B.TXT", "old");
        ScriptBuilder rest;
        rest.entry("DATA.STR", "NEXT.TXT", 2, 'O').end();
        if (kind == 3) {
            put(1, "DATA.STR", member + framed(next));
            put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "B.TXT", kind, 'D').bytes + rest.bytes);
        } else {
            put(1, "DATA.STR", member.substr(0, 10));
            put(2, "DATA.STR", member.substr(10) + framed(next));
            put(2, "INSTALL.2", volumeFile("DATA.STR", 2, rest.bytes));
            put(1, "INSTALL.SCR", scriptWith(0).entry("DATA.STR", "B.TXT", kind, 'D').end().bytes);
        }
        RunResult r = kind == 3 ? run("2xx") : run("2{SWAP}xxx", 2);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.log.size(), kind == 3 ? 3u : 4u);  // no question; the one disk prompt
        EXPECT_EQ(installed("B.TXT"), kind == 3 ? text : "old");
        EXPECT_TRUE(installed("NEXT.TXT") == next);
    }
}

}  // namespace
