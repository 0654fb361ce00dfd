// The 128-bit vector wrapper type for ARM64 with NEON, with the operations of the
// x86 wrappers (kernels/x86/vec.hpp), so that the generic codec steps
// (kernels/*_steps.hpp) compile for ARM64 too. NEON is part of every ARMv8-A
// processor: no target region is needed and a step header is included in a
// namespace of this level only to keep its copy apart.
//
// Every operation gives the x86 instruction's result, also where NEON has no single
// instruction for it (a byte mask, the multiply-adds): the steps were written against
// those results. Lookups give 0 for an index with its top bit set and otherwise use
// the index's low four bits, as PSHUFB does.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_ARM64

#include <arm_neon.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/compactions.hpp"

#ifndef MORLIX_VEC_OP
#define MORLIX_VEC_OP [[gnu::always_inline]] inline
#endif

namespace morlix::arm {

struct Vec128 {
    static constexpr std::size_t bytes = 16;
    uint8x16_t v;

    MORLIX_VEC_OP static Vec128 load(const void* p) noexcept { return {vld1q_u8(static_cast<const std::uint8_t*>(p))}; }
    MORLIX_VEC_OP void store(void* p) const noexcept { vst1q_u8(static_cast<std::uint8_t*>(p), v); }
    MORLIX_VEC_OP static Vec128 zero() noexcept { return {vdupq_n_u8(0)}; }
    MORLIX_VEC_OP static Vec128 splat(std::uint8_t b) noexcept { return {vdupq_n_u8(b)}; }
    MORLIX_VEC_OP static Vec128 splat16(std::uint16_t w) noexcept { return {vreinterpretq_u8_u16(vdupq_n_u16(w))}; }
    MORLIX_VEC_OP static Vec128 splat32(std::uint32_t w) noexcept { return {vreinterpretq_u8_u32(vdupq_n_u32(w))}; }
    template <class T>
    MORLIX_VEC_OP static Vec128 table(const T (&t)[16]) noexcept {
        std::uint8_t row[16];
        for (int k = 0; k < 16; ++k) row[k] = static_cast<std::uint8_t>(t[k]);
        return {vld1q_u8(row)};
    }

    MORLIX_VEC_OP friend Vec128 operator&(Vec128 a, Vec128 b) noexcept { return {vandq_u8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 operator|(Vec128 a, Vec128 b) noexcept { return {vorrq_u8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 operator^(Vec128 a, Vec128 b) noexcept { return {veorq_u8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 add8(Vec128 a, Vec128 b) noexcept { return {vaddq_u8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 sub8(Vec128 a, Vec128 b) noexcept { return {vsubq_u8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 subs_u8(Vec128 a, Vec128 b) noexcept { return {vqsubq_u8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 min_u8(Vec128 a, Vec128 b) noexcept { return {vminq_u8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 eq8(Vec128 a, Vec128 b) noexcept { return {vceqq_u8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 gt_s8(Vec128 a, Vec128 b) noexcept {
        return {vcgtq_s8(vreinterpretq_s8_u8(a.v), vreinterpretq_s8_u8(b.v))};
    }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shr16(Vec128 a) noexcept {
        return {vreinterpretq_u8_u16(vshrq_n_u16(vreinterpretq_u16_u8(a.v), n))};
    }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shr32(Vec128 a) noexcept {
        return {vreinterpretq_u8_u32(vshrq_n_u32(vreinterpretq_u32_u8(a.v), n))};
    }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shr64(Vec128 a) noexcept {
        return {vreinterpretq_u8_u64(vshrq_n_u64(vreinterpretq_u64_u8(a.v), n))};
    }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shl64(Vec128 a) noexcept {
        return {vreinterpretq_u8_u64(vshlq_n_u64(vreinterpretq_u64_u8(a.v), n))};
    }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shl16(Vec128 a) noexcept {
        return {vreinterpretq_u8_u16(vshlq_n_u16(vreinterpretq_u16_u8(a.v), n))};
    }
    // b where the bytes of m are 0xFF, a where they are 0: one BSL.
    MORLIX_VEC_OP friend Vec128 select(Vec128 m, Vec128 a, Vec128 b) noexcept { return {vbslq_u8(m.v, b.v, a.v)}; }
    MORLIX_VEC_OP friend Vec128 mulhi_u16(Vec128 a, Vec128 b) noexcept {
        const uint16x8_t x = vreinterpretq_u16_u8(a.v);
        const uint16x8_t y = vreinterpretq_u16_u8(b.v);
        const uint32x4_t low = vmull_u16(vget_low_u16(x), vget_low_u16(y));
        const uint32x4_t high = vmull_high_u16(x, y);
        return {vreinterpretq_u8_u16(vuzp2q_u16(vreinterpretq_u16_u32(low), vreinterpretq_u16_u32(high)))};
    }
    MORLIX_VEC_OP friend Vec128 mullo16(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_u16(vmulq_u16(vreinterpretq_u16_u8(a.v), vreinterpretq_u16_u8(b.v)))};
    }
    // Unsigned bytes of `a` times signed bytes of `b`, adjacent products summed to 16
    // bits with signed saturation. Each product fits 16 bits; only the sum saturates.
    MORLIX_VEC_OP friend Vec128 maddubs(Vec128 a, Vec128 b) noexcept {
        const uint16x8_t x = vreinterpretq_u16_u8(a.v);
        const int16x8_t y = vreinterpretq_s16_u8(b.v);
        const int16x8_t x_even = vreinterpretq_s16_u16(vandq_u16(x, vdupq_n_u16(0xFF)));
        const int16x8_t x_odd = vreinterpretq_s16_u16(vshrq_n_u16(x, 8));
        const int16x8_t y_even = vshrq_n_s16(vshlq_n_s16(y, 8), 8);
        const int16x8_t y_odd = vshrq_n_s16(y, 8);
        return {vreinterpretq_u8_s16(vqaddq_s16(vmulq_s16(x_even, y_even), vmulq_s16(x_odd, y_odd)))};
    }
    // 16-bit words times words, adjacent products summed to 32 bits.
    MORLIX_VEC_OP friend Vec128 madd16(Vec128 a, Vec128 b) noexcept {
        const int16x8_t x = vreinterpretq_s16_u8(a.v);
        const int16x8_t y = vreinterpretq_s16_u8(b.v);
        const int32x4_t low = vmull_s16(vget_low_s16(x), vget_low_s16(y));
        const int32x4_t high = vmull_high_s16(x, y);
        return {vreinterpretq_u8_s32(vpaddq_s32(low, high))};
    }
    MORLIX_VEC_OP friend Vec128 lookup16(Vec128 t, Vec128 idx) noexcept {
        return {vqtbl1q_u8(t.v, vandq_u8(idx.v, vdupq_n_u8(0x8F)))};
    }
    // Bit k for the top bit of byte k: each byte's top bit moved to its place in its
    // half, then the halves added up.
    MORLIX_VEC_OP friend std::uint64_t mask(Vec128 a) noexcept {
        static constexpr std::int8_t places[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
        const uint8x16_t bits = vshlq_u8(vshrq_n_u8(a.v, 7), vld1q_s8(places));
        return vaddv_u8(vget_low_u8(bits)) | static_cast<std::uint64_t>(vaddv_u8(vget_high_u8(bits))) << 8;
    }
    // Byte comparisons as masks of 0xFF and 0 bytes, for select and bits.
    using Mask = Vec128;
    MORLIX_VEC_OP friend Vec128 eq_mask(Vec128 a, Vec128 b) noexcept { return eq8(a, b); }
    MORLIX_VEC_OP friend Vec128 le_u8_mask(Vec128 a, Vec128 b) noexcept { return {vcleq_u8(a.v, b.v)}; }
    // Bit k for byte k of a mask: each byte keeps the bit of its place in its half,
    // and three pairwise additions sum each half into one byte.
    MORLIX_VEC_OP friend std::uint64_t bits(Vec128 m) noexcept {
        static constexpr std::uint8_t places[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t sums = vandq_u8(m.v, vld1q_u8(places));
        sums = vpaddq_u8(sums, sums);
        sums = vpaddq_u8(sums, sums);
        sums = vpaddq_u8(sums, sums);
        return vgetq_lane_u16(vreinterpretq_u16_u8(sums), 0);
    }
    // The bit masks of three masks at once: their pairwise additions run side by
    // side, and one move brings all three to an integer register.
    MORLIX_VEC_OP friend std::array<std::uint64_t, 3> bits(Vec128 a, Vec128 b, Vec128 c) noexcept {
        static constexpr std::uint8_t places[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t place = vld1q_u8(places);
        const uint8x16_t c_sums = vandq_u8(c.v, place);
        // a's 8 pair sums, then b's; c's twice; then a's, b's and c's 4 quad sums.
        uint8x16_t sums = vpaddq_u8(vpaddq_u8(vandq_u8(a.v, place), vandq_u8(b.v, place)), vpaddq_u8(c_sums, c_sums));
        sums = vpaddq_u8(sums, sums);
        const std::uint64_t all = vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
        return {all & 0xFFFF, (all >> 16) & 0xFFFF, (all >> 32) & 0xFFFF};
    }
    // The bit mask of 64 bytes held in four masks, a first: the pairwise additions
    // of all four run side by side, each step halving the bytes, until the 8 bytes
    // left are the mask, which one move brings to an integer register.
    MORLIX_VEC_OP friend std::uint64_t block_bits(Vec128 a, Vec128 b, Vec128 c, Vec128 d) noexcept {
        static constexpr std::uint8_t places[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t place = vld1q_u8(places);
        const uint8x16_t ab = vpaddq_u8(vandq_u8(a.v, place), vandq_u8(b.v, place));
        const uint8x16_t cd = vpaddq_u8(vandq_u8(c.v, place), vandq_u8(d.v, place));
        uint8x16_t sums = vpaddq_u8(ab, cd);
        sums = vpaddq_u8(sums, sums);
        return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
    }
    MORLIX_VEC_OP friend Vec128 and_not(Vec128 a, Vec128 b) noexcept { return {vbicq_u8(a.v, b.v)}; }
    // Whether any byte has its top bit set: the largest byte, across the vector.
    MORLIX_VEC_OP friend bool any_top(Vec128 a) noexcept { return vmaxvq_u8(a.v) >= 0x80; }
    // lookup16 for indices below 16 or with the top bit set: TBL alone, which gives 0
    // for every index from 16.
    MORLIX_VEC_OP friend Vec128 pick(Vec128 t, Vec128 idx) noexcept { return {vqtbl1q_u8(t.v, idx.v)}; }
    // (a * b) >> 15 in 16-bit words and (a * b) >> 31 in 32-bit lanes, for a and b
    // below 2^15 and 2^31: SQDMULH, the high half of the doubled product, which
    // cannot saturate there.
    MORLIX_VEC_OP friend Vec128 mulhi15(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_s16(vqdmulhq_s16(vreinterpretq_s16_u8(a.v), vreinterpretq_s16_u8(b.v)))};
    }
    // In each 32-bit lane the low 16 bits of a, and above them those of b: one SLI.
    MORLIX_VEC_OP friend Vec128 low_words(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_u32(vsliq_n_u32(vreinterpretq_u32_u8(a.v), vreinterpretq_u32_u8(b.v), 16))};
    }
    MORLIX_VEC_OP friend Vec128 mulhi31(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_s32(vqdmulhq_s32(vreinterpretq_s32_u8(a.v), vreinterpretq_s32_u8(b.v)))};
    }
    // TBL looks up to 64 bytes up at once: entry idx of the 64 bytes of a, b, c, d, or
    // of the 32 of a, b, and 0 for an index past them.
    static constexpr bool wide_lookup = true;
    MORLIX_VEC_OP friend Vec128 lookup64(Vec128 a, Vec128 b, Vec128 c, Vec128 d, Vec128 idx) noexcept {
        return {vqtbl4q_u8(uint8x16x4_t{{a.v, b.v, c.v, d.v}}, idx.v)};
    }
    MORLIX_VEC_OP friend Vec128 lookup32(Vec128 a, Vec128 b, Vec128 idx) noexcept {
        return {vqtbl2q_u8(uint8x16x2_t{{a.v, b.v}}, idx.v)};
    }
    // `a`, unseen by the compiler, which would otherwise rewrite a multiplication by a
    // constant it can see into shifts and adds.
    MORLIX_VEC_OP friend Vec128 hidden(Vec128 a) noexcept {
        __asm__("" : "+w"(a.v));
        return a;
    }
    // The index of the first set byte of a mask, 16 for none: the narrowing shift
    // keeps 4 bits of each byte in 64 bits.
    MORLIX_VEC_OP friend std::size_t first_set(Vec128 m) noexcept {
        const std::uint64_t nibbles = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m.v), 4)), 0);
        return static_cast<std::size_t>(std::countr_zero(nibbles)) / 4;
    }
    // The number of set bits of a 16-bit mask: two table lookups, as ARM64 counts
    // bits only in a vector register before CSSC.
    MORLIX_VEC_OP static unsigned count_bits16(std::uint32_t m) noexcept {
        return compaction_sizes[m & 0xFF] + compaction_sizes[(m >> 8) & 0xFF];
    }
    MORLIX_VEC_OP static Vec128 scalar32(std::uint32_t w) noexcept {
        return {vreinterpretq_u8_u32(vsetq_lane_u32(w, vdupq_n_u32(0), 0))};
    }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shift_up(Vec128 a) noexcept { return {vextq_u8(vdupq_n_u8(0), a.v, 16 - n)}; }
    MORLIX_VEC_OP friend Vec128 low_halves(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_u64(vzip1q_u64(vreinterpretq_u64_u8(a.v), vreinterpretq_u64_u8(b.v)))};
    }
    MORLIX_VEC_OP friend Vec128 high_halves(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_u64(vzip2q_u64(vreinterpretq_u64_u8(a.v), vreinterpretq_u64_u8(b.v)))};
    }
    // Whether any byte of a mask is set: the narrowing shift keeps 4 bits of each
    // byte in 64 bits, which one move brings to an integer register.
    MORLIX_VEC_OP friend bool any(Vec128 m) noexcept {
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(m.v), 4)), 0) != 0;
    }
    // Stores the bytes of `a` that `keep` marks side by side from out and returns
    // the end of them; writes 16 bytes from out. One 8-byte TBL per half, the sizes
    // from a table (ARM64 has no integer population count before CSSC).
    MORLIX_VEC_OP friend std::uint8_t* compact(Vec128 a, std::uint64_t keep, std::uint8_t* out) noexcept {
        const unsigned low = keep & 0xFF;
        const unsigned high = (keep >> 8) & 0xFF;
        vst1_u8(out, vqtbl1_u8(a.v, vld1_u8(compactions[low].data())));
        out += compaction_sizes[low];
        vst1_u8(out, vqtbl1_u8(vextq_u8(a.v, a.v, 8), vld1_u8(compactions[high].data())));
        return out + compaction_sizes[high];
    }
    // 32-bit lanes, for Base85's groups, as the x86 wrappers give them.
    MORLIX_VEC_OP friend Vec128 sub16(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_u16(vsubq_u16(vreinterpretq_u16_u8(a.v), vreinterpretq_u16_u8(b.v)))};
    }
    MORLIX_VEC_OP friend Vec128 add32(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_u32(vaddq_u32(vreinterpretq_u32_u8(a.v), vreinterpretq_u32_u8(b.v)))};
    }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shl32(Vec128 a) noexcept {
        return {vreinterpretq_u8_u32(vshlq_n_u32(vreinterpretq_u32_u8(a.v), n))};
    }
    MORLIX_VEC_OP friend Vec128 eq32(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_u32(vceqq_u32(vreinterpretq_u32_u8(a.v), vreinterpretq_u32_u8(b.v)))};
    }
    MORLIX_VEC_OP friend Vec128 gt_s32(Vec128 a, Vec128 b) noexcept {
        return {vreinterpretq_u8_u32(vcgtq_s32(vreinterpretq_s32_u8(a.v), vreinterpretq_s32_u8(b.v)))};
    }
    // The high halves of the 64-bit products, in two multiplications and one unzip.
    MORLIX_VEC_OP friend Vec128 mulhi_u32(Vec128 a, Vec128 b) noexcept {
        const uint32x4_t x = vreinterpretq_u32_u8(a.v);
        const uint32x4_t y = vreinterpretq_u32_u8(b.v);
        const uint64x2_t low = vmull_u32(vget_low_u32(x), vget_low_u32(y));
        const uint64x2_t high = vmull_high_u32(x, y);
        return {vreinterpretq_u8_u32(vuzp2q_u32(vreinterpretq_u32_u64(low), vreinterpretq_u32_u64(high)))};
    }
    MORLIX_VEC_OP friend std::uint64_t sum_u8(Vec128 a) noexcept { return vaddlvq_u8(a.v); }
    MORLIX_VEC_OP friend Vec128 narrow16(Vec128 a, Vec128 b) noexcept {
        return {vqmovun_high_s16(vqmovun_s16(vreinterpretq_s16_u8(a.v)), vreinterpretq_s16_u8(b.v))};
    }
    MORLIX_VEC_OP friend Vec128 zip_order(Vec128 a) noexcept { return a; }
    MORLIX_VEC_OP friend void zip(Vec128 a, Vec128 b, Vec128& first, Vec128& second) noexcept {
        first = {vzip1q_u8(a.v, b.v)};
        second = {vzip2q_u8(a.v, b.v)};
    }
    MORLIX_VEC_OP friend Vec128 pack24(Vec128 a) noexcept {
        static constexpr std::uint8_t order[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0xFF, 0xFF, 0xFF, 0xFF};
        return {vqtbl1q_u8(a.v, vld1q_u8(order))};
    }
    // pack24(a)'s first 12 bytes at p; writes 16.
    MORLIX_VEC_OP friend void store_pack24(Vec128 a, void* p) noexcept { pack24(a).store(p); }
};

}  // namespace morlix::arm

#endif
