/*
** DOS file and directory services on the host: drives mapped to host
** directories, DOS paths resolved beneath them, files of fixed-size
** records that replace their target only when closed, and the result of
** the last operation as a DOS error number.
*/
#ifndef VINSTALL_FILES_H
#define VINSTALL_FILES_H

#include <stdint.h>

#include "dos/dos_string.h"
#include "media/fat_image.h"

/* DOS error numbers that lastIoError reports. Host errors map onto them. */
enum DosError {
    DosOk = 0,
    DosFileNotFound = 2,      /* ENOENT on the last component */
    DosPathNotFound = 3,      /* ENOENT or ENOTDIR on a directory of the path */
    DosTooManyOpenFiles = 4,  /* EMFILE, ENFILE */
    DosAccessDenied = 5,      /* EACCES, EPERM, EISDIR, EEXIST on mkdir, read-only file,
                              ** a link that leads outside the drive */
    DosInvalidHandle = 6,     /* an operation on a file that is not open */
    DosInvalidDrive = 15,     /* a drive letter that names no drive */
    DosDiskReadError = 100,   /* a byte read past the end of a file */
    DosDiskWriteError = 101,  /* ENOSPC, EDQUOT, EFBIG on a write that wrote nothing */
    DosFileNotOpen = 103,     /* close of a file that is not open */
    DosWriteProtected = 150,  /* EROFS: a write to read-only media, or to a disk image */
    DosDriveNotReady = 152,   /* a disk changer that holds no medium */
    DosGeneralFailure = 162   /* EIO and every other host failure; a damaged disk image */
};

/* How an existing file is opened. Reads of the program file, scripts,
** volume files, sources and data streams ask for reading only, as read-only
** media and a running executable refuse write access. */
enum OpenAccess { ReadOnly, ReadWrite };

typedef struct DosFile {
    int handle;       /* host descriptor, -1 when closed */
    int recordSize;   /* bytes per record: counts, positions and sizes are in records */
    int drive;        /* 0 = A; for the free-space quota of --free */
    int replacement;  /* created: 1 + its slot among the unfinished files; 0 otherwise */
    int readAhead;    /* read only: 1 + its read-ahead buffer; 0 for none */
    int64_t position; /* created: where the next write goes */
    int64_t size;     /* created: its bytes, counted instead of asked for */
    bool onImage;     /* read from a disk image (handle is the image's): image and imageFile */
    FatVolume image;
    FatFile imageFile;
} DosFile;

enum { ClosedFile = -1 };

/* Opens an existing file. DOS opens ask for reading and writing; a file
** whose owner write bit is clear carries the read-only attribute and
** refuses that with 5, also for root. */
void openFile(DosFile* file, const DosString path, int recordSize, OpenAccess access);

/* Creates a new, empty file for writing that takes the place of path when
** it is closed: the bytes go to a new file beside the target, and closing
** renames it over the target. An existing file is thus never written
** through (a hard link to it keeps its bytes) and stays whole until then. */
void createFile(DosFile* file, const DosString path, int recordSize);

/* Closes a created file without letting it take its target's place: the
** new file is removed and the target stays as it was. */
void discardFile(DosFile* file);

/* Removes every created file not yet closed; for the ways out of the
** program, signal handlers included (it only unlinks). */
void discardUnfinishedFiles(void);

/* Reads or writes up to count records and returns how many were done; a
** short count (end of file, full disk) is no error. */
int readBlock(DosFile* file, void* buffer, int count);
int writeBlock(DosFile* file, const void* buffer, int count);

/* One byte; reading past the end fails with 100. */
uint8_t readFileByte(DosFile* file);

void seekFile(DosFile* file, int32_t record);
int32_t fileSize(DosFile* file);

/* Whether path names a file the program reads from: one open for reading
** (the script or volume file, a source, the data stream), the program
** file, or the file that source names. A target that is one of them must
** not be written. */
bool readsFromFile(const DosString path, const DosString source);

/* The directories that paths were found in are checked again, each at its
** next use, that their paths still lead to them. The run calls it before
** each member: a directory moved or removed meanwhile is never written
** into again, and the paths that led through it are walked afresh. */
void checkDirectoriesAgain(void);

/* Closes the file; a created one now takes its target's place. */
void closeFile(DosFile* file);
void deleteFile(const DosString path);

/* A leading letter and colon make that drive current (15 when it names no
** drive); when more follows, that drive's current directory changes. */
void changeDirectory(const DosString path);
void makeDirectory(const DosString path);

/* Free bytes of drive (1 = A), capped at 2147483647; -1 for an invalid drive. */
int32_t driveFreeSpace(int drive);

/* The number driveFreeSpace takes for a drive letter (upper case). */
inline int driveNumber(uint8_t letter) { return letter - ('A' - 1); }

/* The error number of the last file or directory operation; reading it
** clears it to 0. */
int lastIoError(void);

/* The fatal I/O stop for an operation whose failure the caller does not
** test: when the last operation failed, writes "Runtime error NNN at
** XXXX:XXXX." to standard output and ends with the error number. */
void ioCheck(void);

/* The fatal I/O stop for error, which the caller has taken from lastIoError. */
[[noreturn]] void ioStop(int error);

/* What mapDrive made of a path. */
enum DriveMapping {
    MapOk = 0,
    MapNoMedium,  /* no directory or regular file there, a bad letter, or no room left to keep it */
    MapNotAnImage /* a regular file whose boot sector is no FAT12 or FAT16 one, not named *.img */
};

/* Maps drive letter (A-Z) to a host directory, or to a FAT12 or FAT16
** disk image when the path is a regular file: read-only, as a
** write-protected disk (writes, creates, deletes and new directories fail
** with 150; a damaged image, one named *.img whatever its boot sector,
** fails what needs it with 162). A set's folder (set_folder.h) gives its
** disks in order. Called again for the same letter it adds the next medium
** of a disk changer; an empty path leaves the drive unmapped. */
DriveMapping mapDrive(char letter, const char* hostDir);

/* Gives drive letter a fixed free-space figure and write quota. */
void limitDriveSpace(char letter, int64_t bytes);

/* The disk swap: the changer drive takes its next medium (after the last
** one it is empty, then the first one comes again). */
void swapDisk(void);

/* The host path that dosPath names beneath its drive's directory, in
** UTF-8 with the names as written, into out (BeneathPathMax bytes); ""
** for a path that names none. */
void hostPathOf(const DosString dosPath, char* out);

/* Of the last created file that was closed or dropped: its bytes, and
** whether it took the place of a file that was there. */
int64_t lastCreatedBytes(void);
bool lastCreatedReplaced(void);

/* The disk changer (the first drive with several media): its letter, the
** medium in it (0 for none) and how many it has; false when there is none. */
bool diskChanger(char* letter, int* medium, int* media);

/* Puts the next medium into drive letter, as an unattended run answers a
** disk prompt; false when the drive has no medium after the one in it. */
bool insertNextMedium(char letter);

/* Host file that DOS path A:\<program name> stands for. */
void setProgramHostFile(const char* hostPath);

/* Fault injection, in test builds (VINSTALL_FAULTS) only: the nth file or
** directory operation from now on fails, once, with 162, and says so on
** stderr. */
void failOperation(long n);

/* Test builds only: at exit, tells on stderr how many file operations ran
** and how many bytes were written. */
void countOperations(void);

/* Puts the drives back to their start: A and C only, A current, every
** current directory at its root. */
void resetDrives(void);

#endif
