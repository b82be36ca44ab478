/*
** Resolution beneath a root on Linux: a stack of directory descriptors
** opened with O_NOFOLLOW, links read with readlinkat and spliced into the
** rest of the path, and a directory scan when a name is not there as
** written. The directories that hold the places found are kept open, with
** a listing of their names that inotify keeps up to date, so that many
** files in one directory cost neither a walk nor a scan each.
*/
#include "platform/beneath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_string.h"

enum {
    LinkHopsMax = 40,
    KeptMax = 32,         /* directories kept open */
    KeptPathMax = 512,    /* longer paths are walked every time */
    ListingBitsMin = 10,  /* the listing table starts with 2^10 names' room */
    ListingBitsMax = 17,
    NoticeSize = 4096
};

bool sameHostName(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (upperCaseChar((uint8_t)*a) != upperCaseChar((uint8_t)*b)) return false;
    return *a == *b;
}

/* ---- listings ----
** One open-addressed table holds the names of every listed directory, as
** (listing number, hash of the name in upper case); a listing that is
** dropped leaves its keys behind until the table is cleared. A key found
** may be another name of the same hash: only a scan then tells. */

static uint64_t listingTable[1 << ListingBitsMax];
static int listingBits = ListingBitsMin;
static unsigned listingUsed;   /* keys and removed marks in the table */
static unsigned nextListing = 1;

enum { EmptyKey = 0, RemovedKey = 1 };

static uint64_t listingKey(unsigned listing, const char* name)
{
    uint32_t hash = 2166136261u;
    for (; *name; name++) hash = (hash ^ upperCaseChar((uint8_t)*name)) * 16777619u;
    return (uint64_t)listing << 32 | hash;
}

/* The key's place, or the first free one on its way. */
static uint64_t* listingPlace(uint64_t key)
{
    uint32_t mask = (1u << listingBits) - 1, at = (uint32_t)(key * 0x9E3779B97F4A7C15ull >> 40) & mask;
    uint64_t* freePlace = 0;
    for (;; at = (at + 1) & mask) {
        uint64_t* place = &listingTable[at];
        if (*place == key) return place;
        if (*place == RemovedKey && !freePlace) freePlace = place;
        if (*place == EmptyKey) return freePlace ? freePlace : place;
    }
}

static bool listingHas(unsigned listing, const char* name)
{
    uint64_t key = listingKey(listing, name);
    return *listingPlace(key) == key;
}

static void listingRemove(unsigned listing, const char* name)
{
    uint64_t key = listingKey(listing, name);
    uint64_t* place = listingPlace(key);
    if (*place == key) *place = RemovedKey;
}

static void dropAllListings(void);

/* False when the table is full; it is then cleared, larger when it can
** be, and every listing has to be made again. */
static bool listingAdd(unsigned listing, const char* name)
{
    uint64_t key = listingKey(listing, name);
    uint64_t* place = listingPlace(key);
    if (*place == key) return true;
    if ((listingUsed + 1) * 4 > (3u << listingBits)) {
        if (listingBits < ListingBitsMax) listingBits++;
        dropAllListings();
        return false;
    }
    if (*place == EmptyKey) listingUsed++;
    *place = key;
    return true;
}

/* ---- kept directories ---- */

typedef struct KeptDir {
    int fd;                   /* -1: a free slot */
    int users;                /* places that hold fd now */
    bool stale;               /* no longer where its path leads: closed when its users let go */
    unsigned checkedStep;     /* the step in which its path was last seen to lead to it */
    unsigned lastUse;
    dev_t device;
    ino_t inode;
    mode_t mode;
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
} KeptDir;

static KeptDir kept[KeptMax];
static bool keptReady;
static unsigned stepNumber; /* 0: no steps, every use is checked */
static unsigned useCount;
static int noticeFd = -1;   /* inotify; -2 when the host has none to give */

static void dropAllListings(void)
{
    memset(listingTable, 0, sizeof(uint64_t) << listingBits);
    listingUsed = 0;
    for (KeptDir& k : kept) k.listing = 0;
}

void beginBeneathStep(void)
{
    if (++stepNumber == 0) stepNumber = 1;
}

static void freeKept(KeptDir* k)
{
    if (k->watch >= 0) inotify_rm_watch(noticeFd, k->watch);
    close(k->fd);
    k->fd = -1;
    k->watch = -1;
    k->listing = 0;
    k->stale = false;
}

static void setUpKept(void)
{
    for (KeptDir& k : kept) k.fd = -1, k.watch = -1;
    keptReady = true;
}

static KeptDir* keptByFd(int fd)
{
    for (KeptDir& k : kept)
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
    static char notices[NoticeSize] __attribute__((aligned(8)));
    ssize_t n;
    do {
        n = read(noticeFd, notices, sizeof notices);
        for (ssize_t at = 0; at < n;) {
            const struct inotify_event* e = (const struct inotify_event*)(notices + at);
            at += (ssize_t)sizeof *e + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                dropAllListings();
                continue;
            }
            KeptDir* k = 0;
            for (KeptDir& d : kept)
                if (d.watch == e->wd && d.fd >= 0) k = &d;
            if (!k || !k->listing) continue;
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) k->listing = 0;
            else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) listingRemove(k->listing, e->name);
            else if (e->mask & (IN_CREATE | IN_MOVED_TO) && !listingAdd(k->listing, e->name)) k->listing = 0;
        }
    } while (n > (ssize_t)(sizeof notices - sizeof(struct inotify_event) - 256));
}

void descriptorPath(int fd, char* out)
{
    strcpy(out, "/proc/self/fd/");
    char* end = out + strlen(out);
    char digits[12];
    int count = 0;
    for (int n = fd; n > 0 || count == 0; n /= 10) digits[count++] = (char)('0' + n % 10);
    while (count) *end++ = digits[--count];
    *end = 0;
}

/* Starts the kernel's notices for a kept directory; without them it gets
** no listing. */
static void watchKept(KeptDir* k)
{
    if (noticeFd == -1) {
        noticeFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (noticeFd < 0) noticeFd = -2;
    }
    if (noticeFd < 0) return;
    char path[32];
    descriptorPath(k->fd, path);
    k->watch = inotify_add_watch(noticeFd, path, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

/* Replaces name by an entry of directory fd that matches it without regard
** to ASCII case, and lists the directory for k when it is given. Returns 0,
** ENOENT when there is none, or the host's error. */
static int scanDirectory(int fd, char* name, KeptDir* k)
{
    static char entries[4096] __attribute__((aligned(8)));
    static char found[BeneathNameMax];
    unsigned listing = 0;
    if (k && k->watch >= 0) {
        takeNotices(); /* those that came before the scan are in it already */
        listing = nextListing++;
    }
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
            if (listing && !listingAdd(listing, entry->d_name)) listing = 0;
        }
    }
    if (listing) k->listing = listing;
    if (!found[0]) return ENOENT;
    strcpy(name, found);
    return 0;
}

/* Finds name in directory at, as written or in another ASCII case, with
** its status in st. Returns 0, ENOENT when it is not there, or the host's
** error. */
static int lookUpEntry(int at, KeptDir* k, char* name, struct stat* st)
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

/* The kept directory for (root, dir), checked: its path still leads to it. */
static KeptDir* findKept(const char* root, const char* dir)
{
    struct stat st;
    for (KeptDir& k : kept) {
        if (k.fd < 0 || k.stale || strcmp(k.path, dir) != 0 || strcmp(k.root, root) != 0) continue;
        k.lastUse = ++useCount;
        if (stepNumber && k.checkedStep == stepNumber) return &k;
        if (fstatat(AT_FDCWD, k.hostPath, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_dev == k.device && st.st_ino == k.inode) {
            k.checkedStep = stepNumber;
            k.mode = st.st_mode;
            return &k;
        }
        if (k.users) k.stale = true;
        else freeKept(&k);
        return 0;
    }
    return 0;
}

/* Keeps directory fd, which the walk of dir beneath root reached by
** hostPath; null when there is no room. */
static KeptDir* keep(const char* root, const char* dir, const char* hostPath, int fd)
{
    KeptDir* slot = 0;
    for (KeptDir& k : kept) {
        if (k.fd < 0) {
            slot = &k;
            break;
        }
        if (!k.users && (!slot || k.lastUse < slot->lastUse)) slot = &k;
    }
    struct stat st;
    if (!slot || fstat(fd, &st) != 0) return 0;
    if (slot->fd >= 0) freeKept(slot);
    slot->fd = fd;
    slot->users = 0;
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
    slot->mode = st.st_mode;
    slot->checkedStep = stepNumber;
    slot->lastUse = ++useCount;
    slot->listing = 0;
    slot->lastStep = 0;
    strcpy(slot->root, root);
    strcpy(slot->path, dir);
    strcpy(slot->hostPath, hostPath);
    watchKept(slot);
    return slot;
}

/* The kernel knows the path of the working directory: the directory's
** own for a moment. */
bool canonicalDirectory(const char* path, char* out)
{
    int here = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) return false;
    int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool known = dir >= 0 && fchdir(dir) == 0 && getcwd(out, BeneathPathMax) != 0;
    if (fchdir(here) != 0) known = false;
    if (dir >= 0) close(dir);
    close(here);
    return known;
}

/* The walk from root, component by component. With hostPath given, it
** also tells the names it took below root there, or empties it when a
** link was followed on the way. */
static int walkBeneath(const char* root, const char* path, bool followLast, BeneathPlace* place, char* hostPath)
{
    static char rest[BeneathPathMax];   /* the components still to walk */
    static char target[BeneathPathMax]; /* the link being followed */
    int fds[BeneathDepthMax + 1];
    int starts[BeneathDepthMax + 1];    /* where each level's name begins in hostPath */
    int depth = 0, hops = 0, error = 0;
    bool clean = hostPath != 0; /* no link on the way, and the names fit */
    size_t rootLength = strlen(root), hostLength = 0;
    if (rootLength == 1) rootLength = 0; /* the root is "/": every absolute link stays inside */
    if (hostPath) hostLength = strlen(hostPath);
    strcpy(rest, path);
    fds[0] = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds[0] < 0) return errno;
    char* next = rest;
    char* name = place->name;
    for (;;) {
        while (*next == '/') next++;
        size_t length = strcspn(next, "/");
        if (length >= BeneathNameMax) {
            error = ENAMETOOLONG;
            break;
        }
        memcpy(name, next, length);
        name[length] = 0;
        next += length;
        while (*next == '/') next++;
        bool last = *next == 0;
        if (length == 0 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
            if (name[0] == '.' && name[1] == '.') {
                if (depth == 0) {
                    error = EXDEV;
                    break;
                }
                close(fds[depth--]);
                hostLength = starts[depth + 1];
            }
            if (!last) continue;
            strcpy(name, ".");
        }
        int at = fds[depth];
        struct stat st;
        int missing = lookUpEntry(at, 0, name, &st);
        bool found = missing == 0;
        if (!found && missing != ENOENT) {
            error = missing;
            break;
        }
        if (found && S_ISLNK(st.st_mode) && (!last || followLast)) {
            ssize_t n = ++hops > LinkHopsMax ? -1 : readlinkat(at, name, target, sizeof target - 1);
            if (n < 0) {
                error = hops > LinkHopsMax ? ELOOP : errno;
                break;
            }
            target[n] = 0;
            clean = false;
            const char* inside = target;
            if (target[0] == '/') {
                if (strncmp(target, root, rootLength) != 0 || (target[rootLength] != '/' && target[rootLength] != 0)) {
                    error = EXDEV;
                    break;
                }
                inside += rootLength;
                while (depth) close(fds[depth--]);
            }
            /* The rest of the path now starts with the link's target. */
            size_t head = strlen(inside), tail = strlen(next);
            if (head + tail + 2 > sizeof rest) {
                error = ENAMETOOLONG;
                break;
            }
            memmove(rest + head + 1, next, tail + 1);
            memcpy(rest, inside, head);
            rest[head] = '/';
            next = rest;
            continue;
        }
        if (last) {
            place->exists = found;
            place->mode = found ? st.st_mode : 0;
            place->size = found ? st.st_size : 0;
            break;
        }
        int child = !found ? (errno = ENOENT, -1)
                    : depth == BeneathDepthMax ? (errno = ENAMETOOLONG, -1)
                    : openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            error = errno == ELOOP ? ENOTDIR : errno; /* a link put there since the test */
            break;
        }
        fds[++depth] = child;
        starts[depth] = (int)hostLength;
        size_t nameLength = strlen(name);
        if (clean && hostLength + 1 + nameLength < KeptPathMax) {
            hostPath[hostLength++] = '/';
            memcpy(hostPath + hostLength, name, nameLength);
            hostLength += nameLength;
        } else {
            clean = false;
        }
    }
    for (int k = 0; k < depth; k++) close(fds[k]);
    if (error) {
        close(fds[depth]);
        return error;
    }
    if (hostPath) hostPath[clean ? hostLength : 0] = 0;
    place->dirFd = fds[depth];
    return 0;
}

int findBeneath(const char* root, const char* path, bool followLast, BeneathPlace* place)
{
    static char dir[KeptPathMax];
    static char hostPath[KeptPathMax];
    place->dirFd = -1;
    place->exists = false;
    if (strlen(path) >= BeneathPathMax) return ENAMETOOLONG;
    if (!keptReady) setUpKept();
    while (*path == '/') path++; /* "/A" and "A" are the same beneath root */

    /* Kept directories serve a path whose last part is a name: dir is
    ** what comes before it. */
    const char* slash = strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    size_t dirLength = (size_t)(last - path);
    bool keepable = strlen(root) < KeptPathMax && dirLength < KeptPathMax && strlen(last) < BeneathNameMax &&
                    strcmp(last, "..") != 0 && (*last || !slash) && (strcmp(last, ".") != 0 || !slash);
    KeptDir* k = 0;
    if (keepable) {
        memcpy(dir, path, dirLength);
        dir[dirLength] = 0;
        k = findKept(root, dir);
        if (k && stepNumber && k->lastStep == stepNumber && k->lastFollow == followLast &&
            strcmp(k->lastAsked, last) == 0) {
            *place = k->last;
            k->users++;
            return 0;
        }
        if (k) {
            strcpy(place->name, *last ? last : ".");
            bool itself = strcmp(place->name, ".") == 0; /* known to be a directory */
            struct stat st;
            st.st_mode = k->mode;
            st.st_size = 0;
            int error = itself ? 0 : lookUpEntry(k->fd, k, place->name, &st);
            if (error && error != ENOENT) return error;
            if (error || !S_ISLNK(st.st_mode) || !followLast) {
                place->dirFd = k->fd;
                place->exists = !error;
                place->mode = error ? 0 : st.st_mode;
                place->size = error ? 0 : st.st_size;
                k->users++;
                if (itself) return 0;
                k->lastStep = stepNumber;
                k->lastFollow = followLast;
                strcpy(k->lastAsked, last);
                k->last = *place;
                return 0;
            }
            /* A link to follow: the walk does that. */
        }
    }
    strcpy(hostPath, root);
    bool keepIt = keepable && !k;
    int error = walkBeneath(root, path, followLast, place, keepIt ? hostPath : 0);
    if (error || !keepIt || !hostPath[0]) return error;
    k = keep(root, dir, hostPath, place->dirFd);
    if (k) k->users++;
    return 0;
}
