// Base32 kernels for ARM64 with NEON, byte-identical to the cores in core/base32.hpp:
// the generic steps of kernels/base32_steps.hpp over the NEON wrapper, as the SSSE3
// level runs them. Pure: no interpreter, no allocation.
#pragma once

#include "core/base32.hpp"
#include "kernels/cpu.hpp"
#include "kernels/arm/vec.hpp"

#if MORLIX_ARM64

#include <arm_neon.h>

namespace morlix::base32::arm::neon {
using morlix::arm::Vec128;
#include "kernels/base32_steps.hpp"
}  // namespace morlix::base32::arm::neon

namespace morlix::base32::arm {

using morlix::arm::Vec128;

// Groups of five while 21 bytes can be read: 10 bytes to 16 characters.
inline void encode_neon(std::span<const std::uint8_t> input, std::uint8_t* out, bool hex) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const neon::Letters letters = neon::letters_of(hex);
    std::size_t i = 0;
    for (; n - i >= 21; i += 10, out += 16) {
        const Vec128 a = neon::fields(Vec128::load(in + i));
        const Vec128 b = neon::fields(Vec128::load(in + i + 5));
        neon::characters(narrow16(a, b), letters).store(out);
    }
    portable::encode(input.subspan(i), out, hex);
}

// Blocks of 16 characters while two groups follow them (the 16-byte store writes 6
// bytes past its 10); the rest, and a block with anything outside the alphabet, go
// to the portable step and the core.
inline DecodeResult decode_neon(std::span<const std::uint8_t> input, std::uint8_t* out, bool hex,
                                bool casefold) noexcept {
    const std::size_t n = input.size();
    if (n % 8) return {0, DecodeStatus::bad_length, n};
    const std::uint8_t* in = input.data();
    const neon::Ranges ranges = neon::ranges_of(hex, casefold);
    std::uint8_t* cursor = out;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 16, cursor += 10) {
        const Vec128 values = neon::values_of(Vec128::load(in + i), ranges);
        if (vmaxvq_u8(values.v) >= 0x80) break;
        neon::join(values).store(cursor);
    }
    const std::uint8_t* map = decode_map_of(hex, casefold);
    if (n > 8) i = portable::decode_groups(in, i, n - 8, cursor, map);
    return decode_rest(input, i, out, cursor, map);
}

}  // namespace morlix::base32::arm

#endif
