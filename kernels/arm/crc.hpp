// CRC-CCITT by carry-less multiplication (PMULL) for ARM64, with the results of
// crc::reference::ccitt for every input and start value.
//
// The same folding as the x86 kernel (kernels/x86/crc.hpp): 16-byte blocks, each
// byte-reversed (one TBL) so that its first bit is the top bit of a 128-bit
// polynomial; eight remainders side by side over 128-byte strides, each moved by
// multiplying its halves by x^(d+64) mod P and x^d mod P (PMULL2 for the high halves,
// PMULL for the low), then folded into one whose CRC the sliced table path finishes. Where
// the processor has the SHA3 extension, EOR3 adds the two products and the next block
// in one instruction.
//
// The functions carry their own target attributes, so the file builds for plain
// ARMv8-A and the kernels run only where the dispatcher found PMULL (and SHA3). Pure:
// no interpreter, no allocation.
#pragma once

#include "core/crc.hpp"
#include "kernels/cpu.hpp"

#if MORLIX_ARM64

#include <arm_neon.h>

namespace morlix::crc::arm {

#define MORLIX_PMULL [[gnu::target("+crypto")]]
#define MORLIX_PMULL_EOR3 [[gnu::target("arch=armv8.2-a+crypto+sha3")]]

inline constexpr std::size_t lanes = 8;
inline constexpr std::size_t stride = 16 * lanes;
// Below this the setup and the final reduction cost more than the table path.
inline constexpr std::size_t fold_threshold = 2 * stride;

// What moves a remainder `distance` bits: x^(distance + 64) mod P for its high half,
// x^distance mod P for its low half.
struct Multipliers {
    std::uint64_t high;
    std::uint64_t low;
};
constexpr Multipliers multipliers(unsigned distance) noexcept {
    return {x_power_mod(distance + 64), x_power_mod(distance)};
}
inline constexpr Multipliers stride_multipliers = multipliers(8 * stride);
inline constexpr Multipliers block_multipliers = multipliers(128);

inline constexpr std::uint8_t reversed_order[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

MORLIX_PMULL inline poly64x2_t as_vector(Multipliers m) noexcept {
    return vreinterpretq_p64_u64(vcombine_u64(vcreate_u64(m.low), vcreate_u64(m.high)));
}

MORLIX_PMULL inline uint8x16_t load_block(const std::uint8_t* p, uint8x16_t reverse) noexcept {
    return vqtbl1q_u8(vld1q_u8(p), reverse);
}

// The two products of a remainder moved by the multipliers of a distance; their sum
// (up to 80 bits) is congruent to x * x^distance.
struct Products {
    uint8x16_t high;
    uint8x16_t low;
};

MORLIX_PMULL inline Products products(uint8x16_t x, poly64x2_t by) noexcept {
    const poly64x2_t v = vreinterpretq_p64_u8(x);
    return {vreinterpretq_u8_p128(vmull_high_p64(v, by)),
            vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(v, 0), vgetq_lane_p64(by, 0)))};
}

// fold(x) + next, in two EORs or one EOR3.
struct TwoEors {
    MORLIX_PMULL static uint8x16_t add(Products p, uint8x16_t next) noexcept {
        return veorq_u8(veorq_u8(p.high, p.low), next);
    }
};
struct Eor3 {
    MORLIX_PMULL_EOR3 static uint8x16_t add(Products p, uint8x16_t next) noexcept {
        return veor3q_u8(p.high, p.low, next);
    }
};

template <class Add>
[[gnu::always_inline]] inline std::uint16_t fold_ccitt(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    const uint8x16_t reverse = vld1q_u8(reversed_order);

    uint8x16_t x[lanes];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < lanes; ++k) x[k] = load_block(p + 16 * k, reverse);
    // The start value adds to the message's first sixteen bits, the top of block 0.
    const std::uint8_t start[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)};
    x[0] = veorq_u8(x[0], vld1q_u8(start));
    p += stride;
    left -= stride;

    const poly64x2_t by_stride = as_vector(stride_multipliers);
    for (; left >= stride; left -= stride, p += stride) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < lanes; ++k) x[k] = Add::add(products(x[k], by_stride), load_block(p + 16 * k, reverse));
    }
    const poly64x2_t by_block = as_vector(block_multipliers);
    uint8x16_t acc = x[0];
    for (std::size_t k = 1; k < lanes; ++k) acc = Add::add(products(acc, by_block), x[k]);
    for (; left >= 16; left -= 16, p += 16) acc = Add::add(products(acc, by_block), load_block(p, reverse));

    std::uint8_t block[16];
    vst1q_u8(block, vqtbl1q_u8(acc, reverse));
    crc = portable::ccitt(block, 0);
    return portable::ccitt({p, left}, crc);
}

MORLIX_PMULL inline std::uint16_t ccitt_pmull(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    if (data.size() < fold_threshold) return portable::ccitt(data, crc);
    return fold_ccitt<TwoEors>(data, crc);
}

MORLIX_PMULL_EOR3 inline std::uint16_t ccitt_pmull_eor3(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    if (data.size() < fold_threshold) return portable::ccitt(data, crc);
    return fold_ccitt<Eor3>(data, crc);
}

#undef MORLIX_PMULL
#undef MORLIX_PMULL_EOR3

}  // namespace morlix::crc::arm

#endif
