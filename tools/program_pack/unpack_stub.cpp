/*
** The start of the packed installer: the program's code and data are kept
** as one stream (program_stream.h), and this stub maps their memory,
** decodes them to where they were linked, puts the branch targets back,
** makes the code read-only and executable, and jumps to the program's own
** start with the stack as the kernel left it. Freestanding: no C library,
** no data of its own but the parameters that program_pack writes in.
*/
#include <stdint.h>
#include <sys/mman.h>

#include "platform/system_call_linux.h"
#include "program_stream.h"

/* Filled in by program_pack. */
struct PackParams {
    uint64_t stream, streamSize; /* the stream in this file's mapping */
    uint64_t image, imageSize;   /* where the program's code and data go */
    uint64_t codeSize;           /* bytes from image on: filtered, then read-only and executable */
    uint64_t entry;              /* the program's own start */
    uint64_t positionBits;       /* the stream's, as the packer chose them */
};

extern "C" {
__attribute__((section(".params"), used)) volatile PackParams packParams = {1, 0, 0, 0, 0, 0, 0};
uint64_t unpack(void);
}

/* The exit codes of a start that cannot go on; the program's own start
** uses the same (bare_linux.cpp). */
enum { OutOfMemoryExit = 8, DamagedProgramExit = 162 };

#if defined(__x86_64__)

enum { StubFilter = X86Branches };


/* x86-64 keeps instruction fetches coherent with the stores. */
static void makeCodeVisible(uint64_t, uint64_t) {}

/* The kernel's stack holds argc, argv and the environment for the
** program's own start: kept as it is. */
__asm__(".section .text.start,\"ax\",@progbits\n"
        ".globl _start\n"
        "_start:\n"
        "    mov %rsp, %rbx\n"
        "    and $-16, %rsp\n"
        "    call unpack\n"
        "    mov %rbx, %rsp\n"
        "    jmp *%rax\n");

#elif defined(__aarch64__)

enum { StubFilter = Arm64Branches };


/* The code was written as data: cleaned to the point of unification line
** by line, then the instruction cache invalidated, before it runs. */
static void makeCodeVisible(uint64_t start, uint64_t end)
{
    uint64_t cacheType;
    __asm__ volatile("mrs %0, ctr_el0" : "=r"(cacheType));
    uint64_t dataLine = 4u << ((cacheType >> 16) & 15), codeLine = 4u << (cacheType & 15);
    for (uint64_t a = start & ~(dataLine - 1); a < end; a += dataLine) __asm__ volatile("dc cvau, %0" ::"r"(a) : "memory");
    __asm__ volatile("dsb ish" ::: "memory");
    for (uint64_t a = start & ~(codeLine - 1); a < end; a += codeLine) __asm__ volatile("ic ivau, %0" ::"r"(a) : "memory");
    __asm__ volatile("dsb ish\n isb" ::: "memory");
}

/* The stack as the kernel left it, kept in a register the call saves. */
__asm__(".section .text.start,\"ax\",@progbits\n"
        ".globl _start\n"
        "_start:\n"
        "    mov x19, sp\n"
        "    bl unpack\n"
        "    mov sp, x19\n"
        "    br x0\n");

#else
#error "the stub knows x86-64 and arm64 only"
#endif

[[noreturn]] static void stop(const char* line, unsigned length, int code)
{
    systemCall(SYS_write, 2, (long)line, length);
    for (;;) systemCall(SYS_exit_group, code);
}

extern "C" uint64_t unpack(void)
{
    static const char noMemory[] = "vinstall: not enough memory to start\n";
    static const char damaged[] = "vinstall: the program file is damaged\n";
    const volatile PackParams* p = &packParams;
    uint8_t* image = (uint8_t*)p->image;
    /* Nothing else is mapped there: the file's one segment lies far above. */
    if (systemCall(SYS_mmap, (long)image, (long)p->imageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                   -1) != (long)image)
        stop(noMemory, sizeof noMemory - 1, OutOfMemoryExit);
    ProgramDecoder decoder; /* on the stack: the stub has no memory of its own */
    if (decodeProgram(&decoder, (const uint8_t*)p->stream, (uint32_t)p->streamSize, image, (uint32_t)p->imageSize,
                      (unsigned)p->positionBits))
        stop(damaged, sizeof damaged - 1, DamagedProgramExit);
    filterBranches(image, (uint32_t)p->codeSize, StubFilter, -1);
    makeCodeVisible(p->image, p->image + p->codeSize);
    systemCall(SYS_mprotect, (long)image, (long)p->codeSize, PROT_READ | PROT_EXEC);
    return p->entry;
}
