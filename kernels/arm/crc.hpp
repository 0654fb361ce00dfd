// CRC-CCITT and CRC-32 by carry-less multiplication (PMULL) for ARM64, with the
// results of the reference loops of core/crc.hpp and core/crc32_table.hpp for every
// input and start value.
//
// The folding of kernels/crc_fold.hpp, as the x86 engine does it at 128 bits
// (kernels/x86/crc.hpp): 16-byte blocks in the layout of the checksum's model
// (byte-reversed by one TBL for CRC-CCITT, as they are for the reflected CRC-32);
// eight remainders side by side over 128-byte strides, each moved past the stride by
// multiplying its halves by two powers of x (PMULL for the low halves, PMULL2 for the
// high) and the next block added; then folded into one, the blocks left over folded
// in one by one, the last 1 to 15 bytes joined by TBL shuffles, and Barrett's
// reduction for the register. Where the processor has the SHA3 extension, EOR3 adds
// the two products and the next block in one instruction. Inputs under 16 bytes take
// the table paths.
//
// The functions carry their own target attributes, so the file builds for plain
// ARMv8-A and the kernels run only where the dispatcher found PMULL (and SHA3). Pure:
// no interpreter, no allocation.
#pragma once

#include "core/crc.hpp"
#include "core/crc32_table.hpp"
#include "kernels/cpu.hpp"
#include "kernels/crc_fold.hpp"

#if MORLIX_ARM64

#include <arm_neon.h>

#include <array>

namespace morlix::crc::arm {

#define MORLIX_PMULL [[gnu::target("+crypto")]]
#define MORLIX_PMULL_EOR3 [[gnu::target("arch=armv8.2-a+crypto+sha3")]]

// Eight products in flight cover PMULL's latency on the cores with two or more
// multipliers.
inline constexpr std::size_t lanes = 8;
inline constexpr std::size_t stride = 16 * lanes;
// Below this many bytes the table paths cost less than setting up the registers.
inline constexpr std::size_t fold_from = 16;

inline constexpr std::uint8_t reversed_order[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

using fold::Factors;
using fold::Model;

template <Model M>
struct Constants {
    template <std::size_t bits>
    static constexpr Factors by = fold::factors(M, bits);
    static constexpr fold::Reduction reduction = fold::reduction(M);
    static constexpr fold::TailShuffles tail = fold::tail_shuffles(M);
};

// The two factors in the low and high halves of a register.
MORLIX_PMULL inline uint8x16_t factors(Factors f) noexcept {
    return vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(f.first), vcreate_u64(f.second)));
}

// The products of x's halves with k's, low with low and high with high; their sum
// is x moved by the factors in k.
struct Products {
    uint8x16_t high;
    uint8x16_t low;
};

MORLIX_PMULL inline Products multiply(uint8x16_t x, uint8x16_t k) noexcept {
    const poly64x2_t a = vreinterpretq_p64_u8(x);
    const poly64x2_t b = vreinterpretq_p64_u8(k);
    return {vreinterpretq_u8_p128(vmull_high_p64(a, b)),
            vreinterpretq_u8_p128(vmull_p64(vgetq_lane_p64(a, 0), vgetq_lane_p64(b, 0)))};
}

// The product of the low halves of a and b.
MORLIX_PMULL inline uint8x16_t multiply_low(uint8x16_t a, uint8x16_t b) noexcept {
    return vreinterpretq_u8_p128(
        vmull_p64(vgetq_lane_p64(vreinterpretq_p64_u8(a), 0), vgetq_lane_p64(vreinterpretq_p64_u8(b), 0)));
}

// The products' sum plus the next block, in two EORs or one EOR3.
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

// 0x80 in `order` gives a zero byte: TBL gives 0 for any index past its table.
MORLIX_PMULL inline uint8x16_t shuffle(uint8x16_t v, const std::array<std::uint8_t, 16>& order) noexcept {
    return vqtbl1q_u8(v, vld1q_u8(order.data()));
}

// A block in the layout of the model: byte-reversed unless reflected.
template <Model M>
MORLIX_PMULL inline uint8x16_t block(const std::uint8_t* p) noexcept {
    if constexpr (M.reflected) return vld1q_u8(p);
    return vqtbl1q_u8(vld1q_u8(p), vld1q_u8(reversed_order));
}

// The register of the CRC of the 128-bit remainder x: x * x^width mod P.
template <Model M>
MORLIX_PMULL inline std::uint64_t reduce(uint8x16_t x) noexcept {
    constexpr fold::Reduction c = Constants<M>::reduction;
    constexpr unsigned w = M.width;
    constexpr std::uint64_t mask = (std::uint64_t{1} << w) - 1;
    const uint8x16_t zero = vdupq_n_u8(0);
    // s = x * x^width, fewer than 64 + width bits; the quotient q = floor(s / P) from
    // its top 64 bits and mu; the remainder is the low bits of s + q * P.
    const Products moved = multiply(x, factors(c.by_width));
    const uint8x16_t s = veorq_u8(moved.high, moved.low);
    const uint8x16_t mu = factors({c.mu, 0});
    const uint8x16_t p = factors({c.p, 0});
    if constexpr (!M.reflected) {
        const uint8x16_t top = vextq_u8(s, zero, w / 8);
        const uint8x16_t q = veorq_u8(top, vextq_u8(multiply_low(top, mu), zero, 8));
        const uint8x16_t qp = multiply_low(q, p);
        return vgetq_lane_u64(vreinterpretq_u64_u8(veorq_u8(s, qp)), 0) & mask;
    } else {
        // Reflected, the top 64 bits of s sit below its lowest 64 - width bits; the
        // products come out one bit short of their reflected place.
        const uint8x16_t top = vextq_u8(s, zero, (64 - w) / 8);
        const uint8x16_t product = multiply_low(top, mu);
        const uint8x16_t q = veorq_u8(top, vreinterpretq_u8_u64(vshlq_n_u64(vreinterpretq_u64_u8(product), 1)));
        const uint8x16_t qp = multiply_low(q, p);
        const std::uint64_t s_high = vgetq_lane_u64(vreinterpretq_u64_u8(s), 1);
        const std::uint64_t qp_high = vgetq_lane_u64(vreinterpretq_u64_u8(qp), 1);
        return (s_high >> (64 - w) ^ qp_high >> (63 - w)) & mask;
    }
}

// The register of the CRC after n >= 16 bytes at p, from register reg.
template <Model M, class Add>
[[gnu::always_inline]] inline std::uint64_t fold_register(const std::uint8_t* p, std::size_t n,
                                                          std::uint64_t reg) noexcept {
    using C = Constants<M>;
    const std::uint8_t* const end = p + n;
    const uint8x16_t by_block = factors(C::template by<128>);
    uint8x16_t x = veorq_u8(block<M>(p), factors(fold::start_block(M, reg)));
    p += 16;
    if (static_cast<std::size_t>(end - p) >= stride) {
        uint8x16_t acc[lanes];
#pragma GCC unroll 8
        for (std::size_t k = 0; k < lanes; ++k) acc[k] = block<M>(p + 16 * k);
        // The bytes so far stand one block before the first.
        acc[0] = Add::add(multiply(x, by_block), acc[0]);
        p += stride;
        const uint8x16_t by_stride = factors(C::template by<8 * stride>);
        for (; static_cast<std::size_t>(end - p) >= stride; p += stride) {
#pragma GCC unroll 8
            for (std::size_t k = 0; k < lanes; ++k) acc[k] = Add::add(multiply(acc[k], by_stride), block<M>(p + 16 * k));
        }
        x = acc[0];
        for (std::size_t k = 1; k < lanes; ++k) x = Add::add(multiply(x, by_block), acc[k]);
    }
    for (; end - p >= 16; p += 16) x = Add::add(multiply(x, by_block), block<M>(p));
    if (const auto r = static_cast<std::size_t>(end - p)) {
        // x followed by the last r bytes: x's first r bytes moved 128 bits, plus its
        // other bytes followed by those r, taken from the message's last 16 bytes.
        const fold::TailShuffles& t = C::tail;
        const uint8x16_t last = block<M>(end - 16);
        const uint8x16_t rest = veorq_u8(shuffle(x, t.rest[r]), shuffle(last, t.last[r]));
        x = Add::add(multiply(shuffle(x, t.head[r]), by_block), rest);
    }
    return reduce<M>(x);
}

template <class Add>
[[gnu::always_inline]] inline std::uint16_t fold_ccitt(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    if (data.size() < fold_from) return portable::ccitt(data, crc);
    return static_cast<std::uint16_t>(fold_register<fold::ccitt_model, Add>(data.data(), data.size(), crc));
}

template <class Add>
[[gnu::always_inline]] inline std::uint32_t fold_crc32(std::span<const std::uint8_t> data, std::uint32_t crc) noexcept {
    if (data.size() < fold_from) return ~portable::crc32_register(data, ~crc);
    return ~static_cast<std::uint32_t>(fold_register<fold::crc32_model, Add>(data.data(), data.size(), ~crc));
}

MORLIX_PMULL inline std::uint16_t ccitt_pmull(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    return fold_ccitt<TwoEors>(data, crc);
}

MORLIX_PMULL_EOR3 inline std::uint16_t ccitt_pmull_eor3(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    return fold_ccitt<Eor3>(data, crc);
}

MORLIX_PMULL inline std::uint32_t crc32_pmull(std::span<const std::uint8_t> data, std::uint32_t crc) noexcept {
    return fold_crc32<TwoEors>(data, crc);
}

MORLIX_PMULL_EOR3 inline std::uint32_t crc32_pmull_eor3(std::span<const std::uint8_t> data, std::uint32_t crc) noexcept {
    return fold_crc32<Eor3>(data, crc);
}

#undef MORLIX_PMULL
#undef MORLIX_PMULL_EOR3

}  // namespace morlix::crc::arm

#endif
