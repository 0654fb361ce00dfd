// Quoted-printable encoding core. Pure: no interpreter, no allocation.
//
// The encoding is made in two passes over the same walk: one that counts, so the
// caller can allocate once, and one that writes. Both take every decision through
// classify(), so they place the same items and the same soft line breaks, and the
// count is exactly the number of bytes written. The writing pass checks its room
// all the same: the caller's buffer may change between the passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace morlix::qp_encode {

inline constexpr char hex_upper_digits[] = "0123456789ABCDEF";

// A soft line break goes before an item when the line length plus the item's width
// reaches this.
inline constexpr std::size_t line_limit = 76;

struct Flags {
    bool quotetabs = false;  // encode every space and tab
    bool istext = true;      // input line ends stay line ends
    bool header = false;     // a space is written as "_", and "_" is encoded
};

struct Mode {
    Flags flags;
    bool crlf;  // line break CR LF, else LF
};

// The line break is chosen once, from the first LF of the input: CR LF when a CR
// stands right before it, LF otherwise (also when there is no LF).
inline Mode mode_for(std::span<const std::uint8_t> in, Flags flags) noexcept {
    const void* lf = in.empty() ? nullptr : std::memchr(in.data(), '\n', in.size());
    const auto* at = static_cast<const std::uint8_t*>(lf);
    return {flags, at && at != in.data() && at[-1] == '\r'};
}

enum class Item : std::uint8_t {
    encoded,   // "=" and two digits, 1 input byte
    line_end,  // text mode: CR LF or LF of the input, written as the line break
    copied,    // the byte itself ("_" for a space in header mode), 1 input byte
};

struct Step {
    Item item;
    bool soft_break;  // "=" and the line break go before the item
};

constexpr bool is_blank(std::uint8_t b) noexcept { return b == ' ' || b == '\t'; }

// Whether the byte at i (i < in.size()) is written as "=XX" when the current line
// holds `line_length` characters.
constexpr bool must_encode(std::span<const std::uint8_t> in, std::size_t i,
                           std::size_t line_length, Flags flags) noexcept {
    const std::uint8_t b = in[i];
    const bool last = i + 1 == in.size();
    if (b > 126 || b == '=') return true;
    if (flags.header && b == '_') return true;
    // A lone dot on a line would end an SMTP message body.
    if (b == '.' && line_length == 0 &&
        (last || in[i + 1] == 0 || in[i + 1] == '\n' || in[i + 1] == '\r'))
        return true;
    if (!flags.istext && (b == '\r' || b == '\n')) return true;
    // White space at the very end would be lost to trimming by mail software.
    if (is_blank(b) && last) return true;
    if (b < 33 && b != '\r' && b != '\n' && (flags.quotetabs || !is_blank(b))) return true;
    return false;
}

// The one classification of the byte at i that both passes take.
constexpr Step classify(std::span<const std::uint8_t> in, std::size_t i, std::size_t line_length,
                        Flags flags) noexcept {
    const bool last = i + 1 == in.size();
    if (must_encode(in, i, line_length, flags)) {
        return {Item::encoded, line_length + 3 >= line_limit};
    }
    const std::uint8_t b = in[i];
    if (flags.istext && (b == '\n' || (b == '\r' && !last && in[i + 1] == '\n'))) {
        return {Item::line_end, false};
    }
    // A byte right before an LF, and the last byte, never get a soft break: the line
    // ends there anyway.
    return {Item::copied, !last && in[i + 1] != '\n' && line_length + 1 >= line_limit};
}

// Takes the item at i through classify(), tells `sink` what to write and moves i,
// the line length and whether the last byte written is a space or a tab past it.
// False when the sink ended the walk.
template <typename Sink>
constexpr bool step(std::span<const std::uint8_t> in, Flags flags, std::size_t& i, std::size_t& line_length,
                    bool& blank_written_last, Sink& sink) noexcept {
    const std::uint8_t b = in[i];
    const Step step = classify(in, i, line_length, flags);
    if (step.soft_break) {
        if (!sink.soft_break()) return false;
        line_length = 0;
    }
    switch (step.item) {
        case Item::encoded:
            if (!sink.encoded(b)) return false;
            line_length += 3;
            blank_written_last = false;
            ++i;
            break;
        case Item::line_end:
            // Protect white space at the end of a line from being trimmed.
            if (!sink.line_end(blank_written_last)) return false;
            line_length = 0;
            blank_written_last = false;
            i += b == '\r' ? 2 : 1;
            break;
        case Item::copied: {
            const std::uint8_t c = flags.header && b == ' ' ? std::uint8_t{'_'} : b;
            if (!sink.copied(c)) return false;
            line_length += 1;
            blank_written_last = is_blank(c);
            ++i;
            break;
        }
    }
    return true;
}

// Walks the input once, telling `sink` what to write. A sink method returning false
// ends the walk, and walk() returns false.
template <typename Sink>
constexpr bool walk(std::span<const std::uint8_t> in, Mode mode, Sink& sink) noexcept {
    std::size_t line_length = 0;
    bool blank_written_last = false;  // the last byte written is a space or a tab
    std::size_t i = 0;
    while (i < in.size()) {
        if (!step(in, mode.flags, i, line_length, blank_written_last, sink)) return false;
    }
    return true;
}

class Counter {
public:
    constexpr Counter(Mode mode, std::size_t limit) noexcept
        : break_size_(mode.crlf ? 2 : 1), limit_(limit) {}

    constexpr bool soft_break() noexcept { return add(1 + break_size_); }
    constexpr bool encoded(std::uint8_t) noexcept { return add(3); }
    constexpr bool copied(std::uint8_t) noexcept { return add(1); }
    constexpr bool line_end(bool rewrite_blank) noexcept {
        return add(break_size_ + (rewrite_blank ? 2 : 0));
    }
    constexpr std::size_t count() const noexcept { return count_; }
    constexpr std::size_t break_size() const noexcept { return break_size_; }
    constexpr std::size_t limit() const noexcept { return limit_; }
    // Adds `amount` bytes unless that passes the limit.
    constexpr bool add(std::size_t amount) noexcept {
        if (limit_ - count_ < amount) return false;
        count_ += amount;
        return true;
    }

protected:
    std::size_t break_size_;
    std::size_t limit_;
    std::size_t count_ = 0;
};

// Writes into `capacity` bytes and never past them: each item checks its room, so
// that an input changed since it was measured ends the walk instead of overrunning.
class Writer {
public:
    constexpr Writer(Mode mode, std::uint8_t* out, std::size_t capacity) noexcept
        : crlf_(mode.crlf), start_(out), out_(out), end_(out + capacity) {}

    constexpr bool soft_break() noexcept {
        if (!room(2 + crlf_)) return false;
        *out_++ = '=';
        put_break();
        return true;
    }
    constexpr bool encoded(std::uint8_t b) noexcept {
        if (!room(3)) return false;
        *out_++ = '=';
        put_digits(b);
        return true;
    }
    constexpr bool copied(std::uint8_t c) noexcept {
        if (!room(1)) return false;
        *out_++ = c;
        return true;
    }
    constexpr bool line_end(bool rewrite_blank) noexcept {
        if (!room(1 + crlf_ + (rewrite_blank ? 2 : 0))) return false;
        if (rewrite_blank) {
            const std::uint8_t blank = out_[-1];
            out_[-1] = '=';
            put_digits(blank);
        }
        put_break();
        return true;
    }
    constexpr std::size_t written() const noexcept { return static_cast<std::size_t>(out_ - start_); }

private:
    constexpr bool room(std::size_t size) const noexcept { return static_cast<std::size_t>(end_ - out_) >= size; }
    constexpr void put_break() noexcept {
        if (crlf_) *out_++ = '\r';
        *out_++ = '\n';
    }
    constexpr void put_digits(std::uint8_t b) noexcept {
        *out_++ = static_cast<std::uint8_t>(hex_upper_digits[b >> 4]);
        *out_++ = static_cast<std::uint8_t>(hex_upper_digits[b & 0x0F]);
    }
    bool crlf_;
    std::uint8_t* start_;
    std::uint8_t* out_;
    std::uint8_t* end_;
};

// A byte that may take more than one output byte: everything outside "!" to "~",
// "=", "." (encoded at the start of a line), "_" in header mode, and the blanks
// when quotetabs. Any other byte is written as one byte, but for the last one.
constexpr bool is_wide(std::uint8_t b, Flags flags) noexcept {
    if (is_blank(b)) return flags.quotetabs;
    return b < 33 || b > 126 || b == '=' || b == '.' || (flags.header && b == '_');
}

// The most an input of n bytes, `wide` of them wide, can encode to. A wide byte
// writes at most 3 bytes, an LF at most 4 (the line break, and a blank before it
// rewritten as "=XX"), a CR LF pair at most as many; the last byte at most 3. A soft
// line break comes after at least line_limit - 3 columns of that output, so there
// are at most that many times fewer of them. For n up to SIZE_MAX / 8.
constexpr std::size_t size_bound(std::size_t n, std::size_t wide, Mode mode) noexcept {
    const std::size_t items = n + 3 * wide + 2;
    return items + (mode.crlf ? 3 : 2) * (items / (line_limit - 3));
}

// size_bound() of `in`, which holds at most SIZE_MAX / 8 bytes: a bound the caller
// can allocate from one cheap pass, so that encode() writes the result at once.
constexpr std::size_t bound(std::span<const std::uint8_t> in, Mode mode) noexcept {
    std::size_t wide = 0;
    for (const std::uint8_t b : in) wide += is_wide(b, mode.flags);
    return size_bound(in.size(), wide, mode);
}

struct Measure {
    std::size_t count;  // the exact size of the encoding, when it fits
    bool fits;          // false when the encoding would be longer than the limit
};

// The size of the encoding of `in`, the bound the caller allocates.
constexpr Measure measure(std::span<const std::uint8_t> in, Mode mode, std::size_t limit) noexcept {
    Counter counter(mode, limit);
    const bool fits = walk(in, mode, counter);
    return {counter.count(), fits};
}

// Writes the encoding of `in` into out, which holds `capacity` bytes (the count
// measure() gave), and never past them. The result is the number of bytes written,
// and `fits` is false when the encoding did not fit. For the input that was
// measured it fits and fills the capacity exactly; anything else means the input
// changed in between.
constexpr Measure encode(std::span<const std::uint8_t> in, Mode mode, std::uint8_t* out,
                         std::size_t capacity) noexcept {
    Writer writer(mode, out, capacity);
    const bool fits = walk(in, mode, writer);
    return {writer.written(), fits};
}

}  // namespace morlix::qp_encode
