// Hexadecimal kernels for x86-64 with SSSE3 and AVX2, byte-identical to the scalar
// core in core/hex.hpp: the steps of kernels/hex_steps.hpp compiled for each level
// and run by the loops of kernels/hex_blocks.hpp. Pure: no interpreter, no
// allocation.
#pragma once

#include "kernels/cpu.hpp"
#include "kernels/hex_blocks.hpp"
#include "kernels/x86/vec.hpp"

#if MORLIX_X86_KERNELS

MORLIX_TARGET_SSSE3
namespace morlix::hex::x86::ssse3 {
using morlix::x86::Vec128;
#include "kernels/hex_steps.hpp"
}  // namespace morlix::hex::x86::ssse3
MORLIX_TARGET_END

MORLIX_TARGET_AVX2
namespace morlix::hex::x86::avx2 {
using morlix::x86::Vec256;
#include "kernels/hex_steps.hpp"
}  // namespace morlix::hex::x86::avx2
MORLIX_TARGET_END

namespace morlix::hex::x86 {

using morlix::x86::Vec128;
using morlix::x86::Vec256;

MORLIX_TARGET_SSSE3

struct Ssse3Run {
    static std::uint8_t* run(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
        return blocks::encode_run<ssse3::Block<Vec128>>(in, n, out);
    }
};

inline void encode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    Ssse3Run::run(input.data(), input.size(), out);
}

// Groups are short as a rule, so the 16-byte kernel serves every level.
inline void encode_grouped_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out, std::uint8_t sep,
                                 long long group) noexcept {
    blocks::encode_grouped<ssse3::GroupedBlock<Vec128>, Ssse3Run>(input, out, sep, group);
}

inline DecodeStatus decode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out,
                                 const std::uint8_t* digit_values) noexcept {
    return blocks::decode<ssse3::Block<Vec128>>(input, out, digit_values);
}

MORLIX_TARGET_END

MORLIX_TARGET_AVX2

inline void encode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    blocks::encode_run<avx2::Block<Vec256>, ssse3::Block<Vec128>>(input.data(), input.size(), out);
}

inline DecodeStatus decode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out,
                                const std::uint8_t* digit_values) noexcept {
    return blocks::decode<avx2::Block<Vec256>, ssse3::Block<Vec128>>(input, out, digit_values);
}

MORLIX_TARGET_END

}  // namespace morlix::hex::x86

#endif
