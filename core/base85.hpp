// Base85 cores: Ascii85, as PostScript and PDF write it, Z85, ZeroMQ's form for
// text-safe keys, and Base85 in RFC 1924's alphabet, which git's binary patches and
// Mercurial's binary diffs use. All code a group of four bytes, a big-endian 32-bit
// value, as five base-85 digits, most significant first; they differ in the digits'
// characters and in what surrounds the groups. Pure: no interpreter, no allocation.
//
// Ascii85: digits "!" to "u"; "z" for a whole group of four zero bytes and, with
// fold_spaces, "y" for four spaces; a last group of 1 to 3 bytes is zero-filled and
// written as its first 2 to 4 digits; optional lines of `wrap` characters; with
// `adobe` the frame "<~" ... "~>". The decoder skips white space (NUL, TAB, LF, FF,
// CR, SP, the white space of PostScript) anywhere, takes "z" and "y" only between
// groups, ends at "~>" (which PDF streams end with; `adobe` requires the whole frame),
// and refuses a group worth more than 2^32 - 1 and a last group of one digit.
//
// Z85: whole groups only, in the digits of the alphabet below; nothing else.
//
// Base85: the digits of RFC 1924's alphabet below; a last group of 1 to 3 bytes is
// zero-filled and written as its first 2 to 4 digits, or, padded, as all five; the
// decoder fills a last group of 2 to 4 digits with the largest digit, takes nothing
// but digits and refuses a group worth more than 2^32 - 1 and a last group of one
// digit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

namespace morlix::base85 {

inline constexpr char z85_alphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

inline constexpr char base85_alphabet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!#$%&()*+-;<=>?@^_`{|}~";

using DigitMap = std::array<std::uint8_t, 256>;

// Digit value of each character of an alphabet; 0xFF for every other byte.
constexpr DigitMap make_digit_map(const char (&alphabet)[86]) noexcept {
    DigitMap map{};
    for (auto& entry : map) entry = 0xFF;
    for (std::size_t v = 0; v < 85; ++v) map[static_cast<unsigned char>(alphabet[v])] = static_cast<std::uint8_t>(v);
    return map;
}

inline constexpr DigitMap z85_map = make_digit_map(z85_alphabet);
inline constexpr DigitMap base85_map = make_digit_map(base85_alphabet);

// The first Ascii85 digit, "!", of value 0; "u" is 84.
inline constexpr std::uint8_t ascii85_zero = '!';

// Each power of 85 that a digit of a group stands for, most significant first.
inline constexpr std::uint32_t powers[5] = {52200625, 614125, 7225, 85, 1};

// The five digits of a group's value, most significant first.
constexpr void digits_of(std::uint32_t value, std::uint8_t (&digits)[5]) noexcept {
    for (int k = 4; k >= 0; --k) {
        digits[k] = static_cast<std::uint8_t>(value % 85);
        value /= 85;
    }
}

constexpr std::uint32_t load_be32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

constexpr void store_be32(std::uint8_t* p, std::uint32_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

enum class DecodeStatus {
    ok,
    // Z85: the length (`offset`) is not a multiple of 5
    bad_length,
    // a byte at `offset` that is neither a digit nor anything else allowed there
    bad_character,
    // the group starting at `offset` is worth more than 2^32 - 1
    overflow,
    // Ascii85: "z" or "y" at `offset`, inside a group
    z_inside_group,
    y_inside_group,
    // Ascii85 and Base85: a last group of a single digit, at `offset`
    lone_digit,
    // Ascii85 with adobe: no "<~" where the data starts (`offset`), no "~>" before
    // the end (`offset` the length)
    missing_start,
    missing_end,
    // Ascii85: something other than white space at `offset`, after "~>"
    after_end,
    // the input held more "z" and "y" than when the output was sized: it changed
    // during the call
    changed,
};

struct DecodeResult {
    std::size_t written;
    DecodeStatus status;
    std::size_t offset;
};

// ------------------------------------------------------------------ Z85 and Base85

// Longest input accepted by any encoder: the result stays well inside a signed size.
inline constexpr std::size_t max_encode_input =
    static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 16 * 4;

// The whole groups of `in` (its length a multiple of 4) as in.size() / 4 * 5 digits
// of `alphabet`. Z85 and Base85 are this loop with another alphabet.
inline void encode_groups(std::span<const std::uint8_t> in, std::uint8_t* out, const char* alphabet) noexcept {
    for (std::size_t i = 0; i + 4 <= in.size(); i += 4, out += 5) {
        std::uint8_t digits[5];
        digits_of(load_be32(in.data() + i), digits);
        for (int k = 0; k < 5; ++k) out[k] = static_cast<std::uint8_t>(alphabet[digits[k]]);
    }
}

// Decodes the whole groups of in[from, size) one character at a time, `from` a
// multiple of 5 (a faster path hands over the rest at a group boundary), by `map`,
// into `out`; offsets are of the whole input and `written` counts from `start`.
// The length is a multiple of 5.
inline DecodeResult decode_groups_rest(std::span<const std::uint8_t> in, std::size_t from, std::uint8_t* start,
                                       std::uint8_t* out, const DigitMap& map) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = from; i < in.size(); ++i) {
        const std::uint8_t v = map[in[i]];
        if (v >= 85) return {static_cast<std::size_t>(out - start), DecodeStatus::bad_character, i};
        value = value * 85 + v;
        if (i % 5 == 4) {
            if (value > 0xFFFFFFFF) return {static_cast<std::size_t>(out - start), DecodeStatus::overflow, i - 4};
            store_be32(out, static_cast<std::uint32_t>(value));
            out += 4;
            value = 0;
        }
    }
    return {static_cast<std::size_t>(out - start), DecodeStatus::ok, 0};
}

// in.size() is a multiple of 4; writes in.size() / 4 * 5 characters.
inline void z85_encode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    encode_groups(in, out, z85_alphabet);
}

// decode_groups_rest in Z85's digits.
inline DecodeResult z85_decode_rest(std::span<const std::uint8_t> in, std::size_t from, std::uint8_t* start,
                                    std::uint8_t* out) noexcept {
    return decode_groups_rest(in, from, start, out, z85_map);
}

// `out` holds in.size() / 5 * 4 bytes.
inline DecodeResult z85_decode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    if (in.size() % 5) return {0, DecodeStatus::bad_length, in.size()};
    return z85_decode_rest(in, 0, out, out);
}

// The Base85 encoding's length: five characters a group, and for a last group of
// n = 1 to 3 bytes n + 1 characters, or five with `pad`.
constexpr std::size_t base85_encoded_size(std::size_t n, bool pad) noexcept {
    const std::size_t rest = n % 4;
    return n / 4 * 5 + (rest == 0 ? 0 : pad ? 5 : rest + 1);
}

// The decoding's length, when it succeeds: four bytes a group, and for a last group
// of n = 2 to 4 characters n - 1 bytes.
constexpr std::size_t base85_decoded_size(std::size_t n) noexcept {
    const std::size_t rest = n % 5;
    return n / 5 * 4 + (rest > 1 ? rest - 1 : 0);
}

// The last 0 to 3 bytes of the data (in.size() < 4), zero-filled, as their first
// in.size() + 1 digits, or all five with `pad`; none for none. Returns the end.
inline std::uint8_t* base85_encode_end(std::span<const std::uint8_t> in, std::uint8_t* out, bool pad) noexcept {
    if (in.empty()) return out;
    std::uint8_t group[4] = {};
    for (std::size_t k = 0; k < in.size(); ++k) group[k] = in[k];
    std::uint8_t digits[5];
    digits_of(load_be32(group), digits);
    const std::size_t count = pad ? 5 : in.size() + 1;
    for (std::size_t k = 0; k < count; ++k) *out++ = static_cast<std::uint8_t>(base85_alphabet[digits[k]]);
    return out;
}

// Writes base85_encoded_size(in.size(), pad) characters.
inline void base85_encode(std::span<const std::uint8_t> in, std::uint8_t* out, bool pad) noexcept {
    const std::size_t whole = in.size() / 4 * 4;
    encode_groups(in.first(whole), out, base85_alphabet);
    base85_encode_end(in.subspan(whole), out + whole / 4 * 5, pad);
}

// Decodes in[from, size), `from` a multiple of 5 (a faster path hands over the rest
// at a group boundary), into `out`: the whole groups, then a last group of 2 to 4
// digits, filled with the largest digit, as its first 1 to 3 bytes. Offsets are of
// the whole input and `written` counts from `start`.
inline DecodeResult base85_decode_rest(std::span<const std::uint8_t> in, std::size_t from, std::uint8_t* start,
                                       std::uint8_t* out) noexcept {
    const std::size_t whole = in.size() - in.size() % 5;
    DecodeResult result = decode_groups_rest(in.first(whole), from, start, out, base85_map);
    if (result.status != DecodeStatus::ok || whole == in.size()) return result;
    out = start + result.written;
    std::uint64_t value = 0;
    for (std::size_t i = whole; i < in.size(); ++i) {
        const std::uint8_t v = base85_map[in[i]];
        if (v >= 85) return {result.written, DecodeStatus::bad_character, i};
        value = value * 85 + v;
    }
    const std::size_t count = in.size() - whole;
    if (count == 1) return {result.written, DecodeStatus::lone_digit, whole};
    for (std::size_t k = count; k < 5; ++k) value = value * 85 + 84;
    if (value > 0xFFFFFFFF) return {result.written, DecodeStatus::overflow, whole};
    for (std::size_t k = 0; k + 1 < count; ++k) *out++ = static_cast<std::uint8_t>(value >> (24 - 8 * k));
    return {static_cast<std::size_t>(out - start), DecodeStatus::ok, 0};
}

// `out` holds base85_decoded_size(in.size()) bytes.
inline DecodeResult base85_decode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return base85_decode_rest(in, 0, out, out);
}

// ------------------------------------------------------------------ Ascii85

struct Ascii85Options {
    bool fold_spaces = false;
    bool adobe = false;
    // characters per line; 0 for one line
    std::size_t wrap = 0;
};

// Room for the encoding of n bytes: five characters per started group (no group
// abbreviated), the frame, and a line end before every character at worst.
constexpr std::size_t ascii85_encoded_bound(std::size_t n, const Ascii85Options& options) noexcept {
    const std::size_t chars = n / 4 * 5 + (n % 4 ? n % 4 + 1 : 0) + (options.adobe ? 4 : 0);
    return chars + (options.wrap ? chars / options.wrap + 2 : 0);
}

// Where the encoder's characters go: in lines of at most `wrap` characters, split by
// LF, when wrap is not 0. The frame's "~>" is never split: it starts a line of its
// own when the line it would end has one column left.
struct Lines {
    std::uint8_t* out;
    std::size_t wrap;
    std::size_t column = 0;

    void put(std::uint8_t c) noexcept {
        if (wrap) {
            if (column >= wrap) {
                *out++ = '\n';
                column = 0;
            }
            ++column;
        }
        *out++ = c;
    }
    // As put() of each, a line's worth at a time.
    void put(const std::uint8_t* chars, std::size_t n) noexcept {
        if (!wrap) {
            std::memcpy(out, chars, n);
            out += n;
            return;
        }
        while (n) {
            if (column >= wrap) {
                *out++ = '\n';
                column = 0;
            }
            const std::size_t room = wrap - column;
            const std::size_t take = n < room ? n : room;
            std::memcpy(out, chars, take);
            out += take;
            chars += take;
            column += take;
            n -= take;
        }
    }
    // A group's five digits of `value`, as put(chars, 5) of them. Where they fit on
    // the line they are written in place: made aside byte by byte and copied by a
    // word-wide load, they would wait for each byte's store to reach the load
    // (clang copies them so, at half the speed). Inlined into the loop over groups.
    [[gnu::always_inline]] void put_group(std::uint32_t value) noexcept {
        if (!wrap || column + 5 <= wrap) {
            std::uint8_t* const at = out;
            for (int k = 4; k >= 0; --k) {
                at[k] = static_cast<std::uint8_t>(value % 85 + ascii85_zero);
                value /= 85;
            }
            out = at + 5;
            if (wrap) column += 5;
            return;
        }
        std::uint8_t digits[5];
        digits_of(value, digits);
        for (auto& d : digits) d = static_cast<std::uint8_t>(d + ascii85_zero);
        put(digits, 5);
    }
    void put_end() noexcept {
        if (wrap && column + 2 > wrap && column) {
            *out++ = '\n';
            column = 0;
        }
        *out++ = '~';
        *out++ = '>';
        column += 2;
    }
};

// The characters of the whole groups of in[0, count) into `lines`, "z" and "y" included.
inline void ascii85_encode_groups(const std::uint8_t* in, std::size_t count, bool fold_spaces, Lines& lines) noexcept {
    for (std::size_t i = 0; i + 4 <= count; i += 4) {
        const std::uint32_t value = load_be32(in + i);
        if (value == 0) {
            lines.put('z');
        } else if (fold_spaces && value == 0x20202020) {
            lines.put('y');
        } else {
            lines.put_group(value);
        }
    }
}

// The last 0 to 3 bytes, zero-filled, as their first 1 to 4 digits (none for none),
// then the frame's end.
inline std::uint8_t* ascii85_encode_end(const std::uint8_t* in, std::size_t count, const Ascii85Options& options,
                                        Lines& lines) noexcept {
    if (count) {
        std::uint8_t group[4] = {};
        for (std::size_t k = 0; k < count; ++k) group[k] = in[k];
        std::uint8_t digits[5];
        digits_of(load_be32(group), digits);
        for (std::size_t k = 0; k <= count; ++k) lines.put(static_cast<std::uint8_t>(digits[k] + ascii85_zero));
    }
    if (options.adobe) lines.put_end();
    return lines.out;
}

// Writes at most ascii85_encoded_bound(in.size(), options) bytes; returns the count.
inline std::size_t ascii85_encode(std::span<const std::uint8_t> in, std::uint8_t* out,
                                  Ascii85Options options) noexcept {
    Lines lines{out, options.wrap};
    if (options.adobe) {
        // Kept whole, like the end.
        *lines.out++ = '<';
        *lines.out++ = '~';
        lines.column = 2;
    }
    const std::size_t whole = in.size() / 4 * 4;
    ascii85_encode_groups(in.data(), whole, options.fold_spaces, lines);
    return static_cast<std::size_t>(ascii85_encode_end(in.data() + whole, in.size() - whole, options, lines) - out);
}

constexpr bool is_white_space(std::uint8_t c) noexcept {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The count of "z" and "y" in the input, from which the output is sized: every other
// five characters give at most four bytes.
inline std::size_t ascii85_abbreviations(std::span<const std::uint8_t> in) noexcept {
    // Summed 255 bytes at a time in a byte: a vectorizer then adds the compares in
    // byte lanes, where a sum of the full width has it widen each compare to 64 bits
    // (clang does, at a third of the speed).
    std::size_t count = 0;
    const std::uint8_t* p = in.data();
    for (std::size_t left = in.size(); left != 0;) {
        const std::size_t n = left < 255 ? left : 255;
        std::uint8_t part = 0;
        for (std::size_t k = 0; k < n; ++k) part = static_cast<std::uint8_t>(part + ((p[k] == 'z') | (p[k] == 'y')));
        count += part;
        p += n;
        left -= n;
    }
    return count;
}

constexpr std::size_t ascii85_decoded_bound(std::size_t n, std::size_t abbreviations) noexcept {
    return abbreviations * 4 + (n - abbreviations) / 5 * 4 + 4;
}

// Where the decoder stands between characters: `count` digits of the current group
// (0 to 4) worth `value`, the first of them at `group`; `out` the write position.
// A faster path may take whole groups of digits itself while count is 0.
struct Ascii85State {
    std::uint8_t* out;
    std::uint8_t* limit;
    std::uint64_t value = 0;
    unsigned count = 0;
    std::size_t group = 0;
};

// Reads in[i, size) onward from `state` until the input ends or "~>" (then `i` is
// just after it and `ended` set); returns ok, or the first error with `i` at its
// character. `at_boundary` asks to stop, past the first character, at the first
// digit that starts a group, for a faster path to go on from there.
inline DecodeStatus ascii85_feed(std::span<const std::uint8_t> in, std::size_t& i, Ascii85State& state,
                                 bool& ended, bool at_boundary = false) noexcept {
    const std::size_t n = in.size();
    const std::size_t from = i;
    for (; i < n; ++i) {
        const std::uint8_t c = in[i];
        const unsigned d = static_cast<unsigned>(c) - ascii85_zero;
        if (d < 85) {
            if (state.count == 0) {
                if (at_boundary && i != from) return DecodeStatus::ok;
                state.group = i;
            }
            state.value = state.value * 85 + d;
            if (++state.count == 5) {
                if (state.value > 0xFFFFFFFF) return DecodeStatus::overflow;
                if (state.limit - state.out < 4) return DecodeStatus::changed;
                store_be32(state.out, static_cast<std::uint32_t>(state.value));
                state.out += 4;
                state.value = 0;
                state.count = 0;
            }
        } else if (is_white_space(c)) {
            continue;
        } else if (c == 'z' || c == 'y') {
            if (state.count) return c == 'z' ? DecodeStatus::z_inside_group : DecodeStatus::y_inside_group;
            if (state.limit - state.out < 4) return DecodeStatus::changed;
            const std::uint8_t fill = c == 'z' ? 0 : ' ';
            for (int k = 0; k < 4; ++k) *state.out++ = fill;
        } else if (c == '~' && i + 1 < n && in[i + 1] == '>') {
            i += 2;
            ended = true;
            return DecodeStatus::ok;
        } else {
            return DecodeStatus::bad_character;
        }
    }
    return DecodeStatus::ok;
}

// The end of the data at `i`: white space only after a "~>", the frame's end where
// `adobe` asks for it, and the last group of 2 to 4 digits, filled with "u".
inline DecodeResult ascii85_finish(std::span<const std::uint8_t> in, std::size_t i, Ascii85State& state,
                                   std::uint8_t* start, bool ended, bool adobe) noexcept {
    const auto result = [&](DecodeStatus status, std::size_t offset) {
        return DecodeResult{static_cast<std::size_t>(state.out - start), status, offset};
    };
    if (ended) {
        for (; i < in.size(); ++i) {
            if (!is_white_space(in[i])) return result(DecodeStatus::after_end, i);
        }
    } else if (adobe) {
        return result(DecodeStatus::missing_end, in.size());
    }
    if (state.count == 1) return result(DecodeStatus::lone_digit, state.group);
    if (state.count) {
        const unsigned bytes = state.count - 1;
        std::uint64_t value = state.value;
        for (unsigned k = state.count; k < 5; ++k) value = value * 85 + 84;
        if (value > 0xFFFFFFFF) return result(DecodeStatus::overflow, state.group);
        if (static_cast<std::size_t>(state.limit - state.out) < bytes) return result(DecodeStatus::changed, i);
        for (unsigned k = 0; k < bytes; ++k) *state.out++ = static_cast<std::uint8_t>(value >> (24 - 8 * k));
    }
    return result(DecodeStatus::ok, 0);
}

// The offset of the first character after the frame's "<~", or a missing_start
// result: white space may come before it.
inline bool ascii85_start(std::span<const std::uint8_t> in, std::size_t& i) noexcept {
    while (i < in.size() && is_white_space(in[i])) ++i;
    if (in.size() - i < 2 || in[i] != '<' || in[i + 1] != '~') return false;
    i += 2;
    return true;
}

// The error result of a status that ascii85_feed stopped with at `i`.
inline DecodeResult ascii85_error(DecodeStatus status, std::size_t i, const Ascii85State& state,
                                  std::uint8_t* start) noexcept {
    const std::size_t offset = status == DecodeStatus::overflow ? state.group : i;
    return {static_cast<std::size_t>(state.out - start), status, offset};
}

// `out` holds `capacity` bytes, ascii85_decoded_bound of the input's length and its
// abbreviations.
inline DecodeResult ascii85_decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                                   bool adobe) noexcept {
    std::size_t i = 0;
    if (adobe && !ascii85_start(in, i)) return {0, DecodeStatus::missing_start, i};
    Ascii85State state{out, out + capacity};
    bool ended = false;
    const DecodeStatus status = ascii85_feed(in, i, state, ended);
    if (status != DecodeStatus::ok) return ascii85_error(status, i, state, out);
    return ascii85_finish(in, i, state, out, ended, adobe);
}

}  // namespace morlix::base85
