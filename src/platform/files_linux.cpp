/*
** DOS drives, paths and files on Linux. Each drive letter stands for a host
** directory (or a changer of several, one inserted at a time); DOS paths
** resolve beneath it, matching names without regard to ASCII case, and a
** created file replaces its target by rename when it is closed.
*/
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/beneath.h"
#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/cp437.h"
#include "platform/dos_string.h"
#include "platform/host.h"

enum { DriveCount = 26, HostPathMax = BeneathPathMax, PathPoolSize = 64 * 1024 };

typedef struct Drive {
    int mediaCount;              /* 0: the letter names no drive */
    int medium;                  /* == mediaCount: the changer is empty */
    const char* inserted;        /* the host directory of the medium in the drive */
    const char* onlyMedium;      /* a drive's default directory, outside pathPool */
    int firstMedium, lastMedium; /* the media given for it, in pathPool */
    bool mappedByUser;           /* the first --drive replaces the default */
    DosString currentDir;        /* without the drive; "" is the root */
    bool limited;                /* --free: a fixed figure and a write quota */
    int64_t freeLimit;
    int64_t grown;               /* bytes the drive's files grew by since start */
} Drive;

static Drive drives[DriveCount];
static int currentDrive; /* 0 = A */
static int lastError;
static char pathPool[PathPoolSize];
static int pathPoolUsed;
static const char* programHostFile = "";
static char programDir[HostPathMax]; /* the program file's directory */
static const char* programName = ""; /* and its name there */

/* Copies path into pathPool after room for a medium's link, the offset of
** the drive's next medium (-1 after its last); returns the copy's offset,
** -1 when the pool is full. */
static int keepPath(const char* path)
{
    int length = (int)strlen(path) + 1, at = pathPoolUsed;
    if (at + (int)sizeof(int) + length > PathPoolSize) return -1;
    int last = -1;
    memcpy(pathPool + at, &last, sizeof last);
    memcpy(pathPool + at + sizeof(int), path, length);
    pathPoolUsed += (int)sizeof(int) + length;
    return at;
}

/* The drive's medium number k, which it has. */
static const char* mediumPath(const Drive* drive, int k)
{
    if (drive->firstMedium < 0) return drive->onlyMedium;
    int at = drive->firstMedium;
    while (k--) memcpy(&at, pathPool + at, sizeof at);
    return pathPool + at + sizeof(int);
}

/* Puts the drive's medium number medium in, or none at the changer's end. */
static void insertMedium(Drive* drive)
{
    drive->inserted = drive->medium < drive->mediaCount ? mediumPath(drive, drive->medium) : 0;
}

/* The host's errno as a DOS error number; missingAs tells ENOENT apart. */
static int dosErrorFromHost(int error, int missingAs)
{
    switch (error) {
    case ENOENT: return missingAs;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DosPathNotFound;
    case EMFILE: case ENFILE: return DosTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: case EEXIST: case ENOTEMPTY: case ETXTBSY: case EXDEV: return DosAccessDenied;
    case EBADF: return DosInvalidHandle;
    case ENOSPC: case EDQUOT: case EFBIG: return DosDiskWriteError;
    case EROFS: return DosWriteProtected;
    case ENOMEDIUM: return DosDriveNotReady;
    default: return DosGeneralFailure;
    }
}

static void fail(int error) { lastError = error; }

#ifdef VINSTALL_FAULTS
static long faultCountdown;
static long operationCount;
static int64_t bytesWritten;

void failOperation(long n) { faultCountdown = n; }

static void reportOperations(void)
{
    char line[96];
    int n = snprintf(line, sizeof line, "vinstall: %ld file operations, %lld bytes written\n", operationCount,
                     (long long)bytesWritten);
    if (write(2, line, n) < 0) {}
}

void countOperations(void) { atexit(reportOperations); }

static bool faultInjected(const char* operation)
{
    operationCount++;
    if (faultCountdown <= 0 || --faultCountdown) return false;
    const char* parts[] = {"vinstall: injected fault: ", operation, "\n"};
    for (const char* part : parts)
        if (write(2, part, strlen(part)) < 0) break;
    fail(DosGeneralFailure);
    return true;
}
#define FAULT_POINT(operation, ...) \
    if (faultInjected(operation)) return __VA_ARGS__
#else
#define FAULT_POINT(operation, ...)
#endif

int lastIoError(void)
{
    int error = lastError;
    lastError = 0;
    return error;
}

void ioCheck(void)
{
    int error = lastIoError();
    if (error) ioStop(error);
}

void ioStop(int error)
{
    uintptr_t where = (uintptr_t)__builtin_return_address(0) - (uintptr_t)&ioStop;
    static const char hex[] = "0123456789ABCDEF";
    char line[40] = "Runtime error 000 at 0000:0000.\n";
    line[14] = (char)('0' + error / 100 % 10);
    line[15] = (char)('0' + error / 10 % 10);
    line[16] = (char)('0' + error % 10);
    for (int i = 0; i < 4; i++) {
        line[21 + i] = hex[(where >> (28 - 4 * i)) & 15];
        line[26 + i] = hex[(where >> (12 - 4 * i)) & 15];
    }
    discardUnfinishedFiles(); /* before the write, which a closed pipe may end */
    finishConsole();
    if (write(1, line, 32) < 0) {}
    line[31] = 0;
    tellOnError(line, 0);
    exitProgram(error);
}

/* ---- replacements ---- */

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
/* The created files, and after them a deleted file kept for the next
** create in its directory: a new file on a file system without a journal
** costs more the more files were removed just before, and every
** compressed member removes its "TEMP.HUF". */
static Replacement replacements[ReplacementMax + 1];
static int parkedFd = -1; /* the kept file, emptied, open */
static unsigned temporaryCount;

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
    static unsigned pid;
    r->active = false;
    if (!pid) pid = (unsigned)getpid();
    strcpy(r->temporary, ".vinstall-");
    char* p = appendHex(r->temporary + sizeof ".vinstall-" - 1, pid);
    *p++ = '-';
    *appendHex(p, ++temporaryCount) = 0;
    __asm__ volatile("" ::: "memory");
    r->active = true;
}

/* Ends a created file that is closed: it takes its target's place when
** keep is set and that works; otherwise it is removed. */
static int64_t createdBytes;
static bool createdReplaced;

int64_t lastCreatedBytes(void) { return createdBytes; }
bool lastCreatedReplaced(void) { return createdReplaced; }

static void endReplacement(DosFile* file, bool keep)
{
    Replacement* r = &replacements[file->replacement - 1];
    Drive* drive = &drives[file->drive];
    file->replacement = 0;
    createdBytes = keep ? file->size : 0;
    createdReplaced = keep && r->existed;
    if (!r->temporary[0]) {
        /* Linked to its target already, or gone with its descriptor. */
        if (!keep) drive->grown -= file->size;
        if (!keep && r->linked) unlinkat(r->dirFd, r->target, 0);
    } else if (keep && renameat(r->dirFd, r->temporary, r->dirFd, r->target) == 0) {
        drive->grown -= r->replacedSize;
    } else {
        if (keep) fail(dosErrorFromHost(errno, DosGeneralFailure));
        drive->grown -= file->size;
        unlinkat(r->dirFd, r->temporary, 0);
    }
    r->active = false;
    noteBeneathChange(r->dirFd);
    releaseBeneathDirectory(r->dirFd);
}

/* A created file without a name gets one while it is still open: its
** target's, or, when a file of that name has come meanwhile, a temporary
** name that then replaces it. False when neither worked. */
static bool nameAnonymousFile(DosFile* file)
{
    Replacement* r = &replacements[file->replacement - 1];
    char path[32];
    descriptorPath(file->handle, path);
    if (linkat(AT_FDCWD, path, r->dirFd, r->target, AT_SYMLINK_FOLLOW) == 0) return r->linked = true;
    int error = errno;
    while (error == EEXIST) {
        nameTemporary(r);
        if (linkat(AT_FDCWD, path, r->dirFd, r->temporary, AT_SYMLINK_FOLLOW) == 0) return true;
        error = errno;
    }
    fail(dosErrorFromHost(error, DosGeneralFailure));
    return false;
}

void discardUnfinishedFiles(void)
{
    for (Replacement& r : replacements)
        if (r.active) {
            unlinkat(r.dirFd, r.temporary, 0);
            releaseBeneathDirectory(r.dirFd);
            r.active = false;
        }
    if (parkedFd >= 0) close(parkedFd);
    parkedFd = -1;
}


/* ---- reading ahead ----
** Files opened for reading are read through a buffer of their own: the
** script is read a byte at a time and the data stream in chunks of a few
** KB, and one host read serves many of them. */

enum { ReadAheadMax = 3, ReadAheadSize = 32 * 1024 };

typedef struct ReadAhead {
    bool used;
    int start, end; /* the bytes of buffer not yet handed out */
    uint8_t buffer[ReadAheadSize];
} ReadAhead;

static ReadAhead readAheads[ReadAheadMax];

static void startReadAhead(DosFile* file)
{
    for (int k = 0; k < ReadAheadMax; k++)
        if (!readAheads[k].used) {
            readAheads[k].used = true;
            readAheads[k].start = readAheads[k].end = 0;
            file->readAhead = k + 1;
            return;
        }
}

static void endReadAhead(DosFile* file)
{
    if (file->readAhead) readAheads[file->readAhead - 1].used = false;
    file->readAhead = 0;
}

/* ---- drives ---- */

void resetDrives(void)
{
    static char hostCwd[HostPathMax];
    for (int k = 0; k < ReplacementMax; k++)
        if (replacements[k].active) {
            DosFile file = {ClosedFile, 1, 0, k + 1, 0, 0, 0};
            endReplacement(&file, false);
        }
    discardUnfinishedFiles();
    memset(drives, 0, sizeof drives);
    for (ReadAhead& ahead : readAheads) ahead.used = false;
    beginBeneathStep();
    currentDrive = 0;
    lastError = 0;
    strncpy(programDir, programHostFile, HostPathMax - 1);
    char* slash = strrchr(programDir, '/');
    programName = slash ? programHostFile + (slash - programDir) + 1 : programHostFile;
    if (slash) *(slash == programDir ? slash + 1 : slash) = 0;
    else strcpy(programDir, ".");
    if (!getcwd(hostCwd, sizeof hostCwd)) strcpy(hostCwd, ".");
    for (Drive& drive : drives) drive.firstMedium = -1;
    drives[0].onlyMedium = programDir, drives[0].mediaCount = 1;
    drives[2].onlyMedium = hostCwd, drives[2].mediaCount = 1;
    insertMedium(&drives[0]);
    insertMedium(&drives[2]);
}

void setProgramHostFile(const char* hostPath)
{
    int kept = keepPath(hostPath);
    programHostFile = kept < 0 ? "" : pathPool + kept + sizeof(int);
}

bool mapDrive(char letter, const char* hostDir)
{
    letter = (char)upperCaseChar((uint8_t)letter);
    if (letter < 'A' || letter > 'Z') return false;
    Drive* drive = &drives[letter - 'A'];
    if (!drive->mappedByUser) {
        drive->mappedByUser = true;
        drive->mediaCount = 0;
        drive->medium = 0;
        drive->firstMedium = -1;
    }
    if (!*hostDir) {
        drive->mediaCount = 0;
        drive->firstMedium = -1;
        return true;
    }
    static char absolute[HostPathMax];
    int kept = canonicalDirectory(hostDir, absolute) ? keepPath(absolute) : -1;
    if (kept < 0) return false;
    if (drive->firstMedium < 0) drive->firstMedium = kept;
    else memcpy(pathPool + drive->lastMedium, &kept, sizeof kept);
    drive->lastMedium = kept;
    drive->mediaCount++;
    insertMedium(drive);
    return true;
}

void limitDriveSpace(char letter, int64_t bytes)
{
    Drive* drive = &drives[upperCaseChar((uint8_t)letter) - 'A'];
    drive->limited = true;
    drive->freeLimit = bytes;
    drive->grown = 0;
}

void swapDisk(void)
{
    int changer = -1;
    for (int d = 0; d < DriveCount && changer < 0; d++)
        if (drives[d].mediaCount > 1) changer = d;
    if (changer < 0) return;
    Drive* drive = &drives[changer];
    drive->medium = (drive->medium + 1) % (drive->mediaCount + 1);
    drive->currentDir[0] = 0;
    insertMedium(drive);
}

bool diskChanger(char* letter, int* medium, int* media)
{
    for (int d = 0; d < DriveCount; d++)
        if (drives[d].mediaCount > 1) {
            *letter = (char)('A' + d);
            *medium = drives[d].medium < drives[d].mediaCount ? drives[d].medium + 1 : 0;
            *media = drives[d].mediaCount;
            return true;
        }
    return false;
}

bool insertNextMedium(char letter)
{
    int index = upperCaseChar((uint8_t)letter) - 'A';
    if (index < 0 || index >= DriveCount) return false;
    Drive* drive = &drives[index];
    if (drive->medium + 1 >= drive->mediaCount) return false;
    drive->medium++;
    drive->currentDir[0] = 0;
    insertMedium(drive);
    return true;
}

/* ---- path resolution ---- */

/* The drive of a DOS path, and the path from that drive's root: the
** current directory in front of a relative one, "." and ".." applied
** (".." at the root stays there), one backslash before each name, "" for
** the root. Returns 0, or the DOS error that the path itself causes: 15 for
** an unknown drive, 152 for an empty changer, 3 for a path that holds a
** NUL or would not fit in a string. */
static int normalizePath(const uint8_t* path, int* driveIndex, uint8_t* out)
{
    int start = 1, index = currentDrive;
    if (path[0] >= 2 && path[2] == ':') {
        index = upperCaseChar(path[1]) - 'A';
        if (index < 0 || index >= DriveCount) return DosInvalidDrive;
        start = 3;
    }
    Drive* drive = &drives[index];
    if (drive->mediaCount == 0) return DosInvalidDrive;
    if (drive->medium == drive->mediaCount) return DosDriveNotReady;
    bool absolute = start <= path[0] && (path[start] == '\\' || path[start] == '/');
    stringClear(out);
    if (!absolute) stringCopy(out, drive->currentDir);
    for (int i = start; i <= path[0]; i++) {
        int first = i;
        for (; i <= path[0] && path[i] != '\\' && path[i] != '/'; i++)
            if (path[i] == 0) return DosPathNotFound;
        int length = i - first;
        bool dot = length && path[first] == '.';
        if (length == 0 || (length == 1 && dot)) continue;
        if (length == 2 && dot && path[first + 1] == '.') {
            while (out[0] && out[out[0]] != '\\') out[0]--;
            if (out[0]) out[0]--;
            continue;
        }
        if (out[0] + 1 + length > DosStringMax) return DosPathNotFound;
        stringAppendChar(out, '\\');
        for (int k = first; k < i; k++) stringAppendChar(out, path[k]);
    }
    *driveIndex = index;
    return 0;
}

/* Resolves a DOS path beneath its drive's inserted medium (A:\ and the
** program's name: the program's own file, whatever drive A holds). Gives
** its drive, its normalised form and the host place. Returns 0 or a DOS
** error. */
static int resolvePath(const uint8_t* path, bool followLast, int* driveIndex, uint8_t* dosPath, BeneathPlace* place)
{
    place->dirFd = -1;
    int error = normalizePath(path, driveIndex, dosPath);
    if (error) return error;
    static char host[BeneathPathMax];
    char* end = host;
    for (int i = 1; i <= dosPath[0]; i++) end += dosPath[i] == '\\' ? (*end = '/', 1) : utf8FromCp437(dosPath[i], end);
    *end = 0;
    const Drive* drive = &drives[*driveIndex];
    const char* root = drive->inserted;
    const char* inside = host;
    if (*driveIndex == 0 && *programName && host[0] == '/' && sameHostName(host + 1, programName))
        root = programDir, inside = programName;
    error = findBeneath(root, inside, followLast, place);
    return error ? dosErrorFromHost(error, DosPathNotFound) : 0;
}

void hostPathOf(const uint8_t* dosPath, char* out)
{
    int driveIndex;
    DosString normal;
    out[0] = 0;
    if (normalizePath(dosPath, &driveIndex, normal)) return;
    const char* root = drives[driveIndex].inserted;
    size_t length = strlen(root);
    if (length + 4 * DosStringMax + 2 > HostPathMax) return;
    memcpy(out, root, length);
    char* end = out + length;
    for (int i = 1; i <= normal[0]; i++) end += normal[i] == '\\' ? (*end = '/', 1) : utf8FromCp437(normal[i], end);
    *end = 0;
}

/* ---- files ---- */

/* What every file operation on a path starts with: the file closed, the
** path resolved. */
static bool startFileOperation(DosFile* file, const uint8_t* path, int recordSize, BeneathPlace* place,
                               const char* operation)
{
    (void)operation;
    file->handle = ClosedFile;
    file->recordSize = recordSize;
    file->replacement = 0;
    file->readAhead = 0;
    file->position = file->size = 0;
    place->dirFd = -1;
    FAULT_POINT(operation, false);
    DosString dosPath;
    int error = resolvePath(path, true, &file->drive, dosPath, place);
    if (error) return fail(error), false;
    return true;
}

void openFile(DosFile* file, const uint8_t* path, int recordSize, OpenAccess access)
{
    BeneathPlace place;
    if (!startFileOperation(file, path, recordSize, &place, "open")) return;
    if (!place.exists) {
        fail(DosFileNotFound);
    } else if (S_ISDIR(place.mode) || (access == ReadWrite && !(place.mode & S_IWUSR))) {
        fail(DosAccessDenied);
    } else {
        int fd = openat(place.dirFd, place.name, (access == ReadOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) fail(dosErrorFromHost(errno, DosFileNotFound));
        file->handle = fd < 0 ? ClosedFile : fd;
        if (fd >= 0 && access == ReadOnly) startReadAhead(file);
    }
    releaseBeneath(&place);
}

void createFile(DosFile* file, const uint8_t* path, int recordSize)
{
    BeneathPlace place;
    if (!startFileOperation(file, path, recordSize, &place, "create")) return;
    int slot = 0;
    while (slot < ReplacementMax && replacements[slot].active) slot++;
    if (place.exists && (S_ISDIR(place.mode) || !(place.mode & S_IWUSR))) {
        fail(DosAccessDenied);
    } else if (slot == ReplacementMax) {
        fail(DosTooManyOpenFiles);
    } else {
        Replacement* r = &replacements[slot];
        r->dirFd = place.dirFd;
        strcpy(r->target, place.name);
        r->replacedSize = place.exists ? place.size : 0;
        r->existed = place.exists;
        int fd;
        Replacement* parked = &replacements[Parked];
        mode_t mode = place.exists ? place.mode & 0777 : 0644;
        /* A new target is made without a name, and linked to its name only
        ** when it is whole: nothing of it is ever seen unfinished. */
        static int anonymousFiles = 1; /* 0 when the host cannot make them */
        fd = -1;
        if (!place.exists && anonymousFiles && !(parkedFd >= 0 && parked->dirFd == place.dirFd)) {
            r->temporary[0] = 0;
            r->linked = false;
            r->active = true;
            fd = openat(place.dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
            char path[32];
            struct stat st;
            if (fd >= 0 && anonymousFiles == 1) {
                descriptorPath(fd, path);
                anonymousFiles = fstatat(AT_FDCWD, path, &st, 0) == 0 ? 2 : 0; /* linkat needs /proc */
            }
            if (fd >= 0 && !anonymousFiles) close(fd), fd = -1;
            if (fd < 0 && errno != ENOENT && errno != ENOSPC && errno != EDQUOT && errno != EACCES) anonymousFiles = 0;
        }
        while (fd < 0) {
            nameTemporary(r);
            if (parkedFd >= 0 && parked->dirFd == place.dirFd &&
                renameat2(place.dirFd, parked->temporary, place.dirFd, r->temporary, RENAME_NOREPLACE) == 0) {
                fd = parkedFd, parkedFd = -1;
                parked->active = false;
                releaseBeneathDirectory(parked->dirFd);
                fchmod(fd, mode);
            } else {
                fd = openat(place.dirFd, r->temporary, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            }
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd >= 0) {
            file->handle = fd;
            file->replacement = slot + 1;
            noteBeneathChange(place.dirFd);
            return; /* the replacement keeps the directory open */
        }
        r->active = false;
        fail(dosErrorFromHost(errno, DosPathNotFound));
    }
    releaseBeneath(&place);
}

static bool checkOpen(DosFile* file)
{
    if (file->handle >= 0) return true;
    fail(DosFileNotOpen);
    return false;
}

/* read(2) without EINTR: the count, 0 at the end, -1 with errno. */
static ssize_t hostRead(int fd, void* buffer, size_t size)
{
    ssize_t n;
    do n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

/* Up to size bytes from the file's position; fewer only at its end or on
** an error, which is then the last error. */
static size_t readBytes(DosFile* file, uint8_t* out, size_t size)
{
    size_t done = 0;
    ReadAhead* ahead = file->readAhead ? &readAheads[file->readAhead - 1] : 0;
    while (done < size) {
        if (ahead && ahead->start < ahead->end) {
            size_t n = (size_t)(ahead->end - ahead->start);
            if (n > size - done) n = size - done;
            memcpy(out + done, ahead->buffer + ahead->start, n);
            ahead->start += (int)n;
            done += n;
            continue;
        }
        bool direct = !ahead || size - done >= ReadAheadSize;
        keepTerminalCurrent(true); /* a read may wait, on a pipe or a slow disk: show what is done first */
        ssize_t n = direct ? hostRead(file->handle, out + done, size - done)
                           : hostRead(file->handle, ahead->buffer, ReadAheadSize);
        if (n < 0) fail(dosErrorFromHost(errno, DosGeneralFailure));
        if (n <= 0) break;
        if (direct) done += (size_t)n;
        else ahead->start = 0, ahead->end = (int)n;
    }
    return done;
}

/* Gives back the last count bytes read, so that the next read starts with
** them. */
static void unreadBytes(DosFile* file, size_t count)
{
    ReadAhead* ahead = file->readAhead ? &readAheads[file->readAhead - 1] : 0;
    if (ahead && ahead->start >= (int)count) ahead->start -= (int)count;
    else lseek(file->handle, -(off_t)count, SEEK_CUR);
}

int readBlock(DosFile* file, void* buffer, int count)
{
    FAULT_POINT("read", 0);
    if (!checkOpen(file) || count <= 0) return 0;
    size_t done = readBytes(file, (uint8_t*)buffer, (size_t)count * file->recordSize);
    if (done % file->recordSize) unreadBytes(file, done % file->recordSize);
    return (int)(done / file->recordSize);
}

uint8_t readFileByte(DosFile* file)
{
    FAULT_POINT("read", 0);
    uint8_t byte = 0;
    if (!checkOpen(file)) return 0;
    if (readBytes(file, &byte, 1) == 0 && !lastError) fail(DosDiskReadError);
    return byte;
}

/* ---- writing ---- */

int writeBlock(DosFile* file, const void* buffer, int count)
{
    FAULT_POINT("write", 0);
    if (!checkOpen(file) || count <= 0) return 0;
    if (!file->replacement) {
        /* An opened file: where it stands is the host's to tell. */
        struct stat st;
        off_t at = lseek(file->handle, 0, SEEK_CUR);
        if (at < 0 || fstat(file->handle, &st)) return fail(dosErrorFromHost(errno, DosGeneralFailure)), 0;
        file->position = at;
        file->size = st.st_size;
    }
    size_t wanted = (size_t)count * file->recordSize, done = 0;
    Drive* drive = &drives[file->drive];
    if (drive->limited) {
        int64_t room = drive->freeLimit > drive->grown ? drive->freeLimit - drive->grown : 0;
        int64_t over = file->position + (int64_t)wanted - file->size - room;
        if (over > 0) wanted = over >= (int64_t)wanted ? 0 : wanted - (size_t)over;
        wanted -= wanted % file->recordSize;
    }
    while (done < wanted) {
        ssize_t n = write(file->handle, (const char*)buffer + done, wanted - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
        if (n < 0) {
            fail(dosErrorFromHost(errno, DosGeneralFailure));
            break;
        }
        done += (size_t)n;
    }
    /* The quota takes what the file grew by. */
    file->position += (int64_t)done;
    if (file->position > file->size) {
        if (drive->limited) drive->grown += file->position - file->size;
        file->size = file->position;
    }
#ifdef VINSTALL_FAULTS
    bytesWritten += (int64_t)done;
#endif
    return (int)(done / file->recordSize);
}

void seekFile(DosFile* file, int32_t record)
{
    FAULT_POINT("seek");
    if (!checkOpen(file)) return;
    off_t to = (off_t)record * file->recordSize;
    if (record < 0 || lseek(file->handle, to, SEEK_SET) < 0) return fail(DosGeneralFailure);
    if (file->readAhead) readAheads[file->readAhead - 1].start = readAheads[file->readAhead - 1].end = 0;
    file->position = to;
}

int32_t fileSize(DosFile* file)
{
    FAULT_POINT("size", 0);
    struct stat st;
    if (!checkOpen(file)) return 0;
    int64_t bytes = file->size;
    if (!file->replacement) {
        if (fstat(file->handle, &st)) {
            fail(dosErrorFromHost(errno, DosGeneralFailure));
            return 0;
        }
        bytes = st.st_size;
    }
    int64_t records = bytes / file->recordSize;
    return records > INT32_MAX ? INT32_MAX : (int32_t)records;
}

/* A created file takes its target's place only when its close went well:
** a failed close may have lost bytes. */
void closeFile(DosFile* file)
{
    FAULT_POINT("close");
    if (!checkOpen(file)) return;
    bool named = !file->replacement || replacements[file->replacement - 1].temporary[0] || nameAnonymousFile(file);
    int result = close(file->handle);
    file->handle = ClosedFile;
    endReadAhead(file);
    if (result && errno != EINTR) fail(dosErrorFromHost(errno, DosGeneralFailure));
    else result = 0;
    if (file->replacement) endReplacement(file, named && result == 0);
}

void discardFile(DosFile* file)
{
    if (file->handle >= 0) close(file->handle);
    file->handle = ClosedFile;
    endReadAhead(file);
    if (file->replacement) endReplacement(file, false);
}

/* Removes a file by keeping it, emptied, under a temporary name for the
** next create in its directory; false when it is not a file that only
** this name holds, or when that fails. */
static bool parkFile(BeneathPlace* place)
{
    Replacement* parked = &replacements[Parked];
    if (parkedFd >= 0 || !S_ISREG(place->mode)) return false;
    int fd = openat(place->dirFd, place->name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_nlink == 1 && ftruncate(fd, 0) == 0) {
        nameTemporary(parked);
        if (renameat2(place->dirFd, place->name, place->dirFd, parked->temporary, RENAME_NOREPLACE) == 0) {
            parked->dirFd = place->dirFd;
            place->dirFd = -1; /* the parked file keeps the directory */
            parkedFd = fd;
            return true;
        }
        parked->active = false;
    }
    if (fd >= 0) close(fd);
    return false;
}

void deleteFile(const uint8_t* path)
{
    FAULT_POINT("delete");
    BeneathPlace place;
    DosString dosPath;
    int drive;
    int error = resolvePath(path, false, &drive, dosPath, &place);
    if (error) return fail(error);
    if (!place.exists) fail(DosFileNotFound);
    else if (S_ISDIR(place.mode) || !(place.mode & S_IWUSR)) fail(DosAccessDenied);
    else if (noteBeneathChange(place.dirFd), !parkFile(&place) && unlinkat(place.dirFd, place.name, 0))
        fail(dosErrorFromHost(errno, DosFileNotFound));
    else drives[drive].grown -= place.size;
    releaseBeneath(&place);
}

/* ---- directories ---- */

void changeDirectory(const uint8_t* path)
{
    FAULT_POINT("chdir");
    DosString rest;
    stringCopy(rest, path);
    if (path[0] >= 2 && path[2] == ':') {
        int driveIndex = upperCaseChar(path[1]) - 'A';
        if (driveIndex < 0 || driveIndex >= DriveCount || drives[driveIndex].mediaCount == 0)
            return fail(DosInvalidDrive);
        currentDrive = driveIndex;
        if (path[0] == 2) return;
        stringSlice(rest, path, 3, path[0]);
    }
    if (rest[0] == 0) return fail(DosPathNotFound);
    BeneathPlace place;
    DosString dosPath;
    int drive;
    int error = resolvePath(rest, true, &drive, dosPath, &place);
    if (!error && !(place.exists && S_ISDIR(place.mode))) error = DosPathNotFound;
    releaseBeneath(&place);
    if (error) return fail(error);
    uint8_t* current = drives[drive].currentDir;
    stringClear(current);
    for (int i = 1; i <= dosPath[0]; i++) stringAppendChar(current, upperCaseChar(dosPath[i]));
}

void makeDirectory(const uint8_t* path)
{
    FAULT_POINT("mkdir");
    BeneathPlace place;
    DosString dosPath;
    int drive;
    int error = resolvePath(path, false, &drive, dosPath, &place);
    if (error) return fail(error);
    if (place.exists) fail(DosAccessDenied);
    else if (mkdirat(place.dirFd, place.name, 0755)) fail(dosErrorFromHost(errno, DosPathNotFound));
    noteBeneathChange(place.dirFd);
    releaseBeneath(&place);
}

int32_t driveFreeSpace(int number)
{
    if (number < 1 || number > DriveCount) return -1;
    Drive* drive = &drives[number - 1];
    if (drive->mediaCount == 0 || drive->medium == drive->mediaCount) return -1;
    int64_t bytes;
    if (drive->limited) {
        bytes = drive->freeLimit - drive->grown;
        if (bytes < 0) bytes = 0;
    } else {
        struct statfs fs;
        if (statfs(drive->inserted, &fs)) return -1;
        bytes = (int64_t)fs.f_bavail * (int64_t)fs.f_bsize;
    }
    return bytes > INT32_MAX ? INT32_MAX : (int32_t)bytes;
}
