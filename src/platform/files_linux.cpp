/*
** DOS drives, paths and files on Linux. Each drive letter stands for a host
** directory (or a changer of several, one inserted at a time); DOS paths
** resolve inside it, matching names without regard to ASCII case.
*/
#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/console_setup.h"
#include "platform/cp437.h"
#include "platform/dos_string.h"
#include "platform/host.h"

enum { DriveCount = 26, MediaMax = 16, HostPathMax = 4096, PathPoolSize = 64 * 1024 };

typedef struct Drive {
    const char* media[MediaMax]; /* host directories; media[medium] is inserted */
    int mediaCount;              /* 0: the letter names no drive */
    int medium;                  /* == mediaCount: the changer is empty */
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

static const char* keepPath(const char* path)
{
    int length = (int)strlen(path) + 1;
    if (pathPoolUsed + length > PathPoolSize) return 0;
    char* copy = pathPool + pathPoolUsed;
    memcpy(copy, path, length);
    pathPoolUsed += length;
    return copy;
}

/* The host's errno as a DOS error number; missingAs tells ENOENT apart. */
static int dosErrorFromHost(int error, int missingAs)
{
    switch (error) {
    case ENOENT: return missingAs;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return DosPathNotFound;
    case EMFILE: case ENFILE: return DosTooManyOpenFiles;
    case EACCES: case EPERM: case EISDIR: case EEXIST: case ENOTEMPTY: case ETXTBSY: return DosAccessDenied;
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
    if (!error) return;
    uintptr_t where = (uintptr_t)__builtin_return_address(0) - (uintptr_t)&ioCheck;
    static const char hex[] = "0123456789ABCDEF";
    char line[40] = "Runtime error 000 at 0000:0000.\n";
    line[14] = (char)('0' + error / 100 % 10);
    line[15] = (char)('0' + error / 10 % 10);
    line[16] = (char)('0' + error % 10);
    for (int i = 0; i < 4; i++) {
        line[21 + i] = hex[(where >> (28 - 4 * i)) & 15];
        line[26 + i] = hex[(where >> (12 - 4 * i)) & 15];
    }
    finishConsole();
    if (write(1, line, 32) < 0) {}
    exitProgram(error);
}

/* ---- drives ---- */

void resetDrives(void)
{
    static char programDir[HostPathMax];
    static char hostCwd[HostPathMax];
    memset(drives, 0, sizeof drives);
    currentDrive = 0;
    lastError = 0;
    strncpy(programDir, programHostFile, HostPathMax - 1);
    char* slash = strrchr(programDir, '/');
    if (slash) *(slash == programDir ? slash + 1 : slash) = 0;
    else strcpy(programDir, ".");
    if (!getcwd(hostCwd, sizeof hostCwd)) strcpy(hostCwd, ".");
    drives[0].media[0] = programDir, drives[0].mediaCount = 1;
    drives[2].media[0] = hostCwd, drives[2].mediaCount = 1;
}

void setProgramHostFile(const char* hostPath)
{
    const char* kept = keepPath(hostPath);
    programHostFile = kept ? kept : "";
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
    }
    if (!*hostDir) {
        drive->mediaCount = 0;
        return true;
    }
    char absolute[PATH_MAX];
    struct stat st;
    if (drive->mediaCount == MediaMax || !realpath(hostDir, absolute) || stat(absolute, &st) || !S_ISDIR(st.st_mode))
        return false;
    const char* kept = keepPath(absolute);
    if (!kept) return false;
    drive->media[drive->mediaCount++] = kept;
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
}

/* ---- path resolution ---- */

/* Where a DOS path leads: its drive, and the host path below that drive's
** inserted medium. */
typedef struct ResolvedPath {
    int drive;
    char host[HostPathMax];
    int parentLength; /* host[0..parentLength) is the containing directory */
    bool isProgram;   /* the program's own file, whatever drive A holds */
} ResolvedPath;

static bool asciiCaseEqual(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (upperCaseChar((uint8_t)*a) != upperCaseChar((uint8_t)*b)) return false;
    return *a == *b;
}

/* Appends one component to out->host, preferring an existing entry of
** the same name in another ASCII case. */
static bool appendComponent(ResolvedPath* out, int* length, const char* dosName)
{
    char name[256 * 3];
    int nameLength = 0;
    for (const char* c = dosName; *c; c++) nameLength += utf8FromCp437((uint8_t)*c, name + nameLength);
    name[nameLength] = 0;
    if (*length + 1 + nameLength >= HostPathMax) return false;
    out->host[*length] = 0;
    DIR* dir = opendir(out->host);
    const char* chosen = name;
    char found[256];
    if (dir) {
        struct dirent* entry;
        while ((entry = readdir(dir)) != 0) {
            if (strcmp(entry->d_name, name) == 0) {
                chosen = name;
                break;
            }
            if (chosen == name && asciiCaseEqual(entry->d_name, name) && strlen(entry->d_name) < sizeof found) {
                strcpy(found, entry->d_name);
                chosen = found;
            }
        }
        closedir(dir);
    }
    out->parentLength = *length;
    out->host[(*length)++] = '/';
    memcpy(out->host + *length, chosen, nameLength);
    *length += nameLength;
    out->host[*length] = 0;
    return true;
}

/* Splits path (from index start) into code page 437 components, applying
** "." and ".." to the list in names; ".." at the root stays at the root. */
static bool collectComponents(const uint8_t* path, int start, char names[][256], int* count, int max)
{
    int i = start;
    while (i <= path[0]) {
        char name[256];
        int n = 0;
        for (; i <= path[0] && path[i] != '\\' && path[i] != '/'; i++) {
            if (path[i] == 0) return false;
            name[n++] = (char)path[i];
        }
        i++;
        name[n] = 0;
        if (n == 0 || strcmp(name, ".") == 0) continue;
        if (strcmp(name, "..") == 0) {
            if (*count) (*count)--;
            continue;
        }
        if (*count == max) return false;
        strcpy(names[(*count)++], name);
    }
    return true;
}

enum { ComponentMax = 64 };

/* True when no symbolic link on the way from the drive root (the first
** rootLength bytes of host) to the end of host leads outside that root. A
** link that cannot be followed counts as leading outside. */
static bool staysInsideDrive(const char* host, int rootLength)
{
    static char prefix[HostPathMax], target[PATH_MAX];
    for (int i = rootLength + 1;; i++) {
        if (host[i] != '/' && host[i] != 0) continue;
        memcpy(prefix, host, i);
        prefix[i] = 0;
        struct stat st;
        if (lstat(prefix, &st) != 0) return true; /* nothing more exists below */
        if (S_ISLNK(st.st_mode)) {
            if (!realpath(prefix, target)) return false;
            bool rootIsSlash = rootLength == 0;
            if (!rootIsSlash && (strncmp(target, host, rootLength) != 0 ||
                                 (target[rootLength] != '/' && target[rootLength] != 0)))
                return false;
        }
        if (host[i] == 0) return true;
    }
}

/* Resolves a DOS path. Returns 0 or the DOS error that the path itself
** causes (15 for an unknown drive, 152 for an empty changer). */
/* The components of the last path resolved, "." and ".." applied. */
static char names[ComponentMax][256];
static int count;

static int resolvePath(const uint8_t* path, ResolvedPath* out)
{
    count = 0;
    int start = 1;
    int driveIndex = currentDrive;
    if (path[0] >= 2 && path[2] == ':') {
        driveIndex = upperCaseChar(path[1]) - 'A';
        if (driveIndex < 0 || driveIndex >= DriveCount) return DosInvalidDrive;
        start = 3;
    }
    Drive* drive = &drives[driveIndex];
    if (drive->mediaCount == 0) return DosInvalidDrive;
    if (drive->medium == drive->mediaCount) return DosDriveNotReady;
    bool absolute = start <= path[0] && (path[start] == '\\' || path[start] == '/');
    if (!absolute && !collectComponents(drive->currentDir, 1, names, &count, ComponentMax)) return DosPathNotFound;
    if (!collectComponents(path, start, names, &count, ComponentMax)) return DosPathNotFound;

    out->drive = driveIndex;
    out->isProgram = driveIndex == 0 && count == 1 && *programHostFile &&
                     asciiCaseEqual(names[0], strrchr(programHostFile, '/') ? strrchr(programHostFile, '/') + 1 : programHostFile);
    int length = (int)strlen(drive->media[drive->medium]);
    if (length >= HostPathMax) return DosPathNotFound;
    memcpy(out->host, drive->media[drive->medium], length + 1);
    if (length == 1 && out->host[0] == '/') length = 0;
    out->parentLength = length;
    int rootLength = length;
    for (int k = 0; k < count; k++)
        if (!appendComponent(out, &length, names[k])) return DosPathNotFound;
    if (length == 0) out->host[length++] = '/', out->host[length] = 0;
    else if (!out->isProgram && !staysInsideDrive(out->host, rootLength)) return DosAccessDenied;
    if (out->isProgram) {
        strncpy(out->host, programHostFile, HostPathMax - 1);
        out->host[HostPathMax - 1] = 0;
    }
    return 0;
}

/* ENOENT means a missing file when the containing directory exists, a
** missing path otherwise. */
static int missingError(const ResolvedPath* where)
{
    char parent[HostPathMax];
    memcpy(parent, where->host, where->parentLength);
    parent[where->parentLength] = 0;
    struct stat st;
    if (where->parentLength == 0) return DosFileNotFound;
    return stat(parent, &st) == 0 && S_ISDIR(st.st_mode) ? DosFileNotFound : DosPathNotFound;
}

static int hostError(const ResolvedPath* where)
{
    int error = errno;
    return dosErrorFromHost(error, error == ENOENT ? missingError(where) : 0);
}

/* ---- files ---- */

/* What opening and creating share: the file starts closed, and the path
** must resolve. */
static bool resolveFilePath(DosFile* file, const uint8_t* path, int recordSize, ResolvedPath* where,
                            const char* operation)
{
    (void)operation;
    file->handle = ClosedFile;
    file->recordSize = recordSize;
    FAULT_POINT(operation, false);
    int error = resolvePath(path, where);
    if (error) return fail(error), false;
    file->drive = where->drive;
    return true;
}

void openFile(DosFile* file, const uint8_t* path, int recordSize, OpenAccess access)
{
    ResolvedPath where;
    if (!resolveFilePath(file, path, recordSize, &where, "open")) return;
    int fd = open(where.host, (access == ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return fail(hostError(&where));
    struct stat st;
    if (fstat(fd, &st) || S_ISDIR(st.st_mode) || (access == ReadWrite && !(st.st_mode & S_IWUSR))) {
        close(fd);
        return fail(DosAccessDenied);
    }
    file->handle = fd;
}

void createFile(DosFile* file, const uint8_t* path, int recordSize)
{
    ResolvedPath where;
    if (!resolveFilePath(file, path, recordSize, &where, "create")) return;
    struct stat st;
    bool existed = stat(where.host, &st) == 0;
    if (existed && (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))) return fail(DosAccessDenied);
    int fd = open(where.host, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(hostError(&where));
    Drive* drive = &drives[where.drive];
    if (existed && drive->limited) drive->grown -= st.st_size;
    file->handle = fd;
}

static bool checkOpen(DosFile* file)
{
    if (file->handle >= 0) return true;
    fail(DosFileNotOpen);
    return false;
}

int readBlock(DosFile* file, void* buffer, int count)
{
    FAULT_POINT("read", 0);
    if (!checkOpen(file) || count <= 0) return 0;
    size_t wanted = (size_t)count * file->recordSize, done = 0;
    while (done < wanted) {
        ssize_t n = read(file->handle, (char*)buffer + done, wanted - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fail(dosErrorFromHost(errno, DosGeneralFailure));
            return (int)(done / file->recordSize);
        }
        if (n == 0) break;
        done += (size_t)n;
    }
    if (done % file->recordSize) lseek(file->handle, -(off_t)(done % file->recordSize), SEEK_CUR);
    return (int)(done / file->recordSize);
}

int writeBlock(DosFile* file, const void* buffer, int count)
{
    FAULT_POINT("write", 0);
    if (!checkOpen(file) || count <= 0) return 0;
    size_t wanted = (size_t)count * file->recordSize, done = 0;
    Drive* drive = &drives[file->drive];
    off_t position = lseek(file->handle, 0, SEEK_CUR);
    struct stat st;
    if (drive->limited && position >= 0 && fstat(file->handle, &st) == 0) {
        int64_t growth = (int64_t)position + (int64_t)wanted - st.st_size;
        int64_t room = drive->freeLimit - drive->grown;
        if (room < 0) room = 0;
        if (growth > room) wanted -= (size_t)(growth - room);
        wanted -= wanted % file->recordSize;
        int64_t grownBy = (int64_t)position + (int64_t)wanted - st.st_size;
        if (grownBy > 0) drive->grown += grownBy;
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
#ifdef VINSTALL_FAULTS
    bytesWritten += (int64_t)done;
#endif
    return (int)(done / file->recordSize);
}

uint8_t readFileByte(DosFile* file)
{
    FAULT_POINT("read", 0);
    uint8_t byte = 0;
    if (!checkOpen(file)) return 0;
    ssize_t n;
    do n = read(file->handle, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (n < 0) fail(dosErrorFromHost(errno, DosGeneralFailure));
    else if (n == 0) fail(DosDiskReadError);
    return byte;
}

void seekFile(DosFile* file, int32_t record)
{
    FAULT_POINT("seek");
    if (!checkOpen(file)) return;
    if (record < 0 || lseek(file->handle, (off_t)record * file->recordSize, SEEK_SET) < 0)
        fail(DosGeneralFailure);
}

int32_t fileSize(DosFile* file)
{
    FAULT_POINT("size", 0);
    struct stat st;
    if (!checkOpen(file)) return 0;
    if (fstat(file->handle, &st)) {
        fail(dosErrorFromHost(errno, DosGeneralFailure));
        return 0;
    }
    int64_t records = st.st_size / file->recordSize;
    return records > INT32_MAX ? INT32_MAX : (int32_t)records;
}

void closeFile(DosFile* file)
{
    FAULT_POINT("close");
    if (!checkOpen(file)) return;
    int result = close(file->handle);
    file->handle = ClosedFile;
    if (result && errno != EINTR) fail(dosErrorFromHost(errno, DosGeneralFailure));
}

void deleteFile(const uint8_t* path)
{
    FAULT_POINT("delete");
    ResolvedPath where;
    int error = resolvePath(path, &where);
    if (error) return fail(error);
    struct stat st;
    if (lstat(where.host, &st)) return fail(hostError(&where));
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR)) return fail(DosAccessDenied);
    if (unlink(where.host)) return fail(hostError(&where));
    Drive* drive = &drives[where.drive];
    if (drive->limited) drive->grown -= st.st_size;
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
    ResolvedPath where;
    int error = resolvePath(rest, &where);
    if (error) return fail(error);
    struct stat st;
    if (stat(where.host, &st) || !S_ISDIR(st.st_mode)) return fail(DosPathNotFound);

    /* The new current directory: the resolved components, upper-cased. */
    uint8_t* current = drives[where.drive].currentDir;
    stringClear(current);
    for (int k = 0; k < count; k++) {
        stringAppendChar(current, '\\');
        for (const char* c = names[k]; *c; c++) stringAppendChar(current, upperCaseChar((uint8_t)*c));
    }
}

void makeDirectory(const uint8_t* path)
{
    FAULT_POINT("mkdir");
    ResolvedPath where;
    int error = resolvePath(path, &where);
    if (error) return fail(error);
    if (mkdir(where.host, 0755)) fail(hostError(&where));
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
        struct statvfs fs;
        if (statvfs(drive->media[drive->medium], &fs)) return -1;
        bytes = (int64_t)fs.f_bavail * (int64_t)fs.f_frsize;
    }
    return bytes > INT32_MAX ? INT32_MAX : (int32_t)bytes;
}
