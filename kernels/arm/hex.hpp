// Hexadecimal kernels for ARM64 with NEON (Advanced SIMD, part of every ARMv8-A
// processor), byte-identical to the scalar core in core/hex.hpp. Digits come from
// one TBL lookup per nibble vector; ZIP interleaves high and low digits; decoding
// narrows the (high, low) pairs with a shift-and-insert. Pure: no interpreter, no
// allocation.
#pragma once

#include "core/hex.hpp"
#include "kernels/cpu.hpp"

#if MORLIX_ARM64

#include <arm_neon.h>

#include <array>
#include <cstring>

namespace morlix::hex::arm {

inline void encode_short(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(lower_digits[in[i] >> 4]);
        out[2 * i + 1] = static_cast<std::uint8_t>(lower_digits[in[i] & 0x0F]);
    }
}

// The high and low digit of each of 16 bytes.
inline void digits16(uint8x16_t v, uint8x16_t& high, uint8x16_t& low) noexcept {
    const uint8x16_t table = vld1q_u8(reinterpret_cast<const std::uint8_t*>(lower_digits));
    high = vqtbl1q_u8(table, vshrq_n_u8(v, 4));
    low = vqtbl1q_u8(table, vandq_u8(v, vdupq_n_u8(0x0F)));
}

// 32 bytes to 64 characters: two loads keep two independent lookups in flight.
inline void encode32(const std::uint8_t* in, std::uint8_t* out) noexcept {
    uint8x16_t h0, l0, h1, l1;
    digits16(vld1q_u8(in), h0, l0);
    digits16(vld1q_u8(in + 16), h1, l1);
    vst2q_u8(out, (uint8x16x2_t{{h0, l0}}));
    vst2q_u8(out + 32, (uint8x16x2_t{{h1, l1}}));
}

inline std::uint8_t* encode_run(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
    for (; n >= 32; n -= 32, in += 32, out += 64) encode32(in, out);
    if (n >= 16) {
        uint8x16_t high, low;
        digits16(vld1q_u8(in), high, low);
        vst2q_u8(out, (uint8x16x2_t{{high, low}}));
        n -= 16, in += 16, out += 32;
    }
    encode_short(in, n, out);
    return out + 2 * n;
}

inline void encode_neon(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    encode_run(input.data(), input.size(), out);
}

// A block of whole groups of `width` bytes (1 to 8) from one 16-byte load, written
// with a separator after every group: at most 48 characters in three vectors, each
// the OR of a lookup into the high digits, one into the low digits (TBL gives zero
// for the index 0x80) and the separator under a mask.
struct GroupedBlock {
    std::uint8_t in_bytes;
    std::uint8_t out_bytes;
    std::uint8_t masks[3][3][16];  // per vector: high, low, separator
};

inline constexpr std::size_t widest_block_group = 8;

inline constexpr auto grouped_blocks = [] {
    std::array<GroupedBlock, widest_block_group + 1> blocks{};
    for (std::size_t width = 1; width <= widest_block_group; ++width) {
        GroupedBlock& block = blocks[width];
        const std::size_t groups = 16 / width;
        block.in_bytes = static_cast<std::uint8_t>(groups * width);
        block.out_bytes = static_cast<std::uint8_t>(groups * (2 * width + 1));
        for (std::size_t p = 0; p < 48; ++p) {
            auto& high = block.masks[p / 16][0][p % 16];
            auto& low = block.masks[p / 16][1][p % 16];
            auto& sep = block.masks[p / 16][2][p % 16];
            high = low = 0x80;
            sep = 0;
            if (p >= block.out_bytes) continue;
            const std::size_t at = p % (2 * width + 1);
            const auto byte = static_cast<std::uint8_t>(p / (2 * width + 1) * width + at / 2);
            if (at == 2 * width) {
                sep = 0xFF;
            } else if (at % 2 == 0) {
                high = byte;
            } else {
                low = byte;
            }
        }
    }
    return blocks;
}();

inline void encode_block(const std::uint8_t* in, std::uint8_t* out, const GroupedBlock& block,
                         uint8x16_t sep) noexcept {
    uint8x16_t high, low;
    digits16(vld1q_u8(in), high, low);
    for (int vec = 0; vec < 3; ++vec) {
        const auto* m = block.masks[vec];
        const uint8x16_t h = vqtbl1q_u8(high, vld1q_u8(m[0]));
        const uint8x16_t l = vqtbl1q_u8(low, vld1q_u8(m[1]));
        const uint8x16_t s = vandq_u8(sep, vld1q_u8(m[2]));
        vst1q_u8(out + 16 * vec, vorrq_u8(vorrq_u8(h, l), s));
    }
}

// As hex::encode_grouped: `sep` between groups of |group| bytes, counted from the
// right when group > 0 and from the left when group < 0. group must not be 0.
inline void encode_grouped_neon(std::span<const std::uint8_t> input, std::uint8_t* out, std::uint8_t sep,
                                long long group) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const std::size_t width = group < 0 ? static_cast<std::size_t>(-group) : static_cast<std::size_t>(group);
    if (width >= n) {
        encode_run(in, n, out);
        return;
    }
    std::uint8_t* const end = out + 2 * n + separator_count(n, width);
    // Counting from the right leaves the short group first; from the left, last.
    std::size_t take = group > 0 ? n % width : width;
    if (take == 0) take = width;
    std::size_t i = 0;
    if (width <= widest_block_group) {
        if (take < width) {
            out = encode_run(in, take, out);
            *out++ = sep;
            i = take;
        }
        // From here every group is whole; a block is taken while a byte follows it
        // (so its last separator is due) and its three stores stay inside the output.
        const GroupedBlock& block = grouped_blocks[width];
        const uint8x16_t separator = vdupq_n_u8(sep);
        while (i + 16 < n && out + 48 <= end) {
            encode_block(in + i, out, block, separator);
            i += block.in_bytes;
            out += block.out_bytes;
        }
        take = n - i < width ? n - i : width;
    }
    while (true) {
        out = encode_run(in + i, take, out);
        i += take;
        if (i == n) return;
        *out++ = sep;
        take = n - i < width ? n - i : width;  // counted from the left, the last group is short
    }
}

// The digit values of 16 characters, with `valid` 0xFF for each hexadecimal digit:
// "0"-"9" minus "0" is at most 9; "A"-"F" and "a"-"f" with bit 5 set, minus "a", at
// most 5.
inline uint8x16_t digit_values16(uint8x16_t v, uint8x16_t& valid) noexcept {
    const uint8x16_t digit = vsubq_u8(v, vdupq_n_u8('0'));
    const uint8x16_t letter = vsubq_u8(vorrq_u8(v, vdupq_n_u8(0x20)), vdupq_n_u8('a'));
    const uint8x16_t is_digit = vcleq_u8(digit, vdupq_n_u8(9));
    const uint8x16_t is_letter = vcleq_u8(letter, vdupq_n_u8(5));
    valid = vorrq_u8(is_digit, is_letter);
    return vbslq_u8(is_digit, digit, vaddq_u8(letter, vdupq_n_u8(10)));
}

// 32 characters to 16 bytes; false if any character is not a digit. LD2 splits the
// characters into high and low digits; SLI puts each high digit above its low one.
inline bool decode32(const std::uint8_t* in, std::uint8_t* out) noexcept {
    const uint8x16x2_t pairs = vld2q_u8(in);
    uint8x16_t valid_high, valid_low;
    const uint8x16_t high = digit_values16(pairs.val[0], valid_high);
    const uint8x16_t low = digit_values16(pairs.val[1], valid_low);
    if (vminvq_u8(vandq_u8(valid_high, valid_low)) != 0xFF) return false;
    vst1q_u8(out, vsliq_n_u8(low, high, 4));
    return true;
}

// As hex::decode, 32 characters at a time. After a failure the output holds
// whatever was written; the caller discards it.
inline DecodeStatus decode_neon(std::span<const std::uint8_t> input, std::uint8_t* out,
                                const std::uint8_t* digit_values) noexcept {
    const std::uint8_t* in = input.data();
    std::size_t n = input.size();
    if (n % 2 != 0) return DecodeStatus::odd_length;
    for (; n >= 32; n -= 32, in += 32, out += 16) {
        if (!decode32(in, out)) return DecodeStatus::non_hex_digit;
    }
    return decode({in, n}, out, digit_values);
}

}  // namespace morlix::hex::arm

#endif
