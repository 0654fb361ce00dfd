// Hexadecimal core: bytes to lowercase digit pairs (optionally grouped by a
// separator) and digit pairs back to bytes. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morlix::hex {

inline constexpr char lower_digits[] = "0123456789abcdef";

inline void encode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    for (std::uint8_t b : in) {
        *out++ = lower_digits[b >> 4];
        *out++ = lower_digits[b & 0x0F];
    }
}

// Number of separators between groups of `group` bytes (group > 0) in n bytes.
constexpr std::size_t separator_count(std::size_t n, std::size_t group) noexcept {
    return n == 0 ? 0 : (n - 1) / group;
}

// Digit pairs with `sep` between groups of |group| bytes, counted from the right
// when group > 0 and from the left when group < 0; out holds
// 2n + separator_count(n, |group|) bytes. group must not be 0.
inline void encode_grouped(std::span<const std::uint8_t> in, std::uint8_t* out,
                           std::uint8_t sep, long long group) noexcept {
    const std::size_t n = in.size();
    const std::size_t width = group < 0 ? static_cast<std::size_t>(-group)
                                        : static_cast<std::size_t>(group);
    if (width >= n) {
        encode(in, out);
        return;
    }
    // Counting from the right leaves the short group first; from the left, last.
    std::size_t first = group > 0 ? n % width : width;
    if (first == 0) first = width;
    std::size_t i = 0;
    std::size_t take = first;
    while (i < n) {
        encode(in.subspan(i, take), out);
        out += 2 * take;
        i += take;
        if (i < n) *out++ = sep;
        take = n - i < width ? n - i : width;
    }
}

enum class DecodeStatus { ok, odd_length, non_hex_digit };

// Two digits per byte, either case, nothing skipped. `digit_values` maps a byte to
// its digit value, anything above 15 meaning "not a hexadecimal digit". Stops at
// the first bad pair; out holds in.size() / 2 bytes.
inline DecodeStatus decode(std::span<const std::uint8_t> in, std::uint8_t* out,
                           const std::uint8_t* digit_values) noexcept {
    if (in.size() % 2 != 0) return DecodeStatus::odd_length;
    for (std::size_t i = 0; i < in.size(); i += 2) {
        const unsigned top = digit_values[in[i]];
        const unsigned bottom = digit_values[in[i + 1]];
        if ((top | bottom) > 15) return DecodeStatus::non_hex_digit;
        *out++ = static_cast<std::uint8_t>(top << 4 | bottom);
    }
    return DecodeStatus::ok;
}

}  // namespace morlix::hex
