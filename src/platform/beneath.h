/*
** Host paths resolved beneath a root directory, one component at a time
** through directory descriptors: no symbolic link and no rename during the
** walk can lead outside the root. Links are followed by hand, and only
** while they stay inside. Names match existing entries without regard to
** ASCII case. Shared by the installer's drives and by vpack.
*/
#ifndef VINSTALL_BENEATH_H
#define VINSTALL_BENEATH_H

#include <stdint.h>

enum {
    BeneathNameMax = 256 * 3, /* a name of 255 code page 437 characters in UTF-8 */
    BeneathPathMax = 4096,
    BeneathDepthMax = 64      /* directories open at once on the way down */
};

/* Where a path leads: the directory that holds its last component, open
** (and perhaps kept open for later paths), and that component's host
** name. */
typedef struct BeneathPlace {
    int dirFd;                  /* inside the root; -1 when not resolved */
    char name[BeneathNameMax];  /* an entry of that name in any ASCII case, else as
                                ** written; "." for the directory itself */
    bool exists;
    uint32_t mode;              /* st_mode of the entry, when it exists */
    int64_t size;               /* its size in bytes */
    uint64_t device, inode;     /* which file it is, when it exists */
} BeneathPlace;

/* Resolves path (host names joined by '/', taken relative to root, which
** must be an absolute path without links) beneath root. A link on the way
** is followed when its target stays inside root, and so is a link in the
** last place when followLast is set; otherwise the place is the link
** itself. Returns 0, or an errno value: ENOENT or ENOTDIR when a directory
** on the way is missing or is none, EXDEV when a link or ".." leads outside
** root, ELOOP after 40 links, ENAMETOOLONG, or what the host reported. On
** success the caller acts on (dirFd, name) with the *at calls and
** O_NOFOLLOW, then calls releaseBeneath. */
int findBeneath(const char* root, const char* path, bool followLast, BeneathPlace* place);

/* Lets go of place->dirFd; safe on a place that did not resolve. */
void releaseBeneath(BeneathPlace* place);

/* The same for a directory descriptor taken from a place and kept on. */
void releaseBeneathDirectory(int dirFd);

/* The directory that holds a path's last component is kept open, so that
** the next path through it need not walk again: it starts there once a
** stat of the directory's path has shown that it still leads to it. Names
** missing as written are matched against a listing of the directory, which
** the kernel's change notices keep true, instead of a scan.
** A caller that calls beginBeneathStep has that stat made once per
** directory and check (below), and the last place found in each directory
** given again until it tells of a change there with noteBeneathChange;
** without steps every path is checked and looked up. A new step begins
** wherever the tree may have changed under the caller (while a user was
** asked, when a disk was changed), and whenever a kept directory is found
** to be no longer where its path leads: it is never used again, and the
** paths through it are walked afresh. */
void beginBeneathStep(void);

/* Within the step, each kept directory is checked again at its next use:
** for each new piece of work (an installer's member), and after a wait
** in which the tree may have changed. */
void checkBeneathAgain(void);

/* Back to no steps, every path checked: for a process that goes on to use
** paths as vpack does after it used them as the installer does. */
void endBeneathSteps(void);

/* The caller made, renamed or removed an entry of directory dirFd. */
void noteBeneathChange(int dirFd);

/* The absolute path of directory path without links or "." and "..", as
** findBeneath wants its root, into out (BeneathPathMax bytes); false when
** path is no directory that can be opened. */
bool canonicalDirectory(const char* path, char* out);

/* The path that names open descriptor fd itself, "/proc/self/fd/N", into
** out (32 bytes). */
void descriptorPath(int fd, char* out);

/* True when the host names a and b differ at most in ASCII case. */
bool sameHostName(const char* a, const char* b);

#endif
