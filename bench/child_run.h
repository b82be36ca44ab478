// A child program run to its end, timed, with its own peak memory when
// asked: the VmHWM of its /proc status read at its exit, where the child
// is stopped by tracing it. wait4's ru_maxrss would not do: it counts the
// memory of the process that forked the child, a benchmark with its corpus.
#pragma once

#include <string>
#include <vector>

struct Usage {
    double seconds;           // wall time from the start to the exit
    long peakKb;              // the program's own peak resident set size, when asked for
    double processorSeconds;  // its user and system time, which other work on the machine moves less
};

// Runs argv with standard input and output on /dev/null; a run that does
// not end with 0 ends the benchmark, named by who, with exit code 1.
Usage runChild(const char* who, const std::vector<std::string>& argv, bool trackPeak);
