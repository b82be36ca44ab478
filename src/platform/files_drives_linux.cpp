/*
** DOS drives on Linux: each letter a host directory or disk image, or a
** changer of several media, one inserted at a time, each with its current
** directory and perhaps a quota; DOS paths resolved against them to host
** places or to entries of the image.
*/
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "dos/cp437.h"
#include "platform/files_linux_internal.h"
#include "platform/set_folder.h"

enum { DriveCount = 26, HostPathMax = BeneathPathMax, PathPoolSize = 64 * 1024 };

/* A medium in pathPool: the offset of the drive's next medium (-1 after
** its last), the descriptor of a disk image (-1 for a directory), and the
** path. */
enum { MediumHead = 2 * sizeof(int) };

typedef struct Drive {
    int mediaCount;              /* 0: the letter names no drive */
    int medium;                  /* == mediaCount: the changer is empty */
    const char* inserted;        /* the host directory or image of the medium in the drive */
    int imageFd;                 /* the inserted medium is the disk image open here; -1 for a directory */
    bool imageSound;             /* its boot sector made sense: image holds it */
    FatVolume image;
    const char* onlyMedium;      /* a drive's default directory, outside pathPool */
    int firstMedium, lastMedium; /* the media given for it, in pathPool */
    bool mappedByUser;           /* the first --drive replaces the default */
    DosString currentDir;        /* without the drive; "" is the root */
    bool limited;                /* --free: a fixed figure and a write quota */
    int64_t freeLimit;
    int64_t grown;               /* bytes the drive's files grew by since start */
} Drive;

typedef struct DriveState {
    Drive drives[DriveCount];
    int current;                   /* the current drive, 0 = A */
    char pathPool[PathPoolSize];   /* every host directory given, each after its next medium's offset */
    int pathPoolUsed;
    const char* programHostFile;   /* in pathPool; null before it is known */
    char programDir[HostPathMax];  /* the program file's directory: drive A by default */
    const char* programName;       /* and the file's name there */
    char hostCwd[HostPathMax];     /* the working directory at start: drive C by default */
} DriveState;

static DriveState driveState;

/* Copies a medium into pathPool, the last of its drive so far; returns its
** offset, -1 when the pool is full. */
static int keepPath(const char* path, int imageFd)
{
    int length = (int)strlen(path) + 1, at = driveState.pathPoolUsed;
    if (at + MediumHead + length > PathPoolSize) return -1;
    int head[2] = {-1, imageFd};
    memcpy(driveState.pathPool + at, head, MediumHead);
    memcpy(driveState.pathPool + at + MediumHead, path, length);
    driveState.pathPoolUsed += MediumHead + length;
    return at;
}

/* pread(2) without EINTR, as the image reader's hook. */
static int readImage(void* context, int64_t offset, void* buffer, int count)
{
    ssize_t n;
    do n = pread((int)(intptr_t)context, buffer, (size_t)count, (off_t)offset);
    while (n < 0 && errno == EINTR);
    return (int)n;
}

/* Puts the drive's medium number medium in, or none at the changer's end.
** A disk image stays open from the start to the end of the program, so
** that a file open on it reads on after a swap, as one on a directory
** does; it is checked whole again at each insertion. */
static void insertMedium(Drive* drive)
{
    drive->inserted = 0;
    drive->imageFd = -1;
    if (drive->medium == drive->mediaCount) return;
    int at = drive->firstMedium, k = drive->medium;
    if (at < 0) {
        drive->inserted = drive->onlyMedium;
        return;
    }
    while (k--) memcpy(&at, driveState.pathPool + at, sizeof at);
    memcpy(&drive->imageFd, driveState.pathPool + at + sizeof(int), sizeof(int));
    drive->inserted = driveState.pathPool + at + MediumHead;
    struct stat st;
    FatFinding finding;
    drive->imageSound = drive->imageFd >= 0 && fstat(drive->imageFd, &st) == 0 &&
                        fatMount(&drive->image, readImage, (void*)(intptr_t)drive->imageFd, st.st_size) == FatOk &&
                        fatCheck(&drive->image, &finding) == FatOk;
}

/* The drive a letter names, or null for a letter outside A-Z. */
static Drive* driveOfLetter(char letter)
{
    int index = upperCaseChar((uint8_t)letter) - 'A';
    return index >= 0 && index < DriveCount ? &driveState.drives[index] : 0;
}

/* ---- drives ---- */

void resetDrives(void)
{
    resetReplacements();
    resetFileOperations();
    memset(driveState.drives, 0, sizeof driveState.drives);
    beginBeneathStep();
    driveState.current = 0;
    char* programDir = driveState.programDir;
    const char* programHostFile = driveState.programHostFile ? driveState.programHostFile : "";
    strncpy(programDir, programHostFile, HostPathMax - 1);
    char* slash = strrchr(programDir, '/');
    driveState.programName = slash ? programHostFile + (slash - programDir) + 1 : programHostFile;
    if (slash) *(slash == programDir ? slash + 1 : slash) = 0;
    else strcpy(programDir, ".");
    if (!getcwd(driveState.hostCwd, sizeof driveState.hostCwd)) strcpy(driveState.hostCwd, ".");
    Drive* drives = driveState.drives;
    for (int d = 0; d < DriveCount; d++) drives[d].firstMedium = -1;
    drives[0].onlyMedium = programDir, drives[0].mediaCount = 1;
    drives[2].onlyMedium = driveState.hostCwd, drives[2].mediaCount = 1;
    insertMedium(&drives[0]);
    insertMedium(&drives[2]);
}

void setProgramHostFile(const char* hostPath)
{
    int kept = keepPath(hostPath, -1);
    driveState.programHostFile = kept < 0 ? "" : driveState.pathPool + kept + MediumHead;
}

/* A file named so is taken for a disk image even when its boot sector
** is none, to fail as a damaged one when it is read. */
static bool namedAsImage(const char* path)
{
    size_t length = strlen(path);
    return length > 4 && sameHostName(path + length - 4, ".img");
}

/* Adds the directory or disk image at path as the drive's last medium. */
static DriveMapping addMedium(Drive* drive, const char* path)
{
    char absolute[HostPathMax];
    struct stat st;
    FatVolume probe;
    /* A regular file is a disk image; the open cannot wait on a pipe. */
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (fstat(fd, &st) || !S_ISREG(st.st_mode))) close(fd), fd = -1;
    if (fd >= 0 && !namedAsImage(path) && fatMount(&probe, readImage, (void*)(intptr_t)fd, st.st_size) != FatOk) {
        close(fd);
        return MapNotAnImage;
    }
    int kept = fd >= 0 ? keepPath(path, fd) : canonicalDirectory(path, absolute) ? keepPath(absolute, -1) : -1;
    if (kept < 0) return MapNoMedium;
    if (drive->firstMedium < 0) drive->firstMedium = kept;
    else memcpy(driveState.pathPool + drive->lastMedium, &kept, sizeof kept);
    drive->lastMedium = kept;
    drive->mediaCount++;
    insertMedium(drive);
    return MapOk;
}

DriveMapping mapDrive(char letter, const char* hostDir)
{
    Drive* drive = driveOfLetter(letter);
    if (!drive) return MapNoMedium;
    if (!drive->mappedByUser) {
        drive->mappedByUser = true;
        drive->mediaCount = 0;
        drive->medium = 0;
        drive->firstMedium = -1;
    }
    if (!*hostDir) {
        drive->mediaCount = 0;
        drive->firstMedium = -1;
        return MapOk;
    }
    /* A set's folder stands for its disks, in order. */
    char disk[SetDiskPathMax];
    int n = 1;
    for (DriveMapping mapped; setFolderDisk(hostDir, n, disk); n++)
        if ((mapped = addMedium(drive, disk)) != MapOk) return mapped;
    return n > 1 ? MapOk : addMedium(drive, hostDir);
}

void limitDriveSpace(char letter, int64_t bytes)
{
    Drive* drive = driveOfLetter(letter);
    drive->limited = true;
    drive->freeLimit = bytes;
    drive->grown = 0;
}

int64_t driveQuotaRoom(int index)
{
    const Drive* drive = &driveState.drives[index];
    if (!drive->limited) return -1;
    return drive->freeLimit > drive->grown ? drive->freeLimit - drive->grown : 0;
}

void noteDriveGrowth(int index, int64_t bytes) { driveState.drives[index].grown += bytes; }

/* The first drive with several media; null when there is none. */
static Drive* changerDrive(void)
{
    for (Drive& drive : driveState.drives)
        if (drive.mediaCount > 1) return &drive;
    return 0;
}

void swapDisk(void)
{
    Drive* drive = changerDrive();
    if (!drive) return;
    drive->medium = (drive->medium + 1) % (drive->mediaCount + 1);
    drive->currentDir[0] = 0;
    insertMedium(drive);
}

bool diskChanger(char* letter, int* medium, int* media)
{
    const Drive* drive = changerDrive();
    if (!drive) return false;
    *letter = (char)('A' + (drive - driveState.drives));
    *medium = drive->medium < drive->mediaCount ? drive->medium + 1 : 0;
    *media = drive->mediaCount;
    return true;
}

bool insertNextMedium(char letter)
{
    Drive* drive = driveOfLetter(letter);
    if (!drive || drive->medium + 1 >= drive->mediaCount) return false;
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
static int normalizePath(const DosString path, int* driveIndex, uint8_t* out)
{
    int start = 1, index = driveState.current;
    if (path[0] >= 2 && path[2] == ':') {
        index = upperCaseChar(path[1]) - 'A';
        if (index < 0 || index >= DriveCount) return DosInvalidDrive;
        start = 3;
    }
    const Drive* drive = &driveState.drives[index];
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

/* A normalised DOS path as host names at out, '/' for each backslash;
** returns the end, where it puts the NUL. */
static char* putHostNames(const DosString dosPath, char* out)
{
    for (int i = 1; i <= dosPath[0]; i++)
        out += dosPath[i] == '\\' ? (*out = '/', 1) : utf8FromCp437(dosPath[i], out);
    *out = 0;
    return out;
}

/* The place of a normalised path on the disk image in drive. */
static int findOnImage(const Drive* drive, ResolvedPath* resolved)
{
    if (!drive->imageSound) return DosGeneralFailure;
    const FatEntry* entry = &resolved->entry;
    int found = fatFind(&drive->image, resolved->dosPath + 1, resolved->dosPath[0], &resolved->entry);
    BeneathPlace* place = &resolved->place;
    resolved->image = &drive->image;
    place->exists = found == FatOk;
    place->mode = entry->attributes & FatDirectory ? S_IFDIR | 0555 : entry->attributes & FatReadOnly ? S_IFREG | 0444
                                                                                                   : S_IFREG | 0644;
    place->size = entry->size;
    return found == FatDamaged ? DosGeneralFailure : found == FatNoPath ? DosPathNotFound : 0;
}

int resolvePath(const DosString path, bool followLast, ResolvedPath* resolved)
{
    resolved->place.dirFd = -1;
    resolved->drive = 0;
    resolved->image = 0;
    int error = normalizePath(path, &resolved->drive, resolved->dosPath);
    if (error) return error;
    const char* inside = resolved->hostNames;
    putHostNames(resolved->dosPath, resolved->hostNames);
    const Drive* drive = &driveState.drives[resolved->drive];
    const char* root = drive->inserted;
    const char* programName = driveState.programName;
    if (resolved->drive == 0 && *programName && inside[0] == '/' && sameHostName(inside + 1, programName))
        root = driveState.programDir, inside = programName;
    else if (drive->imageFd >= 0)
        return findOnImage(drive, resolved);
    error = findBeneath(root, inside, followLast, &resolved->place);
    return error ? dosErrorFromHost(error, DosPathNotFound) : 0;
}

void hostPathOf(const DosString dosPath, char* out)
{
    int driveIndex;
    DosString normal;
    out[0] = 0;
    if (normalizePath(dosPath, &driveIndex, normal)) return;
    const char* root = driveState.drives[driveIndex].inserted;
    size_t length = strlen(root);
    if (length + 4 * DosStringMax + 2 > HostPathMax) return;
    memcpy(out, root, length);
    putHostNames(normal, out + length);
}

/* ---- directories ---- */

void changeDirectory(const DosString path)
{
    FAULT_POINT("chdir");
    DosString rest;
    stringCopy(rest, path);
    if (path[0] >= 2 && path[2] == ':') {
        int driveIndex = upperCaseChar(path[1]) - 'A';
        if (driveIndex < 0 || driveIndex >= DriveCount || driveState.drives[driveIndex].mediaCount == 0)
            return failIo(DosInvalidDrive);
        driveState.current = driveIndex;
        if (path[0] == 2) return;
        stringSlice(rest, path, 3, path[0]);
    }
    if (rest[0] == 0) return failIo(DosPathNotFound);
    ResolvedPath resolved;
    int error = resolvePath(rest, true, &resolved);
    if (!error && !(resolved.place.exists && S_ISDIR(resolved.place.mode))) error = DosPathNotFound;
    releaseBeneath(&resolved.place);
    if (error) return failIo(error);
    uint8_t* current = driveState.drives[resolved.drive].currentDir;
    stringClear(current);
    for (int i = 1; i <= resolved.dosPath[0]; i++) stringAppendChar(current, upperCaseChar(resolved.dosPath[i]));
}

void makeDirectory(const DosString path)
{
    FAULT_POINT("mkdir");
    ResolvedPath resolved;
    int error = resolvePath(path, false, &resolved);
    if (error) return failIo(error);
    BeneathPlace* place = &resolved.place;
    if (resolved.image) failIo(DosWriteProtected);
    else if (place->exists) failIo(DosAccessDenied);
    else if (mkdirat(place->dirFd, place->name, 0755)) failIo(dosErrorFromHost(errno, DosPathNotFound));
    noteBeneathChange(place->dirFd);
    releaseBeneath(place);
}

int32_t driveFreeSpace(int number)
{
    if (number < 1 || number > DriveCount) return -1;
    const Drive* drive = &driveState.drives[number - 1];
    if (drive->mediaCount == 0 || drive->medium == drive->mediaCount) return -1;
    int64_t bytes;
    if (drive->limited) {
        bytes = drive->freeLimit - drive->grown;
        if (bytes < 0) bytes = 0;
    } else if (drive->imageFd >= 0) {
        bytes = drive->imageSound ? fatFreeBytes(&drive->image) : -1;
    } else {
        struct statfs fs;
        if (statfs(drive->inserted, &fs)) return -1;
        bytes = (int64_t)fs.f_bavail * (int64_t)fs.f_bsize;
    }
    return bytes > INT32_MAX ? INT32_MAX : (int32_t)bytes;
}
