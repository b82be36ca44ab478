/*
** DOS files on Linux: the result of the last operation as a DOS error
** number, the fatal I/O stop, the fault countdown of test builds, and the
** operations on files, of a host directory or a disk image: open, read
** through a read-ahead buffer, write within the drive's quota, seek, size,
** close and delete.
*/
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/files_linux_internal.h"
#include "platform/host.h"

/* Files opened for reading are read through a buffer of their own: the
** script is read a byte at a time and the data stream in chunks of a few
** KB, and one host read serves many of them. */
enum { ReadAheadMax = 3, ReadAheadSize = 32 * 1024 };

typedef struct ReadAhead {
    bool used;
    uint64_t device, inode; /* the host file read; 0 for one on a disk image */
    int start, end;         /* the bytes of buffer not yet handed out */
    uint8_t buffer[ReadAheadSize];
} ReadAhead;

typedef struct FileState {
    int lastError;                   /* what lastIoError reads next */
    ReadAhead readAheads[ReadAheadMax];
#ifdef VINSTALL_FAULTS
    long faultCountdown;             /* the operation that fails, counted from the next; 0 for none */
    long operationCount;             /* operations since start, for --count-io */
    int64_t bytesWritten;
#endif
} FileState;

static FileState fileState;

/* The DOS error each host error stands for; every other is 162. */
static const uint8_t dosErrors[][2] = {
    {ENOTDIR, DosPathNotFound},      {ENAMETOOLONG, DosPathNotFound}, {ELOOP, DosPathNotFound},
    {EMFILE, DosTooManyOpenFiles},   {ENFILE, DosTooManyOpenFiles},   {EACCES, DosAccessDenied},
    {EPERM, DosAccessDenied},        {EISDIR, DosAccessDenied},       {EEXIST, DosAccessDenied},
    {ENOTEMPTY, DosAccessDenied},    {ETXTBSY, DosAccessDenied},      {EXDEV, DosAccessDenied},
    {EBADF, DosInvalidHandle},       {ENOSPC, DosDiskWriteError},     {EDQUOT, DosDiskWriteError},
    {EFBIG, DosDiskWriteError},      {EROFS, DosWriteProtected},      {ENOMEDIUM, DosDriveNotReady},
};

int dosErrorFromHost(int error, int missingAs)
{
    if (error == ENOENT) return missingAs;
    for (const auto& pair : dosErrors)
        if (pair[0] == error) return pair[1];
    return DosGeneralFailure;
}

void failIo(int error) { fileState.lastError = error; }

int pendingIoError(void) { return fileState.lastError; }

#ifdef VINSTALL_FAULTS
void failOperation(long n) { fileState.faultCountdown = n; }

static void reportOperations(void)
{
    char line[96];
    int n = snprintf(line, sizeof line, "vinstall: %ld file operations, %lld bytes written\n", fileState.operationCount,
                     (long long)fileState.bytesWritten);
    if (write(2, line, n) < 0) {}
}

void countOperations(void) { atexit(reportOperations); }

bool faultInjected(const char* operation)
{
    fileState.operationCount++;
    if (fileState.faultCountdown <= 0 || --fileState.faultCountdown) return false;
    const char* parts[] = {"vinstall: injected fault: ", operation, "\n"};
    for (const char* part : parts)
        if (write(2, part, strlen(part)) < 0) break;
    failIo(DosGeneralFailure);
    return true;
}
#endif

int lastIoError(void)
{
    int error = fileState.lastError;
    fileState.lastError = 0;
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

/* ---- reading ahead ---- */

static void startReadAhead(DosFile* file, const BeneathPlace* place)
{
    for (int k = 0; k < ReadAheadMax; k++) {
        ReadAhead* ahead = &fileState.readAheads[k];
        if (!ahead->used) {
            ahead->used = true;
            ahead->start = ahead->end = 0;
            ahead->device = place->device;
            ahead->inode = place->inode;
            file->readAhead = k + 1;
            return;
        }
    }
}

static void endReadAhead(DosFile* file)
{
    if (file->readAhead) fileState.readAheads[file->readAhead - 1].used = false;
    file->readAhead = 0;
}

void resetFileOperations(void)
{
    for (ReadAhead& ahead : fileState.readAheads) ahead.used = false;
    fileState.lastError = 0;
}

/* ---- files ---- */

bool startFileOperation(DosFile* file, const DosString path, int recordSize, ResolvedPath* resolved,
                        const char* operation)
{
    (void)operation;
    file->handle = ClosedFile;
    file->recordSize = recordSize;
    file->replacement = 0;
    file->readAhead = 0;
    file->position = file->size = 0;
    file->onImage = false;
    resolved->place.dirFd = -1;
    FAULT_POINT(operation, false);
    int error = resolvePath(path, true, resolved);
    file->drive = resolved->drive;
    if (error) return failIo(error), false;
    return true;
}

void openFile(DosFile* file, const DosString path, int recordSize, OpenAccess access)
{
    ResolvedPath resolved;
    if (!startFileOperation(file, path, recordSize, &resolved, "open")) return;
    BeneathPlace* place = &resolved.place;
    if (!place->exists) {
        failIo(DosFileNotFound);
    } else if (S_ISDIR(place->mode) || (access == ReadWrite && !(place->mode & S_IWUSR))) {
        failIo(DosAccessDenied);
    } else if (resolved.image) {
        /* As DOS opens a file on a write-protected disk for writing too: only a write fails. */
        file->image = *resolved.image;
        file->size = resolved.entry.size;
        fatOpen(&resolved.entry, &file->imageFile);
        file->onImage = true;
        file->handle = (int)(intptr_t)file->image.context;
        place->device = place->inode = 0;
        if (access == ReadOnly) startReadAhead(file, place);
    } else {
        int fd = openat(place->dirFd, place->name, (access == ReadOnly ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) failIo(dosErrorFromHost(errno, DosFileNotFound));
        file->handle = fd < 0 ? ClosedFile : fd;
        if (fd >= 0 && access == ReadOnly) startReadAhead(file, place);
    }
    releaseBeneath(&resolved.place);
}

static bool checkOpen(DosFile* file)
{
    if (file->handle >= 0) return true;
    failIo(DosFileNotOpen);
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

/* read(2) of a host file, or of a file on a disk image at its position:
** the count, 0 at the end, -1 with errno. */
static ssize_t sourceRead(DosFile* file, void* buffer, size_t size)
{
    if (!file->onImage) return hostRead(file->handle, buffer, size);
    if (file->position >= file->size) return 0;
    int n = fatRead(&file->image, &file->imageFile, (uint32_t)file->position, buffer,
                    size > ReadAheadSize ? ReadAheadSize : (int)size);
    if (n < 0) return errno = EIO, -1;
    file->position += n;
    return n;
}

/* Up to size bytes from the file's position; fewer only at its end or on
** an error, which is then the last error. */
static size_t readBytes(DosFile* file, uint8_t* out, size_t size)
{
    size_t done = 0;
    ReadAhead* ahead = file->readAhead ? &fileState.readAheads[file->readAhead - 1] : 0;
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
        /* A read may wait, on a pipe or a slow disk: what is done is shown
        ** first, and the tree may have changed under the program meanwhile. */
        keepTerminalCurrent(true);
        ssize_t n = direct ? sourceRead(file, out + done, size - done)
                           : sourceRead(file, ahead->buffer, ReadAheadSize);
        checkBeneathAgain();
        if (n < 0) failIo(dosErrorFromHost(errno, DosGeneralFailure));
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
    ReadAhead* ahead = file->readAhead ? &fileState.readAheads[file->readAhead - 1] : 0;
    if (ahead && ahead->start >= (int)count) ahead->start -= (int)count;
    else if (file->onImage) file->position -= (int64_t)count;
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
    if (readBytes(file, &byte, 1) == 0 && !fileState.lastError) failIo(DosDiskReadError);
    return byte;
}

/* ---- writing ---- */

int writeBlock(DosFile* file, const void* buffer, int count)
{
    FAULT_POINT("write", 0);
    if (!checkOpen(file) || count <= 0) return 0;
    if (file->onImage) return failIo(DosWriteProtected), 0;
    if (!file->replacement) {
        /* An opened file: where it stands is the host's to tell. */
        struct stat st;
        off_t at = lseek(file->handle, 0, SEEK_CUR);
        if (at < 0 || fstat(file->handle, &st)) return failIo(dosErrorFromHost(errno, DosGeneralFailure)), 0;
        file->position = at;
        file->size = st.st_size;
    }
    size_t wanted = (size_t)count * file->recordSize, done = 0;
    int64_t room = driveQuotaRoom(file->drive);
    if (room >= 0) {
        int64_t over = file->position + (int64_t)wanted - file->size - room;
        if (over > 0) wanted = over >= (int64_t)wanted ? 0 : wanted - (size_t)over;
        wanted -= wanted % file->recordSize;
    }
    while (done < wanted) {
        ssize_t n = write(file->handle, (const char*)buffer + done, wanted - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
        if (n < 0) {
            failIo(dosErrorFromHost(errno, DosGeneralFailure));
            break;
        }
        done += (size_t)n;
    }
    /* The quota takes what the file grew by. */
    file->position += (int64_t)done;
    if (file->position > file->size) {
        if (room >= 0) noteDriveGrowth(file->drive, file->position - file->size);
        file->size = file->position;
    }
#ifdef VINSTALL_FAULTS
    fileState.bytesWritten += (int64_t)done;
#endif
    return (int)(done / file->recordSize);
}

void seekFile(DosFile* file, int32_t record)
{
    FAULT_POINT("seek");
    if (!checkOpen(file)) return;
    off_t to = (off_t)record * file->recordSize;
    if (record < 0 || (!file->onImage && lseek(file->handle, to, SEEK_SET) < 0)) return failIo(DosGeneralFailure);
    if (file->readAhead) {
        ReadAhead* ahead = &fileState.readAheads[file->readAhead - 1];
        ahead->start = ahead->end = 0;
    }
    file->position = to;
}

int32_t fileSize(DosFile* file)
{
    FAULT_POINT("size", 0);
    struct stat st;
    if (!checkOpen(file)) return 0;
    int64_t bytes = file->size;
    if (!file->replacement && !file->onImage) {
        if (fstat(file->handle, &st)) {
            failIo(dosErrorFromHost(errno, DosGeneralFailure));
            return 0;
        }
        bytes = st.st_size;
    }
    int64_t records = bytes / file->recordSize;
    return records > INT32_MAX ? INT32_MAX : (int32_t)records;
}

/* The host file that path names, a link followed, as its device and
** inode; 0 and 0 when it names none, or a file of a disk image. */
static void findHostFile(const DosString path, uint64_t* id)
{
    ResolvedPath resolved;
    id[0] = id[1] = 0;
    if (resolvePath(path, true, &resolved) == 0 && !resolved.image && resolved.place.exists) {
        id[0] = resolved.place.device;
        id[1] = resolved.place.inode;
    }
    releaseBeneath(&resolved.place);
}

bool readsFromFile(const DosString path, const DosString source)
{
    uint64_t target[2], other[2];
    findHostFile(path, target);
    if (!target[1]) return false;
    for (const ReadAhead& ahead : fileState.readAheads)
        if (ahead.used && ahead.device == target[0] && ahead.inode == target[1]) return true;
    DosString program;
    programPath(program);
    const uint8_t* others[] = {program, source};
    for (const uint8_t* name : others) {
        findHostFile(name, other);
        if (other[0] == target[0] && other[1] == target[1]) return true;
    }
    return false;
}

void checkDirectoriesAgain(void) { checkBeneathAgain(); }

/* A created file takes its target's place only when its close went well:
** a failed close may have lost bytes. */
void closeFile(DosFile* file)
{
    FAULT_POINT("close");
    if (!checkOpen(file)) return;
    bool named = !file->replacement || nameCreatedFile(file);
    int result = file->onImage ? 0 : close(file->handle);
    file->handle = ClosedFile;
    endReadAhead(file);
    if (result && errno != EINTR) failIo(dosErrorFromHost(errno, DosGeneralFailure));
    else result = 0;
    if (file->replacement) endReplacement(file, named && result == 0);
}

void discardFile(DosFile* file)
{
    if (file->handle >= 0 && !file->onImage) close(file->handle);
    file->handle = ClosedFile;
    endReadAhead(file);
    if (file->replacement) endReplacement(file, false);
}

void deleteFile(const DosString path)
{
    FAULT_POINT("delete");
    ResolvedPath resolved;
    int error = resolvePath(path, false, &resolved);
    if (error) return failIo(error);
    BeneathPlace* place = &resolved.place;
    if (resolved.image) failIo(DosWriteProtected);
    else if (!place->exists) failIo(DosFileNotFound);
    else if (S_ISDIR(place->mode) || !(place->mode & S_IWUSR)) failIo(DosAccessDenied);
    else if (noteBeneathChange(place->dirFd), !parkFile(place) && unlinkat(place->dirFd, place->name, 0))
        failIo(dosErrorFromHost(errno, DosFileNotFound));
    else noteDriveGrowth(resolved.drive, -place->size);
    releaseBeneath(place);
}
