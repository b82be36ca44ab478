// Starts the installer headless with fork and exec and collects its screen
// log; no terminal is touched and no key is read but those given.
#include "preview/installer_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Runs a program in a forked child and gathers its exit status, screen log and error text into an
// InstallerRun. The parent waits twice: first on a pipe that tells whether execv succeeded, then
// on the child's exit. Only then are the two files in scratch read back, so both are complete; a
// file that cannot be opened reads as empty text.
static std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool runInstallerHeadless(const std::string& program, const std::vector<std::string>& args, const fs::path& workDir,
                          const fs::path& scratch, InstallerRun& run, std::string& error)
{
    fs::path logFile = scratch / "screens.log", errorFile = scratch / "stderr.txt";
    std::vector<std::string> all{program, "--headless", "--screen-log", logFile.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into the strings of all, so all must not change or go away before execv
    // has used them.
    for (std::string& arg : all) argv.push_back(&arg[0]);
    argv.push_back(nullptr);

    // Everything the child needs is made before the fork, so that it only
    // calls what is safe there.
    std::string dir = workDir.string(), errorPath = errorFile.string();
    // Close-on-exec makes the pipe report on execv: success closes the child's end and the parent
    // reads 0 bytes, failure sends errno.
    int exitPipe[2];
    if (pipe2(exitPipe, O_CLOEXEC) != 0) return error = std::strerror(errno), false;
    pid_t pid = fork();
    if (pid < 0) {
        error = std::strerror(errno);
        close(exitPipe[0]), close(exitPipe[1]);
        return false;
    }
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
        int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in >= 0 && out >= 0 && err >= 0 && dup2(in, 0) >= 0 && dup2(out, 1) >= 0 && dup2(err, 2) >= 0 &&
            chdir(dir.c_str()) == 0)
            execv(argv[0], argv.data());
        int why = errno;
        (void)!write(exitPipe[1], &why, sizeof why);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
        // run and flush a second time.
        _exit(127);
    }
    // The parent's own write end must go first, or the read below would never see the end of the
    // pipe.
    close(exitPipe[1]);
    int why = 0;
    ssize_t got = read(exitPipe[0], &why, sizeof why);
    close(exitPipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == (ssize_t)sizeof why) return error = std::strerror(why), false;
    // A child ended by signal 11 gives 139.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.screenLog = fileText(logFile);
    run.errors = fileText(errorFile);
    return true;
}
