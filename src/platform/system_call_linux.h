/*
** A raw Linux system call, for the programs that link no C library: the
** installer's bare start (bare_linux.cpp) and the packed program's stub.
** The number is a SYS_ constant of <sys/syscall.h>; up to six arguments;
** a failure comes back as -errno.
*/
#ifndef VINSTALL_SYSTEM_CALL_LINUX_H
#define VINSTALL_SYSTEM_CALL_LINUX_H

#include <sys/syscall.h>

#if defined(__x86_64__)

static inline long systemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0)
{
    long result;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return result;
}

#elif defined(__aarch64__)

static inline long systemCall(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0)
{
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    register long x5 __asm__("x5") = f;
    __asm__ volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5) : "memory");
    return x0;
}

#else
#error "raw system calls are written for x86-64 and arm64 only"
#endif

#endif
