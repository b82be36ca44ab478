// The manifest of vpack build: what each statement sets, and the line and
// message of each fault.
#include <gtest/gtest.h>

#include "manifest/manifest.h"

namespace {

// Parses a text that must be accepted, with /base as the directory that relative host files are
// joined to. A refusal is recorded with EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value, so the caller still goes on with m as the parser left it.
Manifest parsed(const std::string& text)
{
    Manifest m;
    std::string error;
    EXPECT_TRUE(parseManifest(text, "/base", m, error)) << error;
    return m;
}

TEST(VpackManifest, StatementsSetTheScriptFieldsAndMembersKeepTheirOrder)
{
    Manifest m = parsed(
        "# comment line\n"
        "title \"A \\\"quoted\\\" title\"   # trailing comment\n"
        "intro one\nintro \"two words\"\n"
        "menu Menu\n"
        "usage u1\n"
        "colours 1f 2E 0x37 40 5F 07\n"
        "source *:\\DATA\n"
        "destination c:\\GAMES\\X\n"
        "required-space 0x100\n"
        "member a.txt sub/dir\\A.TXT\n"
        "member \"b c.bin\" B.BIN compressed separate mode=D\n");
    // One array holds the texts by fixed slots: 0 the title, 1 to 3 the intro lines, 4 the menu
    // title, and the usage lines from 5. Only two intro lines are given, so slot 3 stays empty and
    // the menu does not move up.
    EXPECT_EQ(m.textLines[0], "A \"quoted\" title");
    EXPECT_EQ(m.textLines[1], "one");
    EXPECT_EQ(m.textLines[2], "two words");
    EXPECT_EQ(m.textLines[3], "");
    EXPECT_EQ(m.textLines[4], "Menu");
    EXPECT_EQ(m.textLines[5], "u1");
    // The hex digits count in either case, with or without 0x.
    EXPECT_EQ(m.colours, (std::array<uint8_t, 6>{0x1F, 0x2E, 0x37, 0x40, 0x5F, 0x07}));
    EXPECT_EQ(m.sourceDrive, '*');
    EXPECT_EQ(m.sourceDir, "\\DATA");
    // The drive letter is raised to upper case: c: in the text gives C.
    EXPECT_EQ(m.destDrive, 'C');
    EXPECT_EQ(m.destDir, "\\GAMES\\X");
    EXPECT_EQ(m.requiredSpace, 256u);
    EXPECT_FALSE(m.totalSize.has_value());
    ASSERT_EQ(m.members.size(), 2u);
    EXPECT_EQ(m.members[0].hostFile, "/base/a.txt");
    // The slash becomes a backslash, but the letters keep their case.
    EXPECT_EQ(m.members[0].target, "sub\\dir\\A.TXT");
    // Without options a member goes in the stream, uncompressed, with mode '?'.
    EXPECT_TRUE(m.members[0].inStream);
    EXPECT_FALSE(m.members[0].compressed);
    EXPECT_EQ(m.members[0].mode, '?');
    EXPECT_EQ(m.members[1].hostFile, "/base/b c.bin");
    EXPECT_TRUE(m.members[1].compressed);
    EXPECT_FALSE(m.members[1].inStream);
    EXPECT_EQ(m.members[1].mode, 'D');
    EXPECT_EQ(m.members[1].line, 12);
}

TEST(VpackManifest, TextsAreStoredInCodePage437)
{
    // The manifest is read as UTF-8: the two bytes C3 A9 become the single byte 82, and the three
    // bytes E2 96 91 become B0.
    Manifest m = parsed("title \"Caf\xC3\xA9 \xE2\x96\x91\"\n");
    EXPECT_EQ(m.textLines[0], "Caf\x82 \xB0");
}

TEST(VpackManifest, FaultsNameTheirLine)
{
    // A missing title belongs to no line, so its message alone has no line prefix.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"intro x\n", "no title statement: a package needs a title"},
        {"title a\ntitle b\n", "line 2: title is given twice"},
        {"title a\nfrobnicate x\n", "line 2: unknown statement: frobnicate"},
        {"title \"open\n", "line 1: unclosed quote"},
        {"title a b\n", "line 1: wants one text (quote it when it holds blanks)"},
        {"title \"\xE2\x82\xAC\"\n", "line 1: text has a character outside code page 437: \xE2\x82\xAC"},
        {"title a\nintro 1\nintro 2\nintro 3\nintro 4\n", "line 5: more than three intro lines"},
        {"title a\ncolours 1F 1E 17\n", "line 2: colours wants six hex attributes: title menu install progress usage directory"},
        {"title a\ncolours 1F 1E 17 3F 4F 7G\n", "line 2: not a hex attribute: 7G"},
        {"title a\nsource A:DATA\n", "line 2: the source directory must be * or begin with a backslash"},
        {"title a\ndestination C:\\\n", "line 2: destination wants DRIVE:\\DIR, a directory below the root without a trailing backslash"},
        {"title a\ndestination APPS\n", "line 2: destination wants DRIVE:\\DIR, a directory below the root without a trailing backslash"},
        {"title a\nrequired-space 2147483648\n", "line 2: wants a byte count below 2147483648"},
        {"title a\nmember only-host\n", "line 2: member wants HOST-FILE TARGET [compressed] [separate] [mode=X]"},
        {"title a\nmember a \\ABS.TXT\n", "line 2: target must be relative to the install directory: \\ABS.TXT"},
        {"title a\nmember a C:X.TXT\n", "line 2: target must be relative to the install directory: C:X.TXT"},
        {"title a\nmember a SUB\\..\\X.TXT\n", "line 2: target has an empty, . or .. directory: SUB\\..\\X.TXT"},
        {"title a\nmember a SUB//X.TXT\n", "line 2: target has an empty, . or .. directory: SUB//X.TXT"},
        {"title a\nmember a temp.huf\n", "line 2: TEMP.HUF in the install directory is the installer's temporary file"},
        {"title a\nmember a A.TXT packed\n", "line 2: unknown member option: packed (compressed, plain, separate, stream, mode=X)"},
        {"title a\nmember a A.TXT\nmember b a.txt\n", "line 3: target a.txt is already given on line 2"},
    };
    for (const auto& c : cases) {
        // Each case starts with a new manifest and error, so nothing carries over from the one
        // before.
        Manifest m;
        std::string error;
        EXPECT_FALSE(parseManifest(c.text, ".", m, error)) << c.text;
        // The whole message is compared, so rewording one in the parser means changing it here
        // too.
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
