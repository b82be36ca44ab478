/*
** Source opening, the member length, the copy loop that transfers and
** skips share, the skips, and the volume change with its "Next Disk"
** prompt.
*/
#include "install/member_source.h"

#include "format/entry_rules.h"
#include "install/script_entries.h"
#include "install/install_screen.h"
#include "platform/console.h"
#include "dos/dos_string.h"
#include "platform/files.h"
#include "platform/host.h"
#include "screen/boxes.h"

// Takes a member's bytes from a separate file or from an open data stream, and either hands them
// to targetFile or just reads past them. openMemberSource settles sourceFile, readMemberLength
// then sets the member's length and remaining, and copyMemberBytes counts remaining down, so the
// three must run in that order. They share installState, whose streamMode and pending flags decide
// when sourceFile is opened or closed. For a spanning member, changeVolume supplies the entry that
// tells whether yet another piece follows.
enum { ToneHertz = 440, ToneMs = 750, EscKey = 27 };

// Clears path first, so name must not be the same buffer. An empty sourceDir gives a root path:
// drive A and name X.DAT make A:\X.DAT.
void buildSourcePath(DosString path, const DosString name)
{
    stringClear(path);
    stringAppendChar(path, installState.sourceDrive);
    stringAppendChar(path, ':');
    stringAppend(path, installState.sourceDir);
    stringAppendChar(path, '\\');
    stringAppend(path, name);
}

void openMemberSource(const DosString sourcePath)
{
    InstallState* s = &installState;
    // The old stream must be closed first, because the open below reuses the same sourceFile.
    if (s->streamClosePending) {
        closeFile(&s->sourceFile);
        ioCheck();
    }
    s->streamClosePending = false;
    // Separate files are opened for every member; a stream is opened only while streamOpenPending
    // is set, and later members read on from where the previous one ended.
    if (!s->streamMode || s->streamOpenPending) {
        openFile(&s->sourceFile, sourcePath, 1, ReadOnly);
        if (lastIoError()) {
            clearToPlainScreen();
            writeLineEnd();
            writeTextC("Unable to open ");
            writeText(sourcePath);
            writeLineEnd();
            writeTextC("Please consult your manual -- Error #QN003");
            writeLineEnd();
            tellOnError("Unable to open ", sourcePath);
            tellOnError("Please consult your manual -- Error #QN003", 0);
            exitProgram(SourceExit);
        }
    }
    s->streamOpenPending = false;
}

bool readMemberLength(bool spanning)
{
    InstallState* s = &installState;
    int32_t length;
    if (s->streamMode) {
        uint8_t prefix[LengthPrefixSize] = {0, 0, 0, 0};
        int got = readBlock(&s->sourceFile, prefix, LengthPrefixSize);
        ioCheck();
        // The prefix is little-endian: bytes 10 27 00 00 (hex) give 10000. The unsigned cast keeps
        // a top byte of 80 hex or more from overflowing a signed shift.
        length = (int32_t)(prefix[0] | prefix[1] << 8 | prefix[2] << 16 | (uint32_t)prefix[3] << 24);
        LengthVerdict verdict = lengthPrefixVerdict(got, (uint32_t)length, spanning);
        if (verdict != LengthRead) {
            reportMemberNotWhole("Damaged member ", s->targetPath);
            if (verdict == LengthLost) failInstallation("The package is damaged and", "cannot be installed.", DamagedExit);
            return false;
        }
    } else {
        length = fileSize(&s->sourceFile);
        ioCheck();
    }
    s->member.length = s->member.remaining = length;
    return true;
}

void copyMemberBytes(void)
{
    InstallState* s = &installState;
    MemberProgress* m = &s->member;
    int got;
    do {
        // Capping the chunk at remaining keeps a stream from being read into the next member's
        // prefix. With 10000 bytes left the chunks are 4096, 4096 and 1808, then 0, which ends the
        // loop.
        int chunk = m->remaining > CopyBufferSize ? CopyBufferSize : (int)m->remaining;
        got = readBlock(&s->sourceFile, s->copyBuffer, chunk);
        ioCheck();
        if (m->writing) {
            int written = writeBlock(&s->targetFile, s->copyBuffer, got);
            ioCheck();
            // From here on the loop only reads; shortWrite stays set for the caller to report.
            if (written != got) m->writing = false, m->shortWrite = true;
        }
        // If the source ends early, remaining stays above 0, which is how finishTransfer
        // recognises an incomplete member.
        m->remaining -= got;
        if (m->transfer) updateProgressBars();
        keepTerminalCurrent(false);
    } while (got != 0);
}

/* The first piece of a skip: open, log, and read through what is here. */
static void startSkip(const DosString sourcePath, bool spanning)
{
    useInstallWindow();
    openMemberSource(sourcePath);
    startLogLine("Skipping ");
    writeText(sourcePath);
    writeTextC(": ");
    writeLineEnd();
    // An earlier transfer may have left these set, and the loop would then write to targetFile and
    // move the progress bars.
    installState.member.transfer = installState.member.writing = false;
    if (readMemberLength(spanning)) copyMemberBytes();
}

void skipMember(const DosString sourcePath)
{
    startSkip(sourcePath, false);
    if (!installState.streamMode) {
        closeFile(&installState.sourceFile);
        ioCheck();
    }
    useInstallWindow();
}

void skipSpanningMember(const DosString sourcePath)
{
    InstallState* s = &installState;
    startSkip(sourcePath, true);
    ScriptEntry next;
    do {
        // The file on the old disk is closed before the disk is changed.
        closeFile(&s->sourceFile);
        ioCheck();
        changeVolume(&next);
        openFile(&s->sourceFile, sourcePath, 1, ReadOnly);
        ioCheck();
        // No new length is read, as remaining carries over: if 6000 of a stream member's 10000
        // bytes were on the first disk, 4000 are still due here.
        copyMemberBytes();
    } while (next.kind & SpansVolumes);
    useInstallWindow();
}

static void writeLine(const char* text)
{
    writeTextC(text);
    writeLineEnd();
}

/* The five rows of the prompt; a retry puts "Please try again" in place
** of the empty row. */
static void showDiskPrompt(bool retry)
{
    openMessageWindow("Next Disk");
    if (retry) writeLine("          Please try again      ");
    writeLine("      Please insert disk labeled");
    writeTextC("             Disk #");
    writeNumber(installState.diskNumber);
    writeLineEnd();
    if (!retry) writeLineEnd();
    writeLine("      Press any key when ready.");
    writeTextC("            [ESC aborts]");
}

static void appendNumber(DosString text, int n)
{
    char digits[24];
    *appendDecimal(digits, n) = 0;
    stringAppendC(text, digits);
}

void changeVolume(ScriptEntry* next)
{
    InstallState* s = &installState;
    closeFile(&s->scriptFile);
    ioCheck();
    // Raised once, outside the loop, so that retries keep asking for the same disk. After disk 1
    // the name ends in INSTALL.2.
    s->diskNumber++;
    DosString name;
    stringCopy(name, s->programDir);
    stringAppendC(name, "INSTALL.");
    appendNumber(name, s->diskNumber);
    // The first attempt is made without a prompt, so a disk already in place is accepted silently;
    // only the second prompt and later ones say "Please try again".
    for (bool retry = false;; retry = true) {
        openFile(&s->scriptFile, name, 1, ReadOnly);
        if (!lastIoError()) break;
        toneOn(ToneHertz);
        delayMs(ToneMs);
        toneOff();
        showDiskPrompt(retry);
        if (unattendedAnswers() && !insertNextMedium((char)s->programDir[1])) {
            DosString line;
            stringFromC(line, "disk ");
            appendNumber(line, s->diskNumber);
            stringAppendC(line, " is not among the media of drive ");
            stringAppendChar(line, s->programDir[1]);
            tellOnError("", line);
            endOnPlainScreen("Installation aborted.", AbortExit);
        }
        if (waitKey() == EscKey) endOnPlainScreen("Installation aborted.", AbortExit);
    }
    // The header comes before the continuation entry; left unread, its bytes would be taken for
    // the entry's source name.
    skipVolumeHeader();
    readScriptEntry(next->sourceName, next->targetName, &next->kind, &next->mode);
}
