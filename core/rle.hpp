// BinHex 4 run-length core. The marker byte 0x90 introduces a count: 0x90 0x00 is
// one 0x90 byte, 0x90 n (n from 1 to 255) says that the byte written last occurs n
// times in all, that occurrence included. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/words.hpp"

namespace morlix::rle {

inline constexpr std::uint8_t marker = 0x90;
inline constexpr std::size_t longest_run = 255;

// An input of nothing but 0x90 bytes doubles; nothing else grows.
constexpr std::size_t encoded_bound(std::size_t n) noexcept { return 2 * n; }

namespace reference {

// Every 0x90 is escaped on its own and never coded as a repeat. Any other byte starts
// a run, cut at 255: runs of 4 or more become byte, 0x90, count, while shorter runs
// stay literal. Returns the number of bytes written. A byte at a time, the
// definition that portable::encode is tested against.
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

namespace portable {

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
            // A row is at least 1 byte and a run at least 4 as measured above, unless
            // the bytes changed since: a step still takes at least 1 byte, and 2 for
            // the 3 of a run, so that the output never outgrows twice the input.
            const std::size_t least = 2 - (b == marker);
            const std::size_t taken = row > least ? row : least;
            out += (is_marker & (2 * taken)) | (~is_marker & 3);
            p += taken;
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

}  // namespace portable

enum class DecodeStatus {
    ok,
    orphaned,    // the first item is a repeat: there is no byte to repeat
    incomplete,  // the input ends with a marker whose count is missing
    too_large,   // the output would exceed the caller's limit
    changed,     // decode_growing(): the input changed between sizing and decoding
};

struct DecodedSize {
    std::size_t size;
    DecodeStatus status;
};

// A repeat or a row of escapes is written as this many words at least, so that the
// common short ones take no loop.
inline constexpr std::size_t fill_words = 8;

// Room that a decoder needs beyond the decoded size: portable::decode stores whole
// words, up to 8 * fill_words bytes past the last byte it means to write.
inline constexpr std::size_t decode_slack = 8 * fill_words;

struct DecodeProgress {
    std::size_t read;     // input bytes decoded: a whole number of items
    std::size_t written;  // output bytes
    // ok: the whole input is decoded. too_large: the next item might not fit in the
    // capacity; call again from `read` and `written` with more. Or a fault.
    DecodeStatus status;
};

namespace reference {

// Decodes in[read:] into out[written:], where out[:written] came from in[:read] (the
// byte written last is the one a repeat copies), writing no more than `capacity`
// bytes in all; out holds capacity + decode_slack bytes. One item at a time: the
// definition that portable::decode is tested against.
inline DecodeProgress decode(std::span<const std::uint8_t> in, std::size_t read, std::uint8_t* out,
                             std::size_t written, std::size_t capacity) noexcept {
    const std::size_t n = in.size();
    std::size_t i = read;
    std::size_t size = written;
    const auto progress = [&](DecodeStatus status) { return DecodeProgress{i, size, status}; };
    if (written > capacity) return progress(DecodeStatus::too_large);
    while (i < n) {
        const std::uint8_t b = in[i];
        if (b != marker) {
            if (size == capacity) return progress(DecodeStatus::too_large);
            out[size++] = b;
            ++i;
            continue;
        }
        if (i + 1 == n) return progress(DecodeStatus::incomplete);
        const std::uint8_t count = in[i + 1];
        if (count == 0) {
            if (size == capacity) return progress(DecodeStatus::too_large);
            out[size++] = marker;
        } else if (size == 0) {
            // Every item writes at least one byte except a repeat, so only a repeat
            // that comes first finds nothing to repeat.
            return progress(DecodeStatus::orphaned);
        } else {
            if (count - 1u > capacity - size) return progress(DecodeStatus::too_large);
            for (unsigned k = 1; k < count; ++k, ++size) out[size] = out[size - 1];
        }
        i += 2;
    }
    return progress(DecodeStatus::ok);
}

// The decoded size of the items of `rest`, from an item's first byte on, or the first
// fault met an item at a time: an output beyond `limit` bytes, a trailing marker. A
// repeat may come first: it repeats the byte decoded before.
inline DecodedSize decoded_size_of_rest(std::span<const std::uint8_t> rest, std::size_t limit) noexcept {
    const std::size_t n = rest.size();
    std::size_t size = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (rest[i] == marker) {
            if (i + 1 == n) return {size, DecodeStatus::incomplete};
            const std::uint8_t count = rest[++i];
            size += count == 0 ? 1 : count - 1u;
        } else {
            ++size;
        }
        if (size > limit) return {size, DecodeStatus::too_large};
    }
    return {size, DecodeStatus::ok};
}

}  // namespace reference

namespace portable {

// The items of the 64 bytes at p, p an item's first byte, as bit masks: bit j of
// `escapes` is set when p[j] starts an escape (0x90 0x00), of `repeats` when it starts
// a repeat (0x90 and a count from 1 to 255). The count of an item at bit 63 is p[64].
//
// In a row of 0x90 bytes that starts on an item, the first, third, fifth... introduce
// items and the others are their counts, so the items are the bits at an even
// distance from the row's first bit. Adding a row's first bit to the mask clears the
// whole row, which is how the rows that start on an even bit are told from those that
// start on an odd one.
inline constexpr std::size_t block_bytes = 64;

struct BlockItems {
    std::uint64_t escapes;
    std::uint64_t repeats;
    std::size_t read;  // 64, or 65 when an item starts at bit 63
};

inline BlockItems items_in_block(const std::uint8_t* p) noexcept {
    constexpr std::uint64_t markers = words::broadcast(marker);
    constexpr std::uint64_t even = 0x5555555555555555u;
    std::uint64_t x = 0;
    std::uint64_t zeros = 0;
    for (int k = 0; k < 8; ++k) {
        const std::uint64_t w = words::load(p + 8 * k);
        x |= words::byte_bits(words::zero_bytes(w ^ markers)) << (8 * k);
        zeros |= words::byte_bits(words::zero_bytes(w)) << (8 * k);
    }
    const std::uint64_t firsts = x & ~(x << 1);
    const std::uint64_t even_rows = x & ~(x + (firsts & even));
    const std::uint64_t items = (even_rows & even) | (x & ~even_rows & ~even);
    // An item whose count is zero: the byte after it, p[64] for the last bit.
    const std::uint64_t zero_after = zeros >> 1 | std::uint64_t{p[64] == 0} << 63;
    return {items & zero_after, items & ~zero_after, block_bytes + (items >> 63)};
}

namespace detail {

// The decoded size of the items from p on, added to `size`.
inline DecodedSize count_items(const std::uint8_t* p, const std::uint8_t* const end, std::size_t size,
                               std::size_t limit) noexcept {
    // Every byte of a block counts one, then each item corrects for its two bytes: an
    // escape is one byte out, a repeat with count c is c - 1.
    while (end - p > static_cast<std::ptrdiff_t>(block_bytes)) {
        const BlockItems items = items_in_block(p);
        size += items.read - words::bit_count(items.escapes);
        for (std::uint64_t rest = items.repeats; rest; rest &= rest - 1) {
            // The count is read again here. A 0 means the input changed since the
            // block was read; taken as 1 it cannot bring the size below where the
            // block began (the decode that follows then reports the change), where a
            // wrapped size would have been reported as too large.
            const std::uint8_t count = p[__builtin_ctzll(rest) + 1];
            size = size + count + (count == 0) - 3;
        }
        p += items.read;
        // size grows by at most 32 * 252 per block: checked here, it cannot wrap.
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

}  // namespace detail

// The exact decoded size of `in`, or the first fault met reading it front to back:
// a leading repeat, an output beyond `limit` bytes, a trailing marker.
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
    return detail::count_items(p, end, size, limit);
}

// As decoded_size() for the rest of a stream from an item's first byte on, where a
// repeat may come first: it repeats the byte decoded before.
inline DecodedSize decoded_size_of_rest(std::span<const std::uint8_t> rest, std::size_t limit) noexcept {
    return detail::count_items(rest.data(), rest.data() + rest.size(), 0, limit);
}

// Decodes in[read:] into out[written:], where out[:written] came from in[:read] (the
// byte written last is the one a repeat copies), writing no more than `capacity`
// bytes in all: out holds capacity + decode_slack bytes, and what the slack holds
// afterwards is undefined. Faults are found as the reference finds them, except that
// a run out of room stops first.
inline DecodeProgress decode(std::span<const std::uint8_t> in, std::size_t read, std::uint8_t* out,
                             std::size_t written, std::size_t capacity) noexcept {
    const std::uint8_t* const begin = in.data();
    const std::uint8_t* p = begin + read;
    const std::uint8_t* const end = begin + in.size();
    std::uint8_t* o = out + written;
    std::uint8_t* const limit = out + capacity;
    const auto progress = [&](DecodeStatus status) {
        return DecodeProgress{static_cast<std::size_t>(p - begin), static_cast<std::size_t>(o - out), status};
    };
    if (written > capacity) return progress(DecodeStatus::too_large);
    if (read == 0 && p != end && *p == marker) {
        if (end - p == 1) return progress(DecodeStatus::incomplete);
        if (p[1] != 0) return progress(DecodeStatus::orphaned);
        if (o == limit) return progress(DecodeStatus::too_large);
        *o++ = marker;  // a leading escape
        p += 2;
    }
    constexpr std::uint64_t markers = words::broadcast(marker);
    // The byte written last, which a repeat copies, whatever wrote it.
    std::uint8_t last = o != out ? o[-1] : 0;
    // Blocks while 80 bytes remain. The literals before an item are copied as two
    // words and more where needed, read no further than 16 bytes past the item. A row
    // of escapes is one step: its 0x90 bytes are written as words. A step that would
    // not fit in the room left ends the blocks at its first byte.
    bool room = true;
    while (room && end - p >= static_cast<std::ptrdiff_t>(block_bytes + 16)) {
        const BlockItems items = items_in_block(p);
        const std::uint64_t escape_bytes = items.escapes | items.escapes << 1;
        const std::uint64_t steps = items.repeats | (escape_bytes & ~(escape_bytes << 1));
        std::size_t next = 0;  // the first byte of the block not yet decoded
        for (std::uint64_t rest = steps; rest; rest &= rest - 1) {
            const std::size_t at = static_cast<std::size_t>(__builtin_ctzll(rest));
            const std::size_t literals = at - next;
            // A repeat: count - 1 copies of the byte written last. A row of escapes:
            // one 0x90 for each (the row's last count may be p[64], past the mask).
            // Chosen by masks, as the kinds alternate without a pattern.
            const std::uint64_t repeat = words::all_if(items.repeats >> at & 1);
            const std::uint64_t row_bits = ~(escape_bytes >> at) | std::uint64_t{1} << 63;
            const std::uint64_t row = (static_cast<std::uint64_t>(__builtin_ctzll(row_bits)) + 1) / 2;
            const std::uint64_t copies = (repeat & (p[at + 1] - 1u)) | (~repeat & row);
            if (static_cast<std::size_t>(limit - o) < literals + copies) {
                room = false;
                break;
            }
            std::memcpy(o, p + next, 16);
            for (std::size_t k = 16; k < literals; k += 8) std::memcpy(o + k, p + next + k, 8);
            o += literals;
            // p[at - 1] when there are literals; a harmless byte of the block when not.
            const std::uint64_t before = p[(at | (literals == 0)) - 1];
            const std::uint64_t after_literals = words::all_if(literals != 0);
            last = static_cast<std::uint8_t>((after_literals & before) | (~after_literals & last));
            const std::uint64_t fill = (repeat & words::broadcast(last)) | (~repeat & markers);
            for (std::size_t k = 0; k < fill_words; ++k) words::store(o + 8 * k, fill);
            for (std::size_t k = 8 * fill_words; k < copies; k += 8) words::store(o + k, fill);
            o += copies;
            last = static_cast<std::uint8_t>((repeat & last) | (~repeat & marker));
            next = at + ((repeat & 2) | (~repeat & (2 * row)));
        }
        if (room && next < items.read) {
            if (static_cast<std::size_t>(limit - o) < items.read - next) {
                room = false;
            } else {
                for (std::size_t k = next; k < items.read; k += 8) std::memcpy(o + (k - next), p + k, 8);
                o += items.read - next;
                last = p[items.read - 1];
                next = items.read;
            }
        }
        p += room ? items.read : next;
    }
    // One item at a time, each checked against the room left.
    while (p != end) {
        if (*p != marker) {
            if (o == limit) return progress(DecodeStatus::too_large);
            *o++ = *p++;
            continue;
        }
        if (end - p == 1) return progress(DecodeStatus::incomplete);
        const std::uint8_t count = p[1];
        const std::size_t adds = count == 0 ? 1 : count - 1u;
        if (static_cast<std::size_t>(limit - o) < adds) return progress(DecodeStatus::too_large);
        if (count == 0) {
            *o = marker;
        } else {
            // Nothing to repeat: the first item was a repeat after all, read again.
            if (o == out) return progress(DecodeStatus::orphaned);
            std::memset(o, o[-1], adds);
        }
        o += adds;
        p += 2;
    }
    return progress(DecodeStatus::ok);
}

}  // namespace portable

struct Decoded {
    std::uint8_t* out;  // where the output is now; null when grow() failed
    std::size_t written;
    DecodeStatus status;
};

// Decodes the whole of `in` into `out`, which holds capacity + decode_slack bytes, as
// a first guess at the size, with `decode` (reference::decode or portable::decode).
// When the guess runs out, the rest of the input is sized by `size_of_rest` (no more
// than `limit` bytes out in all), grow(out, written, bytes) must return the output
// moved to hold `bytes`, its first `written` kept, or null, and the decoding resumes.
// That second pass stops at the size found; if it does not end exactly there the
// input changed between the two passes, and the status is `changed`.
template <class Decode, class SizeOfRest, class Grow>
Decoded decode_growing(const Decode& decode, const SizeOfRest& size_of_rest, std::span<const std::uint8_t> in,
                       std::uint8_t* out, std::size_t capacity, std::size_t limit, Grow&& grow) noexcept {
    DecodeProgress progress = decode(in, 0, out, 0, capacity);
    if (progress.status != DecodeStatus::too_large) return {out, progress.written, progress.status};
    const DecodedSize rest = size_of_rest(in.subspan(progress.read), limit - progress.written);
    if (rest.status != DecodeStatus::ok) return {out, progress.written, rest.status};
    const std::size_t size = progress.written + rest.size;
    out = grow(out, progress.written, size + decode_slack);
    if (!out) return {nullptr, 0, DecodeStatus::too_large};
    progress = decode(in, progress.read, out, progress.written, size);
    const bool exact = progress.status == DecodeStatus::ok && progress.written == size;
    return {out, progress.written, exact ? DecodeStatus::ok : DecodeStatus::changed};
}

}  // namespace morlix::rle
