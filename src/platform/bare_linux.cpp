/*
** The shipped installer links no C library: this file is its start and the
** few C library calls the platform layer makes, each on a raw Linux system
** call named by its SYS_ constant, for x86-64 and arm64. The tests and the
** test builds link the real C library instead, so the platform code is
** written against its headers.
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
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "system_call_linux.h"

extern "C" {

/* Declared here, not by <string.h>, whose C++ forms are overloads. */
void* memcpy(void* to, const void* from, size_t count);
void* memset(void* to, int value, size_t count);
size_t strlen(const char* s);
char* strchr(const char* s, int c);

/* ---- start and end ---- */

int main(int argc, char** argv);

#define STRINGIFY(x) #x
#define NUMBER(x) STRINGIFY(x)

#if defined(__x86_64__)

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

/* Where a signal handler returns to: the kernel's own way back. */
__asm__(".text\n"
        "returnFromSignal:\n"
        "  mov $" NUMBER(SYS_rt_sigreturn) ", %eax\n"
        "  syscall\n");

#elif defined(__aarch64__)

/* The kernel leaves argc, then argv, on a 16-byte aligned stack. */
__asm__(".text\n"
        ".global _start\n"
        "_start:\n"
        "  mov x29, #0\n"
        "  mov x30, #0\n"
        "  ldr x0, [sp]\n"
        "  add x1, sp, #8\n"
        "  bl bareStart\n");

__asm__(".text\n"
        "returnFromSignal:\n"
        "  mov x8, #" NUMBER(SYS_rt_sigreturn) "\n"
        "  svc #0\n");

#else
#error "the bare start knows x86-64 and arm64 only"
#endif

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

void _exit(int code)
{
    for (;;) systemCall(SYS_exit_group, code);
}

void exit(int code)
{
    if (bare.exitHandler) bare.exitHandler();
    _exit(code);
}

typedef void (*Constructor)(void);
extern Constructor __init_array_start[] __attribute__((weak));
extern Constructor __init_array_end[] __attribute__((weak));

/* The bss, which no loaded segment holds (bare_linux.ld): an exec that
** cannot map it would end by a signal, so the start maps it and says
** when it cannot. The code is its own: no other exit uses 8. */
extern char bareMemoryStart[], bareMemoryEnd[];
enum { OutOfMemoryExit = 8 };

static void mapMemory(void)
{
    static const char noMemory[] = "vinstall: not enough memory to start\n";
    long size = bareMemoryEnd - bareMemoryStart;
    /* Nothing is mapped there: the kernel's break begins empty. */
    if (size > 0 && systemCall(SYS_mmap, (long)bareMemoryStart, size, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1) != (long)bareMemoryStart) {
        systemCall(SYS_write, 2, (long)noMemory, sizeof noMemory - 1);
        _exit(OutOfMemoryExit);
    }
}

__attribute__((used, noreturn)) void bareStart(int argc, char** argv)
{
    mapMemory();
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

ssize_t read(int fd, void* buffer, size_t count) { return SYSCALL(SYS_read, fd, (long)buffer, (long)count); }
ssize_t write(int fd, const void* buffer, size_t count) { return SYSCALL(SYS_write, fd, (long)buffer, (long)count); }
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) { return SYSCALL(SYS_pread64, fd, (long)buffer, (long)count, offset); }
int close(int fd) { return (int)SYSCALL(SYS_close, fd); }
int fstat(int fd, struct stat* st) { return (int)SYSCALL(SYS_fstat, fd, (long)st); }
off_t lseek(int fd, off_t offset, int whence) { return SYSCALL(SYS_lseek, fd, offset, whence); }
ssize_t getdents64(int fd, void* buffer, size_t size) { return SYSCALL(SYS_getdents64, fd, (long)buffer, (long)size); }
int openat(int dir, const char* path, int flags, ...)
{
    __builtin_va_list rest;
    __builtin_va_start(rest, flags);
    int mode = __builtin_va_arg(rest, int);
    __builtin_va_end(rest);
    return (int)SYSCALL(SYS_openat, dir, (long)path, flags, mode);
}
int open(const char* path, int flags, ...)
{
    __builtin_va_list rest;
    __builtin_va_start(rest, flags);
    int mode = __builtin_va_arg(rest, int);
    __builtin_va_end(rest);
    return openat(AT_FDCWD, path, flags, mode);
}
int mkdirat(int dir, const char* path, mode_t mode) { return (int)SYSCALL(SYS_mkdirat, dir, (long)path, mode); }
int fstatat(int dir, const char* path, struct stat* st, int flags) { return (int)SYSCALL(SYS_newfstatat, dir, (long)path, (long)st, flags); }
int unlinkat(int dir, const char* path, int flags) { return (int)SYSCALL(SYS_unlinkat, dir, (long)path, flags); }
int renameat(int from, const char* a, int to, const char* b) { return (int)SYSCALL(SYS_renameat, from, (long)a, to, (long)b); }
ssize_t readlinkat(int dir, const char* path, char* out, size_t size)
{
    return SYSCALL(SYS_readlinkat, dir, (long)path, (long)out, (long)size);
}
ssize_t readlink(const char* path, char* out, size_t size) { return readlinkat(AT_FDCWD, path, out, size); }
int fchdir(int fd) { return (int)SYSCALL(SYS_fchdir, fd); }
int statfs(const char* path, struct statfs* fs) { return (int)SYSCALL(SYS_statfs, (long)path, (long)fs); }
/* The kernel gives "(unreachable)/..." for a directory outside the root. */
char* getcwd(char* out, size_t size) { return SYSCALL(SYS_getcwd, (long)out, (long)size) < 0 || out[0] != '/' ? 0 : out; }
pid_t getpid(void) { return (pid_t)systemCall(SYS_getpid); }
int renameat2(int from, const char* a, int to, const char* b, unsigned flags)
{
    return (int)SYSCALL(SYS_renameat2, from, (long)a, to, (long)b, flags);
}
int linkat(int from, const char* a, int to, const char* b, int flags)
{
    return (int)SYSCALL(SYS_linkat, from, (long)a, to, (long)b, flags);
}
int ftruncate(int fd, off_t size) { return (int)SYSCALL(SYS_ftruncate, fd, size); }
int fchmod(int fd, mode_t mode) { return (int)SYSCALL(SYS_fchmod, fd, mode); }
int clock_gettime(clockid_t clock, struct timespec* now) { return (int)SYSCALL(SYS_clock_gettime, clock, (long)now); }
int inotify_init1(int flags) { return (int)SYSCALL(SYS_inotify_init1, flags); }
int inotify_add_watch(int fd, const char* path, uint32_t mask) { return (int)SYSCALL(SYS_inotify_add_watch, fd, (long)path, mask); }
int inotify_rm_watch(int fd, int watch) { return (int)SYSCALL(SYS_inotify_rm_watch, fd, watch); }

/* ---- the terminal ---- */

int ioctl(int fd, unsigned long request, ...)
{
    __builtin_va_list rest;
    __builtin_va_start(rest, request);
    long argument = __builtin_va_arg(rest, long);
    __builtin_va_end(rest);
    return (int)SYSCALL(SYS_ioctl, fd, (long)request, argument);
}

/* The kernel's termios is the C library's without its tail. */
int tcgetattr(int fd, struct termios* modes) { return ioctl(fd, TCGETS, modes); }
int tcsetattr(int fd, int when, const struct termios* modes) { return ioctl(fd, TCSETS + when, modes); }
int isatty(int fd)
{
    struct termios modes;
    return tcgetattr(fd, &modes) == 0;
}

/* The kernel's signal set is one word of 64 signals, not the C library's
** 128 bytes; its sigaction wants the restorer flagged. */
enum { KernelSignalSetSize = 8, KernelRestorerFlag = 0x04000000 /* SA_RESTORER */ };

int ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask)
{
    struct timespec left; /* the kernel writes the time left back */
    if (timeout) left = *timeout;
    return (int)SYSCALL(SYS_ppoll, (long)fds, (long)count, (long)(timeout ? &left : 0), (long)mask,
                        KernelSignalSetSize);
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

extern "C" void returnFromSignal(void);

int sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    (void)old;
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)(void);
        unsigned long mask;
    } kernel = {action->sa_handler, (unsigned long)(unsigned)action->sa_flags | KernelRestorerFlag, returnFromSignal,
                ((const unsigned long*)&action->sa_mask)[0]};
    return (int)SYSCALL(SYS_rt_sigaction, signal, (long)&kernel, 0, KernelSignalSetSize);
}

/* ---- memory and strings ---- */

#if defined(__x86_64__)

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

#else

/* Byte loops: the compiler is told not to turn them back into calls. */
void* memcpy(void* to, const void* from, size_t count)
{
    char* t = (char*)to;
    const char* f = (const char*)from;
    while (count--) *t++ = *f++;
    return to;
}

void* memmove(void* to, const void* from, size_t count)
{
    if ((uintptr_t)to - (uintptr_t)from >= count) return memcpy(to, from, count);
    char* t = (char*)to;
    const char* f = (const char*)from;
    while (count--) t[count] = f[count];
    return to;
}

void* memset(void* to, int value, size_t count)
{
    char* t = (char*)to;
    while (count--) *t++ = (char)value;
    return to;
}

#endif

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
