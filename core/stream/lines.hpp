// Output lines for the stream encoders: text written through a column counter that
// puts a line end (LF or CRLF) before a character that would start line `wrap` + 1.
// The end of a full line is written lazily, with the next character, so that the
// last line of a stream ends only if the stream asks for it. Pure: no interpreter,
// no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace morlix::stream {

struct LineLayout {
    std::size_t wrap = 0;  // characters per line; 0 for one line
    bool crlf = false;

    constexpr std::size_t end_size() const noexcept { return crlf ? 2 : 1; }

    // Line ends written with m more characters from `column`. A column past the
    // wrap (a frame that is kept whole) ends its line like a full one.
    constexpr std::size_t ends(std::size_t column, std::size_t m) const noexcept {
        if (column > wrap) column = wrap;
        return wrap == 0 || m == 0 ? 0 : (column + m - 1) / wrap;
    }

    // Bytes written for m characters from `column`, their line ends included.
    constexpr std::size_t size(std::size_t column, std::size_t m) const noexcept {
        return m + end_size() * ends(column, m);
    }

    // The most characters that fit in `room` bytes from `column`.
    constexpr std::size_t fitting(std::size_t column, std::size_t room) const noexcept {
        if (wrap == 0) return room;
        if (column > wrap) column = wrap;
        // Each full line of `wrap` characters costs wrap + end_size() bytes.
        const std::size_t first = wrap - column;  // characters before the first end
        if (room <= first) return room;
        const std::size_t rest = room - first;
        const std::size_t line = wrap + end_size();
        const std::size_t lines = rest / line;
        const std::size_t part = rest % line;
        return first + lines * wrap + (part > end_size() ? part - end_size() : 0);
    }
};

// The column after m > 0 more characters from `column` (the characters already on
// the current line, at most wrap; at wrap the next character starts a new line).
constexpr std::size_t column_after(const LineLayout& layout, std::size_t column, std::size_t m) noexcept {
    if (layout.wrap == 0) return column + m;
    if (column > layout.wrap) column = layout.wrap;
    return m == 0 ? column : (column + m - 1) % layout.wrap + 1;
}

// Copies n <= 128 bytes with a few fixed-size moves, which the compiler turns into
// vector loads and stores; a line of text is too short for a call to memcpy to pay.
inline void copy_short(std::uint8_t* to, const std::uint8_t* from, std::size_t n) noexcept {
    if (n >= 64) {
        std::memcpy(to, from, 64);
        std::memcpy(to + n - 64, from + n - 64, 64);
    } else if (n >= 32) {
        std::memcpy(to, from, 32);
        std::memcpy(to + n - 32, from + n - 32, 32);
    } else if (n >= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

// Writes m characters of `text` from `column`, with the line ends they bring; returns
// the new write position and moves `column` on.
inline std::uint8_t* write_lines(const LineLayout& layout, const std::uint8_t* text, std::size_t m,
                                 std::uint8_t* out, std::size_t& column) noexcept {
    if (layout.wrap == 0) {
        std::memcpy(out, text, m);
        column += m;
        return out + m;
    }
    const std::size_t wrap = layout.wrap;
    while (m != 0) {
        if (column >= wrap) {
            if (layout.crlf) *out++ = '\r';
            *out++ = '\n';
            column = 0;
        }
        std::size_t take = wrap - column;
        if (take > m) take = m;
        if (take <= 128) {
            copy_short(out, text, take);
        } else {
            std::memcpy(out, text, take);
        }
        out += take;
        text += take;
        m -= take;
        column += take;
    }
    return out;
}

// write_lines() for a block of text that has 16 readable bytes after it, into a
// buffer that ends at `out_end`: each line is copied 16 bytes at a time, the last
// move running past the line into what the line end and the next line overwrite,
// as long as the buffer has room for that.
inline std::uint8_t* write_lines_block(const LineLayout& layout, const std::uint8_t* text, std::size_t m,
                                       std::uint8_t* out, std::size_t& column, const std::uint8_t* out_end) noexcept {
    const std::size_t wrap = layout.wrap;
    if (wrap == 0 || wrap > 128) return write_lines(layout, text, m, out, column);
    while (m != 0) {
        if (column >= wrap) {
            if (layout.crlf) *out++ = '\r';
            *out++ = '\n';
            column = 0;
        }
        std::size_t take = wrap - column;
        if (take > m) take = m;
        if (static_cast<std::size_t>(out_end - out) < take + 16) return write_lines(layout, text, m, out, column);
        for (std::size_t k = 0; k < take; k += 16) std::memcpy(out + k, text + k, 16);
        out += take;
        text += take;
        m -= take;
        column += take;
    }
    return out;
}

inline std::uint8_t* write_line_end(const LineLayout& layout, std::uint8_t* out) noexcept {
    if (layout.crlf) *out++ = '\r';
    *out++ = '\n';
    return out;
}

// Line ends taken out of text: every LF, and a CR right before an LF; any other CR
// stays (a CR at the end of `in` among them: its LF is not known). `out` holds
// in.size() + 64 bytes, the room the vector kernels store whole blocks into; returns
// the count written.
inline std::size_t strip_line_ends(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    const std::size_t n = in.size();
    std::size_t written = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = in[i];
        if (c == '\n' || (c == '\r' && i + 1 < n && in[i + 1] == '\n')) continue;
        out[written++] = c;
    }
    return written;
}

// Text in lines of one width, as most encoders write it: `width` characters, then a
// line end of `ending` bytes (1 for LF, 2 for CR LF).
struct LineShape {
    std::size_t width = 0;
    std::size_t ending = 1;
};

// The whole-group step of a decoder, for the decoders of lines (decode_lines in
// kernels/jobs.hpp): `run` decodes n characters, a multiple of in_group, into
// n / in_group * out_group bytes at `out`, and returns false unless every one is a
// character of a whole group (a bad character, or padding, which may end the
// text): then nothing it wrote counts.
struct GroupRun {
    bool (*run)(const void* decoder, const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept;
    const void* decoder;
    std::size_t in_group;
    std::size_t out_group;
};

// What a decode of lines took: whole lines with their line ends, the characters
// on them, and the bytes written.
struct LinesDone {
    std::size_t consumed = 0;
    std::size_t chars = 0;
    std::size_t written = 0;
};

// The characters of lines gathered before they are decoded: small enough to stay in
// the first-level cache, large enough that a call of the group step pays for itself.
inline constexpr std::size_t lines_staging = 2048;

// The fewest lines of `width` characters that hold whole groups of `in_group`; 0
// where they would not fit the staging area.
constexpr std::size_t lines_per_block(std::size_t width, std::size_t in_group) noexcept {
    if (width == 0 || in_group == 0) return 0;
    std::size_t a = width, b = in_group;
    while (b != 0) {
        const std::size_t t = a % b;
        a = b;
        b = t;
    }
    const std::size_t lines = in_group / a;
    return lines * width <= lines_staging ? lines : 0;
}

namespace portable {

// Whether any byte of the word w is b.
constexpr bool has_byte(std::uint64_t w, std::uint8_t b) noexcept {
    const std::uint64_t x = w ^ (0x0101010101010101ULL * b);
    return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
}

// strip_line_ends() eight bytes at a time where a word holds no CR or LF.
inline std::size_t strip_line_ends(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    const std::size_t n = in.size();
    std::size_t i = 0;
    std::size_t written = 0;
    while (i < n) {
        while (n - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, in.data() + i, 8);
            if (has_byte(w, '\n') || has_byte(w, '\r')) break;
            std::memcpy(out + written, &w, 8);
            written += 8;
            i += 8;
        }
        // Up to and past the next line end.
        const std::size_t stop = n - i < 8 ? n : i + 8;
        for (; i < stop; ++i) {
            const std::uint8_t c = in[i];
            if (c == '\n' || (c == '\r' && i + 1 < n && in[i + 1] == '\n')) continue;
            out[written++] = c;
        }
    }
    return written;
}

}  // namespace portable

}  // namespace morlix::stream
