/*
** Transfers of members into their destinations under the progress panel,
** and the continuation over further disks.
*/
#include "install/transfer.h"

#include "install/install_state.h"
#include "install/install_screen.h"
#include "install/destination.h"
#include "install/member_source.h"
#include "platform/console.h"
#include "dos/dos_string.h"
#include "platform/files.h"
#include "screen/boxes.h"
#include "screen/colour_roles.h"

/* The "Copying" line and a fresh panel for the piece read from shownSource. */
static void showPiece(const uint8_t* shownSource)
{
    startLogLine("Copying ");
    writeText(shownSource);
    writeTextC(" to ");
    writeText(installState.targetPath);
    writeTextC(": ");
    writeLineEnd();
    drawProgressPanel(shownSource);
}

static bool beginTransfer(const DosString sourcePath, const DosString destinationPath, bool spanning)
{
    InstallState* s = &installState;
    useColour(installScript.colours, installColour);
    openMemberSource(sourcePath);
    if (!readMemberLength(spanning)) return false;
    /* The directories made for the member may have been moved away while
    ** it waited for its source: they are made again where they are gone. */
    createDirectoryPath(s->targetPath);
    createFile(&s->targetFile, destinationPath, 1);
    ioCheck();
    installState.member.transfer = installState.member.writing = true;
    installState.member.shortWrite = false;
    showPiece(sourcePath);
    return true;
}

/* The copy loop over what this piece holds, and the message once a write
** fell short; the rest of the member is then only read through, so that
** the data stream stays in step. */
static void copyPiece(void)
{
    copyMemberBytes();
    if (!installState.member.shortWrite) return;
    installState.member.shortWrite = false;
    showMessage("Error!", "Out of disk space!", "");
    waitKey();
}

static MemberOutcome finishTransfer(void)
{
    InstallState* s = &installState;
    s->bytesDone += fileSize(&s->targetFile);
    ioCheck();
    if (!s->streamMode) {
        closeFile(&s->sourceFile);
        ioCheck();
    }
    closeFile(&s->targetFile);
    ioCheck();
    keepTerminalCurrent(true);
    useInstallWindow();
    if (installState.member.writing && installState.member.remaining == 0) return MemberWhole;
    reportMemberNotWhole("Incomplete file ", installState.targetPath);
    return MemberIncomplete;
}

MemberOutcome transferMember(const DosString sourcePath, const DosString destinationPath)
{
    if (!beginTransfer(sourcePath, destinationPath, false)) return MemberDamaged;
    copyPiece();
    return finishTransfer();
}

MemberOutcome transferSpanningMember(const DosString sourcePath, const DosString destinationPath)
{
    InstallState* s = &installState;
    beginTransfer(sourcePath, destinationPath, true);
    copyPiece();
    ScriptEntry next;
    do {
        closeFile(&s->sourceFile);
        ioCheck();
        changeVolume(&next);
        DosString shown;
        buildSourcePath(shown, next.sourceName);
        openFile(&s->sourceFile, shown, 1, ReadOnly);
        ioCheck();
        if (!s->streamMode) {
            int32_t size = fileSize(&s->sourceFile);
            ioCheck();
            installState.member.length += size;
            installState.member.remaining += size;
        }
        useInstallWindow();
        clearTextWindow();
        showPiece(shown);
        copyPiece();
    } while (next.kind & SpansVolumes);
    return finishTransfer();
}
