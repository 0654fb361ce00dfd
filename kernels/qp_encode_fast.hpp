// Quoted-printable encoding that takes runs of plain bytes whole: a scan finds where
// a run ends, and the soft line breaks inside it follow from the line length by
// arithmetic. Binary data, where copied and encoded bytes alternate, is taken a byte
// at a time without branching on which is which. Everything else (line ends, the
// last byte, a dot at the start of a line, a space in header mode) goes through
// qp_encode::classify as in the reference walk.
// Both passes share this walk, so the count is exactly what the writing pass writes,
// and both give what qp_encode::measure and qp_encode::encode give.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/qp_encode.hpp"
#include "core/qp_tables.hpp"
#include "kernels/arm/vec.hpp"
#include "kernels/qp_encode_scan.hpp"
#include "kernels/x86/qp_encode_scan_sse2.hpp"

namespace morlix::qp_encode::runs {

// The widest line a run of copied bytes fills before it needs a soft line break.
inline constexpr std::size_t copied_limit = line_limit - 1;
// The line length from which an encoded byte needs a soft line break before it.
inline constexpr std::size_t encoded_limit = line_limit - 3;

// Binary data is taken a byte at a time only while this many bytes remain, so that
// the writer may store 4 bytes for every byte: whatever follows a byte takes at
// least one output byte for every two input bytes (a CR LF written as LF), so the
// output still has that room.
inline constexpr std::size_t binary_margin = 8;
// After this many copied bytes in a row, binary data is taken as a run again.
inline constexpr unsigned plain_streak_limit = 8;

// "=XX" of every byte, padded to 4 bytes for one store.
inline constexpr std::array<std::array<std::uint8_t, 4>, 256> escape_codes = [] {
    std::array<std::array<std::uint8_t, 4>, 256> codes{};
    for (std::size_t b = 0; b < 256; ++b) {
        codes[b] = {'=', digit_pairs[b][0], digit_pairs[b][1], 0};
    }
    return codes;
}();

// The reference counter with what the block paths ask of a sink besides.
class Counter : public qp_encode::Counter {
public:
    using qp_encode::Counter::Counter;

    constexpr bool run(const std::uint8_t*, std::size_t size) noexcept { return add(size); }
    // A byte copied (encoded 0) or written as "=XX" (encoded 1).
    constexpr bool item(std::uint8_t, std::size_t encoded) noexcept { return add(1 + 2 * encoded); }
    // Counting never runs out of room, so the block paths always take it.
    constexpr bool room(std::size_t) const noexcept { return true; }
    // For a loop that counted on its own, within the limit.
    constexpr void set_count(std::size_t count) noexcept { count_ = count; }
};

// Writes into `capacity` bytes and never past them, as qp_encode::Writer. One
// compare per item or run: the bound of each is known before it is written.
class Writer {
public:
    Writer(Mode mode, std::uint8_t* out, std::size_t capacity) noexcept
        : crlf_(mode.crlf), start_(out), out_(out), end_(out + capacity) {}

    bool soft_break() noexcept {
        if (!room(2 + crlf_)) return false;
        *out_++ = '=';
        put_break();
        return true;
    }
    bool encoded(std::uint8_t b) noexcept {
        if (!room(3)) return false;
        *out_++ = '=';
        put_digits(b);
        return true;
    }
    bool copied(std::uint8_t c) noexcept {
        if (!room(1)) return false;
        *out_++ = c;
        return true;
    }
    bool run(const std::uint8_t* p, std::size_t size) noexcept {
        if (!room(size)) return false;
        // Short runs are common in binary data, where a call would cost more.
        if (size < 16) {
            for (std::size_t k = 0; k < size; ++k) out_[k] = p[k];
        } else {
            std::memcpy(out_, p, size);
        }
        out_ += size;
        return true;
    }
    // A byte copied (encoded 0) or written as "=XX" (encoded 1), with room for 4
    // bytes.
    bool item(std::uint8_t b, std::size_t encoded) noexcept {
        if (!room(4)) return false;
        std::memcpy(out_, escape_codes[b].data(), 4);
        const unsigned keep = static_cast<unsigned>(encoded) - 1;  // all ones when copied
        out_[0] = static_cast<std::uint8_t>((b & keep) | ('=' & ~keep));
        out_ += 1 + 2 * encoded;
        return true;
    }
    bool line_end(bool rewrite_blank) noexcept {
        if (!room(1 + crlf_ + (rewrite_blank ? 2 : 0))) return false;
        if (rewrite_blank) {
            const std::uint8_t blank = out_[-1];
            out_[-1] = '=';
            put_digits(blank);
        }
        put_break();
        return true;
    }
    std::size_t written() const noexcept { return static_cast<std::size_t>(out_ - start_); }
    // Whether `size` more bytes may be stored from the cursor: the block paths store
    // whole vectors and ask for their worst case before each block.
    bool room(std::size_t size) const noexcept { return static_cast<std::size_t>(end_ - out_) >= size; }
    std::uint8_t*& cursor() noexcept { return out_; }
    std::uint8_t* end() const noexcept { return end_; }
    bool crlf() const noexcept { return crlf_; }

private:
    void put_break() noexcept {
        if (crlf_) *out_++ = '\r';
        *out_++ = '\n';
    }
    void put_digits(std::uint8_t b) noexcept {
        std::memcpy(out_, digit_pairs[b].data(), 2);
        out_ += 2;
    }
private:
    bool crlf_;
    std::uint8_t* start_;
    std::uint8_t* out_;
    std::uint8_t* end_;
};

// Where a walk stands: the input position, the length of the current output line and
// whether the last byte written is a space or a tab.
struct WalkState {
    std::size_t i = 0;
    std::size_t line_length = 0;
    bool blank_written_last = false;
};

// Walks the input from `state` to its end; Scan skips blocks of plain bytes
// (TableScan, or a vector scan).
template <typename Scan, typename Sink>
bool walk_from(std::span<const std::uint8_t> in, Mode mode, Sink& sink, WalkState state) noexcept {
    const std::size_t n = in.size();
    if (state.i >= n) return true;
    const Flags flags = mode.flags;
    const ClassTable& table = class_tables[flag_index(flags)];
    const std::uint8_t* const data = in.data();
    // Runs and the short path stop before the last byte, which has rules of its own.
    const std::size_t last = n - 1;
    std::size_t line_length = state.line_length;
    bool blank_written_last = state.blank_written_last;
    std::size_t i = state.i;
    while (i < n) {
        const std::uint8_t b = data[i];
        const std::uint8_t cls = table[b];
        if (i < last && cls == plain && (line_length != 0 || b != '.')) {
            // A run of plain bytes: none is the last byte, none is followed by LF but
            // possibly the final one, and only the first can stand at line length 0.
            std::size_t size = 1 + plain_run<Scan>(data + i + 1, data + last, flags, table);
            const std::uint8_t* p = data + i;
            const bool lf_after = data[i + size] == '\n';
            i += size;
            blank_written_last = is_blank(p[size - 1]);
            while (size != 0) {
                if (line_length >= copied_limit) {
                    // A byte right before an LF gets no soft line break.
                    if (size == 1 && lf_after) {
                        if (!sink.run(p, 1)) return false;
                        line_length += 1;
                        break;
                    }
                    if (!sink.soft_break()) return false;
                    line_length = 0;
                }
                const std::size_t room = copied_limit - line_length;
                const std::size_t take = size < room ? size : room;
                if (!sink.run(p, take)) return false;
                line_length += take;
                p += take;
                size -= take;
            }
            continue;
        }
        if (cls == always_encoded && i + binary_margin <= n) {
            // Binary data: copied and encoded bytes mixed, taken one at a time with
            // arithmetic on the class (0 or 1 here) rather than tests of it, so that
            // the compiler does not branch on which of the two each byte is.
            std::size_t plain_streak = 0;
            for (;;) {
                const std::uint8_t x = data[i];
                const std::size_t encoded = table[x];
                if (encoded == special) break;
                const std::size_t width = 1 + 2 * encoded;
                // A copied byte right before an LF gets no soft line break.
                if (line_length + width >= line_limit && (encoded | (data[i + 1] != '\n'))) {
                    if (!sink.soft_break()) return false;
                    line_length = 0;
                }
                if (!sink.item(x, encoded)) return false;
                line_length += width;
                blank_written_last = (1 - encoded) & is_blank(x);
                ++i;
                plain_streak = (plain_streak + 1) * (1 - encoded);
                // A long stretch of plain bytes goes back to the run scan.
                if (i + binary_margin > n || plain_streak == plain_streak_limit) break;
            }
            continue;
        }
        if (cls == always_encoded) {
            if (line_length >= encoded_limit) {
                if (!sink.soft_break()) return false;
                line_length = 0;
            }
            if (!sink.encoded(b)) return false;
            line_length += 3;
            blank_written_last = false;
            ++i;
            continue;
        }
        // The reference step.
        if (!qp_encode::step(in, flags, i, line_length, blank_written_last, sink)) return false;
    }
    return true;
}

template <typename Scan, typename Sink>
bool walk(std::span<const std::uint8_t> in, Mode mode, Sink& sink) noexcept {
    return walk_from<Scan>(in, mode, sink, WalkState{});
}

// Same contract as qp_encode::measure.
template <typename Scan>
Measure measure(std::span<const std::uint8_t> in, Mode mode, std::size_t limit) noexcept {
    Counter counter(mode, limit);
    const bool fits = walk<Scan>(in, mode, counter);
    return {counter.count(), fits};
}

// Same contract as qp_encode::encode.
template <typename Scan>
Measure encode(std::span<const std::uint8_t> in, Mode mode, std::uint8_t* out, std::size_t capacity) noexcept {
    Writer writer(mode, out, capacity);
    const bool fits = walk<Scan>(in, mode, writer);
    return {writer.written(), fits};
}

}  // namespace morlix::qp_encode::runs

namespace morlix::qp_encode::portable {

inline Measure measure(std::span<const std::uint8_t> in, Mode mode, std::size_t limit) noexcept {
    return runs::measure<runs::TableScan>(in, mode, limit);
}

inline Measure encode(std::span<const std::uint8_t> in, Mode mode, std::uint8_t* out, std::size_t capacity) noexcept {
    return runs::encode<runs::TableScan>(in, mode, out, capacity);
}

}  // namespace morlix::qp_encode::portable

#if MORLIX_X86_KERNELS
namespace morlix::qp_encode::x86 {

inline Measure measure_sse2(std::span<const std::uint8_t> in, Mode mode, std::size_t limit) noexcept {
    return runs::measure<Sse2Scan>(in, mode, limit);
}

inline Measure encode_sse2(std::span<const std::uint8_t> in, Mode mode, std::uint8_t* out,
                           std::size_t capacity) noexcept {
    return runs::encode<Sse2Scan>(in, mode, out, capacity);
}

}  // namespace morlix::qp_encode::x86
#endif

#if MORLIX_ARM_KERNELS
namespace morlix::qp_encode::arm {

using NeonScan = runs::VecScan<morlix::arm::Vec128>;

inline Measure measure_scan(std::span<const std::uint8_t> in, Mode mode, std::size_t limit) noexcept {
    return runs::measure<NeonScan>(in, mode, limit);
}

inline Measure encode_scan(std::span<const std::uint8_t> in, Mode mode, std::uint8_t* out,
                           std::size_t capacity) noexcept {
    return runs::encode<NeonScan>(in, mode, out, capacity);
}

}  // namespace morlix::qp_encode::arm
#endif

// The walk that short inputs take where the table has block walks, called directly
// so that it is inlined into its caller: for a few bytes, the call through the table
// costs more than the walk.
namespace morlix::qp_encode::short_walk {

inline Measure measure(std::span<const std::uint8_t> in, Mode mode, std::size_t limit) noexcept {
#if MORLIX_X86_KERNELS
    return x86::measure_sse2(in, mode, limit);
#elif MORLIX_ARM_KERNELS
    return arm::measure_scan(in, mode, limit);
#else
    return portable::measure(in, mode, limit);
#endif
}

inline Measure encode(std::span<const std::uint8_t> in, Mode mode, std::uint8_t* out, std::size_t capacity) noexcept {
#if MORLIX_X86_KERNELS
    return x86::encode_sse2(in, mode, out, capacity);
#elif MORLIX_ARM_KERNELS
    return arm::encode_scan(in, mode, out, capacity);
#else
    return portable::encode(in, mode, out, capacity);
#endif
}

}  // namespace morlix::qp_encode::short_walk
