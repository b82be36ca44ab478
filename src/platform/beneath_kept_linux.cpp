/*
** Kept directories on Linux: the directories that hold the places found,
** kept open and checked once a step, with listings of their names that
** inotify's notices keep true, so that a name missing as written costs no
** scan.
*/
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/beneath_linux_internal.h"

enum { KeptMax = 32, NoticeSize = 4096 };

struct KeptDir {
    int fd;                   /* -1: a free slot */
    int users;                /* places that hold fd now */
    bool stale;               /* no longer where its path leads: closed when its users let go */
    unsigned checked;         /* the check in which its path was last seen to lead to it */
    unsigned lastUse;         /* when it was last asked for: the least recent goes first */
    dev_t device;             /* the directory it is, which its path must still lead to */
    ino_t inode;
    mode_t mode;              /* its st_mode when last checked */
    int watch;                /* its inotify watch, -1 for none */
    unsigned listing;         /* its listing in the table, 0 for none */
    unsigned lastStep;        /* the last place found in it, given again within that step
                              ** until a change there (0) */
    bool lastFollow;
    char lastAsked[BeneathNameMax];
    BeneathPlace last;
    char root[KeptPathMax];   /* the key: root and the directory part as the caller wrote them */
    char path[KeptPathMax];
    char hostPath[KeptPathMax]; /* root and the host names the walk took: what the stat checks */
};

typedef struct KeptState {
    KeptDir kept[KeptMax];  /* one entry per directory (device and inode) */
    unsigned step;          /* 0: no steps, every use is checked; else the step, for the last places */
    unsigned check;         /* a kept directory checked in an earlier one is checked at its next use */
    unsigned useCount;      /* the clock of lastUse */
    int noticeFd;           /* inotify; -1 before it is asked for, -2 when the host has none */
    unsigned scanned;       /* the listing just made by a scan, whose removals do not count */
} KeptState;

static KeptState keptState;

static void forgetListings(void)
{
    for (KeptDir& k : keptState.kept) k.listing = 0;
}

/* Adds name to a listing; false when the table was full, and then no kept
** directory has a listing any more. */
static bool addToListing(unsigned listing, const char* name)
{
    if (listingAdd(listing, name)) return true;
    forgetListings();
    return false;
}

void beginBeneathStep(void)
{
    if (++keptState.step == 0) keptState.step = 1;
    keptState.check++;
}

void checkBeneathAgain(void) { keptState.check++; }

void lookAgain(void)
{
    if (keptState.step) beginBeneathStep();
}

void endBeneathSteps(void) { keptState.step = 0; }

static void freeKept(KeptDir* k)
{
    if (k->watch >= 0) inotify_rm_watch(keptState.noticeFd, k->watch);
    close(k->fd);
    k->fd = -1;
    k->watch = -1;
    k->listing = 0;
    k->stale = false;
}

/* Free slots hold no descriptor, not 0: set up before main. */
static bool setUpKept(void)
{
    for (KeptDir& k : keptState.kept) k.fd = -1, k.watch = -1;
    keptState.noticeFd = -1;
    return true;
}

[[maybe_unused]] static const bool keptSetUp = setUpKept();

static KeptDir* keptByFd(int fd)
{
    for (KeptDir& k : keptState.kept)
        if (k.fd == fd && fd >= 0) return &k;
    return 0;
}

void noteBeneathChange(int dirFd)
{
    KeptDir* k = keptByFd(dirFd);
    if (k) k->lastStep = 0;
}

void releaseBeneathDirectory(int dirFd)
{
    KeptDir* k = keptByFd(dirFd);
    if (!k) {
        if (dirFd >= 0) close(dirFd);
        return;
    }
    if (--k->users == 0 && k->stale) freeKept(k);
}

void releaseBeneath(BeneathPlace* place)
{
    releaseBeneathDirectory(place->dirFd);
    place->dirFd = -1;
}

/* Takes the kernel's notices of entries made and removed in kept
** directories into their listings. One read that leaves room for another
** notice has emptied the queue. */
static void takeNotices(void)
{
    char notices[NoticeSize] __attribute__((aligned(8)));
    ssize_t n;
    do {
        n = read(keptState.noticeFd, notices, sizeof notices);
        for (ssize_t at = 0; at < n;) {
            const struct inotify_event* e = (const struct inotify_event*)(notices + at);
            at += (ssize_t)sizeof *e + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                clearListings();
                forgetListings();
                continue;
            }
            KeptDir* k = 0;
            for (KeptDir& d : keptState.kept)
                if (d.watch == e->wd && d.fd >= 0) k = &d;
            if (!k || !k->listing) continue;
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) k->listing = 0;
            else if (e->mask & (IN_DELETE | IN_MOVED_FROM) && k->listing != keptState.scanned)
                listingRemove(k->listing, e->name);
            else if (e->mask & (IN_CREATE | IN_MOVED_TO) && !addToListing(k->listing, e->name)) k->listing = 0;
        }
    } while (n > (ssize_t)(sizeof notices - sizeof(struct inotify_event) - 256));
}

/* Starts the kernel's notices for a kept directory; without them it gets
** no listing. */
static void watchKept(KeptDir* k)
{
    if (keptState.noticeFd == -1) {
        keptState.noticeFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (keptState.noticeFd < 0) keptState.noticeFd = -2;
    }
    if (keptState.noticeFd < 0) return;
    char path[32];
    descriptorPath(k->fd, path);
    k->watch = inotify_add_watch(keptState.noticeFd, path, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

/* Replaces name by an entry of directory fd that matches it without regard
** to ASCII case, and lists the directory for k when it is given. Returns 0,
** ENOENT when there is none, or the host's error. */
static int scanDirectory(int fd, char* name, KeptDir* k)
{
    char entries[4096] __attribute__((aligned(8)));
    char found[BeneathNameMax];
    unsigned listing = k && k->watch >= 0 ? newListing() : 0;
    if (lseek(fd, 0, SEEK_SET) < 0) return errno;
    found[0] = 0;
    for (;;) {
        ssize_t n = getdents64(fd, entries, sizeof entries);
        if (n < 0) return errno;
        if (n == 0) break;
        for (ssize_t at = 0; at < n;) {
            const struct dirent64* entry = (const struct dirent64*)(entries + at);
            at += entry->d_reclen;
            if (!found[0] && sameHostName(entry->d_name, name) && strlen(entry->d_name) < BeneathNameMax)
                strcpy(found, entry->d_name);
            if (listing && !addToListing(listing, entry->d_name)) listing = 0;
        }
    }
    if (listing) {
        /* What was told before the scan ended may or may not be in it: a
        ** name made counts once more, a name removed may never have been
        ** seen, and only a name counted too often is safe (it costs a scan). */
        k->listing = keptState.scanned = listing;
        takeNotices();
        keptState.scanned = 0;
    }
    if (!found[0]) return ENOENT;
    strcpy(name, found);
    return 0;
}

int lookUpEntry(int at, KeptDir* k, char* name, struct stat* st)
{
    if (fstatat(at, name, st, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;
    if (k && k->listing) {
        takeNotices();
        if (k->listing && !listingHas(k->listing, name)) return ENOENT;
    }
    int match = scanDirectory(at, name, k);
    if (match) return match;
    return fstatat(at, name, st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

KeptDir* findKept(const char* root, const char* dir)
{
    struct stat st;
    for (KeptDir& k : keptState.kept) {
        if (k.fd < 0 || k.stale || strcmp(k.path, dir) != 0 || strcmp(k.root, root) != 0) continue;
        k.lastUse = ++keptState.useCount;
        if (keptState.step && k.checked == keptState.check) return &k;
        if (fstatat(AT_FDCWD, k.hostPath, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == k.device && st.st_ino == k.inode) {
            k.checked = keptState.check;
            k.mode = st.st_mode;
            return &k;
        }
        /* Moved or removed: never used again. What was found through it,
        ** or beside it, is looked at again. */
        if (k.users) k.stale = true;
        else freeKept(&k);
        lookAgain();
        return 0;
    }
    return 0;
}

bool keepDirectory(const char* root, const char* dir, const char* hostPath, int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    KeptDir* slot = 0;
    for (KeptDir& k : keptState.kept) {
        /* Kept already, under another spelling or where it was before it
        ** moved: its one entry stays as it is, this path is walked. */
        if (k.fd >= 0 && k.inode == st.st_ino && k.device == st.st_dev) return false;
        /* A free slot, else the one least recently used that no place holds. */
        if (!slot || (slot->fd >= 0 && (k.fd < 0 || (!k.users && (slot->users || k.lastUse < slot->lastUse)))))
            slot = &k;
    }
    if (slot->users) return false;
    if (slot->fd >= 0) freeKept(slot);
    slot->fd = fd;
    slot->users = 1; /* the place found through it */
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
    slot->mode = st.st_mode;
    slot->checked = keptState.check;
    slot->lastUse = ++keptState.useCount;
    slot->listing = 0;
    slot->lastStep = 0;
    strcpy(slot->root, root);
    strcpy(slot->path, dir);
    strcpy(slot->hostPath, hostPath);
    watchKept(slot);
    return true;
}

int findInKept(KeptDir* k, const char* last, bool followLast, BeneathPlace* place)
{
    unsigned step = keptState.step;
    if (step && k->lastStep == step && k->lastFollow == followLast && strcmp(k->lastAsked, last) == 0) {
        *place = k->last;
        k->users++;
        return 0;
    }
    strcpy(place->name, *last ? last : ".");
    bool itself = strcmp(place->name, ".") == 0; /* known to be a directory */
    struct stat st;
    st.st_mode = k->mode;
    st.st_size = 0;
    st.st_dev = k->device;
    st.st_ino = k->inode;
    int error = itself ? 0 : lookUpEntry(k->fd, k, place->name, &st);
    if (error && error != ENOENT) return error;
    if (!error && S_ISLNK(st.st_mode) && followLast) return FollowInWalk;
    place->dirFd = k->fd;
    setPlace(place, error ? 0 : &st);
    k->users++;
    if (itself) return 0;
    k->lastStep = step;
    k->lastFollow = followLast;
    strcpy(k->lastAsked, last);
    k->last = *place;
    return 0;
}
