/*
** The folder of a floppy set as vpack makes and reads one, taken by the
** installer's drives by the same rule: its disks disk1, disk2, ... as
** directories, or disk1.img, disk2.img, ... as disk images, beside no
** installer script of its own.
*/
#ifndef VINSTALL_SET_FOLDER_H
#define VINSTALL_SET_FOLDER_H

#include "platform/beneath.h"

/* The folder's path, a slash and a disk's name. */
enum { SetDiskPathMax = BeneathPathMax + 1 + BeneathNameMax };

/* Disk n (from 1) of folder, a host path, when folder is a set's folder:
** one that holds nothing named INSTALL.SCR, and whose disks are the
** directories disk1, disk2, ... when disk1 is a directory, else the
** regular files disk1.img, disk2.img, ..., names matched in any ASCII
** case. Puts the disk's host path at out (SetDiskPathMax bytes) and
** returns true while that disk is there. A set runs from disk 1 to the
** first disk missing: a caller asks for 1, 2, ... and stops at the first
** false, which for 1 means folder is no set's folder (or no folder). */
bool setFolderDisk(const char* folder, int n, char* out);

#endif
