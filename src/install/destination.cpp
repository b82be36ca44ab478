/*
** Directory creation, the existence test, the overwrite question, and the
** check that keeps a target inside the install root.
*/
#include "install/destination.h"

#include "install/install_screen.h"
#include "platform/console.h"
#include "platform/dos_string.h"
#include "platform/files.h"
#include "platform/host.h"
#include "screen/boxes.h"

void createDirectoryPath(const uint8_t* path)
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
        i += 2;
        while (i < length && path[i] != '\\') i++;
        if (i <= length && path[i] == '\\') i--;
    }
}

bool fileExists(const uint8_t* path)
{
    DosFile file;
    openFile(&file, path, 128, ReadWrite);
    int error = lastIoError();
    if (error == DosFileNotFound || error == DosPathNotFound) return false;
    if (error) ioStop(error);
    closeFile(&file);
    ioCheck();
    return true;
}

bool askOverwrite(const uint8_t* targetName)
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

/* The host resolves both separators, so both count here. */
static bool isSeparator(uint8_t c) { return c == '\\' || c == '/'; }

bool targetInsideRoot(const uint8_t* name)
{
    int length = name[0], depth = 0, start = 1;
    if (length && isSeparator(name[1])) return false;
    for (int i = 1; i <= length + 1; i++) {
        if (i <= length && name[i] == ':') return false;
        if (i <= length && !isSeparator(name[i])) continue;
        int size = i - start;
        bool dot = size >= 1 && name[start] == '.', dotDot = size == 2 && dot && name[start + 1] == '.';
        if (dotDot && --depth < 0) return false;
        if (size && !dotDot && !(size == 1 && dot)) depth++;
        start = i + 1;
    }
    return true;
}
