// The progress bar of the long vpack commands.
#include "commands/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "commands/cli.h"

namespace {

// Draws a one-line bar on standard error, redrawn in place as update is told how far the work is.
// update keeps the count and decides by the clock whether to call draw; shown_ records that a bar
// is on the line, so clear erases only what was drawn.
constexpr std::chrono::milliseconds FirstDraw(500), Redraw(100);

std::string megabytes(uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", (double)bytes / 1e6);
    return text;
}

int terminalColumns()
{
    struct winsize size = {};
    // Some terminals report a width of 0, which counts as unknown and gives 80.
    return ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col ? size.ws_col : 80;
}

}  // namespace

Progress::Progress(const std::string& what, uint64_t total)
    : what_(what), total_(total), enabled_(!quietMode && isatty(2)), start_(std::chrono::steady_clock::now())
{
}

void Progress::update(uint64_t done)
{
    // Kept even when no bar is drawn, because add counts on from it.
    done_ = done;
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    // drawn_ means nothing until a bar is shown, so shown_ is tested first. After clear, the next
    // update may draw at once.
    if (now - start_ < FirstDraw || (shown_ && now - drawn_ < Redraw)) return;
    drawn_ = now;
    draw();
}

void Progress::draw()
{
    // The total can be a size stated by the input, so done may pass it; uncapped, the fill would
    // exceed the width and the dots' count would wrap.
    uint64_t done = std::min(done_, total_);
    int percent = total_ ? (int)(done * 100 / total_) : 0;
    std::string tail = " " + std::to_string(percent) + "%  " + megabytes(done) + " of " + megabytes(total_) + " MB";
    std::string head = "vpack: " + what_ + " [";
    // One line less one column, so that the terminal never wraps it.
    int room = terminalColumns() - 1 - (int)(head.size() + 1 + tail.size());
    std::string line = head;
    if (room >= 10) {
        // With 1000000 of 2000000 bytes and a width of 40, 20 cells are filled.
        int width = std::min(room, 40), filled = total_ ? (int)(done * (uint64_t)width / total_) : 0;
        line += std::string((size_t)filled, '#') + std::string((size_t)(width - filled), '.') + "]" + tail;
    } else {
        line = "vpack: " + what_ + tail;
    }
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::clear()
{
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}
