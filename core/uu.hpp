// Uuencode core: one line at a time, a length character and groups of four
// characters offset from space, each carrying three bytes. Pure: no interpreter,
// no allocation.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace morlix::uu {

inline constexpr std::size_t max_line_bytes = 45;
inline constexpr std::uint8_t grave_accent = 0x60;

// ------------------------------------------------------------------- encoding

// Exact length of the line for n bytes: the length character, four characters per
// started group of three bytes, and the newline.
constexpr std::size_t encoded_size(std::size_t n) noexcept { return (n + 2) / 3 * 4 + 2; }

constexpr std::uint8_t character(unsigned value, bool backtick) noexcept {
    return backtick && value == 0 ? grave_accent : static_cast<std::uint8_t>(0x20 + value);
}

// Writes encoded_size(in.size()) bytes to `out` and returns that count; at most
// max_line_bytes input bytes. Under backtick every zero value, the fill of a short
// last group among them, and the length character of an empty line are written as
// the grave accent instead of space.
inline std::size_t encode(std::span<const std::uint8_t> in, std::uint8_t* out, bool backtick) noexcept {
    std::uint8_t* const start = out;
    const std::size_t n = in.size();
    *out++ = n == 0 ? character(0, backtick) : static_cast<std::uint8_t>(0x20 + n);
    for (std::size_t i = 0; i < n; i += 3) {
        std::uint32_t group = std::uint32_t{in[i]} << 16;
        if (i + 1 < n) group |= std::uint32_t{in[i + 1]} << 8;
        if (i + 2 < n) group |= in[i + 2];
        *out++ = character(group >> 18, backtick);
        *out++ = character(group >> 12 & 0x3F, backtick);
        *out++ = character(group >> 6 & 0x3F, backtick);
        *out++ = character(group & 0x3F, backtick);
    }
    *out++ = '\n';
    return static_cast<std::size_t>(out - start);
}

// ------------------------------------------------------------------- decoding

// The number of bytes the line's length character promises, 0 to 63. Any byte
// wraps into that range; an empty line reads as a NUL length character (32 bytes).
constexpr std::size_t decoded_size(std::span<const std::uint8_t> in) noexcept {
    const unsigned first = in.empty() ? 0u : in[0];
    return (first - 0x20u) & 0x3F;
}

enum class DecodeStatus { ok, illegal_char, trailing_garbage };

// Value of the character at a data position, or 64 or more for a byte that cannot
// stand there. CR and LF read as zero: a line cut short by its line end still
// decodes, and the line end takes a data position.
constexpr unsigned data_value(std::uint8_t c) noexcept {
    if (c == '\n' || c == '\r') return 0;
    if (c < 0x20 || c > 0x60) return 0xFF;
    return (c - 0x20u) & 0x3F;
}

constexpr bool is_trailing_filler(std::uint8_t c) noexcept {
    return c == ' ' || c == grave_accent || c == '\n' || c == '\r';
}

// data_value() for every byte, looked up four at a time by decode().
inline constexpr auto data_values = [] {
    struct Table {
        std::uint8_t value[256];
    } table{};
    for (unsigned c = 0; c < 256; ++c) {
        table.value[c] = static_cast<std::uint8_t>(data_value(static_cast<std::uint8_t>(c)));
    }
    return table;
}();

// Fills `out` with exactly `length` bytes, the decoded_size(in) that the caller
// allocated: taken as an argument rather than read again, so that a length
// character changed since cannot make the line longer than its buffer. Data
// positions past the end of the input count as zero values; the bits that remain
// after the last byte are dropped unlooked-at. After the data only space, grave
// accent, CR and LF may follow.
inline DecodeStatus decode(std::span<const std::uint8_t> in, std::size_t length, std::uint8_t* out) noexcept {
    const std::span<const std::uint8_t> data = in.empty() ? in : in.subspan(1);
    std::size_t position = 0;
    std::size_t written = 0;
    // Whole groups: four characters that are all in the input give three bytes
    // that are all wanted. A group leaves no bits over, so the position-by-position
    // loop below takes up where this one stops with an empty accumulator.
    while (written + 3 <= length && position + 4 <= data.size()) {
        const unsigned a = data_values.value[data[position]];
        const unsigned b = data_values.value[data[position + 1]];
        const unsigned c = data_values.value[data[position + 2]];
        const unsigned d = data_values.value[data[position + 3]];
        if ((a | b | c | d) >= 64) return DecodeStatus::illegal_char;
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        out[written] = static_cast<std::uint8_t>(group >> 16);
        out[written + 1] = static_cast<std::uint8_t>(group >> 8);
        out[written + 2] = static_cast<std::uint8_t>(group);
        written += 3;
        position += 4;
    }
    std::uint32_t accumulator = 0;
    unsigned pending = 0;
    for (; written < length; ++position) {
        unsigned value = 0;
        if (position < data.size()) {
            value = data_value(data[position]);
            if (value >= 64) return DecodeStatus::illegal_char;
        }
        accumulator = accumulator << 6 | value;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            out[written++] = static_cast<std::uint8_t>(accumulator >> pending);
            accumulator &= (1u << pending) - 1;
        }
    }
    for (; position < data.size(); ++position) {
        if (!is_trailing_filler(data[position])) return DecodeStatus::trailing_garbage;
    }
    return DecodeStatus::ok;
}

// ------------------------------------------------------------------ full lines
//
// The body of a file is almost all full lines: 45 bytes as "M", sixty characters
// and a line end. These two jobs code runs of them, many lines a call; the kernels
// of the dispatch table do the same work in vectors or words.

// The bytes of a full line, and its characters with an LF line end.
inline constexpr std::size_t full_line_bytes = 45;
inline constexpr std::size_t full_line_size = 62;

// Encodes in.size() / 45 full lines (the bytes after the last whole line are not
// read), each as encode() writes it, its LF made CR LF where asked. Returns the
// bytes written: 62 or 63 a line.
inline std::size_t encode_lines(std::span<const std::uint8_t> in, std::uint8_t* out, bool backtick,
                                bool crlf) noexcept {
    std::uint8_t* o = out;
    for (std::size_t i = 0; in.size() - i >= full_line_bytes; i += full_line_bytes) {
        o += encode(in.subspan(i, full_line_bytes), o, backtick);
        if (crlf) {
            o[-1] = '\r';
            *o++ = '\n';
        }
    }
    return static_cast<std::size_t>(o - out);
}

struct LinesResult {
    std::size_t consumed;  // 62 or 63 bytes a line
    std::size_t written;   // a multiple of 45
};

// The size of the full line at `at` by its frame alone: "M", sixty bytes, then LF
// (62) or CR LF (63); 0 where the frame is another or the end of `in` cuts it.
constexpr std::size_t full_line_frame(std::span<const std::uint8_t> in, std::size_t at) noexcept {
    const std::size_t left = in.size() - at;
    if (left < full_line_size || in[at] != 'M') return 0;
    if (in[at + full_line_size - 1] == '\n') return full_line_size;
    if (in[at + full_line_size - 1] == '\r' && left > full_line_size && in[at + full_line_size] == '\n') {
        return full_line_size + 1;
    }
    return 0;
}

// Decodes the lines at the start of `in` that are full lines exactly as an encoder
// writes them: "M", sixty characters from space to grave accent, LF or CR LF. Stops
// at the first line that is anything else or that the end of `in` cuts, and leaves
// it (and what follows) to the caller, who reads it by decode(): such a line may
// still be good, with filler before its line end, or it may be a fault.
inline LinesResult decode_lines(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    std::size_t i = 0;
    std::uint8_t* o = out;
    while (const std::size_t size = full_line_frame(in, i)) {
        const std::span<const std::uint8_t> line = in.subspan(i, size);
        bool plain = true;
        for (std::size_t k = 1; k <= 60; ++k) plain &= line[k] >= 0x20 && line[k] <= grave_accent;
        if (!plain) break;
        decode(line, full_line_bytes, o);
        i += size;
        o += full_line_bytes;
    }
    return {i, static_cast<std::size_t>(o - out)};
}

// The sixty characters of a full line (after its "M") as 45 bytes, eight characters
// a word at a time: each checked to be 0x20 to 0x60, its value (c - 0x20) & 0x3F,
// pairs and then groups joined in the word's lanes. False, and nothing written, where
// any is not; always false on a processor that is not little-endian (the word's lanes
// are the text's order only on one that is), where callers read the line by decode().
inline bool decode_sixty(const std::uint8_t* p, std::uint8_t* o) noexcept {
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        std::uint64_t words[7];
        std::uint64_t bad = 0;
        for (int k = 0; k < 7; ++k) {
            std::uint64_t w;
            std::memcpy(&w, p + 8 * k, 8);
            // A high bit where a byte is 0x80 or more, below 0x20, or above 0x60.
            bad |= w | ((w - 0x20 * ones) & ~w) | (w + 0x1F * ones);
            words[k] = w;
        }
        if (bad & highs) return false;
        const std::uint8_t a = p[56], b = p[57], c = p[58], d = p[59];
        if (a < 0x20 || a > 0x60 || b < 0x20 || b > 0x60 || c < 0x20 || c > 0x60 || d < 0x20 || d > 0x60) return false;
        for (int k = 0; k < 7; ++k) {
            const std::uint64_t t = (words[k] - 0x20 * ones) & (0x3F * ones);
            const std::uint64_t pairs = (t & 0x003F003F003F003FULL) << 6 | (t >> 8 & 0x003F003F003F003FULL);
            const std::uint64_t groups = (pairs & 0x00000FFF00000FFFULL) << 12 | (pairs >> 16 & 0x00000FFF00000FFFULL);
            const std::uint64_t first = groups & 0xFFFFFF, second = groups >> 32;
            const std::uint8_t bytes[6] = {
                static_cast<std::uint8_t>(first >> 16),  static_cast<std::uint8_t>(first >> 8),
                static_cast<std::uint8_t>(first),        static_cast<std::uint8_t>(second >> 16),
                static_cast<std::uint8_t>(second >> 8),  static_cast<std::uint8_t>(second)};
            std::memcpy(o + 6 * k, bytes, 6);
        }
        const auto value = [](std::uint8_t x) { return (x - 0x20u) & 0x3F; };
        const std::uint32_t group = value(a) << 18 | value(b) << 12 | value(c) << 6 | value(d);
        o[42] = static_cast<std::uint8_t>(group >> 16);
        o[43] = static_cast<std::uint8_t>(group >> 8);
        o[44] = static_cast<std::uint8_t>(group);
        return true;
    }
}

}  // namespace morlix::uu
