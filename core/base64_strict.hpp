// Strict Base64 decoding: the text must be exactly an encoding, so that every byte
// string has one text only. Alphabet characters, then "=" filling the last group
// to four characters and nothing after it; no other byte, no last group of one
// character, and the bits of the last character that fall past the last byte zero.
// Padding is required (the classic alphabet, RFC 4648's canonical form) or optional
// (the URL-safe one, where it is usually left out); padding that is there must be
// complete. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base64.hpp"
#include "core/base64url.hpp"

namespace morlix::base64 {

enum class StrictStatus {
    ok,
    invalid_character,   // a byte neither in the alphabet nor "="
    misplaced_padding,   // "=" where no padding can stand, or more of them than the group needs
    data_after_padding,  // an alphabet character after the padding
    incomplete_padding,  // the text ends before the padding is complete
    missing_padding,     // no padding where it is required
    invalid_length,      // a last group of one character
    trailing_bits,       // bits of the last character past the last byte are not 0
};

// `offset` is where the fault is: the byte at fault, or the end of the text for
// incomplete and missing padding; `character` the byte of an invalid_character.
struct StrictResult {
    std::size_t written;
    StrictStatus status;
    std::size_t offset;
    std::uint8_t character;
};

enum class Padding : bool { optional, required };

// Decodes in[from, end), where `from` is a multiple of 4 and the bytes before it are
// alphabet characters whose bytes are already at out[0, from / 4 * 3); `out` holds
// decoded_bound(in.size()) bytes. `written` counts from `out`. A faster path takes
// whole groups of alphabet characters itself and hands this the rest, which finds
// every fault with its offset.
inline StrictResult decode_strict_from(std::span<const std::uint8_t> in, std::size_t from, std::uint8_t* out,
                                       const DecodeMap& map, Padding padding) noexcept {
    const std::size_t n = in.size();
    const std::uint8_t* const s = in.data();
    std::uint8_t* o = out + from / 4 * 3;
    std::size_t i = from;
    for (; n - i >= 4; i += 4) {
        const std::uint8_t a = map[s[i]], b = map[s[i + 1]], c = map[s[i + 2]], d = map[s[i + 3]];
        if ((a | b | c | d) >= 64) break;
        *o++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
        *o++ = static_cast<std::uint8_t>(b << 4 | c >> 2);
        *o++ = static_cast<std::uint8_t>(c << 6 | d);
    }
    const auto fault = [&](StrictStatus status, std::size_t at) {
        return StrictResult{0, status, at, at < n ? s[at] : std::uint8_t{0}};
    };
    // The characters of the last group: fewer than four, up to the first byte outside
    // the alphabet or the end.
    std::size_t end = i;
    while (end < n && map[s[end]] < 64) ++end;
    const std::size_t last = end - i;
    if (end < n) {
        if (s[end] != '=') return fault(StrictStatus::invalid_character, end);
        if (last < 2) return fault(StrictStatus::misplaced_padding, end);
        const std::size_t filled = i + 4;
        std::size_t q = end;
        while (q < filled && q < n && s[q] == '=') ++q;
        if (q == n && q < filled) return fault(StrictStatus::incomplete_padding, n);
        if (q < n) {
            if (s[q] == '=') return fault(StrictStatus::misplaced_padding, q);
            if (map[s[q]] < 64) return fault(StrictStatus::data_after_padding, q);
            return fault(StrictStatus::invalid_character, q);
        }
    } else if (last == 1) {
        return fault(StrictStatus::invalid_length, i);
    } else if (last != 0 && padding == Padding::required) {
        return fault(StrictStatus::missing_padding, n);
    }
    if (last >= 2) {
        const std::uint8_t a = map[s[i]], b = map[s[i + 1]];
        *o++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
        if (last == 2) {
            if ((b & 0x0F) != 0) return fault(StrictStatus::trailing_bits, i + 1);
        } else {
            const std::uint8_t c = map[s[i + 2]];
            *o++ = static_cast<std::uint8_t>(b << 4 | c >> 2);
            if ((c & 0x03) != 0) return fault(StrictStatus::trailing_bits, i + 2);
        }
    }
    return {static_cast<std::size_t>(o - out), StrictStatus::ok, 0, 0};
}

// The URL-safe alphabet, padding optional.
inline StrictResult decode_url(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return decode_strict_from(in, 0, out, url_decode_map, Padding::optional);
}

// The classic alphabet, padded to a multiple of four characters.
inline StrictResult decode_strict(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return decode_strict_from(in, 0, out, decode_map, Padding::required);
}

}  // namespace morlix::base64
