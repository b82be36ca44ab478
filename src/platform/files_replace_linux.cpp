/*
** Created files on Linux: the new file beside its target that takes the
** target's place when it is closed, or is removed on every other way out,
** and a deleted file kept, emptied, for the next create in its directory.
*/
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files_linux_internal.h"

/* A created file until it is closed: the new file beside its target. The
** name is set before the file exists, so a signal handler that removes
** the active ones cannot miss it. */
typedef struct Replacement {
    volatile bool active;
    int dirFd;                    /* the target's directory */
    char temporary[32];           /* ".vinstall-PID-N"; "" for a file without a name */
    bool linked;                  /* without a name until linked to its target at close */
    char target[BeneathNameMax];
    int64_t replacedSize;         /* the target's bytes, freed when it is replaced */
    bool existed;                 /* a target was there when the file was created */
} Replacement;

enum { ReplacementMax = 2, Parked = ReplacementMax };

/* Whether the host makes files without a name (O_TMPFILE, linked by /proc). */
enum { AnonymousUntried, AnonymousFiles, NoAnonymousFiles };

typedef struct ReplaceState {
    /* The created files, and after them a deleted file kept for the next
    ** create in its directory: a new file on a file system without a
    ** journal costs more the more files were removed just before, and
    ** every compressed member removes its "TEMP.HUF". */
    Replacement replacements[ReplacementMax + 1];
    int parkedFd;            /* the kept file, emptied, open, while replacements[Parked] is active */
    unsigned temporaryCount; /* the N of the last ".vinstall-PID-N" */
    unsigned pid;            /* the PID of those names, once asked for */
    int anonymousFiles;      /* AnonymousUntried, AnonymousFiles or NoAnonymousFiles */
    int64_t createdBytes;    /* of the last created file closed or dropped */
    bool createdReplaced;    /* it took the place of a file that was there */
} ReplaceState;

static ReplaceState replaceState;

static char* appendHex(char* p, unsigned value)
{
    static const char digits[] = "0123456789abcdef";
    int shift = 28;
    while (shift && !(value >> shift)) shift -= 4;
    for (; shift >= 0; shift -= 4) *p++ = digits[(value >> shift) & 15];
    return p;
}

/* A new name ".vinstall-PID-N" for r, in place before the file exists, so
** that a signal handler that removes the active ones cannot miss it. */
static void nameTemporary(Replacement* r)
{
    r->active = false;
    if (!replaceState.pid) replaceState.pid = (unsigned)getpid();
    strcpy(r->temporary, ".vinstall-");
    char* p = appendHex(r->temporary + sizeof ".vinstall-" - 1, replaceState.pid);
    *p++ = '-';
    *appendHex(p, ++replaceState.temporaryCount) = 0;
    __asm__ volatile("" ::: "memory");
    r->active = true;
}

int64_t lastCreatedBytes(void) { return replaceState.createdBytes; }
bool lastCreatedReplaced(void) { return replaceState.createdReplaced; }

void endReplacement(DosFile* file, bool keep)
{
    Replacement* r = &replaceState.replacements[file->replacement - 1];
    file->replacement = 0;
    replaceState.createdBytes = keep ? file->size : 0;
    replaceState.createdReplaced = keep && r->existed;
    if (!r->temporary[0]) {
        /* Linked to its target already, or gone with its descriptor. */
        if (!keep) noteDriveGrowth(file->drive, -file->size);
        if (!keep && r->linked) unlinkat(r->dirFd, r->target, 0);
    } else if (keep && renameat(r->dirFd, r->temporary, r->dirFd, r->target) == 0) {
        noteDriveGrowth(file->drive, -r->replacedSize);
    } else {
        if (keep) failIo(dosErrorFromHost(errno, DosGeneralFailure));
        noteDriveGrowth(file->drive, -file->size);
        unlinkat(r->dirFd, r->temporary, 0);
    }
    r->active = false;
    noteBeneathChange(r->dirFd);
    releaseBeneathDirectory(r->dirFd);
}

/* A created file without a name gets one while it is still open: its
** target's, or, when a file of that name has come meanwhile, a temporary
** name that then replaces it. */
bool nameCreatedFile(DosFile* file)
{
    Replacement* r = &replaceState.replacements[file->replacement - 1];
    if (r->temporary[0]) return true;
    char path[32];
    descriptorPath(file->handle, path);
    if (linkat(AT_FDCWD, path, r->dirFd, r->target, AT_SYMLINK_FOLLOW) == 0) return r->linked = true;
    int error = errno;
    while (error == EEXIST) {
        nameTemporary(r);
        if (linkat(AT_FDCWD, path, r->dirFd, r->temporary, AT_SYMLINK_FOLLOW) == 0) return true;
        error = errno;
    }
    failIo(dosErrorFromHost(error, DosGeneralFailure));
    return false;
}

void discardUnfinishedFiles(void)
{
    if (replaceState.replacements[Parked].active) close(replaceState.parkedFd);
    for (Replacement& r : replaceState.replacements)
        if (r.active) {
            unlinkat(r.dirFd, r.temporary, 0);
            releaseBeneathDirectory(r.dirFd);
            r.active = false;
        }
}

void resetReplacements(void)
{
    for (int k = 0; k < ReplacementMax; k++)
        if (replaceState.replacements[k].active) {
            DosFile file = {};
            file.recordSize = 1;
            file.replacement = k + 1;
            endReplacement(&file, false);
        }
    discardUnfinishedFiles();
}

/* A new target is made without a name, and linked to its name only when
** it is whole: nothing of it is ever seen unfinished. Returns its
** descriptor, or -1 (errno set) when that cannot be done here. */
static int createAnonymousFile(int dirFd, mode_t mode)
{
    int fd = openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0 && replaceState.anonymousFiles == AnonymousUntried) {
        char procPath[32];
        struct stat st;
        descriptorPath(fd, procPath);
        /* linkat needs /proc */
        replaceState.anonymousFiles = fstatat(AT_FDCWD, procPath, &st, 0) == 0 ? AnonymousFiles : NoAnonymousFiles;
    }
    if (fd >= 0 && replaceState.anonymousFiles == NoAnonymousFiles) close(fd), fd = -1;
    if (fd < 0 && errno != ENOENT && errno != ENOSPC && errno != EDQUOT && errno != EACCES)
        replaceState.anonymousFiles = NoAnonymousFiles;
    return fd;
}

void createFile(DosFile* file, const DosString path, int recordSize)
{
    ResolvedPath resolved;
    if (!startFileOperation(file, path, recordSize, &resolved, "create")) return;
    BeneathPlace* place = &resolved.place;
    Replacement* replacements = replaceState.replacements;
    int slot = 0;
    while (slot < ReplacementMax && replacements[slot].active) slot++;
    if (resolved.image) {
        failIo(DosWriteProtected);
    } else if (place->exists && (S_ISDIR(place->mode) || !(place->mode & S_IWUSR))) {
        failIo(DosAccessDenied);
    } else if (slot == ReplacementMax) {
        failIo(DosTooManyOpenFiles);
    } else {
        Replacement* r = &replacements[slot];
        r->dirFd = place->dirFd;
        strcpy(r->target, place->name);
        r->replacedSize = place->exists ? place->size : 0;
        r->existed = place->exists;
        Replacement* parked = &replacements[Parked];
        bool parkedHere = parked->active && parked->dirFd == place->dirFd;
        mode_t mode = place->exists ? place->mode & 0777 : 0644;
        int fd = -1;
        if (!place->exists && replaceState.anonymousFiles != NoAnonymousFiles && !parkedHere) {
            r->temporary[0] = 0;
            r->linked = false;
            r->active = true;
            fd = createAnonymousFile(place->dirFd, mode);
        }
        while (fd < 0) {
            nameTemporary(r);
            if (parkedHere &&
                renameat2(place->dirFd, parked->temporary, place->dirFd, r->temporary, RENAME_NOREPLACE) == 0) {
                fd = replaceState.parkedFd;
                parked->active = false;
                releaseBeneathDirectory(parked->dirFd);
                fchmod(fd, mode);
            } else {
                fd = openat(place->dirFd, r->temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            }
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd >= 0) {
            file->handle = fd;
            file->replacement = slot + 1;
            noteBeneathChange(place->dirFd);
            return; /* the replacement keeps the directory open */
        }
        r->active = false;
        failIo(dosErrorFromHost(errno, DosPathNotFound));
    }
    releaseBeneath(place);
}

bool parkFile(BeneathPlace* place)
{
    Replacement* parked = &replaceState.replacements[Parked];
    if (parked->active || !S_ISREG(place->mode)) return false;
    int fd = openat(place->dirFd, place->name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_nlink == 1 && ftruncate(fd, 0) == 0) {
        /* Set before it is active: a signal handler may act on it at once. */
        replaceState.parkedFd = fd;
        parked->dirFd = place->dirFd;
        nameTemporary(parked);
        if (renameat2(place->dirFd, place->name, place->dirFd, parked->temporary, RENAME_NOREPLACE) == 0) {
            place->dirFd = -1; /* the parked file keeps the directory */
            return true;
        }
        parked->active = false;
    }
    if (fd >= 0) close(fd);
    return false;
}
