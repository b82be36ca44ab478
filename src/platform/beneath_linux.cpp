/*
** Resolution beneath a root on Linux: a stack of directory descriptors
** opened with O_NOFOLLOW, links read with readlinkat and spliced into the
** rest of the path, and a kept directory, when there is one, as the start
** instead of the root.
*/
#include "platform/beneath.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/beneath_linux_internal.h"
#include "dos/dos_string.h"

enum { LinkHopsMax = 40 };

bool sameHostName(const char* a, const char* b)
{
    for (; *a && *b; a++, b++)
        if (upperCaseChar((uint8_t)*a) != upperCaseChar((uint8_t)*b)) return false;
    return *a == *b;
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

void setPlace(BeneathPlace* place, const struct stat* st)
{
    place->exists = st != 0;
    place->mode = 0;
    place->size = 0;
    place->device = place->inode = 0;
    if (!st) return;
    place->mode = st->st_mode;
    place->size = st->st_size;
    place->device = st->st_dev;
    place->inode = st->st_ino;
}

/* One walk beneath a root: the stack of directories open from the root
** down to where the walk stands, the part of the path still to walk, and
** the host names taken, for a kept directory's check. */
typedef struct Walk {
    const char* root;
    size_t rootLength;               /* 0 for "/", where every absolute link stays inside */
    char rest[BeneathPathMax];       /* the components still to walk, from next on */
    char* next;
    int fds[BeneathDepthMax + 1];    /* fds[0] is root, fds[depth] where the walk stands */
    int starts[BeneathDepthMax + 1]; /* where each level's name begins in hostPath */
    int depth, hops;
    char* hostPath;                  /* null when not wanted */
    size_t hostLength;
    bool clean;                      /* no link on the way, and the names fit in hostPath */
} Walk;

/* The component step: the next name of the path into name, with "" and "."
** passed over and ".." taking the walk up a level. Guarantees that name is
** a plain entry name, or "." for the directory reached when the path ends
** in no name, and that the walk never climbs above root (EXDEV). */
static int nextComponent(Walk* w, char* name, bool* last)
{
    for (;;) {
        while (*w->next == '/') w->next++;
        size_t length = strcspn(w->next, "/");
        if (length >= BeneathNameMax) return ENAMETOOLONG;
        memcpy(name, w->next, length);
        name[length] = 0;
        w->next += length;
        while (*w->next == '/') w->next++;
        *last = *w->next == 0;
        bool up = strcmp(name, "..") == 0;
        if (length && !up && strcmp(name, ".") != 0) return 0;
        if (up) {
            if (w->depth == 0) return EXDEV;
            close(w->fds[w->depth--]);
            w->hostLength = (size_t)w->starts[w->depth + 1];
        }
        if (*last) {
            strcpy(name, ".");
            return 0;
        }
    }
}

/* The link splice: link name, in the directory the walk stands in, is read
** and its target put in front of the rest of the path. Guarantees that an
** absolute target lies inside root (else EXDEV) and restarts the walk at
** root, that a relative one goes on from where the walk stands, and that no
** more than LinkHopsMax links are followed (ELOOP). */
static int spliceLink(Walk* w, const char* name)
{
    char target[BeneathPathMax];
    if (++w->hops > LinkHopsMax) return ELOOP;
    ssize_t n = readlinkat(w->fds[w->depth], name, target, sizeof target - 1);
    if (n < 0) return errno;
    target[n] = 0;
    w->clean = false;
    const char* inside = target;
    if (target[0] == '/') {
        size_t r = w->rootLength;
        if (strncmp(target, w->root, r) != 0 || (target[r] != '/' && target[r] != 0)) return EXDEV;
        inside += r;
        while (w->depth) close(w->fds[w->depth--]);
    }
    size_t head = strlen(inside), tail = strlen(w->next);
    if (head + tail + 2 > sizeof w->rest) return ENAMETOOLONG;
    memmove(w->rest + head + 1, w->next, tail + 1);
    memcpy(w->rest, inside, head);
    w->rest[head] = '/';
    w->next = w->rest;
    return 0;
}

/* The descent: directory name, found in the one the walk stands in, is
** opened and the walk stands in it. Guarantees that what is opened is that
** directory itself, never a link put in its place since it was looked up
** (ENOTDIR), and at most BeneathDepthMax levels down. */
static int descend(Walk* w, const char* name, bool found)
{
    if (!found) return ENOENT;
    if (w->depth == BeneathDepthMax) return ENAMETOOLONG;
    int child = openat(w->fds[w->depth], name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) return errno == ELOOP ? ENOTDIR : errno;
    w->fds[++w->depth] = child;
    w->starts[w->depth] = (int)w->hostLength;
    size_t length = strlen(name);
    if (w->clean && w->hostLength + 1 + length < KeptPathMax) {
        w->hostPath[w->hostLength++] = '/';
        memcpy(w->hostPath + w->hostLength, name, length);
        w->hostLength += length;
    } else {
        w->clean = false;
    }
    return 0;
}

/* The walk from root, component by component. With hostPath given (root
** in it), it also tells the names it took below root there, or empties it
** when a link was followed on the way. */
static int walkBeneath(const char* root, const char* path, bool followLast, BeneathPlace* place, char* hostPath)
{
    Walk w;
    w.root = root;
    w.rootLength = strlen(root);
    if (w.rootLength == 1) w.rootLength = 0;
    strcpy(w.rest, path);
    w.next = w.rest;
    w.depth = w.hops = 0;
    w.hostPath = hostPath;
    w.hostLength = hostPath ? strlen(hostPath) : 0;
    w.clean = hostPath != 0;
    w.fds[0] = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (w.fds[0] < 0) return errno;
    int error;
    for (;;) {
        bool last;
        error = nextComponent(&w, place->name, &last);
        if (error) break;
        struct stat st;
        error = lookUpEntry(w.fds[w.depth], 0, place->name, &st);
        bool found = error == 0;
        if (!found && error != ENOENT) break;
        if (found && S_ISLNK(st.st_mode) && (!last || followLast)) {
            error = spliceLink(&w, place->name);
            if (error) break;
            continue;
        }
        if (last) {
            setPlace(place, found ? &st : 0);
            error = 0;
            break;
        }
        error = descend(&w, place->name, found);
        if (error) break;
    }
    for (int k = 0; k < w.depth; k++) close(w.fds[k]);
    if (error) {
        close(w.fds[w.depth]);
        return error;
    }
    if (hostPath) hostPath[w.clean ? w.hostLength : 0] = 0;
    place->dirFd = w.fds[w.depth];
    return 0;
}

int findBeneath(const char* root, const char* path, bool followLast, BeneathPlace* place)
{
    char dir[KeptPathMax];
    char hostPath[KeptPathMax];
    place->dirFd = -1;
    place->exists = false;
    if (strlen(path) >= BeneathPathMax) return ENAMETOOLONG;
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
        int error = k ? findInKept(k, last, followLast, place) : FollowInWalk;
        if (error != FollowInWalk) return error;
    }
    strcpy(hostPath, root);
    bool keepIt = keepable && !k;
    int error = walkBeneath(root, path, followLast, place, keepIt ? hostPath : 0);
    /* A directory missing on the way may be one that a place given again
    ** still shows: the next paths look again. */
    if (error) lookAgain();
    if (error || !keepIt || !hostPath[0]) return error;
    keepDirectory(root, dir, hostPath, place->dirFd);
    return 0;
}
