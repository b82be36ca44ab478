// The rules of the package format that the installer follows and vpack
// predicts: which targets are written, what a mode does to a target that
// is there, and how runs of in-stream entries share a data stream.
#include <gtest/gtest.h>

#include <string>

#include "dos_text.h"
#include "format/entry_rules.h"

namespace {

std::string deep(int levels, const std::string& file = "X.TXT")
{
    std::string path;
    for (int i = 0; i < levels; i++) path += "A\\";
    return path + file;
}

TEST(TargetVerdict, WritesOnlyFilesInsideTheRootThatFitAndTheHostCanMake)
{
    struct Case {
        std::string name;
        int verdict;
    } cases[] = {
        {"A.TXT", TargetWritten},
        {"SUB\\A.TXT", TargetWritten},
        {"SUB\\..\\A.TXT", TargetWritten},
        {".\\A.TXT", TargetWritten},
        {"...\\A.TXT", TargetWritten},
        {"A..B", TargetWritten},
        {"A\\\\..\\B", TargetWritten},
        {"SUB\\\\A.TXT", TargetWritten},
        {"SUB\\TEMP.HUF", TargetWritten},
        {"..\\A.TXT", TargetOutsideRoot},
        {"SUB\\..\\..\\A.TXT", TargetOutsideRoot},
        {"..", TargetOutsideRoot},
        {"SUB/../../A.TXT", TargetOutsideRoot},
        {"\\A.TXT", TargetOutsideRoot},
        {"/A.TXT", TargetOutsideRoot},
        {"C:\\A.TXT", TargetOutsideRoot},
        {"C:A.TXT", TargetOutsideRoot},
        {"SUB\\B:\\A.TXT", TargetOutsideRoot},
        {"A\\B\\..\\..\\..", TargetOutsideRoot},
        {"", TargetNoFileName},
        {".", TargetNoFileName},
        {"SUB\\", TargetNoFileName},
        {"SUB\\..", TargetNoFileName},
        {"SUB\\.", TargetNoFileName},
        {"SUB/A.TXT", TargetBadCharacter},
        {std::string("A\0B.TXT", 7), TargetBadCharacter},
        {"temp.huf", TargetTemporaryFile},
        {"SUB\\..\\TEMP.HUF", TargetTemporaryFile},
        // 85 box characters are 255 bytes in UTF-8; 86 are more than a host name holds.
        {std::string(85, '\xC4'), TargetWritten},
        {std::string(86, '\xC4'), TargetPartTooLong},
        {std::string(255 - 8, 'A'), TargetWritten},
        // C:\APPS is one directory: 63 more make the deepest the host resolves.
        {deep(63), TargetWritten},
        {deep(64), TargetTooDeep},
        {deep(61, "A\\A\\A\\..\\..\\..\\X.TXT"), TargetTooDeep},
    };
    for (const auto& c : cases) EXPECT_EQ(targetVerdict(Dos("C:\\APPS"), Dos(c.name)), c.verdict) << c.name;
}

TEST(TargetVerdict, TheFullPathMustFitInAString)
{
    // "C:\APPS", a backslash and 247 characters make 255.
    EXPECT_EQ(targetVerdict(Dos("C:\\APPS"), Dos(std::string(247, 'A'))), TargetWritten);
    EXPECT_EQ(targetVerdict(Dos("C:\\APPS"), Dos(std::string(248, 'A'))), TargetTooLong);
    EXPECT_EQ(targetVerdict(Dos("C:"), Dos(std::string(252, 'A'))), TargetWritten);
    // A cut path is told first, whatever else the name holds.
    EXPECT_EQ(targetVerdict(Dos("C:\\APPS"), Dos("..\\" + std::string(245, 'A'))), TargetTooLong);
}

TEST(TargetVerdict, TheRootsOwnDirectoriesCountTowardsTheDepth)
{
    EXPECT_EQ(targetVerdict(Dos("C:"), Dos(deep(64))), TargetWritten);
    EXPECT_EQ(targetVerdict(Dos("C:\\A\\B"), Dos(deep(62))), TargetWritten);
    EXPECT_EQ(targetVerdict(Dos("C:\\A\\B"), Dos(deep(63))), TargetTooDeep);
    EXPECT_EQ(targetVerdict(Dos("C:\\A\\..\\B"), Dos(deep(63))), TargetWritten);
}

TEST(OverwriteRules, KindThreeReplacesUntestedAndOnlyDAndQuestionMarkKeepOrAsk)
{
    EXPECT_FALSE(entryTestsTarget(CompressedInStream));
    for (int kind : {0, 1, 2, 0x80, 0x81, 0x82, 0x83}) EXPECT_TRUE(entryTestsTarget(kind)) << (int)kind;
    EXPECT_EQ(existingTargetAction('O'), ReplaceTarget);
    EXPECT_EQ(existingTargetAction('D'), KeepTarget);
    EXPECT_EQ(existingTargetAction('?'), AskAboutTarget);
    for (int mode : {(int)'0', (int)'1', (int)'o', (int)'d', 0, 0xFF}) EXPECT_EQ(existingTargetAction(mode), ReplaceTarget) << (int)mode;
}

TEST(StreamBooks, ARunOfInStreamEntriesOpensOnceAndAnyOtherKindClosesIt)
{
    struct Step {
        uint8_t kind;
        bool mode, open, close;  // after the entry, the pending flags not yet taken
    } steps[] = {
        {2, true, true, false},      {3, true, true, false},  {0x83, true, true, false}, {0, false, true, true},
        {1, false, true, true},      {0x82, true, true, true}, {5, false, true, true},
    };
    bool mode = false, open = false, close = false;
    for (const Step& s : steps) {
        keepStreamBooks(s.kind, &mode, &open, &close);
        EXPECT_EQ(mode, s.mode) << (int)s.kind;
        EXPECT_EQ(open, s.open) << (int)s.kind;
        EXPECT_EQ(close, s.close) << (int)s.kind;
    }
}

}  // namespace
