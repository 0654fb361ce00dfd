// BinHex 4 run-length core. The marker byte 0x90 introduces a count: 0x90 0x00 is
// one 0x90 byte, 0x90 n (n from 1 to 255) says that the byte written last occurs n
// times in all, that occurrence included. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "codecs/words.hpp"

namespace morlix::rle {

inline constexpr std::uint8_t marker = 0x90;
inline constexpr std::size_t longest_run = 255;

// An input of nothing but 0x90 bytes doubles; nothing else grows.
constexpr std::size_t encoded_bound(std::size_t n) noexcept { return 2 * n; }

namespace reference {

// Every 0x90 is escaped on its own and never coded as a repeat. Any other byte starts
// a run, cut at 255: runs of 4 or more become byte, 0x90, count, while shorter runs
// stay literal. Returns the number of bytes written. A byte at a time, the
// definition that encode() below is tested against.
inline std::size_t encode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    std::uint8_t* const start = out;
    const std::size_t n = in.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = in[i];
        if (b == marker) {
            *out++ = marker;
            *out++ = 0;
            ++i;
            continue;
        }
        std::size_t e = i + 1;
        while (e < n && in[e] == b && e < i + longest_run) ++e;
        const std::size_t run = e - i;
        if (run > 3) {
            *out++ = b;
            *out++ = marker;
            *out++ = static_cast<std::uint8_t>(run);
            i = e;
        } else {
            *out++ = b;
            ++i;
        }
    }
    return static_cast<std::size_t>(out - start);
}

}  // namespace reference

// As reference::encode, eight bytes at a time where it can. A byte that is neither
// 0x90 nor the first of four equal bytes comes out as it went in (a run of 1 to 3 is
// written as its bytes), so stretches of such bytes are copied a word at a time; the
// items in between, a row of 0x90 bytes or a run of 4 or more, are measured by
// comparing words.
inline std::size_t encode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* const start = out;
    constexpr std::uint64_t markers = words::broadcast(marker);
    constexpr std::uint64_t escapes = 0x0090009000900090u;  // 0x90, 0 four times
    // Every input byte yields at most two output bytes, so while 32 or more input
    // bytes remain the output has room for the word stores of one step.
    while (end - p >= 32) {
        const std::uint64_t w0 = words::load(p), w1 = words::load(p + 1);
        const std::uint64_t w2 = words::load(p + 2), w3 = words::load(p + 3);
        // The first of four equal bytes, or 0x90.
        const std::uint64_t stop = words::zero_bytes((w0 ^ w1) | (w1 ^ w2) | (w2 ^ w3)) | words::zero_bytes(w0 ^ markers);
        std::memcpy(out, p, 8);
        // Moving on by a constant while nothing stops lets the processor run ahead.
        if (!stop) {
            out += 8;
            p += 8;
            continue;
        }
        out += words::first(stop);
        p += words::first(stop);
        // A row of 0x90 bytes (each escaped on its own) or a run of at least 4 (byte,
        // 0x90, count): up to 16 bytes are measured and written without a branch on
        // the kind, longer ones word by word.
        const std::uint8_t b = *p;
        const std::uint64_t same = words::broadcast(b);
        // The 16th byte always counts as different: a row of 15 is taken as a long one.
        const std::size_t row = words::first_of_two(words::nonzero_bytes(words::load(p) ^ same),
                                                    words::nonzero_bytes(words::load(p + 8) ^ same) | std::uint64_t{0x80} << 56);
        const std::uint64_t is_marker = words::all_if(b == marker);
        const std::uint64_t coded = b | std::uint64_t{marker} << 8 | std::uint64_t{row} << 16;
        words::store(out, (is_marker & escapes) | (~is_marker & coded));
        words::store(out + 8, escapes);
        words::store(out + 16, escapes);
        words::store(out + 24, escapes);
        if (row < 15) {
            out += (is_marker & (2 * row)) | (~is_marker & 3);
            p += row;
            continue;
        }
        const std::uint8_t* e = p + 15;
        if (b == marker) {
            out += 30;
            for (; end - e >= 8 && words::load(e) == markers; e += 8) {
                words::store(out, escapes);
                words::store(out + 8, escapes);
                out += 16;
            }
            for (; e < end && *e == marker; ++e) {
                *out++ = marker;
                *out++ = 0;
            }
            p = e;
            continue;
        }
        const std::uint8_t* const limit = end - p < static_cast<std::ptrdiff_t>(longest_run) ? end : p + longest_run;
        for (; limit - e >= 8; e += 8) {
            const std::uint64_t differ = words::load(e) ^ same;
            if (differ) {
                e += words::first(~words::zero_bytes(differ) & words::highs);
                break;
            }
        }
        while (e < limit && *e == b) ++e;
        out[2] = static_cast<std::uint8_t>(e - p);
        out += 3;
        p = e;
    }
    return static_cast<std::size_t>(out - start) + reference::encode({p, static_cast<std::size_t>(end - p)}, out);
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

namespace reference {

// One item at a time in a single pass, writing at most `capacity` bytes to out: the
// definition that decoded_size() and decode() are tested against. The size is the
// number of bytes written, up to the fault if there is one.
inline DecodedSize decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity) noexcept {
    const std::size_t n = in.size();
    std::size_t size = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = in[i];
        if (b != marker) {
            if (size == capacity) return {size, DecodeStatus::too_large};
            out[size++] = b;
            continue;
        }
        if (i + 1 == n) return {size, DecodeStatus::incomplete};
        const std::uint8_t count = in[++i];
        if (count == 0) {
            if (size == capacity) return {size, DecodeStatus::too_large};
            out[size++] = marker;
        } else if (i == 1) {
            return {size, DecodeStatus::orphaned};
        } else {
            if (count - 1u > capacity - size) return {size, DecodeStatus::too_large};
            for (unsigned k = 1; k < count; ++k, ++size) out[size] = out[size - 1];
        }
    }
    return {size, DecodeStatus::ok};
}

}  // namespace reference

// Four escapes in a row, 0x90 0x00 four times, as words::load() reads them.
inline constexpr std::uint64_t four_escapes = 0x0090009000900090u;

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
    // A word at a time while 16 bytes remain: eight literals, four escapes, or the
    // literals up to a marker and the marker's item.
    constexpr std::uint64_t markers = words::broadcast(marker);
    while (end - p >= 16) {
        const std::uint64_t w = words::load(p);
        if (w == four_escapes) {
            size += 4;
            p += 8;
            continue;
        }
        const std::uint64_t found = words::zero_bytes(w ^ markers);
        if (!found) {
            size += 8;
            p += 8;
            continue;
        }
        const std::size_t plain = words::first(found);
        const std::uint8_t count = p[plain + 1];
        size += plain + (count == 0 ? 1 : count - 1u);
        p += plain + 2;
        // size stays below limit + the bytes read + 255 between checks: no wrap.
        if (size > limit) return {size, DecodeStatus::too_large};
    }
    while (p != end) {
        if (*p != marker) {
            ++size;
            ++p;
            continue;
        }
        if (end - p == 1) return {size, DecodeStatus::incomplete};
        const std::uint8_t count = p[1];
        size += count == 0 ? 1 : count - 1u;
        p += 2;
    }
    if (size > limit) return {size, DecodeStatus::too_large};
    return {size, DecodeStatus::ok};
}

// Decodes an input for which decoded_size() reported ok into out, which holds the
// `size` bytes it gave. Returns the number of bytes written, that size.
inline std::size_t decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t size) noexcept {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* const start = out;
    std::uint8_t* const out_end = out + size;
    if (p != end && *p == marker) {  // a leading escape
        *out++ = marker;
        p += 2;
    }
    constexpr std::uint64_t markers = words::broadcast(marker);
    // As in decoded_size(), with whole words stored where the output has room for
    // them: up to 7 bytes past the item's own, which the next items overwrite.
    while (end - p >= 16 && out_end - out >= static_cast<std::ptrdiff_t>(longest_run + 16)) {
        const std::uint64_t w = words::load(p);
        if (w == four_escapes) {
            words::store(out, markers);
            out += 4;
            p += 8;
            continue;
        }
        std::memcpy(out, p, 8);
        const std::uint64_t found = words::zero_bytes(w ^ markers);
        if (!found) {
            out += 8;
            p += 8;
            continue;
        }
        const std::size_t plain = words::first(found);
        out += plain;
        const std::uint8_t count = p[plain + 1];
        p += plain + 2;
        // An escape writes one 0x90; a repeat count - 1 copies of the byte written
        // last, whatever wrote it: a literal, an escape or a repeat.
        const std::uint64_t fill = count == 0 ? markers : words::broadcast(out[-1]);
        const std::size_t copies = count == 0 ? 1 : count - 1u;
        words::store(out, fill);
        words::store(out + 8, fill);
        for (std::size_t k = 16; k < copies; k += 8) words::store(out + k, fill);
        out += copies;
    }
    while (p != end) {
        if (*p != marker) {
            *out++ = *p++;
            continue;
        }
        const std::uint8_t count = p[1];
        p += 2;
        if (count == 0) {
            *out++ = marker;
        } else if (count > 1) {
            std::memset(out, out[-1], count - 1u);
            out += count - 1u;
        }
    }
    return static_cast<std::size_t>(out - start);
}

}  // namespace morlix::rle
