/*
** What the three parts of the Linux files layer share: the drives part
** resolves DOS paths to host places and keeps the quotas, the replacements
** part makes the new files that take their targets' places, and the file
** operations use both. Not for anything outside src/platform/files_*.
*/
#ifndef VINSTALL_FILES_LINUX_INTERNAL_H
#define VINSTALL_FILES_LINUX_INTERNAL_H

#include <stdint.h>

#include "platform/beneath.h"
#include "dos/dos_string.h"
#include "platform/files.h"

/* A DOS path resolved, held by the caller while it acts on the place. */
typedef struct ResolvedPath {
    int drive;                           /* 0 = A */
    DosString dosPath;                   /* from the drive's root, normalised: "\A\B"; "" for the root */
    char hostNames[3 * DosStringMax + 1]; /* the same in UTF-8, '/' for each backslash */
    BeneathPlace place;                  /* where it leads; place.dirFd is -1 when it did not resolve */
    const FatVolume* image;              /* the medium is a disk image, and entry is the place in it
                                         ** (place tells exists, mode and size); else null */
    FatEntry entry;
} ResolvedPath;

/* Resolves a DOS path beneath its drive's inserted medium (A:\ and the
** program's name: the program's own file, whatever drive A holds) into
** *resolved. Returns 0 or a DOS error; the caller releases resolved->place. */
int resolvePath(const DosString path, bool followLast, ResolvedPath* resolved);

/* --free: the bytes drive may still grow by, or -1 when it has no quota. */
int64_t driveQuotaRoom(int drive);

/* The drive's files grew by bytes (shrank, when negative): what its quota counts. */
void noteDriveGrowth(int drive, int64_t bytes);

/* The host's errno as a DOS error number; missingAs tells ENOENT apart. */
int dosErrorFromHost(int error, int missingAs);

/* Sets the error that lastIoError reads next. */
void failIo(int error);

/* The error set and not yet read, without clearing it. */
int pendingIoError(void);

/* What every file operation on a path starts with: the file closed, the
** path resolved into *resolved. False, with the error set, when it did
** not resolve. */
bool startFileOperation(DosFile* file, const DosString path, int recordSize, ResolvedPath* resolved,
                        const char* operation);

/* Replacements: a created file that has no name yet gets one before it is
** closed (false when that failed); endReplacement lets it take its
** target's place when keep is set, else removes it. */
bool nameCreatedFile(DosFile* file);
void endReplacement(DosFile* file, bool keep);

/* Removes the file at place by keeping it, emptied, for the next create in
** its directory; false when that cannot be done (then it is to be
** unlinked). On success the kept file holds place->dirFd. */
bool parkFile(BeneathPlace* place);

/* Back to the start: no created file, no read-ahead in use, no error. */
void resetReplacements(void);
void resetFileOperations(void);

#ifdef VINSTALL_FAULTS
/* Counts an operation and tells whether the fault countdown ends at it;
** the fault is then the last error. */
bool faultInjected(const char* operation);
#define FAULT_POINT(operation, ...) \
    if (faultInjected(operation)) return __VA_ARGS__
#else
#define FAULT_POINT(operation, ...)
#endif

#endif
