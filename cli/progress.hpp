// The progress line on standard error: bytes read, the rate and the time left, at
// most ten times a second, cleared at the end.
#pragma once

#include <cstdint>

namespace morlix::cli {

class Progress {
public:
    // `total`: the input's size when known (a regular file), else 0.
    Progress(bool enabled, std::uint64_t total) noexcept;
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // `done` bytes of input are coded; draws the line if the last one is 0.1 s old.
    void update(std::uint64_t done) noexcept {
        if (enabled_) tick(done);
    }
    // Clears the line.
    void finish() noexcept;

private:
    // Reads the clock (about 20 ns) on every update, one a chunk: at most thousands a
    // second.
    void tick(std::uint64_t done) noexcept;

    bool enabled_;
    bool shown_ = false;
    std::uint64_t total_;
    std::int64_t start_ns_ = 0;
    std::int64_t last_ns_ = 0;
};

// Whether to show progress by default: standard error is a terminal and the input a
// regular file of at least this many bytes.
inline constexpr std::uint64_t progress_default_size = std::uint64_t{64} << 20;

}  // namespace morlix::cli
