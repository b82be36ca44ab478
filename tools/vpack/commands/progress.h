// A progress bar on standard error for a command's long work: drawn only
// when standard error is a terminal, --quiet is not given and the work has
// taken half a second, redrawn at most ten times a second, and cleared
// when the work ends, so that pipes and files never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class Progress {
public:
    // what names the work on the bar ("build"); total is what done counts up to.
    Progress(const std::string& what, uint64_t total);
    ~Progress() { clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void setTotal(uint64_t total) { total_ = total; }
    void update(uint64_t done);
    void add(uint64_t more) { update(done_ + more); }
    // Takes the bar off the line, for a message or the end.
    void clear();

private:
    void draw();

    std::string what_;
    uint64_t total_, done_ = 0;
    bool enabled_, shown_ = false;
    std::chrono::steady_clock::time_point start_, drawn_;
};
