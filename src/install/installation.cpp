/*
** The installation run: the free-space gate, the "Install Files" box, the
** data stream of a self-extracting package, and the entry loop that hands
** each member to a transfer, the decompressor or a skip.
*/
#include "install/installation.h"

#include "format/entry_rules.h"
#include "install/install_state.h"
#include "install/script_entries.h"
#include "install/destination.h"
#include "install/install_screen.h"
#include "install/member_source.h"
#include "install/transfer.h"
#include "lzhuf/decompress_file.h"
#include "platform/console.h"
#include "dos/dos_string.h"
#include "platform/files.h"
#include "platform/host.h"
#include "screen/boxes.h"
#include "screen/colour_roles.h"

static void joinToRoot(DosString path, const char* tail)
{
    stringCopy(path, installState.installRoot);
    stringAppendC(path, tail);
}

/* Whether the member is installed: not when its target is none the run
** writes (outside the root, cut, no file the host can make, or a file the
** run reads from, its own source among them; all but the first are not
** installed whole), nor when the target exists and its mode keeps it. */
static bool decideInstall(const ScriptEntry* entry, const DosString sourcePath)
{
    InstallState* s = &installState;
    TargetVerdict verdict = targetVerdict(s->installRoot, entry->targetName);
    if (verdict == TargetWritten && readsFromFile(s->targetPath, sourcePath)) verdict = TargetPackageFile;
    if (verdict != TargetWritten) {
        if (verdict == TargetOutsideRoot) writeLogLine("Skipping unsafe path ", entry->targetName);
        else reportMemberNotWhole("Skipping unsafe path ", entry->targetName);
        logMember(s->targetPath, 0, "skipped-unsafe");
        return false;
    }
    if (!entryTestsTarget(entry->kind) || !fileExists(s->targetPath)) return true;
    TargetAction action = existingTargetAction(entry->mode);
    bool install = action == AskAboutTarget ? askOverwrite(entry->targetName) : action == ReplaceTarget;
    if (!install) logMember(s->targetPath, 0, "kept");
    return install;
}

/* The --log line of a member that was to be installed. */
static void logInstalled(MemberOutcome outcome, bool compressed, bool expanded)
{
    bool damaged = outcome == MemberDamaged || (compressed && outcome == MemberWhole && !expanded);
    const char* text = damaged                       ? "damaged"
                       : outcome == MemberIncomplete ? (installState.member.writing ? "incomplete" : "out-of-space")
                       : lastCreatedReplaced()       ? "replaced"
                                                     : "installed";
    bool written = outcome == MemberWhole ? !damaged : outcome == MemberIncomplete && !compressed;
    logMember(installState.targetPath, written ? lastCreatedBytes() : 0, text);
}

static void installMember(const DosString sourcePath, uint8_t kind, bool spanning)
{
    InstallState* s = &installState;
    bool compressed = kind == CompressedFile || kind == CompressedInStream;
    DosString temporary;
    joinToRoot(temporary, "\\TEMP.HUF");
    createDirectoryPath(s->targetPath);
    const uint8_t* destination = compressed ? temporary : s->targetPath;
    MemberOutcome outcome = spanning ? transferSpanningMember(sourcePath, destination)
                                     : transferMember(sourcePath, destination);
    if (!compressed || outcome == MemberDamaged) return logInstalled(outcome, compressed, false);
    /* An incomplete stream would expand into made-up bytes. */
    bool expanded = false;
    if (outcome == MemberWhole) {
        moveCursor(1, InstallLastRow);
        writeTextC("Decompressing...");
        writeLineEnd();
        createDirectoryPath(s->targetPath); /* as the transfer does: they may have gone meanwhile */
        expanded = decompressFile(temporary, s->targetPath);
        if (!expanded) reportMemberNotWhole("Damaged member ", s->targetPath);
    }
    deleteFile(temporary);
    ioCheck();
    logInstalled(outcome, true, expanded);
}

static void skipEntry(const DosString sourcePath, bool spanning)
{
    if (!spanning) return skipMember(sourcePath);
    if (installState.streamMode) return skipSpanningMember(sourcePath);
    /* A separate file's later pieces lie on further disks: move on to the
    ** volume that holds its last piece, where the entry list goes on. */
    ScriptEntry next;
    do {
        changeVolume(&next);
        useInstallWindow();
        clearTextWindow();
    } while (next.kind & SpansVolumes);
}

static void runEntry(ScriptEntry* entry)
{
    InstallState* s = &installState;
    DosString sourcePath;
    buildSourcePath(sourcePath, entry->sourceName);
    joinToRoot(s->targetPath, "\\");
    stringAppend(s->targetPath, entry->targetName);
    checkDirectoriesAgain(); /* those of earlier members may have moved since */
    bool install = decideInstall(entry, sourcePath);
    bool spanning = entry->kind & SpansVolumes;
    uint8_t kind = entry->kind & ~SpansVolumes;
    keepStreamBooks(kind, &s->streamMode, &s->streamOpenPending, &s->streamClosePending);
    if (!install) skipEntry(sourcePath, spanning);
    else if (kind <= CompressedInStream) installMember(sourcePath, kind, spanning);
}

void runInstallation(void)
{
    InstallState* s = &installState;
    if (driveFreeSpace(driveNumber(s->destDrive)) < installScript.requiredSpace)
        failInstallation("This drive does not have", "enough free space.", FreeSpaceExit);
    bool rootFits = formInstallRoot(s->destDrive, s->destDir, s->installRoot);

    useColour(installScript.colours, installColour);
    explodeBox(10, 6, 70, 20);
    drawBoxC("Install Files", 8, 6, 72, 20);
    setTextWindow(InstallLeft, InstallTop, InstallRight, InstallBottom);
    writeLineEnd();
    writeLineEnd();
    writeTextC("Directory is: ");
    writeText(s->installRoot);
    writeLineEnd();
    writeLineEnd();
    if (!rootFits) failInstallation("The specified directory could", "not be created!", DirectoryExit);
    DosString probe;
    joinToRoot(probe, "\\A.B");
    createDirectoryPath(probe);

    s->streamOpenPending = s->streamMode = s->streamClosePending = false;
    if (s->selfExtracting) {
        s->streamMode = true;
        DosString program;
        programPath(program);
        openFile(&s->sourceFile, program, 1, ReadOnly);
        ioCheck();
        seekFile(&s->sourceFile, PackageOffset + ScriptLengthSize + s->scriptLength);
        ioCheck();
    }

    ScriptEntry entry;
    while (readScriptEntry(entry.sourceName, entry.targetName, &entry.kind, &entry.mode)) runEntry(&entry);
    if (s->streamMode) {
        closeFile(&s->sourceFile);
        ioCheck();
    }
    moveCursor(1, InstallLastRow);
    writeLineEnd();
    writeTextC("PRESS ANY KEY....");
    waitKey();
    closeFile(&s->scriptFile);
    ioCheck();
}

int installationExitCode(void) { return memberWasNotWhole() ? IncompleteExit : 0; }
