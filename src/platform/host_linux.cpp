/*
** The process on Linux: host options, the program's own path and name,
** the DOS command line, and the one way out, exitProgram.
*/
#include "platform/host.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/console_setup.h"
#include "platform/beneath.h"
#include "platform/cp437.h"
#include "platform/dos_string.h"
#include "platform/files.h"
#include "platform/terminal.h"

enum { UsageExit = 64, ArgumentMax = 64 };

static const char* dosArguments[ArgumentMax];
static int dosArgumentCount;
static DosString programName;
static bool headlessWanted;

#ifdef VINSTALL_FUZZ
jmp_buf* exitTrap;
#endif

static int logFd = -1; /* --log */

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

void logMember(const uint8_t* dosTarget, int64_t bytes, const char* outcome)
{
    static char line[DosStringMax * 4 + BeneathPathMax + 64];
    if (logFd < 0) return;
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
    if (write(logFd, line, (size_t)(p - line)) < 0) {}
}

/* What tellOnError was told, kept until the terminal is put back. */
enum { ErrorTextSize = 4096 };
static char errorText[ErrorTextSize];
static int errorTextUsed;

static void keepErrorText(const char* text, int length)
{
    if (errorTextUsed + length > ErrorTextSize) length = ErrorTextSize - errorTextUsed;
    memcpy(errorText + errorTextUsed, text, length);
    errorTextUsed += length;
}

void tellOnError(const char* text, const uint8_t* dosText)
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

[[noreturn]] void exitProgram(int code)
{
    discardUnfinishedFiles();
    finishConsole();
    if (code && errorTextUsed && write(2, errorText, errorTextUsed) < 0) {}
    if (logFd >= 0) {
        char line[24] = "exit ";
        char* end = appendDecimal(line + 5, code);
        *end++ = '\n';
        if (write(logFd, line, (size_t)(end - line)) < 0) {}
    }
#ifdef VINSTALL_FUZZ
    if (exitTrap) longjmp(*exitTrap, code ? code : 256);
#endif
    exit(code);
}

enum { BreakExit = 255 };

/* The exit signals end the program at once, wherever it is: the member
** being written is dropped (its target stays as it was) and the terminal
** put back. Nothing here takes a lock or allocates. */
static void onExitSignal(int signal)
{
    discardUnfinishedFiles();
    finishConsoleAtSignal();
    _exit(signal == SIGINT ? BreakExit : 128 + signal);
}

static void catchExitSignals(void)
{
    struct sigaction action = {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    const int exitSignals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int signal : exitSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : exitSignals) sigaction(signal, &action, 0);
}

static void say(const char* a, const char* b = "", const char* c = "")
{
    const char* parts[] = {a, b, c};
    for (const char* part : parts)
        if (write(2, part, strlen(part)) < 0) return;
}

[[noreturn]] static void usageError(const char* what, const char* value)
{
    say("vinstall: ", what, value);
    say("\nTry 'vinstall --help' for more information.\n");
    exit(UsageExit);
}

static const char helpText[] =
    "Usage: vinstall [HOST OPTION]... [DOS ARGUMENT]...\n"
    "  --drive X=DIR      drive X: is DIR; again: the next disk (F12 swaps)\n"
    "  --free X=BYTES     drive X: has BYTES free\n"
    "  --keys TEXT        keys first: text, {ENTER} {ESC} {F1}.. {SWAP}, {{\n"
    "  --headless         no terminal; exit 254 when the keys run out\n"
    "  --screen FILE      write the last screen to FILE\n"
    "  --screen-log FILE  append the screen at every key wait\n"
    "  --no-delay         no animation waits or tones\n"
    "  --log FILE         a line for each member as it ends, then the exit code\n"
    "  --unattended       install without asking: choice 2, the next disk, and\n"
    "  --dest PATH        this destination instead of the script's, and\n"
    "  --overwrite yes|no this answer to overwrite questions (default no)\n"
    "DOS argument /MONO: white on black. README.md tells more.\n";

static bool driveValue(const char* value, char* letter, const char** rest)
{
    if (!value[0] || value[1] != '=') return false;
    *letter = (char)upperCaseChar((uint8_t)value[0]);
    *rest = value + 2;
    return *letter >= 'A' && *letter <= 'Z';
}

static void optionDrive(const char* value)
{
    char letter;
    const char* dir;
    if (!driveValue(value, &letter, &dir)) usageError("--drive wants X=DIR, not ", value);
    if (!mapDrive(letter, dir)) usageError("--drive: not a directory: ", dir);
}

static void optionFree(const char* value)
{
    char letter;
    const char* digits;
    if (!driveValue(value, &letter, &digits) || !*digits) usageError("--free wants X=BYTES, not ", value);
    int64_t bytes = 0;
    for (const char* d = digits; *d; d++) {
        if (*d < '0' || *d > '9' || bytes > (int64_t)1 << 50) usageError("--free wants X=BYTES, not ", value);
        bytes = bytes * 10 + (*d - '0');
    }
    limitDriveSpace(letter, bytes);
}

static void optionKeys(const char* value)
{
    if (!queueKeys(value)) usageError("--keys: unknown key name or unclosed brace in ", value);
}

static void optionHeadless(const char*) { headlessWanted = true; }
static void optionNoDelay(const char*) { setNoDelay(true); }
static void optionUnattended(const char*) { setUnattended(true); }

static uint8_t overwriteKey = 'N';
static const char* destination;

static void optionOverwrite(const char* value)
{
    if (strcmp(value, "yes") != 0 && strcmp(value, "no") != 0) usageError("--overwrite wants yes or no, not ", value);
    overwriteKey = value[0] == 'y' ? 'Y' : 'N';
}

static void optionDest(const char* value) { destination = value; }
uint8_t unattendedOverwriteKey(void) { return overwriteKey; }
const char* unattendedDestination(void) { return destination; }
/* The host's words for the errors that making a file may meet. */
static const char* hostErrorText(int error)
{
    static const struct { int error; const char* text; } texts[] = {
        {ENOENT, "No such file or directory"}, {EACCES, "Permission denied"}, {EISDIR, "Is a directory"},
        {ENOTDIR, "Not a directory"},          {EROFS, "Read-only file system"}, {ENOSPC, "No space left on device"},
        {ELOOP, "Too many levels of symbolic links"}, {ENAMETOOLONG, "File name too long"},
    };
    for (const auto& t : texts)
        if (t.error == error) return t.text;
    return "cannot be made";
}

/* A file the program will write: made (or opened to append to) once every
** option is read, so that one that cannot be made ends the program before
** anything runs. "-" is standard output where dashIsOutput is set. */
static const char* outputFile(const char* path, bool append, bool dashIsOutput)
{
    if (dashIsOutput && strcmp(path, "-") == 0) return path;
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) {
        say("vinstall: ", path, ": ");
        say(hostErrorText(errno), "\n");
        exit(UsageExit);
    }
    close(fd);
    return path;
}

static const char* screenPath;
static const char* screenLogPath;
static const char* logPath;
static void optionLog(const char* value) { logPath = value; }

static void optionScreen(const char* value) { screenPath = value; }
static void optionScreenLog(const char* value) { screenLogPath = value; }

#ifdef VINSTALL_FAULTS
static void optionFailIo(const char* value)
{
    long n = 0;
    for (const char* d = value; *d >= '0' && *d <= '9' && n < 100000000; d++) n = n * 10 + (*d - '0');
    if (n <= 0) usageError("--fail-io wants a positive count, not ", value);
    failOperation(n);
}

static void optionCountIo(const char*) { countOperations(); }
#endif

static void optionHelp(const char*)
{
    if (write(1, helpText, sizeof helpText - 1) < 0) {}
    exit(0);
}

static void optionVersion(const char*)
{
    static const char version[] = "vinstall 1.0\n";
    if (write(1, version, sizeof version - 1) < 0) {}
    exit(0);
}

static const struct {
    const char* name;
    bool takesValue;
    void (*apply)(const char* value);
} hostOptions[] = {
    {"--drive", true, optionDrive},       {"--free", true, optionFree},
    {"--keys", true, optionKeys},         {"--headless", false, optionHeadless},
    {"--screen", true, optionScreen},     {"--screen-log", true, optionScreenLog},
    {"--no-delay", false, optionNoDelay}, {"--help", false, optionHelp},
    {"--version", false, optionVersion},  {"--unattended", false, optionUnattended},
    {"--overwrite", true, optionOverwrite}, {"--dest", true, optionDest},
    {"--log", true, optionLog},
#ifdef VINSTALL_FAULTS
    {"--fail-io", true, optionFailIo},    {"--count-io", false, optionCountIo},
#endif
};

/* Applies one host option; returns how many arguments it took. */
static int applyOption(int argc, char** argv, int i)
{
    const char* arg = argv[i];
    const char* equals = strchr(arg, '=');
    size_t nameLength = equals ? (size_t)(equals - arg) : strlen(arg);
    for (const auto& option : hostOptions) {
        if (strlen(option.name) != nameLength || strncmp(option.name, arg, nameLength) != 0) continue;
        if (!option.takesValue) {
            if (equals) usageError("option takes no value: ", arg);
            option.apply(0);
            return 1;
        }
        if (equals) {
            option.apply(equals + 1);
            return 1;
        }
        if (i + 1 >= argc) usageError("option needs a value: ", arg);
        option.apply(argv[i + 1]);
        return 2;
    }
    usageError("unknown option: ", arg);
}

static void findProgram(const char* argv0)
{
    static char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        strncpy(path, argv0, sizeof path - 1);
        n = (ssize_t)strlen(path);
    }
    path[n] = 0;
    setProgramHostFile(path);
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    stringClear(programName);
    for (; *base; base++) stringAppendChar(programName, upperCaseChar((uint8_t)*base));
}

void startHost(int argc, char** argv)
{
    findProgram(argc > 0 ? argv[0] : "vinstall");
#ifndef VINSTALL_FUZZ
    catchExitSignals();
#endif
    resetDrives();
    resetConsole();
    dosArgumentCount = 0;
    headlessWanted = false;
    screenPath = screenLogPath = logPath = 0;
    logFd = -1;
    overwriteKey = 'N';
    destination = 0;
    setUnattended(false);
    int i = 1;
    while (i < argc && strncmp(argv[i], "--", 2) == 0) {
        if (strcmp(argv[i], "--") == 0) {
            i++;
            break;
        }
        i += applyOption(argc, argv, i);
    }
    for (; i < argc && dosArgumentCount < ArgumentMax; i++) dosArguments[dosArgumentCount++] = argv[i];
    if (screenPath) setScreenFile(outputFile(screenPath, false, true));
    if (screenLogPath) setScreenLog(outputFile(screenLogPath, true, false));
    if (logPath) {
        logFd = strcmp(outputFile(logPath, false, true), "-") == 0 ? 1
                : open(logPath, O_WRONLY | O_APPEND | O_CLOEXEC);
    }

    bool terminal = isatty(0) && isatty(1);
    if (headlessWanted || !terminal) {
        setHeadless(true);
        return;
    }
    int columns, rows;
    if (!terminalOpen(&columns, &rows)) {
        say("vinstall: the terminal must be at least 80 x 25 characters; make it larger and start again\n");
        exit(UsageExit);
    }
    useTerminal();
}

void programPath(uint8_t* out)
{
    stringFromC(out, "A:\\");
    stringAppend(out, programName);
}

/* The DOS command line is the arguments joined by blanks; DOS splits it
** again at blanks. */
static void dosWord(int wanted, uint8_t* out, int* count)
{
    int words = 0;
    stringClear(out);
    for (int a = 0; a < dosArgumentCount; a++) {
        const char* p = dosArguments[a];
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

void argumentText(int n, uint8_t* out) { dosWord(n, out, 0); }
