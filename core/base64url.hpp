// Base64 with the URL- and filename-safe alphabet ("-" and "_" in place of "+" and
// "/"), padded or not. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base64.hpp"

namespace morlix::base64 {

inline constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
inline constexpr DecodeMap url_decode_map = make_decode_map(url_alphabet);

// Exact length of the text: four characters per whole group, and for a last group
// of one or two bytes two or three characters, or four with the padding.
constexpr std::size_t url_encoded_size(std::size_t n, bool padding) noexcept {
    if (padding) return encoded_size(n, false);
    return n / 3 * 4 + (n % 3 != 0 ? n % 3 + 1 : 0);
}

// Writes url_encoded_size(in.size(), padding) bytes to `out` and returns that count.
inline std::size_t encode_url(std::span<const std::uint8_t> in, std::uint8_t* out, bool padding) noexcept {
    return encode_with(in, out, url_alphabet, padding, false);
}

}  // namespace morlix::base64
