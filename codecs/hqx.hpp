// BinHex 4 six-bit character core: three bytes to four characters of a fixed
// 64-character alphabet and back. Only the character layer: no line breaks, no ":"
// framing, no run-length coding. Pure: no interpreter, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// Writes exactly encoded_size(in.size()) characters.
inline void encode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    const std::uint8_t* p = in.data();
    std::size_t left = in.size();
    for (; left >= 3; left -= 3, p += 3) {
        const std::uint32_t group = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        *out++ = static_cast<std::uint8_t>(alphabet[group >> 18]);
        *out++ = static_cast<std::uint8_t>(alphabet[group >> 12 & 0x3F]);
        *out++ = static_cast<std::uint8_t>(alphabet[group >> 6 & 0x3F]);
        *out++ = static_cast<std::uint8_t>(alphabet[group & 0x3F]);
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

// Reads up to the first ":" and nothing after it; the bits left over at the ":" are
// dropped. out holds decoded_bound(in.size()) bytes.
inline DecodeResult decode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    std::uint8_t* const start = out;
    const std::uint8_t* p = in.data();
    const std::uint8_t* const stop = p + in.size();
    std::uint32_t bits = 0;
    unsigned pending = 0;  // 0, 2, 4 or 6 between characters; `bits` holds only these
    while (p != stop) {
        // On a byte boundary, four data characters in a row are three whole bytes.
        if (pending == 0) {
            while (stop - p >= 4) {
                const std::uint32_t a = decode_map[p[0]], b = decode_map[p[1]];
                const std::uint32_t c = decode_map[p[2]], d = decode_map[p[3]];
                if ((a | b | c | d) >= 64) break;
                const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
                out[0] = static_cast<std::uint8_t>(group >> 16);
                out[1] = static_cast<std::uint8_t>(group >> 8);
                out[2] = static_cast<std::uint8_t>(group);
                out += 3;
                p += 4;
            }
            if (p == stop) break;
        }
        const std::uint8_t v = decode_map[*p++];
        if (v < 64) {
            bits = bits << 6 | v;
            pending += 6;
            if (pending >= 8) {
                pending -= 8;
                *out++ = static_cast<std::uint8_t>(bits >> pending);
                bits &= (1u << pending) - 1;
            }
        } else if (v == end) {
            return {static_cast<std::size_t>(out - start), DecodeStatus::ok, true};
        } else if (v == invalid) {
            return {static_cast<std::size_t>(out - start), DecodeStatus::illegal_char, false};
        }
    }
    const auto written = static_cast<std::size_t>(out - start);
    return {written, pending ? DecodeStatus::incomplete : DecodeStatus::ok, false};
}

}  // namespace morlix::hqx
