// Base32 core: the RFC 4648 alphabet and its extended-hex form, "=" padding to whole
// groups of eight characters. The decoder is strict: the length is a multiple of
// eight, every character is of the alphabet, padding appears only as the run that
// ends the last group and only in the lengths an encoder writes, and the bits below
// the last byte are zero; `casefold` lets lower-case letters stand for upper-case.
// Pure: no interpreter, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace morlix::base32 {

inline constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
inline constexpr char hex_alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

constexpr const char* alphabet_of(bool hex) noexcept { return hex ? hex_alphabet : alphabet; }

// Five-bit value of each character of one alphabet, the lower-case letters too with
// `casefold`; 0xFF for every other byte.
constexpr std::array<std::uint8_t, 256> make_decode_map(bool hex, bool casefold) noexcept {
    std::array<std::uint8_t, 256> map{};
    for (auto& entry : map) entry = 0xFF;
    const char* chars = alphabet_of(hex);
    for (std::size_t v = 0; v < 32; ++v) {
        const auto c = static_cast<unsigned char>(chars[v]);
        map[c] = static_cast<std::uint8_t>(v);
        if (casefold && c >= 'A' && c <= 'Z') map[c + ('a' - 'A')] = static_cast<std::uint8_t>(v);
    }
    return map;
}

// Indexed by hex * 2 + casefold.
inline constexpr std::array<std::array<std::uint8_t, 256>, 4> decode_maps = {
    make_decode_map(false, false), make_decode_map(false, true), make_decode_map(true, false),
    make_decode_map(true, true)};

constexpr const std::uint8_t* decode_map_of(bool hex, bool casefold) noexcept {
    return decode_maps[(hex ? 2 : 0) + (casefold ? 1 : 0)].data();
}

// ------------------------------------------------------------------- encoding

// Longest input accepted: the result stays well inside a signed size.
inline constexpr std::size_t max_encode_input =
    static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / 8 * 5 - 5;

// Exact length of the encoding: eight characters per started group of five bytes.
constexpr std::size_t encoded_size(std::size_t n) noexcept { return (n / 5 + (n % 5 != 0)) * 8; }

// Writes encoded_size(in.size()) bytes to `out`, one input byte at a time through a
// bit accumulator. Input of whole groups may start anywhere: a faster path hands over
// the rest after its last whole group.
inline void encode(std::span<const std::uint8_t> in, std::uint8_t* out, bool hex) noexcept {
    const char* chars = alphabet_of(hex);
    std::uint32_t bits = 0;
    unsigned held = 0;
    std::size_t written = 0;
    for (const std::uint8_t byte : in) {
        bits = (bits << 8 | byte) & 0xFFF;
        held += 8;
        while (held >= 5) {
            held -= 5;
            out[written++] = static_cast<std::uint8_t>(chars[bits >> held & 0x1F]);
        }
    }
    if (held) out[written++] = static_cast<std::uint8_t>(chars[bits << (5 - held) & 0x1F]);
    while (written % 8) out[written++] = '=';
}

// ------------------------------------------------------------------- decoding

// Room the decoder needs: five bytes per group of eight characters.
constexpr std::size_t decoded_bound(std::size_t n) noexcept { return n / 8 * 5; }

enum class DecodeStatus {
    ok,
    // the length (`offset`) is not a multiple of 8
    bad_length,
    // a byte outside the alphabet at `offset`
    bad_character,
    // "=" at `offset` where it cannot stand: before the last group, before a character
    // of the alphabet, or after a number of characters no encoding ends with
    bad_padding,
    // the last character before the padding, at `offset`, has bits set below the last byte
    trailing_bits,
};

struct DecodeResult {
    std::size_t written;
    DecodeStatus status;
    std::size_t offset;
};

// Whether a last group of `chars` characters of the alphabet can have padding after
// it: 2, 4, 5 and 7 characters carry 1, 2, 3 and 4 bytes.
constexpr bool padded_length(std::size_t chars) noexcept {
    return chars == 2 || chars == 4 || chars == 5 || chars == 7;
}

// Decodes in[from, size) one character at a time, `from` a multiple of 8 (a faster
// path hands over the rest at a group boundary), writing from `out`; offsets are of
// the whole input and `written` counts from `start`, where output began. The length
// is already known to be a multiple of 8.
inline DecodeResult decode_rest(std::span<const std::uint8_t> in, std::size_t from, std::uint8_t* start,
                                std::uint8_t* out, const std::uint8_t* map) noexcept {
    const std::size_t n = in.size();
    std::uint32_t bits = 0;
    unsigned held = 0;
    for (std::size_t i = from; i < n; ++i) {
        const std::uint8_t c = in[i];
        const std::uint8_t v = map[c];
        if (v < 32) {
            bits = (bits << 5 | v) & 0xFFF;
            held += 5;
            if (held >= 8) {
                held -= 8;
                *out++ = static_cast<std::uint8_t>(bits >> held);
            }
            continue;
        }
        if (c != '=') return {static_cast<std::size_t>(out - start), DecodeStatus::bad_character, i};
        // The padding: all of the rest of the last group, after a length an encoder
        // leaves, with no bits set below the last byte.
        const std::size_t chars = i % 8;
        if (n - i > 8 || !padded_length(chars)) {
            return {static_cast<std::size_t>(out - start), DecodeStatus::bad_padding, i};
        }
        for (std::size_t k = i + 1; k < n; ++k) {
            if (in[k] != '=') return {static_cast<std::size_t>(out - start), DecodeStatus::bad_padding, i};
        }
        if (bits & ((1u << held) - 1)) {
            return {static_cast<std::size_t>(out - start), DecodeStatus::trailing_bits, i - 1};
        }
        break;
    }
    return {static_cast<std::size_t>(out - start), DecodeStatus::ok, 0};
}

// The whole input at once; `out` holds decoded_bound(in.size()) bytes.
inline DecodeResult decode(std::span<const std::uint8_t> in, std::uint8_t* out, bool hex, bool casefold) noexcept {
    if (in.size() % 8) return {0, DecodeStatus::bad_length, in.size()};
    return decode_rest(in, 0, out, out, decode_map_of(hex, casefold));
}

// A group of five bytes or eight characters at a time, in plain C++: the portable
// level's fast path and the block drivers' step for what is left after the vector
// blocks.
namespace portable {

// Whole groups of in[0, count), count a multiple of 5, to count / 5 * 8 characters.
inline void encode_groups(const std::uint8_t* in, std::size_t count, std::uint8_t* out, const char* chars) noexcept {
    for (std::size_t i = 0; i < count; i += 5, out += 8) {
        const std::uint64_t group = std::uint64_t{in[i]} << 32 | std::uint64_t{in[i + 1]} << 24 |
                                    std::uint64_t{in[i + 2]} << 16 | std::uint64_t{in[i + 3]} << 8 | in[i + 4];
        for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(chars[group >> (35 - 5 * k) & 0x1F]);
    }
}

inline void encode(std::span<const std::uint8_t> in, std::uint8_t* out, bool hex) noexcept {
    const std::size_t whole = in.size() / 5 * 5;
    encode_groups(in.data(), whole, out, alphabet_of(hex));
    base32::encode(in.subspan(whole), out + whole / 5 * 8, hex);
}

// Decodes whole groups of in[from, to) while every character is of the alphabet;
// returns where it stopped, a group boundary, and moves `out` on.
inline std::size_t decode_groups(const std::uint8_t* in, std::size_t from, std::size_t to, std::uint8_t*& out,
                                 const std::uint8_t* map) noexcept {
    std::size_t i = from;
    for (; i + 8 <= to; i += 8, out += 5) {
        std::uint64_t group = 0;
        unsigned invalid = 0;
        for (int k = 0; k < 8; ++k) {
            const std::uint8_t v = map[in[i + k]];
            invalid |= v;
            group = group << 5 | (v & 0x1F);
        }
        if (invalid >= 32) break;
        for (int k = 0; k < 5; ++k) out[k] = static_cast<std::uint8_t>(group >> (32 - 8 * k));
    }
    return i;
}

// Every group but the last here, the last, which may hold padding, in decode_rest.
inline DecodeResult decode(std::span<const std::uint8_t> in, std::uint8_t* out, bool hex, bool casefold) noexcept {
    if (in.size() % 8) return {0, DecodeStatus::bad_length, in.size()};
    const std::uint8_t* map = decode_map_of(hex, casefold);
    std::uint8_t* cursor = out;
    const std::size_t done = in.empty() ? 0 : decode_groups(in.data(), 0, in.size() - 8, cursor, map);
    return decode_rest(in, done, out, cursor, map);
}

}  // namespace portable

}  // namespace morlix::base32
