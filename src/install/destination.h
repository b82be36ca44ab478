/*
** The destination side of an installation: making the directories of a
** path, telling whether a target is already there, and asking before it
** is replaced.
*/
#ifndef VINSTALL_DESTINATION_H
#define VINSTALL_DESTINATION_H

#include <stdint.h>

#include "dos/dos_string.h"
/* Enters or makes every directory of path (drive, colon, backslash, ...)
** up to its last backslash; the last component is never made. Leaves the
** path's drive current. A directory that can be neither entered nor made
** ends the program with 2 after an "Error!" window and a key. */
void createDirectoryPath(const DosString path);

/* True when path opens as an existing file for reading and writing; false
** only when there is no such file. Any other failure (a read-only file, a
** directory of that name, a fault) is the fatal I/O stop: guessing
** "absent" there could replace a file that its mode keeps. */
bool fileExists(const DosString path);

/* The "Overwrite?" window for targetName; waits for Y or N in either case
** and returns true for Y. Leaves the install window cleared. */
bool askOverwrite(const DosString targetName);

#endif
