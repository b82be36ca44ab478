/*
** The host options on Linux: the table of --drive, --keys, --headless and
** the rest, each applied as it is read, the files of --screen, --screen-log
** and --log made before anything runs, and the console made ready.
*/
#include "platform/host.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/console_setup.h"
#include "dos/dos_string.h"
#include "platform/files.h"
#include "platform/host_linux_internal.h"
#include "platform/terminal.h"

// Turns the command line into the state of the drive, console and signal modules. startHost resets
// those modules, then walks the leading options, and applyOption looks each one up in hostOptions
// and calls its handler. Some handlers act at once; others only fill the shared options record,
// which startHost uses after the loop or other code asks for later. Output files are made only
// after the last option is read, and the choice between headless and terminal mode comes last. A
// bad option, an output file that cannot be made or a terminal that is too small ends the program
// with UsageExit.
enum { UsageExit = 64 };

// The strings point into argv and are not copied. A repeated option overwrites the earlier value,
// so the last one counts.
typedef struct OptionState {
    bool headlessWanted;       /* --headless */
    uint8_t overwriteKey;      /* --overwrite: 'Y' or 'N' */
    const char* destination;   /* --dest; null when not given */
    const char* screenPath;    /* --screen, --screen-log and --log, made once all are read */
    const char* screenLogPath;
    const char* logPath;
} OptionState;

/* Set by startHost before it reads the options. */
static OptionState options;

static void say(const char* a, const char* b = "", const char* c = "")
{
    const char* parts[] = {a, b, c};
    // A failed write ends the message quietly, since stderr is the only place it could be told.
    for (const char* part : parts)
        if (write(2, part, strlen(part)) < 0) return;
}

// Handlers go on without an else after calling this, so it must not return: their letter and
// digits may be unset.
[[noreturn]] static void usageError(const char* what, const char* value)
{
    say("vinstall: ", what, value);
    say("\nTry 'vinstall --help' for more information.\n");
    exit(UsageExit);
}

static const char helpText[] =
    "Usage: vinstall [HOST OPTION]... [DOS ARGUMENT]...\n"
    "  --drive X=PATH     Drive X is the folder or disk image PATH.\n"
    "                     Given again, it adds the drive's next disk.\n"
    "                     A set's folder (disk1, disk2, ...) adds all its disks.\n"
    "  --free X=BYTES     Drive X has BYTES free.\n"
    "  --keys TEXT        These keys come first: text, and names like {ENTER}.\n"
    "  --headless         No terminal is used; a wait with no key left ends in 254.\n"
    "  --no-delay         Animations and tones take no time.\n"
    "  --unattended       It installs without asking, putting in each next disk.\n"
    "  --overwrite yes|no It answers unattended overwrite questions (default no).\n"
    "  --dest PATH        It installs to DOS path PATH instead of the script's.\n"
    "  --log FILE         Each member's outcome goes to FILE, then the exit code.\n"
    "  --screen FILE      The last screen goes to FILE.\n"
    "  --screen-log FILE  The screen goes to FILE at each key wait.\n"
    "  -h, --help         This help is shown.\n"
    "  --version          The version is shown.\n"
    "For --log and --screen, a FILE of - is standard output.\n"
    "The DOS argument /MONO draws every screen white on black. See vinstall(1).\n";

// Splits "C=/x" into 'C' and "/x". The rest may be empty, and both outputs may be written even
// when the result is false, so use them only after true.
static bool driveValue(const char* value, char* letter, const char** rest)
{
    // The empty string is refused first, so value[1] is read only when value[0] is not the
    // terminator.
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
    DriveMapping mapped = mapDrive(letter, dir);
    if (mapped == MapNotAnImage) usageError("--drive: not a FAT12 or FAT16 disk image: ", dir);
    if (mapped != MapOk) usageError("--drive: not a directory or disk image: ", dir);
}

static void optionFree(const char* value)
{
    char letter;
    const char* digits;
    // Without the test for an empty rest, "C=" would pass the digit loop and mean 0 bytes free.
    if (!driveValue(value, &letter, &digits) || !*digits) usageError("--free wants X=BYTES, not ", value);
    int64_t bytes = 0;
    for (const char* d = digits; *d; d++) {
        // The limit is tested before the multiplication: bytes is at most 2^50 here, so the result
        // stays below about 1.13e16 and cannot overflow int64_t.
        if (*d < '0' || *d > '9' || bytes > (int64_t)1 << 50) usageError("--free wants X=BYTES, not ", value);
        bytes = bytes * 10 + (*d - '0');
    }
    limitDriveSpace(letter, bytes);
}

static void optionKeys(const char* value)
{
    if (!queueKeys(value)) usageError("--keys: unknown key name or unclosed brace in ", value);
}

// Only noted here, because startHost weighs it together with whether stdin and stdout are
// terminals.
static void optionHeadless(const char*) { options.headlessWanted = true; }
static void optionNoDelay(const char*) { setNoDelay(true); }
static void optionUnattended(const char*) { setUnattended(true); }

static void optionOverwrite(const char* value)
{
    if (strcmp(value, "yes") != 0 && strcmp(value, "no") != 0) usageError("--overwrite wants yes or no, not ", value);
    // Only "yes" and "no" get this far, so the first letter decides.
    options.overwriteKey = value[0] == 'y' ? 'Y' : 'N';
}

static void optionDest(const char* value) { options.destination = value; }
uint8_t unattendedOverwriteKey(void) { return options.overwriteKey; }
const char* unattendedDestination(void) { return options.destination; }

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
    // Any error number outside the table gets this general wording.
    return "cannot be made";
}

/* A file the program will write: made (or opened to append to) once every
** option is read, so that one that cannot be made ends the program before
** anything runs. "-" is standard output where dashIsOutput is set. */
static const char* outputFile(const char* path, bool append, bool dashIsOutput)
{
    if (dashIsOutput && strcmp(path, "-") == 0) return path;
    // Truncating empties what an earlier run left; appending keeps it. The descriptor serves only
    // to prove the file can be made, and the path is what callers get back.
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) {
        say("vinstall: ", path, ": ");
        say(hostErrorText(errno), "\n");
        exit(UsageExit);
    }
    close(fd);
    return path;
}

static void optionLog(const char* value) { options.logPath = value; }

static void optionScreen(const char* value) { options.screenPath = value; }
static void optionScreenLog(const char* value) { options.screenLogPath = value; }

#ifdef VINSTALL_FAULTS
static void optionFailIo(const char* value)
{
    long n = 0;
    // The cap stops the loop before overflow: n is at most 99,999,999 when multiplied, giving at
    // most 999,999,999, which fits a 32-bit long.
    for (const char* d = value; *d >= '0' && *d <= '9' && n < 100000000; d++) n = n * 10 + (*d - '0');
    if (n <= 0) usageError("--fail-io wants a positive count, not ", value);
    failOperation(n);
}

static void optionCountIo(const char*) { countOperations(); }
#endif

static void optionHelp(const char*)
{
    // helpText is an array, so sizeof counts its terminator, which is left out. Exiting here comes
    // before the output files are made, so "--log x --help" leaves no x.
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
    {"-h", false, optionHelp},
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
        // Lengths must match as well, or "--screen" would also be taken for the start of
        // "--screen-log".
        if (strlen(option.name) != nameLength || strncmp(option.name, arg, nameLength) != 0) continue;
        if (!option.takesValue) {
            if (equals) usageError("option takes no value: ", arg);
            option.apply(0);
            return 1;
        }
        // The first '=' ends the name, so "--drive=C=/x" passes "C=/x", the same value as "--drive
        // C=/x".
        if (equals) {
            option.apply(equals + 1);
            return 1;
        }
        if (i + 1 >= argc) usageError("option needs a value: ", arg);
        // The next argument is taken whatever it looks like: in "--keys --headless" the second
        // word is the key text.
        option.apply(argv[i + 1]);
        return 2;
    }
    usageError("unknown option: ", arg);
}

void startHost(int argc, char** argv)
{
    findProgram(argc > 0 ? argv[0] : "vinstall");
#ifndef VINSTALL_FUZZ
    catchExitSignals();
#endif
    // These resets and defaults must precede the loop, since handlers such as optionDrive,
    // optionKeys and optionUnattended change that state as they are read.
    resetDrives();
    resetConsole();
    memset(&options, 0, sizeof options);
    options.overwriteKey = 'N';
    setUnattended(false);
    int i = 1;
    // The first argument that is no option ends the loop, so in "--headless /MONO --keys x" the
    // last three are DOS arguments. A lone "--" ends it too and is dropped.
    while (i < argc && (strncmp(argv[i], "--", 2) == 0 || strcmp(argv[i], "-h") == 0)) {
        if (strcmp(argv[i], "--") == 0) {
            i++;
            break;
        }
        i += applyOption(argc, argv, i);
    }
    setDosArguments(argv + i, argc - i);
    if (options.screenPath) setScreenFile(outputFile(options.screenPath, false, true));
    // This log is appended to, and "-" is an ordinary file name here.
    if (options.screenLogPath) setScreenLog(outputFile(options.screenLogPath, true, false));
    int logFd = -1;
    if (options.logPath) {
        // outputFile has already emptied the file, so it is opened again to append. "-" becomes
        // descriptor 1, and a failed open leaves -1, meaning no log.
        logFd = strcmp(outputFile(options.logPath, false, true), "-") == 0 ? 1
                : open(options.logPath, O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    setLogFile(logFd);

    // Both must be terminals: keys come from descriptor 0 and drawing goes to 1, so redirecting
    // either one makes the run headless.
    bool terminal = isatty(0) && isatty(1);
    if (options.headlessWanted || !terminal) {
        setHeadless(true);
        // The reason is given only when headless was not asked for. Stdin being a terminal here
        // means stdout was the one that is not.
        if (!options.headlessWanted)
            setHeadlessReason(isatty(0) ? "vinstall: standard output is not a terminal, so the run is headless: "
                                          "only --keys and --unattended answer keys\n"
                                        : "vinstall: standard input is not a terminal, so the run is headless: "
                                          "only --keys and --unattended answer keys\n");
        return;
    }
    int columns, rows;
    // A size of 79 x 25 is refused with the terminal modes untouched, so exiting needs no restore.
    if (!terminalOpen(&columns, &rows)) {
        say("vinstall: the terminal must be at least 80 x 25 characters; make it larger and start again\n");
        exit(UsageExit);
    }
    useTerminal();
    // With stderr redirected to a file this is skipped, so the closing lines are still written
    // there.
    if (isatty(2)) noteStderrSeesScreen();
}
