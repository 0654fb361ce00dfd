// BinHex 4 six-bit character core: three bytes to four characters of a fixed
// 64-character alphabet and back. Only the character layer: no line breaks, no ":"
// framing, no run-length coding. Pure: no interpreter, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/words.hpp"

namespace morlix::hqx {

// Every character from "!" to "r" except . / 7 : ; < = > ? O W \ ] ^ _ g n o.
inline constexpr char alphabet[] =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
static_assert(sizeof alphabet == 65);

// Markers above every six-bit value, so one lookup both classifies and decodes.
inline constexpr std::uint8_t invalid = 0x7D;
inline constexpr std::uint8_t ignore = 0x7E;  // CR and LF, skipped anywhere
inline constexpr std::uint8_t end = 0x7F;     // ":", ends the data

constexpr std::array<std::uint8_t, 256> make_decode_map() {
    std::array<std::uint8_t, 256> map{};
    for (auto& entry : map) entry = invalid;
    for (std::uint8_t v = 0; v < 64; ++v) map[static_cast<std::uint8_t>(alphabet[v])] = v;
    map['\n'] = ignore;
    map['\r'] = ignore;
    map[':'] = end;
    return map;
}
inline constexpr auto decode_map = make_decode_map();

// ceil(4n / 3) characters: one byte gives two, two give three, three give four.
constexpr std::size_t encoded_size(std::size_t n) noexcept {
    return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1);
}

namespace reference {

// Byte at a time through a bit accumulator: the definition the faster code is tested
// against. Writes exactly encoded_size(in.size()) characters.
inline void encode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    std::uint32_t bits = 0;  // only the low 12 bits are read; older bits fall off the top
    unsigned pending = 0;
    for (const std::uint8_t b : in) {
        bits = bits << 8 | b;
        pending += 8;
        while (pending >= 6) {
            pending -= 6;
            *out++ = static_cast<std::uint8_t>(alphabet[bits >> pending & 0x3F]);
        }
    }
    if (pending) *out++ = static_cast<std::uint8_t>(alphabet[bits << (6 - pending) & 0x3F]);
}

}  // namespace reference

namespace portable {

// The two characters of every twelve-bit value, the first in [0]: three bytes are
// two lookups instead of four.
inline constexpr auto pairs = [] {
    std::array<std::array<std::uint8_t, 2>, 4096> table{};
    for (unsigned v = 0; v < 4096; ++v) {
        table[v] = {static_cast<std::uint8_t>(alphabet[v >> 6]), static_cast<std::uint8_t>(alphabet[v & 0x3F])};
    }
    return table;
}();

// Writes exactly encoded_size(in.size()) characters.
inline void encode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    const std::uint8_t* p = in.data();
    std::size_t left = in.size();
    // Six bytes, read as one word (two bytes beyond them), are eight characters.
    for (; left >= 8; left -= 6, p += 6, out += 8) {
        const std::uint64_t group = words::load_big(p) >> 16;
        std::memcpy(out, pairs[group >> 36].data(), 2);
        std::memcpy(out + 2, pairs[group >> 24 & 0xFFF].data(), 2);
        std::memcpy(out + 4, pairs[group >> 12 & 0xFFF].data(), 2);
        std::memcpy(out + 6, pairs[group & 0xFFF].data(), 2);
    }
    for (; left >= 3; left -= 3, p += 3, out += 4) {
        const std::uint32_t group = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        std::memcpy(out, pairs[group >> 12].data(), 2);
        std::memcpy(out + 2, pairs[group & 0xFFF].data(), 2);
    }
    // The leftover bits go to the top of a last six-bit group whose low bits are zero.
    if (left == 1) {
        *out++ = static_cast<std::uint8_t>(alphabet[p[0] >> 2]);
        *out++ = static_cast<std::uint8_t>(alphabet[(p[0] & 0x03) << 4]);
    } else if (left == 2) {
        const std::uint32_t group = std::uint32_t{p[0]} << 8 | p[1];
        *out++ = static_cast<std::uint8_t>(alphabet[group >> 10]);
        *out++ = static_cast<std::uint8_t>(alphabet[group >> 4 & 0x3F]);
        *out++ = static_cast<std::uint8_t>(alphabet[(group & 0x0F) << 2]);
    }
}

}  // namespace portable

// No more than floor(6d / 8) bytes come out of d data characters, and d <= n.
constexpr std::size_t decoded_bound(std::size_t n) noexcept { return n / 4 * 3 + n % 4 * 3 / 4; }

enum class DecodeStatus {
    ok,
    illegal_char,  // a byte outside the alphabet, CR, LF and ":" before any ":"
    incomplete,    // the input ended without ":" in the middle of a four-character group
};

struct DecodeResult {
    std::size_t written;
    DecodeStatus status;
    bool done;  // stopped at ":"
};

namespace detail {

// The state of a decoding between characters, shared by both decoders.
struct Decoding {
    std::uint8_t* const start;
    std::uint8_t* out;
    std::uint32_t bits = 0;
    unsigned pending = 0;  // 0, 2, 4 or 6 between characters; `bits` holds only these

    // Takes the decode_map value of one character: six data bits, written out as a
    // byte once eight are complete, or CR or LF, skipped. False for ":" and for a byte
    // outside the alphabet, which end the decoding with stopped_at(v).
    bool take(std::uint8_t v) noexcept {
        if (v < 64) {
            bits = bits << 6 | v;
            pending += 6;
            if (pending >= 8) {
                pending -= 8;
                *out++ = static_cast<std::uint8_t>(bits >> pending);
                bits &= (1u << pending) - 1;
            }
            return true;
        }
        return v == ignore;
    }
    std::size_t written() const noexcept { return static_cast<std::size_t>(out - start); }
    DecodeResult stopped_at(std::uint8_t v) const noexcept {
        return v == end ? DecodeResult{written(), DecodeStatus::ok, true}
                        : DecodeResult{written(), DecodeStatus::illegal_char, false};
    }
    // The input ran out before any ":".
    DecodeResult finished() const noexcept {
        return {written(), pending ? DecodeStatus::incomplete : DecodeStatus::ok, false};
    }
};

}  // namespace detail

namespace reference {

// One lookup per byte, as portable::decode but without its shortcuts.
inline DecodeResult decode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    detail::Decoding state{out, out};
    for (const std::uint8_t byte : in) {
        const std::uint8_t v = decode_map[byte];
        if (!state.take(v)) return state.stopped_at(v);
    }
    return state.finished();
}

}  // namespace reference

namespace portable {

// Reads up to the first ":" and nothing after it; the bits left over at the ":" are
// dropped. out holds decoded_bound(in.size()) bytes.
inline DecodeResult decode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    detail::Decoding state{out, out};
    const std::uint8_t* p = in.data();
    const std::uint8_t* const stop = p + in.size();
    while (p != stop) {
        // On a byte boundary, four data characters in a row are three whole bytes.
        if (state.pending == 0) {
            while (stop - p >= 4) {
                const std::uint32_t a = decode_map[p[0]], b = decode_map[p[1]];
                const std::uint32_t c = decode_map[p[2]], d = decode_map[p[3]];
                if ((a | b | c | d) >= 64) break;
                const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
                state.out[0] = static_cast<std::uint8_t>(group >> 16);
                state.out[1] = static_cast<std::uint8_t>(group >> 8);
                state.out[2] = static_cast<std::uint8_t>(group);
                state.out += 3;
                p += 4;
            }
            if (p == stop) break;
        }
        const std::uint8_t v = decode_map[*p++];
        if (!state.take(v)) return state.stopped_at(v);
    }
    return state.finished();
}

}  // namespace portable

}  // namespace morlix::hqx
