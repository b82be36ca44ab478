// Children run by fork and exec, traced only to stop them at their exit.
#include "child_run.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// The VmHWM line of a process's status: the peak resident set of its image.
long peakOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // For a line such as "VmHWM:     1234 kB", stol skips the blanks after the six-character label
    // and stops at the unit, which gives 1234, a figure in KB.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

}  // namespace

Usage runChild(const char* who, const std::vector<std::string>& argv, bool trackPeak)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        // Standard error stays the parent's, so the child's own messages can still be read when a
        // run fails.
        dup2(null, 0), dup2(null, 1);
        if (trackPeak) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails. _exit leaves without flushing the stdio buffers copied
        // from the parent, and the 127 is then reported below as a failed run.
        _exit(127);
    }
    int status = 0;
    long peak = -1;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (trackPeak && WIFSTOPPED(status)) {  // stopped at its exec
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        while (wait4(pid, &status, 0, &usage) == pid && WIFSTOPPED(status)) {
            int signal = 0;
            // The exit event arrives as SIGTRAP with the event number above it: 5 | 6 << 8 is
            // 0x605. The child's memory is still mapped at that stop, so its status still holds
            // the peak. At any other stop the signal is handed on, or the child would never
            // receive it.
            if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) peak = peakOf(pid);
            else signal = WSTOPSIG(status);
            ptrace(PTRACE_CONT, pid, nullptr, (void*)(long)signal);
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const std::string& a : argv) line += " " + a;
        std::fprintf(stderr, "%s: failed (status %d):%s\n", who, status, line.c_str());
        std::exit(1);
    }
    auto time = [](const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; };
    return Usage{seconds, peak, time(usage.ru_utime) + time(usage.ru_stime)};
}
