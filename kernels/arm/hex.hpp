// Hexadecimal kernels for ARM64 with NEON (part of every ARMv8-A processor),
// byte-identical to the scalar core in core/hex.hpp. Encoding is the generic step of
// kernels/hex_steps.hpp over the NEON wrapper (TBL for the digits, ZIP to interleave
// them); decoding has a block of its own: LD2 splits the characters into high and low
// digits and SLI joins each pair, where the generic step needs a multiply-add and a
// byte mask that NEON has no instruction for. The loops are those of
// kernels/hex_blocks.hpp. Pure: no interpreter, no allocation.
#pragma once

#include "kernels/cpu.hpp"
#include "kernels/hex_blocks.hpp"
#include "kernels/arm/vec.hpp"

#if MORLIX_ARM64

#include <arm_neon.h>

namespace morlix::hex::arm::neon {
using morlix::arm::Vec128;
#include "kernels/hex_steps.hpp"
}  // namespace morlix::hex::arm::neon

namespace morlix::hex::arm {

using morlix::arm::Vec128;

// The digit values of 16 characters, with `valid` 0xFF for each hexadecimal digit
// (the ranges of neon::digit_values, tested by unsigned comparisons).
inline uint8x16_t digit_values16(uint8x16_t v, uint8x16_t& valid) noexcept {
    const uint8x16_t digit = vsubq_u8(v, vdupq_n_u8('0'));
    const uint8x16_t letter = vsubq_u8(vorrq_u8(v, vdupq_n_u8(0x20)), vdupq_n_u8('a'));
    const uint8x16_t is_digit = vcleq_u8(digit, vdupq_n_u8(9));
    const uint8x16_t is_letter = vcleq_u8(letter, vdupq_n_u8(5));
    valid = vorrq_u8(is_digit, is_letter);
    return vbslq_u8(is_digit, digit, vaddq_u8(letter, vdupq_n_u8(10)));
}

struct Block : neon::Block<Vec128> {
    // 32 characters to 16 bytes; false if any character is not a digit.
    static bool decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        const uint8x16x2_t pairs = vld2q_u8(in);
        uint8x16_t valid_high, valid_low;
        const uint8x16_t high = digit_values16(pairs.val[0], valid_high);
        const uint8x16_t low = digit_values16(pairs.val[1], valid_low);
        if (vminvq_u8(vandq_u8(valid_high, valid_low)) != 0xFF) return false;
        vst1q_u8(out, vsliq_n_u8(low, high, 4));
        return true;
    }
};

struct NeonRun {
    static std::uint8_t* run(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
        return blocks::encode_run<Block>(in, n, out);
    }
};

inline void encode_neon(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    NeonRun::run(input.data(), input.size(), out);
}

inline void encode_grouped_neon(std::span<const std::uint8_t> input, std::uint8_t* out, std::uint8_t sep,
                                long long group) noexcept {
    blocks::encode_grouped<neon::GroupedBlock<Vec128>, NeonRun>(input, out, sep, group);
}

// After a failure the output holds whatever was written; the caller discards it.
inline DecodeStatus decode_neon(std::span<const std::uint8_t> input, std::uint8_t* out,
                                const std::uint8_t* digit_values) noexcept {
    return blocks::decode<Block>(input, out, digit_values);
}

}  // namespace morlix::hex::arm

#endif
