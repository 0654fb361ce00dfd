/*
 * Draws a status line on standard error and wipes it afterwards. The constructor starts the clock;
 * enabled updates reach tick, which drops those that come too soon after the last drawing. A
 * successful write sets shown_, and without it finish has nothing to erase.
 */
#include "cli/progress.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iterator>

namespace morlix::cli {

namespace {

// Monotonic, so a change of the system's date cannot distort the intervals or the rate.
std::int64_t now_ns() noexcept {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// "512.0 MiB" and the like, into `text`.
void format_size(char (&text)[32], double bytes) noexcept {
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    unsigned unit = 0;
    // The second condition keeps larger values in PiB; 1536 bytes become 1.5 KiB.
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
}

constexpr std::int64_t interval_ns = 100000000;  // ten updates a second at most

}  // namespace

Progress::Progress(bool enabled, std::uint64_t total) noexcept : enabled_(enabled), total_(total) {
    // Equal start values hold back the first line for 0.1 s, so a shorter run draws nothing.
    if (enabled_) start_ns_ = last_ns_ = now_ns();
}

void Progress::tick(std::uint64_t done) noexcept {
    const std::int64_t now = now_ns();
    if (now - last_ns_ < interval_ns) return;
    last_ns_ = now;
    const double seconds = static_cast<double>(now - start_ns_) / 1e9;
    // The average since the start, not the current speed.
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char done_text[32];
    char rate_text[32];
    format_size(done_text, static_cast<double>(done));
    format_size(rate_text, rate);
    char line[160];
    int used = 0;
    // An input that grows while it is read passes its first size: then no total.
    if (total_ > 0 && done <= total_) {
        char total_text[32];
        format_size(total_text, static_cast<double>(total_));
        const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0;
        // Rounded to the nearest second: 89.6 gives 90, shown as 1:30.
        const long whole = static_cast<long>(left + 0.5);
        used = std::snprintf(line, sizeof line, "\rmorlix: %s of %s (%.0f%%), %s/s, %ld:%02ld left\033[K", done_text,
                             total_text, 100.0 * static_cast<double>(done) / static_cast<double>(total_), rate_text,
                             whole / 60, whole % 60);
    } else {
        used = std::snprintf(line, sizeof line, "\rmorlix: %s, %s/s\033[K", done_text, rate_text);
    }
    // snprintf returns the length it wanted, so `line` must have room for the longest text.
    if (used > 0 && ::write(STDERR_FILENO, line, static_cast<std::size_t>(used)) > 0) shown_ = true;
}

void Progress::finish() noexcept {
    if (!shown_) return;
    // Reset first, so the destructor's call after an explicit finish writes nothing.
    shown_ = false;
    static constexpr char clear[] = "\r\033[K";
    if (::write(STDERR_FILENO, clear, sizeof clear - 1) < 0) {
        // Nothing to be done about a standard error that fails.
    }
}

}  // namespace morlix::cli
