// Decoding text in lines of one width in one pass: whole lines are gathered from the
// input into a staging area of the first-level cache, each line end checked where
// the width puts it, and every couple of kilobytes the decoder's group step runs
// over them while they are hot. The copies are a few wide moves a line, which the
// level this loop is compiled for chooses (kernels/x86/lines.hpp compiles it per
// level); the loads run ahead of the copies by prefetching, so that the input keeps
// streaming in while the group step works. It stops before the first line whose end
// is not in place, before groups the step refuses, where the input holds no more
// whole blocks of lines, and where the room ends: the caller's general path takes
// over there. Knows no instruction set. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/stream/lines.hpp"

namespace morlix::stream::lines {

// How far ahead of the copies the input is fetched.
inline constexpr std::size_t prefetch_distance = 8192;

[[gnu::always_inline]] inline void copy_line(std::uint8_t* to, const std::uint8_t* from, std::size_t n) noexcept {
    if (n <= 128) {
        copy_short(to, from, n);
    } else {
        std::memcpy(to, from, n);
    }
}

// Decodes blocks of lines_per_block() lines of `shape` from the start of `in`, which
// must be the start of a line and of a group, into at most `capacity` bytes. The
// group step runs on about `stage` characters at a time (at least lines_staging).
template <std::size_t stage = lines_staging>
[[gnu::always_inline]] inline LinesDone decode(std::span<const std::uint8_t> in, LineShape shape,
                                              const GroupRun& groups, std::uint8_t* out,
                                              std::size_t capacity) noexcept {
    LinesDone done;
    const std::size_t width = shape.width;
    const std::size_t ending = shape.ending;
    const std::size_t per = lines_per_block(width, groups.in_group);
    if (per == 0 || ending == 0 || ending > 2) return done;
    const std::size_t stride = width + ending;
    const std::size_t block_in = per * stride;
    const std::size_t block_out = per * width / groups.in_group * groups.out_group;
    static_assert(stage >= lines_staging);
    const std::size_t stage_blocks = stage / (per * width);
    alignas(64) std::uint8_t staging[stage];
    const std::uint8_t* p = in.data();
    std::size_t left = in.size();
    for (;;) {
        std::size_t blocks = stage_blocks;
        if (blocks > left / block_in) blocks = left / block_in;
        if (blocks > (capacity - done.written) / block_out) blocks = (capacity - done.written) / block_out;
        if (blocks == 0) break;
        const std::size_t lines = blocks * per;
        for (std::size_t k = 0; k < lines * stride; k += 64) __builtin_prefetch(p + prefetch_distance + k);
        std::size_t good = 0;
        std::uint8_t* s = staging;
        for (; good < lines; ++good) {
            const std::uint8_t* line = p + good * stride;
            if (line[width + ending - 1] != '\n' || (ending == 2 && line[width] != '\r')) break;
            copy_line(s, line, width);
            s += width;
        }
        const std::size_t take = good / per * per;
        if (take != 0 && !groups.run(groups.decoder, staging, take * width, out + done.written)) break;
        done.consumed += take * stride;
        done.chars += take * width;
        done.written += take / per * block_out;
        p += take * stride;
        left -= take * stride;
        if (take < lines) break;
    }
    return done;
}

// The driver compiled for no level in particular: the reference and portable tables'.
inline LinesDone decode_lines(std::span<const std::uint8_t> in, LineShape shape, const GroupRun& groups,
                              std::uint8_t* out, std::size_t capacity) noexcept {
    return decode(in, shape, groups, out, capacity);
}

}  // namespace morlix::stream::lines
