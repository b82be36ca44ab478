/*
** What the installer does with each entry, as rules that the installer
** follows and vpack predicts: whether its target is one the installer
** writes, whether it replaces a target that is there, and how a run of
** in-stream entries shares one data stream.
*/
#ifndef VINSTALL_ENTRY_RULES_H
#define VINSTALL_ENTRY_RULES_H

#include <stdint.h>

#include "format/package_format.h"

enum {
    /* Bytes of one host name: a name part of the target, in UTF-8, that no
    ** host file system would hold beyond this. */
    TargetPartMax = 255,
    /* Directories below a drive's root that the host resolves at once. */
    TargetDepthMax = 64
};

/* How a target name fares: the installer writes only TargetWritten. It
** skips every other; all but TargetOutsideRoot count as members not
** installed whole. */
enum TargetVerdict {
    TargetWritten = 0,
    /* A leading backslash or slash, a drive colon, or ".." above the root. */
    TargetOutsideRoot,
    /* The full path would not fit in a string: cut, it could name another
    ** file. */
    TargetTooLong,
    /* No file name at its end: "", ".", "SUB\", "SUB\..". */
    TargetNoFileName,
    /* A NUL, or a '/', which the host would take for a separator where
    ** the directories are made at backslashes only. */
    TargetBadCharacter,
    /* A name part of more than TargetPartMax bytes on the host. */
    TargetPartTooLong,
    /* Directories deeper than TargetDepthMax below the drive's root. */
    TargetTooDeep,
    /* The root's TEMP.HUF, which each compressed member overwrites and
    ** removes. */
    TargetTemporaryFile,
    /* A file the run reads from: the script or volume file, the open data
    ** stream, the program file, or the source the entry names. Not
    ** targetVerdict's: the installer knows it by the host file, vpack by
    ** the name, when the destination is on the package's own drive A:. */
    TargetPackageFile
};

/* The install root that a run forms from the destination: the drive, a
** colon, and the directory, which starts at the drive's root even when it
** does not say so (a directory that did not would start at whatever
** directory is current there when the run makes it). False when the root
** is too long for its temporary file's path: the run cannot make it. */
bool formInstallRoot(uint8_t destDrive, const DosString destDir, DosString installRoot);

/* The verdict on targetName below installRoot (drive, colon, directory),
** both length-prefixed strings. */
TargetVerdict targetVerdict(const DosString installRoot, const DosString targetName);

/* Whether the run tests if the target exists: not for a kind byte of
** exactly 3 as read, which replaces any target unasked. */
bool entryTestsTarget(uint8_t kind);

/* What the mode byte does to a target that is there. */
enum TargetAction { ReplaceTarget, KeepTarget, AskAboutTarget };
TargetAction existingTargetAction(uint8_t mode);

/* How an in-stream member's 4-byte length prefix fares when got of its
** bytes were there. A prefix cut by the stream's end leaves the stream at
** its end, a known place: the member is not whole and the run goes on. A
** length of 2^31 or more, or a cut on a disk the member goes on from, does
** not say where the next member starts: the run stops as damaged. */
enum LengthVerdict { LengthRead, LengthCut, LengthLost };
LengthVerdict lengthPrefixVerdict(int got, uint32_t length, bool spanning);

/* The data stream's books over a run of entries: an in-stream entry after
** any other opens the stream file named by its source (the next transfer
** or skip does), and an entry of another kind ends the run, so that the
** next transfer or skip closes the stream first. */
void keepStreamBooks(uint8_t kind, bool* streamMode, bool* openPending, bool* closePending);

#endif
