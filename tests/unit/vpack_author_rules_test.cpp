// The rooms of the texts and the rule of DOS names, as build applies them
// to a manifest: each finding's line, whether it stops the build, and why.
#include <gtest/gtest.h>

#include "manifest/author_rules.h"

namespace {

std::vector<ManifestFinding> findings(const std::string& text, bool allowOverrun)
{
    Manifest m;
    std::string error;
    EXPECT_TRUE(parseManifest(text, ".", m, error)) << error;
    return manifestFindings(m, allowOverrun);
}

// Each text one character short of its room, at it and one past it, on line
// 3 of a manifest; past it is an error that --allow-overrun makes a warning.
TEST(VpackAuthorRules, EachTextIsMeasuredAgainstTheRoomOfItsBox)
{
    const struct {
        const char* statement;  // the text is this followed by the characters
        size_t prefix;          // characters the statement's word adds to the measure
        size_t room;
        const char* measured;
    } kinds[] = {
        {"title ", 0, 77, "the title has %zu characters; the title box holds 77"},
        {"intro ", 0, 77, "intro line 1 has %zu characters; the title box holds 77"},
        {"menu ", 0, 77, "the menu title has %zu characters; the menu box holds 77"},
        {"usage ", 0, 66, "usage line 1 has %zu characters; the Usage box holds 66"},
        {"destination D:\\", 3, 21,
         "the destination has %zu characters; the Set Install Directory dialog's prompt holds 21"},
        {"source *:\\", 3, 46, "the source has %zu characters; the menu's Installing from line holds 46"},
    };
    for (const auto& k : kinds)
        for (size_t length : {k.room - 1, k.room, k.room + 1})
            for (bool allow : {false, true}) {
                std::string statement = k.statement + std::string(length - k.prefix, 'x');
                bool isTitle = std::string(k.statement) == "title ";
                std::string text = std::string(isTitle ? "menu M" : "title T") + "\n# the text\n" + statement + "\n";
                auto found = findings(text, allow);
                SCOPED_TRACE(statement + (allow ? " --allow-overrun" : ""));
                if (length <= k.room) {
                    EXPECT_TRUE(found.empty()) << found.front().message;
                    continue;
                }
                ASSERT_EQ(found.size(), 1u);
                char message[200];
                std::snprintf(message, sizeof message, k.measured, length);
                EXPECT_EQ(found[0].line, 3);
                EXPECT_EQ(found[0].error, !allow);
                EXPECT_EQ(found[0].message, std::string(message) + (allow ? ", the rest runs over the frame" : ""));
            }
}

// What the installer shows of a text is what counts: the third usage line
// is the third row's, and a source shows without its trailing backslash and
// is the installer's own directory (unknown here) for "*".
TEST(VpackAuthorRules, TheTextsAreMeasuredAsTheInstallerShowsThem)
{
    const std::string u66(66, 'u'), u67(67, 'v');
    auto found = findings("title T\nusage \"" + u66 + "\"\nusage a\nusage \"" + u67 + "\"\n", false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].line, 4);
    EXPECT_EQ(found[0].message, "usage line 3 has 67 characters; the Usage box holds 66");

    EXPECT_TRUE(findings("title T\nsource *:\\" + std::string(43, 's') + "\\\n", false).empty());
    EXPECT_TRUE(findings("title T\nsource *\n", false).empty());
    // The default destination, C:\APPS, fits and has no line to name.
    EXPECT_TRUE(findings("title T\n", false).empty());
}

TEST(VpackAuthorRules, TargetsAreJudgedAsDosNamesPartByPart)
{
    const struct {
        const char* target;  // code page 437
        DosNameFit fit;
        const char* message;
    } cases[] = {
        {"README.TXT", DosNameFit::Fits, ""},
        {"DOCS\\GUIDE.TXT", DosNameFit::Fits, ""},
        {"readme.txt", DosNameFit::Fits, ""},
        {"\x90T\x90.TXT", DosNameFit::Fits, ""},  // ÉTÉ.TXT: letters above 127
        {"{A}~1.$$$", DosNameFit::Fits, ""},
        {"COM0.TXT", DosNameFit::Fits, ""},
        {"CONSOLE", DosNameFit::Fits, ""},
        {"LONGNAME1.TXT", DosNameFit::Long, "LONGNAME1.TXT is no DOS 8.3 name"},
        {"README.TEXT", DosNameFit::Long, "README.TEXT is no DOS 8.3 name"},
        {"A.B.C", DosNameFit::Long, "A.B.C is no DOS 8.3 name"},
        {"README.", DosNameFit::Long, "README. is no DOS 8.3 name"},
        {"LONGDIRNAME\\A.TXT", DosNameFit::Long, "LONGDIRNAME is no DOS 8.3 name"},
        {"Read Me Please.text", DosNameFit::Impossible, "Read Me Please.text holds ' ', which DOS does not take in a name"},
        {"a*b?.txt", DosNameFit::Impossible, "a*b?.txt holds '*', which DOS does not take in a name"},
        {"A+B.TXT", DosNameFit::Impossible, "A+B.TXT holds '+', which DOS does not take in a name"},
        // Shown by the glyph the screen has for the byte.
        {"TAB\tX", DosNameFit::Impossible, "TAB\xE2\x97\x8BX holds a control character, which DOS does not take in a name"},
        {"CON", DosNameFit::Impossible, "CON is the name of a DOS device"},
        {"con.txt", DosNameFit::Impossible, "con.txt is the name of a DOS device"},
        {"LPT1", DosNameFit::Impossible, "LPT1 is the name of a DOS device"},
        {"COM9.DOC", DosNameFit::Impossible, "COM9.DOC is the name of a DOS device"},
        {"clock$", DosNameFit::Impossible, "clock$ is the name of a DOS device"},
        {"SUB\\AUX\\X.TXT", DosNameFit::Impossible, "AUX is the name of a DOS device"},
        {".PROFILE", DosNameFit::Impossible, ".PROFILE has nothing before its dot"},
        {"A\\\\B", DosNameFit::Impossible, "the target has an empty name between two backslashes"},
        // An impossible part counts before a long one ahead of it.
        {"LONGDIRNAME\\NUL", DosNameFit::Impossible, "NUL is the name of a DOS device"},
    };
    for (const auto& c : cases) {
        DosNameVerdict v = judgeDosTarget(c.target);
        EXPECT_EQ(v.fit, c.fit) << c.target;
        EXPECT_EQ(v.message, c.message) << c.target;
    }
}

// Build's findings name the member's line and the whole target; an
// impossible name stops the build whatever --allow-overrun says.
TEST(VpackAuthorRules, BuildNamesTheMembersLineAndItsTarget)
{
    auto found = findings("title T\nmember a A.TXT\nmember a SUB\\con.txt\nmember a LONGNAME1.TXT\n", true);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].line, 3);
    EXPECT_TRUE(found[0].error);
    EXPECT_EQ(found[0].message, "the target SUB\\con.txt: con.txt is the name of a DOS device");
    EXPECT_EQ(found[1].line, 4);
    EXPECT_FALSE(found[1].error);
    EXPECT_EQ(found[1].message, "the target LONGNAME1.TXT is no DOS 8.3 name");
}

}  // namespace
