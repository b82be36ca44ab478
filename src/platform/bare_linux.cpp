/*
** The shipped installer links no C library: this file is its start and the
** few C library calls the platform layer makes, each on a raw x86-64 Linux
** system call. The tests and the test builds link the real C library
** instead, so the platform code is written against its headers.
*/
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern "C" {

/* Declared here, not by <string.h>, whose C++ forms are overloads. */
void* memcpy(void* to, const void* from, size_t count);
void* memset(void* to, int value, size_t count);
size_t strlen(const char* s);
char* strchr(const char* s, int c);

/* ---- start and end ---- */

int main(int argc, char** argv);

/* The kernel leaves argc, then argv, on the stack; the ABI wants it 16-byte
** aligned at the call. */
__asm__(".text\n"
        ".global _start\n"
        "_start:\n"
        "  xor %ebp, %ebp\n"
        "  mov (%rsp), %edi\n"
        "  lea 8(%rsp), %rsi\n"
        "  and $-16, %rsp\n"
        "  call bareStart\n"
        "  hlt\n");

typedef struct BareState {
    void (*exitHandler)(void); /* atexit's: the program registers one */
    int lastErrno;             /* errno */
} BareState;

static BareState bare;

int atexit(void (*handler)(void))
{
    bare.exitHandler = handler;
    return 0;
}

static long systemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0)
{
    long result;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return result;
}

void _exit(int code)
{
    for (;;) systemCall(231, code); /* exit_group */
}

void exit(int code)
{
    if (bare.exitHandler) bare.exitHandler();
    _exit(code);
}

typedef void (*Constructor)(void);
extern Constructor __init_array_start[] __attribute__((weak));
extern Constructor __init_array_end[] __attribute__((weak));

__attribute__((used, noreturn)) void bareStart(int argc, char** argv)
{
    for (Constructor* c = __init_array_start; c < __init_array_end; c++) (*c)();
    exit(main(argc, argv));
}

/* ---- errors ---- */

int* __errno_location(void) { return &bare.lastErrno; }

/* The kernel returns -errno for a failure. */
static long checked(long result)
{
    if (result < 0 && result > -4096) {
        bare.lastErrno = (int)-result;
        return -1;
    }
    return result;
}

#define SYSCALL(...) checked(systemCall(__VA_ARGS__))

/* ---- files ---- */

ssize_t read(int fd, void* buffer, size_t count) { return SYSCALL(0, fd, (long)buffer, (long)count); }
ssize_t write(int fd, const void* buffer, size_t count) { return SYSCALL(1, fd, (long)buffer, (long)count); }
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) { return SYSCALL(17, fd, (long)buffer, (long)count, offset); }
int close(int fd) { return (int)SYSCALL(3, fd); }
int fstat(int fd, struct stat* st) { return (int)SYSCALL(5, fd, (long)st); }
off_t lseek(int fd, off_t offset, int whence) { return SYSCALL(8, fd, offset, whence); }
ssize_t getdents64(int fd, void* buffer, size_t size) { return SYSCALL(217, fd, (long)buffer, (long)size); }
int openat(int dir, const char* path, int flags, ...)
{
    __builtin_va_list rest;
    __builtin_va_start(rest, flags);
    int mode = __builtin_va_arg(rest, int);
    __builtin_va_end(rest);
    return (int)SYSCALL(257, dir, (long)path, flags, mode);
}
int open(const char* path, int flags, ...)
{
    __builtin_va_list rest;
    __builtin_va_start(rest, flags);
    int mode = __builtin_va_arg(rest, int);
    __builtin_va_end(rest);
    return openat(AT_FDCWD, path, flags, mode);
}
int mkdirat(int dir, const char* path, mode_t mode) { return (int)SYSCALL(258, dir, (long)path, mode); }
int fstatat(int dir, const char* path, struct stat* st, int flags) { return (int)SYSCALL(262, dir, (long)path, (long)st, flags); }
int unlinkat(int dir, const char* path, int flags) { return (int)SYSCALL(263, dir, (long)path, flags); }
int renameat(int from, const char* a, int to, const char* b) { return (int)SYSCALL(264, from, (long)a, to, (long)b); }
ssize_t readlinkat(int dir, const char* path, char* out, size_t size)
{
    return SYSCALL(267, dir, (long)path, (long)out, (long)size);
}
ssize_t readlink(const char* path, char* out, size_t size) { return readlinkat(AT_FDCWD, path, out, size); }
int fchdir(int fd) { return (int)SYSCALL(81, fd); }
int statfs(const char* path, struct statfs* fs) { return (int)SYSCALL(137, (long)path, (long)fs); }
/* The kernel gives "(unreachable)/..." for a directory outside the root. */
char* getcwd(char* out, size_t size) { return SYSCALL(79, (long)out, (long)size) < 0 || out[0] != '/' ? 0 : out; }
pid_t getpid(void) { return (pid_t)systemCall(39); }
int renameat2(int from, const char* a, int to, const char* b, unsigned flags)
{
    return (int)SYSCALL(316, from, (long)a, to, (long)b, flags);
}
int linkat(int from, const char* a, int to, const char* b, int flags)
{
    return (int)SYSCALL(265, from, (long)a, to, (long)b, flags);
}
int ftruncate(int fd, off_t size) { return (int)SYSCALL(77, fd, size); }
int fchmod(int fd, mode_t mode) { return (int)SYSCALL(91, fd, mode); }
int clock_gettime(clockid_t clock, struct timespec* now) { return (int)SYSCALL(228, clock, (long)now); }
int inotify_init1(int flags) { return (int)SYSCALL(294, flags); }
int inotify_add_watch(int fd, const char* path, uint32_t mask) { return (int)SYSCALL(254, fd, (long)path, mask); }
int inotify_rm_watch(int fd, int watch) { return (int)SYSCALL(255, fd, watch); }

/* ---- the terminal ---- */

int ioctl(int fd, unsigned long request, ...)
{
    __builtin_va_list rest;
    __builtin_va_start(rest, request);
    long argument = __builtin_va_arg(rest, long);
    __builtin_va_end(rest);
    return (int)SYSCALL(16, fd, (long)request, argument);
}

/* The kernel's termios is the C library's without its tail. */
int tcgetattr(int fd, struct termios* modes) { return ioctl(fd, TCGETS, modes); }
int tcsetattr(int fd, int when, const struct termios* modes) { return ioctl(fd, TCSETS + when, modes); }
int isatty(int fd)
{
    struct termios modes;
    return tcgetattr(fd, &modes) == 0;
}

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask)
{
    struct timespec left; /* the kernel writes the time left back */
    if (timeout) left = *timeout;
    return (int)SYSCALL(271, (long)fds, (long)count, (long)(timeout ? &left : 0), (long)mask, 8);
}

/* ---- signals ---- */

int sigemptyset(sigset_t* set)
{
    memset(set, 0, sizeof *set);
    return 0;
}

int sigaddset(sigset_t* set, int signal)
{
    ((unsigned long*)set)[0] |= 1UL << (signal - 1);
    return 0;
}

/* Where a handler returns to: the kernel's own way back. */
__asm__(".text\n"
        "returnFromSignal:\n"
        "  mov $15, %eax\n"
        "  syscall\n");
extern "C" void returnFromSignal(void);

int sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    (void)old;
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)(void);
        unsigned long mask;
    } kernel = {action->sa_handler, (unsigned long)(unsigned)action->sa_flags | 0x04000000 /* SA_RESTORER */, returnFromSignal,
                ((const unsigned long*)&action->sa_mask)[0]};
    return (int)SYSCALL(13, signal, (long)&kernel, 0, 8);
}

/* ---- memory and strings ---- */

void* memcpy(void* to, const void* from, size_t count)
{
    void* start = to;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
    return start;
}

void* memmove(void* to, const void* from, size_t count)
{
    if ((uintptr_t)to - (uintptr_t)from >= count) return memcpy(to, from, count);
    char* t = (char*)to + count - 1;
    const char* f = (const char*)from + count - 1;
    __asm__ volatile("std\n rep movsb\n cld" : "+D"(t), "+S"(f), "+c"(count) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t count)
{
    void* start = to;
    __asm__ volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
    return start;
}

int memcmp(const void* a, const void* b, size_t count)
{
    const unsigned char *x = (const unsigned char*)a, *y = (const unsigned char*)b;
    for (; count; count--, x++, y++)
        if (*x != *y) return *x - *y;
    return 0;
}

size_t strlen(const char* s)
{
    const char* p = s;
    while (*p) p++;
    return (size_t)(p - s);
}

int strncmp(const char* a, const char* b, size_t count)
{
    for (; count; count--, a++, b++)
        if (*a != *b || !*a) return (unsigned char)*a - (unsigned char)*b;
    return 0;
}

int strcmp(const char* a, const char* b) { return strncmp(a, b, (size_t)-1); }

char* strncpy(char* to, const char* from, size_t count)
{
    size_t i = 0;
    for (; i < count && from[i]; i++) to[i] = from[i];
    for (; i < count; i++) to[i] = 0;
    return to;
}

char* strcpy(char* to, const char* from)
{
    memcpy(to, from, strlen(from) + 1);
    return to;
}

char* strchr(const char* s, int c)
{
    for (;; s++) {
        if (*s == (char)c) return (char*)s;
        if (!*s) return 0;
    }
}

char* strrchr(const char* s, int c)
{
    const char* found = 0;
    for (;; s++) {
        if (*s == (char)c) found = s;
        if (!*s) return (char*)found;
    }
}

size_t strcspn(const char* s, const char* stops)
{
    size_t n = 0;
    while (s[n] && !strchr(stops, s[n])) n++;
    return n;
}

}  // extern "C"
