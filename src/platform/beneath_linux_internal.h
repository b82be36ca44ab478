/*
** What the parts of resolution beneath a root share: the kept directories
** with their listings, and the table that holds the listings. Not for
** anything outside src/platform/beneath_*.
*/
#ifndef VINSTALL_BENEATH_LINUX_INTERNAL_H
#define VINSTALL_BENEATH_LINUX_INTERNAL_H

#include <stdint.h>
#include <sys/stat.h>

#include "platform/beneath.h"

enum { KeptPathMax = 512 }; /* longer paths are walked every time */

/* A directory that holds a place found, kept open for the paths after it. */
typedef struct KeptDir KeptDir;

/* What findInKept gives for a name that is a link to follow: the walk does that. */
enum { FollowInWalk = -1 };

/* The kept directory for (root, dir), checked: its path still leads to it.
** Null when there is none. */
KeptDir* findKept(const char* root, const char* dir);

/* The place of name (the last component of a path; "" for the directory
** itself) in kept directory k, held for the caller: within a step the
** last place found there again while nothing changed there. Returns 0, the
** host's error, or FollowInWalk. */
int findInKept(KeptDir* k, const char* name, bool followLast, BeneathPlace* place);

/* Keeps directory fd, which the walk of dir beneath root reached by
** hostPath, for the paths after it, as held by the place found. A
** directory has one kept entry, known by its device and inode, and so one
** watch and one listing: one kept already, under another spelling of its
** path or where it was before it moved, is not kept again (false, as when
** there is no room). */
bool keepDirectory(const char* root, const char* dir, const char* hostPath, int fd);

/* Within a step, every place found is found again and every kept
** directory checked again at its next use; without steps, nothing. */
void lookAgain(void);

/* The place's entry as st tells it, or no entry when st is null. */
void setPlace(BeneathPlace* place, const struct stat* st);

/* Finds name in directory at, as written or in another ASCII case, with
** its status in st; k, when given, is that directory kept, whose listing
** answers for a name that is not there. Returns 0, ENOENT when it is not
** there, or the host's error. */
int lookUpEntry(int at, KeptDir* k, char* name, struct stat* st);

/* The listing table: a listing is a number; listingAdd is false when the
** table is full, and it is then cleared (larger when it can be), every
** listing gone. */
unsigned newListing(void);
bool listingHas(unsigned listing, const char* name);
void listingRemove(unsigned listing, const char* name);
bool listingAdd(unsigned listing, const char* name);
void clearListings(void);

#endif
