// Column loops: many values converted in one call. A column is a validity bitmap
// and one of four layouts of values (offsets into one data buffer, 32 or 64 bits;
// fixed-width slots; 16-byte views into several buffers; a list of spans); the
// loops size every value's result, lay the results end to end in one buffer and
// write the offsets of each. Pure: no interpreter, no CPU knowledge, no
// allocation; the caller sizes every buffer from the sizing pass and may run
// ranges of values on threads of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace morlix::column {

using Bytes = std::span<const std::uint8_t>;

// ------------------------------------------------------------------ validity

// A bitmap of valid values, least significant bit first, starting at bit `offset`;
// null bits means every value is valid.
struct Validity {
    const std::uint8_t* bits = nullptr;
    std::size_t offset = 0;

    bool valid(std::size_t i) const noexcept {
        if (!bits) return true;
        const std::size_t b = offset + i;
        return (bits[b >> 3] >> (b & 7)) & 1;
    }
};

inline void set_bit(std::uint8_t* bits, std::size_t i) noexcept { bits[i >> 3] |= std::uint8_t(1u << (i & 7)); }
inline void clear_bit(std::uint8_t* bits, std::size_t i) noexcept { bits[i >> 3] &= std::uint8_t(~(1u << (i & 7))); }

// ------------------------------------------------------------------ layouts

// Arrow's binary and string layouts: value i is data[offsets[i], offsets[i + 1]).
// The offsets must have passed check_offsets.
template <typename Offset>
struct OffsetValues {
    const Offset* offsets;
    const std::uint8_t* data;

    Bytes value(std::size_t i) const noexcept {
        const auto start = static_cast<std::size_t>(offsets[i]);
        return {data + start, static_cast<std::size_t>(offsets[i + 1]) - start};
    }
    std::size_t bytes_before(std::size_t i) const noexcept {
        return static_cast<std::size_t>(offsets[i]) - static_cast<std::size_t>(offsets[0]);
    }
};

// Fixed-width slots; with `strip_nuls`, the NUL bytes that end a slot are not part of
// its value (NumPy's "S" arrays pad short values with them).
struct FixedValues {
    const std::uint8_t* data;
    std::size_t width;
    bool strip_nuls;

    Bytes value(std::size_t i) const noexcept {
        const std::uint8_t* p = data + i * width;
        std::size_t n = width;
        if (strip_nuls) {
            while (n && p[n - 1] == 0) --n;
        }
        return {p, n};
    }
    std::size_t bytes_before(std::size_t i) const noexcept { return i * width; }
};

// Arrow's binary and string views: 16 bytes per value, the length first; up to 12
// bytes inline after it, longer values as a 4-byte prefix, a buffer index and an
// offset into that buffer. The views must have passed check_views.
struct ViewValues {
    const std::uint8_t* views;
    const std::uint8_t* const* buffers;

    static std::uint32_t load32(const std::uint8_t* p) noexcept {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    Bytes value(std::size_t i) const noexcept {
        const std::uint8_t* view = views + 16 * i;
        const std::uint32_t n = load32(view);
        if (n <= 12) return {view + 4, n};
        return {buffers[load32(view + 8)] + load32(view + 12), n};
    }
    std::size_t bytes_before(std::size_t i) const noexcept { return 16 * i; }
};

// One span per value, for values gathered from separate objects.
struct SpanValues {
    const Bytes* spans;

    Bytes value(std::size_t i) const noexcept { return spans[i]; }
    std::size_t bytes_before(std::size_t i) const noexcept { return 16 * i; }
};

// ------------------------------------------------------------------ checks

// Offsets of `length` values: length + 1 entries, none negative, none smaller than
// the one before. Returns the index of the first value whose end offset breaks
// that (0 for a negative first offset), or `length` when all hold. A value's bytes
// are read only after its offsets passed.
template <typename Offset>
std::size_t check_offsets(const Offset* offsets, std::size_t length) noexcept {
    if (offsets[0] < 0) return 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (offsets[i + 1] < offsets[i]) return i;
    }
    return length;
}

// Views of `length` values against `count` buffers of the given sizes. Returns the
// index of the first view that is negative in length, names a buffer that does not
// exist or reaches past its buffer's end, or `length` when all are sound.
inline std::size_t check_views(const std::uint8_t* views, std::size_t length, const std::int64_t* sizes,
                               std::size_t count) noexcept {
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t* view = views + 16 * i;
        std::int32_t n, index, offset;
        std::memcpy(&n, view, 4);
        if (n < 0) return i;
        if (n <= 12) continue;
        std::memcpy(&index, view + 8, 4);
        std::memcpy(&offset, view + 12, 4);
        if (index < 0 || offset < 0 || static_cast<std::size_t>(index) >= count) return i;
        const std::int64_t size = sizes[index];
        if (size < 0 || std::int64_t{offset} + n > size) return i;
    }
    return length;
}

// ------------------------------------------------------------------ sizing

// What the sizing pass learns of a range of values: the room its results take laid
// end to end (an upper bound; exact for values in their canonical form) and the
// largest room a kernel needs for one value beyond that value's share, which
// values near the end of the range get from a scratch buffer instead.
struct Sizes {
    std::size_t total = 0;
    std::size_t scratch = 0;
    std::size_t bytes = 0;  // input bytes of the valid values
    bool overflow = false;
};

// A codec of the loops has three members:
//   std::size_t predict(Bytes in)  the result's size for a sound value (never more);
//   std::size_t room(Bytes in)     what its kernel may write, at least predict(in);
//   Outcome run(Bytes in, std::uint8_t* out, std::size_t capacity)  with `out`
//                                  holding capacity = room(in) bytes.
struct Outcome {
    std::size_t written;
    // 0 for success; otherwise the codec's own fault code, with where it is in the
    // value and, for some, a count or the byte at fault.
    unsigned status;
    std::uint64_t offset;
    std::uint64_t count;
    std::uint8_t character;
};

// With `tight`, each value is sized by predict(), which may read it; otherwise by
// room(), which for most codecs needs its length alone: one pass over the offsets
// instead of the data, for a buffer a little larger than the results. Ranges that
// run one after another need no more (each starts where the one before ended);
// ranges that run at once are sized tight, so that few gaps are left between them.
template <typename Codec, typename Values>
Sizes size_range(const Codec& codec, const Values& values, Validity validity, std::size_t begin, std::size_t end,
                 bool tight) noexcept {
    Sizes sizes;
    for (std::size_t i = begin; i < end; ++i) {
        if (!validity.valid(i)) continue;
        const Bytes in = values.value(i);
        const std::size_t room = codec.room(in);
        const std::size_t predicted = tight ? codec.predict(in) : room;
        if (predicted > SIZE_MAX / 2 - sizes.total) {
            sizes.overflow = true;
            return sizes;
        }
        sizes.total += predicted;
        sizes.bytes += in.size();
        if (room > predicted && room > sizes.scratch) sizes.scratch = room;
    }
    return sizes;
}

// ------------------------------------------------------------------ the run

enum class OnError : std::uint8_t { stop, null };

// What a range of values came to. On a fault with OnError::stop, `fault_index` is
// the first bad value and `fault` what its codec said; the range stopped there.
struct RangeResult {
    std::size_t end;  // the write position after the range's last result
    std::size_t nulls = 0;
    std::size_t fault_index = SIZE_MAX;
    Outcome fault{};
    bool changed = false;  // a value's result outgrew its sizing: the input changed meanwhile
};

// The output of the loops: `data` holds the results end to end, `offsets[i + 1]` is
// where value i's result ends, and `validity` (all ones where the caller gives it)
// loses the bits of null and, with OnError::null, of bad values. Ranges that run at
// once must start at multiples of 8 values, so that no two share a bitmap byte.
template <typename Offset>
struct Output {
    std::uint8_t* data;
    Offset* offsets;
    std::uint8_t* validity;  // may be null when no value can end null
};

// Runs values [begin, end) with their results laid from `position` up to `limit`;
// values whose kernel could write past `limit` go through `scratch` (`room` bytes,
// the range's Sizes::scratch) and are copied. Input value i is output value
// i + shift. A value that needs more room than its sizing gave (its bytes changed
// since) stops the range as `changed`, before its kernel runs.
template <typename Codec, typename Values, typename Offset>
RangeResult run_range(const Codec& codec, const Values& values, Validity validity, std::size_t begin, std::size_t end,
                      std::size_t shift, const Output<Offset>& out, std::size_t position, std::size_t limit,
                      std::uint8_t* scratch, std::size_t scratch_room, OnError on_error) noexcept {
    RangeResult result;
    std::size_t pos = position;
    for (std::size_t i = begin; i < end; ++i) {
        const std::size_t o = i + shift;
        if (!validity.valid(i)) {
            if (out.validity) clear_bit(out.validity, o);
            ++result.nulls;
            out.offsets[o + 1] = static_cast<Offset>(pos);
            continue;
        }
        const Bytes in = values.value(i);
        const std::size_t room = codec.room(in);
        const bool aside = room > limit - pos;
        if (aside && room > scratch_room) {
            result.changed = true;
            result.fault_index = i;
            break;
        }
        std::uint8_t* target = aside ? scratch : out.data + pos;
        const Outcome outcome = codec.run(in, target, room);
        if (outcome.status == 0) {
            if (outcome.written > limit - pos) {
                result.changed = true;
                result.fault_index = i;
                break;
            }
            if (aside && outcome.written) std::memcpy(out.data + pos, scratch, outcome.written);
            pos += outcome.written;
        } else if (on_error == OnError::null) {
            if (out.validity) clear_bit(out.validity, o);
            ++result.nulls;
        } else {
            result.fault_index = i;
            result.fault = outcome;
            break;
        }
        out.offsets[o + 1] = static_cast<Offset>(pos);
    }
    result.end = pos;
    return result;
}

// A range of values that ran from a base of its own (its input values [begin, end),
// output values from begin + shift), and what it came to.
struct Range {
    std::size_t begin, end, shift, base;
    RangeResult result;
};

// After ranges ran at once, each from the base its sizing gave it, moves each
// range's results to follow those of the range before, and its offsets with them;
// ranges whose results came out shorter than sized leave gaps before that. Ranges
// are in value order; `range(k)` gives the k-th. Returns the size of all results,
// or of those before the first range that stopped at a fault.
template <typename Offset, typename Ranges>
std::size_t close_gaps(std::uint8_t* data, Offset* offsets, std::size_t count, Ranges&& range) noexcept {
    std::size_t position = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const Range& r = range(k);
        if (r.result.fault_index != SIZE_MAX) break;
        const std::size_t written = r.result.end - r.base;
        if (position != r.base) {
            std::memmove(data + position, data + r.base, written);
            const auto delta = static_cast<Offset>(r.base - position);
            for (std::size_t i = r.begin; i < r.end; ++i) offsets[r.shift + i + 1] -= delta;
        }
        position += written;
    }
    return position;
}

// One fixed-size result per value from a checksum: `out[i + shift]` for value i, 0
// for nulls (whose validity bits the caller clears from the input's).
template <typename Checksum, typename Values, typename Result>
void checksum_range(const Checksum& checksum, const Values& values, Validity validity, std::size_t begin,
                    std::size_t end, std::size_t shift, Result* out) noexcept {
    for (std::size_t i = begin; i < end; ++i) {
        out[i + shift] = validity.valid(i) ? static_cast<Result>(checksum(values.value(i))) : Result{0};
    }
}

// ------------------------------------------------------------------ ranges

// Splits [0, length) into at most `parts` ranges of about equal input bytes, each
// starting at a multiple of 8 values; writes the part starts to `starts` (parts + 1
// entries, the last `length`) and returns how many ranges there are.
template <typename Values>
std::size_t split(const Values& values, std::size_t length, std::size_t parts, std::size_t* starts) noexcept {
    starts[0] = 0;
    if (parts <= 1 || length < 16) {
        starts[1] = length;
        return 1;
    }
    const std::size_t total = values.bytes_before(length);
    std::size_t count = 0;
    std::size_t previous = 0;
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t goal = total / parts * k + total % parts * k / parts;
        // The first value whose start lies at the goal or beyond it.
        std::size_t lo = previous, hi = length;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (values.bytes_before(mid) < goal) lo = mid + 1; else hi = mid;
        }
        std::size_t start = lo & ~std::size_t{7};
        if (start <= previous || start >= length) continue;
        starts[++count] = start;
        previous = start;
    }
    starts[++count] = length;
    return count;
}

}  // namespace morlix::column
