/*
** The process on Linux: the program's own path and name, the DOS command
** line, the --log lines, the exit signals, and the one way out,
** exitProgram.
*/
#include "platform/host.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/beneath.h"
#include "dos/cp437.h"
#include "dos/dos_string.h"
#include "platform/files.h"
#include "platform/host_linux_internal.h"

enum { ArgumentMax = 64, ErrorTextSize = 4096, BreakExit = 255 };

typedef struct HostState {
    char** dosArguments;          /* those after the host options */
    int dosArgumentCount;
    DosString programName;        /* the program file's name, upper-cased */
    bool logging;                 /* --log was given: lines go to logFd */
    int logFd;
    char errorText[ErrorTextSize]; /* what tellOnError was told, kept until the terminal is put back */
    int errorTextUsed;
    bool stderrSeesScreen;        /* stderr is the terminal that shows the screen */
#ifdef VINSTALL_FUZZ
    jmp_buf* exitTrap;            /* where an exit jumps back to the fuzzing harness */
#endif
} HostState;

static HostState host;

#ifdef VINSTALL_FUZZ
void setExitTrap(jmp_buf* trap) { host.exitTrap = trap; }
#endif

char* appendText(char* p, const char* text)
{
    while (*text) *p++ = *text++;
    return p;
}

char* appendDecimal(char* p, int64_t n)
{
    char digits[24];
    int count = 0;
    do digits[count++] = (char)('0' + n % 10);
    while ((n /= 10) > 0);
    while (count) *p++ = digits[--count];
    return p;
}

void logMember(const DosString dosTarget, int64_t bytes, const char* outcome)
{
    char line[DosStringMax * 4 + BeneathPathMax + 64];
    if (!host.logging) return;
    char* p = line;
    for (int i = 1; i <= dosTarget[0]; i++) p += utf8FromCp437(dosTarget[i], p);
    *p++ = '\t';
    hostPathOf(dosTarget, p);
    p += strlen(p);
    *p++ = '\t';
    p = appendDecimal(p, bytes < 0 ? 0 : bytes);
    *p++ = '\t';
    p = appendText(p, outcome);
    *p++ = '\n';
    if (write(host.logFd, line, (size_t)(p - line)) < 0) {}
}

static void keepErrorText(const char* text, int length)
{
    if (host.errorTextUsed + length > ErrorTextSize) length = ErrorTextSize - host.errorTextUsed;
    memcpy(host.errorText + host.errorTextUsed, text, length);
    host.errorTextUsed += length;
}

void tellOnError(const char* text, const DosString dosText)
{
    if (!*text && !dosText) return;
    keepErrorText("vinstall: ", 10);
    keepErrorText(text, (int)strlen(text));
    for (int i = 1; dosText && i <= dosText[0]; i++) {
        char utf8[4];
        keepErrorText(utf8, utf8FromCp437(dosText[i], utf8));
    }
    keepErrorText("\n", 1);
}

void noteStderrSeesScreen(void) { host.stderrSeesScreen = true; }

/* What tellOnError was told, but for the lines that the terminal on
** stderr still shows on the screen. */
static void writeErrorText(void)
{
    for (int start = 0, end; start < host.errorTextUsed; start = end) {
        end = start;
        while (end < host.errorTextUsed && host.errorText[end++] != '\n') {}
        int length = end - start - 11; /* without "vinstall: " and the line end */
        if (host.stderrSeesScreen && length >= 0 && screenShows(host.errorText + start + 10, length)) continue;
        if (write(2, host.errorText + start, end - start) < 0) return;
    }
}

[[noreturn]] void exitProgram(int code)
{
    discardUnfinishedFiles();
    finishConsole();
    if (code) writeErrorText();
    if (host.logging) {
        char line[24] = "exit ";
        char* end = appendDecimal(line + 5, code);
        *end++ = '\n';
        if (write(host.logFd, line, (size_t)(end - line)) < 0) {}
    }
#ifdef VINSTALL_FUZZ
    if (host.exitTrap) longjmp(*host.exitTrap, code ? code : 256);
#endif
    exit(code);
}

/* The exit signals end the program at once, wherever it is: the member
** being written is dropped (its target stays as it was) and the terminal
** put back. Nothing here takes a lock or allocates. */
static void onExitSignal(int signal)
{
    discardUnfinishedFiles();
    finishConsoleAtSignal();
    _exit(signal == SIGINT ? BreakExit : 128 + signal);
}

void catchExitSignals(void)
{
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    const int exitSignals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int signal : exitSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : exitSignals) sigaction(signal, &action, 0);
}

void findProgram(const char* argv0)
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        strncpy(path, argv0, sizeof path - 1);
        n = (ssize_t)strlen(path);
    }
    path[n] = 0;
    setProgramHostFile(path);
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    stringClear(host.programName);
    for (; *base; base++) stringAppendChar(host.programName, upperCaseChar((uint8_t)*base));
}

void setDosArguments(char** first, int count)
{
    host.dosArguments = first;
    host.dosArgumentCount = count < ArgumentMax ? count : ArgumentMax;
}

void setLogFile(int fd)
{
    host.logging = fd >= 0;
    host.logFd = fd;
}

void programPath(DosString out)
{
    stringFromC(out, "A:\\");
    stringAppend(out, host.programName);
}

/* The DOS command line is the arguments joined by blanks; DOS splits it
** again at blanks. */
static void dosWord(int wanted, uint8_t* out, int* count)
{
    int words = 0;
    stringClear(out);
    for (int a = 0; a < host.dosArgumentCount; a++) {
        const char* p = host.dosArguments[a];
        while (*p) {
            while (*p == ' ') p++;
            if (!*p) break;
            words++;
            for (; *p && *p != ' '; p++)
                if (words == wanted) stringAppendChar(out, (uint8_t)*p);
        }
    }
    if (count) *count = words;
}

int argumentCount(void)
{
    DosString unused;
    int count;
    dosWord(0, unused, &count);
    return count;
}

void argumentText(int n, DosString out) { dosWord(n, out, 0); }
