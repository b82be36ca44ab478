/*
** Directory creation, the existence test and the overwrite question.
*/
#include "install/destination.h"

#include "install/install_screen.h"
#include "platform/console.h"
#include "dos/dos_string.h"
#include "platform/files.h"
#include "platform/host.h"
#include "screen/boxes.h"

// Prepares the place a member is written to. createDirectoryPath tries the whole path first, then
// enters ever longer prefixes and makes those it cannot enter; fileExists and askOverwrite then
// help decide whether a target may be replaced. The question opens its own window, so it puts the
// install window back before it returns.
void createDirectoryPath(const DosString path)
{
    changeDirectory(path);
    if (!lastIoError()) return;
    int length = path[0];
    for (int i = 3; length > i;) {
        DosString prefix;
        stringSlice(prefix, path, 1, i);
        changeDirectory(prefix);
        if (lastIoError()) {
            makeDirectory(prefix);
            if (lastIoError()) failInstallation("The specified directory could", "not be created!", DirectoryExit);
        }
        // Steps from the end of one component to the end of the next. For "C:\A\B.C" i goes 3, 4,
        // 8: "C:\" and "C:\A" are entered or made, and at 8, the full length, the loop ends before
        // "B.C".
        i += 2;
        while (i < length && path[i] != '\\') i++;
        if (i <= length && path[i] == '\\') i--;
    }
}

/* The existence test opens the file with records of 128 bytes; it reads
** none, so the size is all there is to it. */
enum { ExistenceTestRecordSize = 128 };

bool fileExists(const DosString path)
{
    DosFile file;
    openFile(&file, path, ExistenceTestRecordSize, ReadWrite);
    int error = lastIoError();
    if (error == DosFileNotFound || error == DosPathNotFound) return false;
    if (error) ioStop(error);
    closeFile(&file);
    ioCheck();
    return true;
}

bool askOverwrite(const DosString targetName)
{
    openMessageWindow("Overwrite?");
    writeTextC("Do you want to overwrite file");
    writeLineEnd();
    writeText(targetName);
    writeTextC("? (Y/N)");
    writeLineEnd();
    writeLineEnd();
    writeTextC("Press Y or N:");
    uint8_t key = '*';
    while (key != 'N' && key != 'Y') {
        answerUnattended(unattendedOverwriteKey());
        key = upperCaseChar(waitKey());
    }
    useInstallWindow();
    clearTextWindow();
    return key == 'Y';
}
