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

/* The walk from root, component by component. With hostPath given, it
** also tells the names it took below root there, or empties it when a
** link was followed on the way. */
static int walkBeneath(const char* root, const char* path, bool followLast, BeneathPlace* place, char* hostPath)
{
    char rest[BeneathPathMax];   /* the components still to walk */
    char target[BeneathPathMax]; /* the link being followed */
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
    if (error || !keepIt || !hostPath[0]) return error;
    keep(root, dir, hostPath, place->dirFd);
    return 0;
}
