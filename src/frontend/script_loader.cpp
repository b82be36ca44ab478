/*
** Loads the installer script's header, texts, sizes, colours and
** defaults.
*/
#include "frontend/script_loader.h"

#include <string.h>

#include "format/script_reader.h"
#include "install/install_state.h"
#include "install/script_entries.h"
#include "platform/beneath.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/host.h"

/* Where drive A, in which the script was looked for, is on the host, and
** how to name the package's folder instead. */
static void tellWhereScriptWasSought(void)
{
    // The fixed texts take 11 and 42 characters and the closing zero one more, 54 in all; the 64
    // bytes beyond the path must cover them if they are reworded.
    char line[BeneathPathMax + 64];
    char* p = appendText(line, "drive A is ");
    // The path is written right after the first text, so strlen(p) finds its end, where the hint
    // is appended. appendText returns the place after its text, and the closing zero is stored
    // there.
    hostPathOf(installState.programDir, p);
    *appendText(p + strlen(p), "; --drive A=DIR gives the package's folder") = 0;
    tellOnError(line, 0);
}

/* The two or three lines of a script that cannot be read, at the cursor
** and for stderr. */
static void scriptFailure(const char* problem, const char* code, const DosString shown)
{
    writeLineEnd();
    writeTextC(problem);
    writeLineEnd();
    writeTextC("Please consult your manual -- Error #");
    writeTextC(code);
    writeLineEnd();
    if (shown) {
        writeText(shown);
        writeLineEnd();
    }
    tellOnError(problem, 0);
    DosString line;
    stringFromC(line, code);
    tellOnError("Please consult your manual -- Error #", line);
    if (shown) tellOnError("", shown);
}

static void openScript(void)
{
    InstallState* s = &installState;
    if (s->selfExtracting) {
        DosString path;
        programPath(path);
        openFile(&s->scriptFile, path, 1, ReadOnly);
        ioCheck();
        seekFile(&s->scriptFile, PackageOffset);
        ioCheck();
        // The length stands before the script, so reading it leaves the file at the header.
        // runInstallation adds it to PackageOffset and ScriptLengthSize to find the data stream.
        s->scriptLength = readScriptU32();
        writeNumber(s->scriptLength);
        writeLineEnd();
        return;
    }
    DosString path;
    stringCopy(path, s->programDir);
    stringAppendC(path, SCRIPT_FILE_NAME);
    openFile(&s->scriptFile, path, 1, ReadOnly);
    // Tested by hand instead of with ioCheck, so that a script that does not open gets its own
    // message and exit code 1.
    if (!lastIoError()) return;
    scriptFailure("Error opening installer script!", "QN001", 0);
    tellWhereScriptWasSought();
    exitProgram(1);
}

static void checkHeader(void)
{
    DosString header;
    header[0] = 0;
    for (int i = 0; i < ScriptHeaderLength; i++) stringAppendChar(header, readScriptByte());
    // All 12 bytes were read to bring the file to the first text, but cutting the length to 11
    // leaves the last one out of the comparison.
    header[0] = ScriptMagicLength;
    if (stringEqualsC(header, SCRIPT_MAGIC)) return;
    scriptFailure("Error in installer script header!", "QN002", header);
    exitProgram(2);
}

/* "/MONO" as the first argument, in any case, makes every role white on black. */
static void applyMonoOption(void)
{
    if (argumentCount() < 1) return;
    DosString argument, upper;
    argumentText(1, argument);
    upperCaseText(argument, upper);
    if (!stringEqualsC(upper, "/MONO")) return;
    for (uint8_t& colour : installScript.colours) colour = 15;
}

void loadScript(void)
{
    InstallState* s = &installState;
    InstallScript* script = &installScript;
    DosString path, name, ext;
    programPath(path);
    splitPath(path, s->programDir, name, ext);
    if (s->programDir[0] > ProgramDirMax) s->programDir[0] = ProgramDirMax;

    openScript();
    checkHeader();
    writeLineEnd();
    writeTextC("Please wait, loading data...");
    // Nothing marks the fields, so the reads from here on must keep the script's order; one left
    // out would shift all that follow, the entries included.
    for (int k = 0; k < TextLineCount; k++) readScriptString(script->textLines[k]);
    writeTextC("...");
    script->requiredSpace = readScriptU32();
    script->totalSize = readScriptU32();
    for (uint8_t& colour : script->colours) colour = readScriptByte();
    // Must come after the colours are read, or the script's own would replace the white on black.
    applyMonoOption();
    writeTextC("...");

    uint8_t sourceDrive = readScriptByte();
    // "*" stands for the drive the program was started from: 'C' for a programDir of "C:\SETUP\".
    if (sourceDrive == '*') sourceDrive = upperCaseChar(s->programDir[1]);
    DosString sourceDir;
    readScriptString(sourceDir);
    if (stringEqualsC(sourceDir, "*")) {
        DosString programSubdir;
        // Leaves out drive and colon but keeps the leading backslash: "C:\SETUP\" makes the source
        // directory "\SETUP" once the trailing backslash is gone.
        stringSlice(programSubdir, s->programDir, 3, s->programDir[0] - 1);
        upperCaseText(programSubdir, sourceDir);
    }
    script->defaultDestDrive = readScriptByte();
    readScriptString(script->defaultDestDir);

    s->sourceDrive = sourceDrive;
    // The state gets copies; the dialog changes only these, so the defaults in the script stay
    // there for ENTER.
    s->destDrive = script->defaultDestDrive;
    stringCopy(s->sourceDir, sourceDir);
    stringCopy(s->destDir, script->defaultDestDir);
    // The length is tested first: in an empty string the index would be 0, the length byte itself.
    if (s->sourceDir[0] && s->sourceDir[s->sourceDir[0]] == '\\') s->sourceDir[0]--;
    writeTextC("...");
}
