/*
** Resolution beneath a root on Linux: a stack of directory descriptors
** opened with O_NOFOLLOW, links read with readlinkat and spliced into the
** rest of the path, and a directory scan when a name is not there as
** written.
*/
#include "platform/beneath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { LinkHopsMax = 40 };

bool sameHostName(const char* a, const char* b)
{
    for (; *a && *b; a++, b++) {
        char x = *a >= 'a' && *a <= 'z' ? *a - 32 : *a, y = *b >= 'a' && *b <= 'z' ? *b - 32 : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

/* Replaces name by an entry of directory fd that matches it without regard
** to ASCII case. Returns 0, ENOENT when there is none, or the host's error. */
static int matchEntry(int fd, char* name)
{
    static char entries[4096] __attribute__((aligned(8)));
    if (lseek(fd, 0, SEEK_SET) < 0) return errno;
    for (;;) {
        ssize_t n = getdents64(fd, entries, sizeof entries);
        if (n < 0) return errno;
        if (n == 0) return ENOENT;
        for (ssize_t at = 0; at < n;) {
            const struct dirent64* entry = (const struct dirent64*)(entries + at);
            if (sameHostName(entry->d_name, name) && strlen(entry->d_name) < BeneathNameMax) {
                strcpy(name, entry->d_name);
                return 0;
            }
            at += entry->d_reclen;
        }
    }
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

void releaseBeneath(BeneathPlace* place)
{
    if (place->dirFd >= 0) close(place->dirFd);
    place->dirFd = -1;
}

int findBeneath(const char* root, const char* path, bool followLast, BeneathPlace* place)
{
    static char rest[BeneathPathMax];   /* the components still to walk */
    static char target[BeneathPathMax]; /* the link being followed */
    int fds[BeneathDepthMax + 1];
    int depth = 0, hops = 0, error = 0;
    size_t rootLength = strlen(root);
    if (rootLength == 1) rootLength = 0; /* the root is "/": every absolute link stays inside */
    place->dirFd = -1;
    place->exists = false;
    if (strlen(path) >= sizeof rest) return ENAMETOOLONG;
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
            }
            if (!last) continue;
            strcpy(name, ".");
        }
        int at = fds[depth];
        struct stat st;
        bool found = fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        int missing = found ? 0 : errno;
        if (missing == ENOENT) {
            int match = matchEntry(at, name);
            if (match == 0) {
                found = fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
                missing = found ? 0 : errno;
            } else if (match != ENOENT) {
                missing = match;
            }
        }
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
    }
    for (int k = 0; k < depth; k++) close(fds[k]);
    if (error) {
        close(fds[depth]);
        return error;
    }
    place->dirFd = fds[depth];
    return 0;
}
