// BinHex 4 run-length core. The marker byte 0x90 introduces a count: 0x90 0x00 is
// one 0x90 byte, 0x90 n (n from 1 to 255) says that the byte written last occurs n
// times in all, that occurrence included. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace morlix::rle {

inline constexpr std::uint8_t marker = 0x90;
inline constexpr std::size_t longest_run = 255;

// An input of nothing but 0x90 bytes doubles; nothing else grows.
constexpr std::size_t encoded_bound(std::size_t n) noexcept { return 2 * n; }

constexpr bool has_zero_byte(std::uint64_t v) noexcept {
    return ((v - 0x0101010101010101u) & ~v & 0x8080808080808080u) != 0;
}

// Every 0x90 is escaped on its own and never coded as a repeat. Any other byte starts
// a run, cut at 255: runs of 4 or more become byte, 0x90, count, while shorter runs
// stay literal. Returns the number of bytes written.
inline std::size_t encode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    std::uint8_t* const start = out;
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight bytes none of which is 0x90 or equals its right neighbour are eight
        // runs of one: copied as they are, without a scan per byte.
        while (n - i > 8) {
            std::uint64_t here, next;
            std::memcpy(&here, in.data() + i, 8);
            std::memcpy(&next, in.data() + i + 1, 8);
            if (has_zero_byte(here ^ next) || has_zero_byte(here ^ 0x9090909090909090u)) break;
            std::memcpy(out, &here, 8);
            out += 8;
            i += 8;
        }
        const std::uint8_t b = in[i];
        if (b == marker) {
            *out++ = marker;
            *out++ = 0;
            ++i;
            continue;
        }
        const std::size_t limit = n - i < longest_run ? n : i + longest_run;
        std::size_t e = i + 1;
        while (e < limit && in[e] == b) ++e;
        const std::size_t run = e - i;
        *out++ = b;
        if (run > 3) {
            *out++ = marker;
            *out++ = static_cast<std::uint8_t>(run);
        } else {
            for (std::size_t k = 1; k < run; ++k) *out++ = b;
        }
        i = e;
    }
    return static_cast<std::size_t>(out - start);
}

enum class DecodeStatus {
    ok,
    orphaned,    // the first item is a repeat: there is no byte to repeat
    incomplete,  // the input ends with a marker whose count is missing
    too_large,   // the output would exceed the caller's limit
};

struct DecodedSize {
    std::size_t size;
    DecodeStatus status;
};

// The exact decoded size of `in`, or the first fault met reading it front to back:
// a leading repeat, an output beyond `limit` bytes (checked at each repeat, the only
// item that writes more than it reads), a trailing marker.
inline DecodedSize decoded_size(std::span<const std::uint8_t> in, std::size_t limit) noexcept {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::size_t size = 0;
    if (p != end && *p == marker) {
        if (end - p == 1) return {0, DecodeStatus::incomplete};
        if (p[1] != 0) return {0, DecodeStatus::orphaned};
        size = 1;
        p += 2;
    }
    while (p != end) {
        const auto* m = static_cast<const std::uint8_t*>(std::memchr(p, marker, static_cast<std::size_t>(end - p)));
        if (!m) {
            size += static_cast<std::size_t>(end - p);
            break;
        }
        size += static_cast<std::size_t>(m - p);
        if (end - m == 1) return {size, DecodeStatus::incomplete};
        const std::uint8_t count = m[1];
        size += count == 0 ? 1 : count - 1u;
        // size stays below limit + the bytes read + 255 between checks: no wrap.
        if (size > limit) return {size, DecodeStatus::too_large};
        p = m + 2;
    }
    if (size > limit) return {size, DecodeStatus::too_large};
    return {size, DecodeStatus::ok};
}

// Decodes an input for which decoded_size() reported ok into out, which holds the
// size it gave. Returns the number of bytes written, that size.
inline std::size_t decode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* const start = out;
    if (p != end && *p == marker) {  // a leading escape
        *out++ = marker;
        p += 2;
    }
    while (p != end) {
        const auto* m = static_cast<const std::uint8_t*>(std::memchr(p, marker, static_cast<std::size_t>(end - p)));
        const std::size_t literals = static_cast<std::size_t>((m ? m : end) - p);
        std::memcpy(out, p, literals);
        out += literals;
        if (!m) break;
        const std::uint8_t count = m[1];
        if (count == 0) {
            *out++ = marker;
        } else if (count > 1) {
            // The byte written last, whatever wrote it: a literal, an escape or a repeat.
            std::memset(out, out[-1], count - 1u);
            out += count - 1u;
        }
        p = m + 2;
    }
    return static_cast<std::size_t>(out - start);
}

}  // namespace morlix::rle
