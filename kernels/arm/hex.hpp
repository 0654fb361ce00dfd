// Hexadecimal kernels for ARM64 with NEON (part of every ARMv8-A processor),
// byte-identical to the scalar core in core/hex.hpp. Encoding is the generic step of
// kernels/hex_steps.hpp over the NEON wrapper (TBL for the digits, ZIP to interleave
// them); decoding has a block of its own around the generic digit values: LD2 splits
// the characters into high and low digits and SLI joins each pair, where the generic
// block needs a multiply-add and a byte mask that NEON has no instruction for. The
// loops are those of kernels/hex_blocks.hpp. Pure: no interpreter, no allocation.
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

struct Block : neon::Block<Vec128> {
    // 32 characters to 16 bytes; false if any character is not a digit.
    static bool decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        const uint8x16x2_t pairs = vld2q_u8(in);
        Vec128 valid_high, valid_low;
        const Vec128 high = neon::digit_values(Vec128{pairs.val[0]}, valid_high);
        const Vec128 low = neon::digit_values(Vec128{pairs.val[1]}, valid_low);
        if (vminvq_u8((valid_high & valid_low).v) != 0xFF) return false;
        vst1q_u8(out, vsliq_n_u8(low.v, high.v, 4));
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
