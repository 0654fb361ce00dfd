// Base64 core (RFC 4648 alphabet, "=" padding): the whole input as one line, and a
// lenient decoder that skips every byte outside the alphabet and treats "=" as a
// counted mark rather than an end. Pure: no interpreter, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

namespace morlix::base64 {

inline constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using DecodeMap = std::array<std::uint8_t, 256>;

// Six-bit value of each character of a 64-character alphabet; 0xFF (anything of 64
// or more) for every other byte.
constexpr DecodeMap make_decode_map(const char* chars = alphabet) noexcept {
    DecodeMap map{};
    for (auto& entry : map) entry = 0xFF;
    for (std::size_t v = 0; v < 64; ++v) {
        map[static_cast<unsigned char>(chars[v])] = static_cast<std::uint8_t>(v);
    }
    return map;
}

inline constexpr DecodeMap decode_map = make_decode_map();

// ------------------------------------------------------------------- encoding

// Longest input accepted for one line: the line is kept well inside a signed size.
inline constexpr std::size_t max_encode_input =
    (static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) - 3) / 2;

// Exact length of the encoded line: four characters per started group of three
// bytes, and the newline.
constexpr std::size_t encoded_size(std::size_t n, bool newline) noexcept {
    return (n / 3 + (n % 3 != 0)) * 4 + (newline ? 1 : 0);
}

// The groups of `in` in the 64 characters `chars`, the last one filled to four with
// "=" when `pad` is set (cut to the characters its bits need otherwise), then the
// newline if asked for; returns the count written.
inline std::size_t encode_with(std::span<const std::uint8_t> in, std::uint8_t* out, const char* chars, bool pad,
                               bool newline) noexcept {
    std::uint8_t* const start = out;
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; n - i >= 3; i += 3) {
        const std::uint32_t group = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
        *out++ = chars[group >> 18];
        *out++ = chars[group >> 12 & 0x3F];
        *out++ = chars[group >> 6 & 0x3F];
        *out++ = chars[group & 0x3F];
    }
    if (n - i == 1) {
        *out++ = chars[in[i] >> 2];
        *out++ = chars[(in[i] & 0x03) << 4];
        if (pad) {
            *out++ = '=';
            *out++ = '=';
        }
    } else if (n - i == 2) {
        *out++ = chars[in[i] >> 2];
        *out++ = chars[(in[i] & 0x03) << 4 | in[i + 1] >> 4];
        *out++ = chars[(in[i + 1] & 0x0F) << 2];
        if (pad) *out++ = '=';
    }
    if (newline) *out++ = '\n';
    return static_cast<std::size_t>(out - start);
}

// Writes encoded_size(in.size(), newline) bytes to `out` and returns that count.
inline std::size_t encode(std::span<const std::uint8_t> in, std::uint8_t* out, bool newline) noexcept {
    return encode_with(in, out, alphabet, true, newline);
}

// ------------------------------------------------------------------- decoding

// Room the decoder needs for n input bytes: three bytes per four alphabet characters,
// with every input byte counted as one.
constexpr std::size_t decoded_bound(std::size_t n) noexcept {
    return n / 4 * 3 + n % 4 * 3 / 4;
}

// Where the decoder stands between bytes. `position` counts the alphabet characters
// of the current group (0 to 3); `leftover` holds the bits of the last one not yet
// written (all six at position 1, the low four at 2, the low two at 3); `pads` is
// the number of "=" seen since the last alphabet character.
//
// A faster path may take whole groups of four alphabet characters itself while
// position is 0, then hand the rest of the input to feed(); if it took any character
// it must set pads to 0 first.
struct DecodeState {
    unsigned position = 0;
    std::uint8_t leftover = 0;
    std::size_t pads = 0;
};

// Decodes `in` onward from `state`, writing each byte as soon as its bits are
// complete; returns the new write position. Never fails: bytes outside the
// alphabet are skipped, and "=" is only counted, so it neither ends the input nor
// closes the group.
inline std::uint8_t* feed(DecodeState& state, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    unsigned position = state.position;
    std::uint8_t leftover = state.leftover;
    std::size_t pads = state.pads;
    for (const std::uint8_t c : in) {
        if (c == '=') {
            ++pads;
            continue;
        }
        const std::uint8_t v = decode_map[c];
        if (v >= 64) continue;
        pads = 0;
        switch (position) {
            case 0:
                leftover = v;
                position = 1;
                break;
            case 1:
                *out++ = static_cast<std::uint8_t>(leftover << 2 | v >> 4);
                leftover = v & 0x0F;
                position = 2;
                break;
            case 2:
                *out++ = static_cast<std::uint8_t>(leftover << 4 | v >> 2);
                leftover = v & 0x03;
                position = 3;
                break;
            default:
                *out++ = static_cast<std::uint8_t>(leftover << 6 | v);
                leftover = 0;
                position = 0;
                break;
        }
    }
    state.position = position;
    state.leftover = leftover;
    state.pads = pads;
    return out;
}

enum class DecodeStatus {
    ok,
    // one alphabet character past a multiple of four; `count` holds the number read
    excess_character,
    // two or three characters past a multiple of four, with too few "=" after them
    incorrect_padding,
};

struct DecodeResult {
    std::size_t written;
    DecodeStatus status;
    std::size_t count;
};

// The verdict at the end of the input, from the group position and the "=" counted
// after the last alphabet character. The bits left over from an incomplete group are
// dropped unlooked-at.
constexpr DecodeResult finish(const DecodeState& state, std::size_t written) noexcept {
    switch (state.position) {
        case 0:
            return {written, DecodeStatus::ok, 0};
        case 1:
            // Every complete group wrote three bytes, so this is the characters read.
            return {written, DecodeStatus::excess_character, written / 3 * 4 + 1};
        default:
            if (state.position + state.pads > 3) return {written, DecodeStatus::ok, 0};
            return {written, DecodeStatus::incorrect_padding, 0};
    }
}

// The whole input at once; `out` holds decoded_bound(in.size()) bytes.
inline DecodeResult decode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    DecodeState state;
    const std::uint8_t* end = feed(state, in, out);
    return finish(state, static_cast<std::size_t>(end - out));
}

}  // namespace morlix::base64
