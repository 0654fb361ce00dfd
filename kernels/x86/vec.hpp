// Vector wrapper types for x86-64, one per width, each compiled in the target region
// of the lowest level that has its instructions (kernels/x86/target.hpp). The generic
// codec steps (kernels/*_steps.hpp) are written against the operations below and
// nothing else, so that another processor family supplies the same operations and
// reuses them.
//
// Lane semantics: `lookup16` and the shifts, multiplications and comparisons work
// within each 16-byte lane as the instructions do; the operations that move bytes
// between lanes (`narrow16`, `zip`, `pack24`) give their results in memory order at
// every width, whatever that costs the width.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/compactions.hpp"
#include "kernels/x86/target.hpp"

#define MORLIX_VEC_OP [[gnu::always_inline]] inline

// Hides the value of a vector from clang, which otherwise rewrites an operation on a
// constant it can see into more instructions than the one written: a 16-bit
// multiplication by powers of two into two shifts and a blend, a byte shuffle
// followed by a lane permutation into five steps. An empty assembly statement
// makes it take the value as it is; it costs no instruction, and a loop keeps the
// value in a register. GCC keeps such operations as written.
#if defined(__clang__)
#define MORLIX_OPAQUE(x) __asm__("" : "+v"(x))
#else
#define MORLIX_OPAQUE(x) static_cast<void>(0)
#endif

namespace morlix::x86 {

// A 16-entry table as immediate bytes: a load from a table in memory would be
// repeated after every store to an output that may alias it.
#define MORLIX_VEC_ROW(t)                                                                              \
    static_cast<char>(t[0]), static_cast<char>(t[1]), static_cast<char>(t[2]), static_cast<char>(t[3]),     \
        static_cast<char>(t[4]), static_cast<char>(t[5]), static_cast<char>(t[6]), static_cast<char>(t[7]), \
        static_cast<char>(t[8]), static_cast<char>(t[9]), static_cast<char>(t[10]),                         \
        static_cast<char>(t[11]), static_cast<char>(t[12]), static_cast<char>(t[13]),                       \
        static_cast<char>(t[14]), static_cast<char>(t[15])

// ------------------------------------------------------------------ 128 bits

MORLIX_TARGET_SSSE3

struct Vec128 {
    static constexpr std::size_t bytes = 16;
    __m128i v;

    MORLIX_VEC_OP static Vec128 load(const void* p) noexcept { return {_mm_loadu_si128(static_cast<const __m128i*>(p))}; }
    MORLIX_VEC_OP void store(void* p) const noexcept { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    MORLIX_VEC_OP static Vec128 zero() noexcept { return {_mm_setzero_si128()}; }
    MORLIX_VEC_OP static Vec128 splat(std::uint8_t b) noexcept { return {_mm_set1_epi8(static_cast<char>(b))}; }
    MORLIX_VEC_OP static Vec128 splat16(std::uint16_t w) noexcept { return {_mm_set1_epi16(static_cast<short>(w))}; }
    MORLIX_VEC_OP static Vec128 splat32(std::uint32_t w) noexcept { return {_mm_set1_epi32(static_cast<int>(w))}; }
    // The 16 entries of `t` in every lane.
    template <class T>
    MORLIX_VEC_OP static Vec128 table(const T (&t)[16]) noexcept { return {_mm_setr_epi8(MORLIX_VEC_ROW(t))}; }

    MORLIX_VEC_OP friend Vec128 operator&(Vec128 a, Vec128 b) noexcept { return {_mm_and_si128(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 operator|(Vec128 a, Vec128 b) noexcept { return {_mm_or_si128(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 operator^(Vec128 a, Vec128 b) noexcept { return {_mm_xor_si128(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 add8(Vec128 a, Vec128 b) noexcept { return {_mm_add_epi8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 sub8(Vec128 a, Vec128 b) noexcept { return {_mm_sub_epi8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 subs_u8(Vec128 a, Vec128 b) noexcept { return {_mm_subs_epu8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 min_u8(Vec128 a, Vec128 b) noexcept { return {_mm_min_epu8(a.v, b.v)}; }
    // 0xFF where equal, 0 elsewhere; gt_s8 compares as signed bytes.
    MORLIX_VEC_OP friend Vec128 eq8(Vec128 a, Vec128 b) noexcept { return {_mm_cmpeq_epi8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 gt_s8(Vec128 a, Vec128 b) noexcept { return {_mm_cmpgt_epi8(a.v, b.v)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shr16(Vec128 a) noexcept { return {_mm_srli_epi16(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shr32(Vec128 a) noexcept { return {_mm_srli_epi32(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shr64(Vec128 a) noexcept { return {_mm_srli_epi64(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shl64(Vec128 a) noexcept { return {_mm_slli_epi64(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shl16(Vec128 a) noexcept { return {_mm_slli_epi16(a.v, n)}; }
    // b where the bytes of m are 0xFF, a where they are 0.
    MORLIX_VEC_OP friend Vec128 select(Vec128 m, Vec128 a, Vec128 b) noexcept {
        return {_mm_or_si128(_mm_andnot_si128(m.v, a.v), _mm_and_si128(m.v, b.v))};
    }
    MORLIX_VEC_OP friend Vec128 mulhi_u16(Vec128 a, Vec128 b) noexcept { return {_mm_mulhi_epu16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 mullo16(Vec128 a, Vec128 b) noexcept { return {_mm_mullo_epi16(a.v, b.v)}; }
    // Unsigned bytes of `a` times signed bytes of `b`, adjacent products summed to 16 bits.
    MORLIX_VEC_OP friend Vec128 maddubs(Vec128 a, Vec128 b) noexcept { return {_mm_maddubs_epi16(a.v, b.v)}; }
    // 16-bit words times words, adjacent products summed to 32 bits.
    MORLIX_VEC_OP friend Vec128 madd16(Vec128 a, Vec128 b) noexcept { return {_mm_madd_epi16(a.v, b.v)}; }
    // Entry idx & 15 of the lane's 16 bytes of `t`, or 0 where idx has its top bit set.
    MORLIX_VEC_OP friend Vec128 lookup16(Vec128 t, Vec128 idx) noexcept { return {_mm_shuffle_epi8(t.v, idx.v)}; }
    // Bit k for the top bit of byte k.
    MORLIX_VEC_OP friend std::uint64_t mask(Vec128 a) noexcept {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(a.v));
    }
    // Byte comparisons as masks, for select, bits and any (whether any byte is set). Below 512 bits a mask is a
    // vector of 0xFF and 0 bytes; at 512 bits a mask register.
    using Mask = Vec128;
    MORLIX_VEC_OP friend Vec128 eq_mask(Vec128 a, Vec128 b) noexcept { return eq8(a, b); }
    MORLIX_VEC_OP friend Vec128 le_u8_mask(Vec128 a, Vec128 b) noexcept { return eq8(min_u8(a, b), a); }
    MORLIX_VEC_OP friend std::uint64_t bits(Vec128 m) noexcept { return mask(m); }
    MORLIX_VEC_OP friend bool any(Vec128 m) noexcept { return mask(m) != 0; }
    // Whether any byte has its top bit set.
    MORLIX_VEC_OP friend bool any_top(Vec128 a) noexcept { return mask(a) != 0; }
    // lookup16 for indices below 16 or with the top bit set, as byte shuffles by a
    // constant order are: on ARM a plain TBL.
    MORLIX_VEC_OP friend Vec128 pick(Vec128 t, Vec128 idx) noexcept { return lookup16(t, idx); }
    // (a * b) >> 15 in 16-bit words and (a * b) >> 31 in 32-bit lanes, for a and b
    // below 2^15 and 2^31: one doubling multiplication on ARM, the high half of the
    // product by 2b here.
    MORLIX_VEC_OP friend Vec128 mulhi15(Vec128 a, Vec128 b) noexcept { return {_mm_mulhi_epu16(a.v, _mm_add_epi16(b.v, b.v))}; }
    MORLIX_VEC_OP friend Vec128 mulhi31(Vec128 a, Vec128 b) noexcept { return mulhi_u32(a, Vec128{_mm_add_epi32(b.v, b.v)}); }
    // In each 32-bit lane the low 16 bits of a, and above them those of b.
    MORLIX_VEC_OP friend Vec128 low_words(Vec128 a, Vec128 b) noexcept {
        return {_mm_or_si128(_mm_and_si128(a.v, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(b.v, 16))};
    }
    // No lookup in a table of more than 16 entries in one instruction.
    static constexpr bool wide_lookup = false;
    // `a`, unseen by the compiler (see MORLIX_OPAQUE), for both compilers: GCC too
    // turns a 16-bit multiplication by a constant such as 85 into four shifts and adds.
    MORLIX_VEC_OP friend Vec128 hidden(Vec128 a) noexcept {
        __asm__("" : "+x"(a.v));
        return a;
    }
    MORLIX_VEC_OP friend std::array<std::uint64_t, 3> bits(Vec128 a, Vec128 b, Vec128 c) noexcept {
        return {bits(a), bits(b), bits(c)};
    }
    // The bit mask of 64 bytes held in four masks, a first.
    MORLIX_VEC_OP friend std::uint64_t block_bits(Vec128 a, Vec128 b, Vec128 c, Vec128 d) noexcept {
        return bits(a) | bits(b) << 16 | bits(c) << 32 | bits(d) << 48;
    }
    // The bytes of a mask `a` without those of `b`.
    MORLIX_VEC_OP friend Vec128 and_not(Vec128 a, Vec128 b) noexcept { return {_mm_andnot_si128(b.v, a.v)}; }
    // The index of the first set byte of a mask, 16 for none.
    MORLIX_VEC_OP friend std::size_t first_set(Vec128 m) noexcept {
        return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask(m)) | 0x10000u));
    }
    // `w` in the first four bytes, zeros after it.
    MORLIX_VEC_OP static Vec128 scalar32(std::uint32_t w) noexcept { return {_mm_cvtsi32_si128(static_cast<int>(w))}; }
    // The bytes moved n places up, zeros shifted in at byte 0.
    template <int n>
    MORLIX_VEC_OP friend Vec128 shift_up(Vec128 a) noexcept { return {_mm_slli_si128(a.v, n)}; }
    // The number of set bits of a 16-bit mask. The SSSE3 level may run where POPCNT
    // is missing, whose stand-in is a dozen instructions: two table lookups instead.
    MORLIX_VEC_OP static unsigned count_bits16(std::uint32_t m) noexcept {
        return compaction_sizes[m & 0xFF] + compaction_sizes[(m >> 8) & 0xFF];
    }
    // The low 8 bytes of a, then the low 8 bytes of b; and the same of their high 8.
    MORLIX_VEC_OP friend Vec128 low_halves(Vec128 a, Vec128 b) noexcept { return {_mm_unpacklo_epi64(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 high_halves(Vec128 a, Vec128 b) noexcept { return {_mm_unpackhi_epi64(a.v, b.v)}; }
    // Stores the bytes of `a` that `keep` marks side by side from out and returns
    // the end of them; writes 16 bytes from out. Two shuffles of 8 bytes each. The
    // counts come from the table: SSSE3 does not include POPCNT, and std::popcount
    // there is a library call.
    MORLIX_VEC_OP friend std::uint8_t* compact(Vec128 a, std::uint64_t keep, std::uint8_t* out) noexcept {
        const unsigned low = keep & 0xFF;
        const unsigned high = (keep >> 8) & 0xFF;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(a.v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(compactions[low].data()))));
        out += compaction_sizes[low];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                         _mm_shuffle_epi8(_mm_srli_si128(a.v, 8),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(compactions[high].data()))));
        return out + compaction_sizes[high];
    }
    // 32-bit lanes, for Base85's groups: sums, shifts, comparisons (signed), and the
    // high half of each unsigned product, which SSE gives on even and odd lanes apart.
    MORLIX_VEC_OP friend Vec128 sub16(Vec128 a, Vec128 b) noexcept { return {_mm_sub_epi16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 add32(Vec128 a, Vec128 b) noexcept { return {_mm_add_epi32(a.v, b.v)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec128 shl32(Vec128 a) noexcept { return {_mm_slli_epi32(a.v, n)}; }
    MORLIX_VEC_OP friend Vec128 eq32(Vec128 a, Vec128 b) noexcept { return {_mm_cmpeq_epi32(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec128 gt_s32(Vec128 a, Vec128 b) noexcept { return {_mm_cmpgt_epi32(a.v, b.v)}; }
    // The high halves of the even and the odd products gathered by one two-source
    // shuffle (in the order 0, 2, 1, 3) and put in order by another: SSSE3 has no blend.
    MORLIX_VEC_OP friend Vec128 mulhi_u32(Vec128 a, Vec128 b) noexcept {
        const __m128 even = _mm_castsi128_ps(_mm_mul_epu32(a.v, b.v));
        const __m128 odd = _mm_castsi128_ps(_mm_mul_epu32(_mm_shuffle_epi32(a.v, 0xF5), b.v));
        return {_mm_shuffle_epi32(_mm_castps_si128(_mm_shuffle_ps(even, odd, 0xDD)), 0xD8)};
    }
    // The sum of all bytes, unsigned.
    MORLIX_VEC_OP friend std::uint64_t sum_u8(Vec128 a) noexcept {
        const __m128i sums = _mm_sad_epu8(a.v, _mm_setzero_si128());
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    // The 16-bit words of a, then of b, narrowed to bytes with unsigned saturation.
    MORLIX_VEC_OP friend Vec128 narrow16(Vec128 a, Vec128 b) noexcept { return {_mm_packus_epi16(a.v, b.v)}; }
    // zip(zip_order(a), zip_order(b)) interleaves the bytes of a and b: a0 b0 a1 b1 ...
    // into `first` and on into `second`. zip_order commutes with every operation on
    // single bytes, so it can be applied once to the bytes that a and b come from.
    MORLIX_VEC_OP friend Vec128 zip_order(Vec128 a) noexcept { return a; }
    MORLIX_VEC_OP friend void zip(Vec128 a, Vec128 b, Vec128& first, Vec128& second) noexcept {
        first = {_mm_unpacklo_epi8(a.v, b.v)};
        second = {_mm_unpackhi_epi8(a.v, b.v)};
    }
    // Bytes 2, 1, 0 of each 32-bit lane, packed to the front in lane order; the last
    // quarter of the vector is scratch.
    MORLIX_VEC_OP friend Vec128 pack24(Vec128 a) noexcept {
        return {_mm_shuffle_epi8(a.v, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1))};
    }
    // pack24(a)'s first 12 bytes at p; writes 16.
    MORLIX_VEC_OP friend void store_pack24(Vec128 a, void* p) noexcept { pack24(a).store(p); }
};

MORLIX_TARGET_END

// ------------------------------------------------------------------ 256 bits

MORLIX_TARGET_AVX2

struct Vec256 {
    static constexpr std::size_t bytes = 32;
    __m256i v;

    MORLIX_VEC_OP static Vec256 load(const void* p) noexcept {
        return {_mm256_loadu_si256(static_cast<const __m256i*>(p))};
    }
    MORLIX_VEC_OP void store(void* p) const noexcept { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    MORLIX_VEC_OP static Vec256 zero() noexcept { return {_mm256_setzero_si256()}; }
    MORLIX_VEC_OP static Vec256 splat(std::uint8_t b) noexcept { return {_mm256_set1_epi8(static_cast<char>(b))}; }
    MORLIX_VEC_OP static Vec256 splat16(std::uint16_t w) noexcept {
        return {_mm256_set1_epi16(static_cast<short>(w))};
    }
    MORLIX_VEC_OP static Vec256 splat32(std::uint32_t w) noexcept { return {_mm256_set1_epi32(static_cast<int>(w))}; }
    template <class T>
    MORLIX_VEC_OP static Vec256 table(const T (&t)[16]) noexcept {
        return {_mm256_setr_epi8(MORLIX_VEC_ROW(t), MORLIX_VEC_ROW(t))};
    }

    MORLIX_VEC_OP friend Vec256 operator&(Vec256 a, Vec256 b) noexcept { return {_mm256_and_si256(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 operator|(Vec256 a, Vec256 b) noexcept { return {_mm256_or_si256(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 operator^(Vec256 a, Vec256 b) noexcept { return {_mm256_xor_si256(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 add8(Vec256 a, Vec256 b) noexcept { return {_mm256_add_epi8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 sub8(Vec256 a, Vec256 b) noexcept { return {_mm256_sub_epi8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 subs_u8(Vec256 a, Vec256 b) noexcept { return {_mm256_subs_epu8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 min_u8(Vec256 a, Vec256 b) noexcept { return {_mm256_min_epu8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 eq8(Vec256 a, Vec256 b) noexcept { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 gt_s8(Vec256 a, Vec256 b) noexcept { return {_mm256_cmpgt_epi8(a.v, b.v)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec256 shr16(Vec256 a) noexcept { return {_mm256_srli_epi16(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec256 shr32(Vec256 a) noexcept { return {_mm256_srli_epi32(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec256 shr64(Vec256 a) noexcept { return {_mm256_srli_epi64(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec256 shl64(Vec256 a) noexcept { return {_mm256_slli_epi64(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec256 shl16(Vec256 a) noexcept { return {_mm256_slli_epi16(a.v, n)}; }
    MORLIX_VEC_OP friend Vec256 select(Vec256 m, Vec256 a, Vec256 b) noexcept {
        return {_mm256_blendv_epi8(a.v, b.v, m.v)};
    }
    MORLIX_VEC_OP friend Vec256 mulhi_u16(Vec256 a, Vec256 b) noexcept { return {_mm256_mulhi_epu16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 mullo16(Vec256 a, Vec256 b) noexcept {
        MORLIX_OPAQUE(b.v);
        return {_mm256_mullo_epi16(a.v, b.v)};
    }
    MORLIX_VEC_OP friend Vec256 maddubs(Vec256 a, Vec256 b) noexcept { return {_mm256_maddubs_epi16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 madd16(Vec256 a, Vec256 b) noexcept { return {_mm256_madd_epi16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 lookup16(Vec256 t, Vec256 idx) noexcept { return {_mm256_shuffle_epi8(t.v, idx.v)}; }
    MORLIX_VEC_OP friend std::uint64_t mask(Vec256 a) noexcept {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(a.v));
    }
    using Mask = Vec256;
    MORLIX_VEC_OP friend Vec256 eq_mask(Vec256 a, Vec256 b) noexcept { return eq8(a, b); }
    MORLIX_VEC_OP friend Vec256 le_u8_mask(Vec256 a, Vec256 b) noexcept { return eq8(min_u8(a, b), a); }
    MORLIX_VEC_OP friend std::uint64_t bits(Vec256 m) noexcept { return mask(m); }
    MORLIX_VEC_OP friend bool any(Vec256 m) noexcept { return mask(m) != 0; }
    MORLIX_VEC_OP friend bool any_top(Vec256 a) noexcept { return mask(a) != 0; }
    MORLIX_VEC_OP friend Vec256 pick(Vec256 t, Vec256 idx) noexcept { return lookup16(t, idx); }
    MORLIX_VEC_OP friend Vec256 mulhi15(Vec256 a, Vec256 b) noexcept {
        return {_mm256_mulhi_epu16(a.v, _mm256_add_epi16(b.v, b.v))};
    }
    MORLIX_VEC_OP friend Vec256 mulhi31(Vec256 a, Vec256 b) noexcept {
        return mulhi_u32(a, Vec256{_mm256_add_epi32(b.v, b.v)});
    }
    MORLIX_VEC_OP friend Vec256 low_words(Vec256 a, Vec256 b) noexcept {
        return {_mm256_blend_epi16(a.v, _mm256_slli_epi32(b.v, 16), 0xAA)};
    }
    static constexpr bool wide_lookup = false;
    MORLIX_VEC_OP friend Vec256 hidden(Vec256 a) noexcept {
        __asm__("" : "+x"(a.v));
        return a;
    }
    MORLIX_VEC_OP friend std::array<std::uint64_t, 3> bits(Vec256 a, Vec256 b, Vec256 c) noexcept {
        return {bits(a), bits(b), bits(c)};
    }
    MORLIX_VEC_OP friend std::uint64_t block_bits(Vec256 a, Vec256 b) noexcept { return bits(a) | bits(b) << 32; }
    MORLIX_VEC_OP friend Vec256 and_not(Vec256 a, Vec256 b) noexcept { return {_mm256_andnot_si256(b.v, a.v)}; }
    MORLIX_VEC_OP static unsigned count_bits16(std::uint32_t m) noexcept { return std::popcount(m); }
    // One lane after the other; writes 32 bytes from out.
    MORLIX_VEC_OP friend std::uint8_t* compact(Vec256 a, std::uint64_t keep, std::uint8_t* out) noexcept {
        out = compact(Vec128{_mm256_castsi256_si128(a.v)}, keep & 0xFFFF, out);
        return compact(Vec128{_mm256_extracti128_si256(a.v, 1)}, (keep >> 16) & 0xFFFF, out);
    }
    MORLIX_VEC_OP friend Vec256 sub16(Vec256 a, Vec256 b) noexcept { return {_mm256_sub_epi16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 add32(Vec256 a, Vec256 b) noexcept { return {_mm256_add_epi32(a.v, b.v)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec256 shl32(Vec256 a) noexcept { return {_mm256_slli_epi32(a.v, n)}; }
    MORLIX_VEC_OP friend Vec256 eq32(Vec256 a, Vec256 b) noexcept { return {_mm256_cmpeq_epi32(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 gt_s32(Vec256 a, Vec256 b) noexcept { return {_mm256_cmpgt_epi32(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec256 mulhi_u32(Vec256 a, Vec256 b) noexcept {
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(a.v, b.v), 32);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(a.v, 32), b.v);
        return {_mm256_blend_epi32(even, odd, 0xAA)};
    }
    MORLIX_VEC_OP friend std::uint64_t sum_u8(Vec256 a) noexcept {
        const __m256i sums = _mm256_sad_epu8(a.v, _mm256_setzero_si256());
        const __m128i both = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(both)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(both, both)));
    }
    // The pack works within lanes, giving quarters in the order 0, 2, 1, 3.
    MORLIX_VEC_OP friend Vec256 narrow16(Vec256 a, Vec256 b) noexcept {
        return {_mm256_permute4x64_epi64(_mm256_packus_epi16(a.v, b.v), 0xD8)};
    }
    // The unpacks work within lanes; with the quarters in the order 0, 2, 1, 3 the
    // low halves of the two lanes are the first half of the input.
    MORLIX_VEC_OP friend Vec256 zip_order(Vec256 a) noexcept { return {_mm256_permute4x64_epi64(a.v, 0xD8)}; }
    MORLIX_VEC_OP friend void zip(Vec256 a, Vec256 b, Vec256& first, Vec256& second) noexcept {
        first = {_mm256_unpacklo_epi8(a.v, b.v)};
        second = {_mm256_unpackhi_epi8(a.v, b.v)};
    }
    // 12 bytes at the start of each lane, then the lanes side by side.
    MORLIX_VEC_OP friend Vec256 pack24(Vec256 a) noexcept {
        const __m256i gathered = _mm256_shuffle_epi8(
            a.v, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9,
                                  8, 14, 13, 12, -1, -1, -1, -1));
        __m256i order = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
        MORLIX_OPAQUE(order);
        return {_mm256_permutevar8x32_epi32(gathered, order)};
    }
    // pack24(a)'s first 24 bytes at p, each lane's 12 by a store of its own rather
    // than a permutation across lanes and one store; writes 28.
    MORLIX_VEC_OP friend void store_pack24(Vec256 a, void* p) noexcept {
        const __m256i gathered = _mm256_shuffle_epi8(
            a.v, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9,
                                  8, 14, 13, 12, -1, -1, -1, -1));
        _mm_storeu_si128(static_cast<__m128i*>(p), _mm256_castsi256_si128(gathered));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<std::uint8_t*>(p) + 12),
                         _mm256_extracti128_si256(gathered, 1));
    }
};

MORLIX_TARGET_END

// ------------------------------------------------------------------ 512 bits

MORLIX_TARGET_AVX512

// The unmasked forms of the byte permutations leave their unused source undefined,
// which GCC 12 reports as uninitialised; an all-ones zeroing mask gives the same
// instruction.
inline constexpr __mmask64 every_lane = ~__mmask64{0};

// A mask register: bit k for byte k.
struct Mask512 {
    __mmask64 k;
    MORLIX_VEC_OP friend Mask512 operator&(Mask512 a, Mask512 b) noexcept { return {a.k & b.k}; }
    MORLIX_VEC_OP friend Mask512 operator|(Mask512 a, Mask512 b) noexcept { return {a.k | b.k}; }
    MORLIX_VEC_OP friend Mask512 and_not(Mask512 a, Mask512 b) noexcept { return {a.k & ~b.k}; }
    MORLIX_VEC_OP friend std::uint64_t bits(Mask512 m) noexcept { return m.k; }
    MORLIX_VEC_OP friend bool any(Mask512 m) noexcept { return m.k != 0; }
    MORLIX_VEC_OP friend std::array<std::uint64_t, 3> bits(Mask512 a, Mask512 b, Mask512 c) noexcept {
        return {bits(a), bits(b), bits(c)};
    }
};

struct Vec512 {
    static constexpr std::size_t bytes = 64;
    __m512i v;

    MORLIX_VEC_OP static Vec512 load(const void* p) noexcept { return {_mm512_loadu_si512(p)}; }
    MORLIX_VEC_OP void store(void* p) const noexcept { _mm512_storeu_si512(p, v); }
    MORLIX_VEC_OP static Vec512 zero() noexcept { return {_mm512_setzero_si512()}; }
    MORLIX_VEC_OP static Vec512 splat(std::uint8_t b) noexcept { return {_mm512_set1_epi8(static_cast<char>(b))}; }
    MORLIX_VEC_OP static Vec512 splat16(std::uint16_t w) noexcept {
        return {_mm512_set1_epi16(static_cast<short>(w))};
    }
    MORLIX_VEC_OP static Vec512 splat32(std::uint32_t w) noexcept { return {_mm512_set1_epi32(static_cast<int>(w))}; }
    template <class T>
    MORLIX_VEC_OP static Vec512 table(const T (&t)[16]) noexcept {
        // Zero-masked for the reason of every_lane.
        return {_mm512_maskz_broadcast_i32x4(static_cast<__mmask16>(every_lane), _mm_setr_epi8(MORLIX_VEC_ROW(t)))};
    }

    MORLIX_VEC_OP friend Vec512 operator&(Vec512 a, Vec512 b) noexcept { return {_mm512_and_si512(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 operator|(Vec512 a, Vec512 b) noexcept { return {_mm512_or_si512(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 add8(Vec512 a, Vec512 b) noexcept { return {_mm512_add_epi8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 sub8(Vec512 a, Vec512 b) noexcept { return {_mm512_sub_epi8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 subs_u8(Vec512 a, Vec512 b) noexcept { return {_mm512_subs_epu8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 min_u8(Vec512 a, Vec512 b) noexcept { return {_mm512_min_epu8(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 eq8(Vec512 a, Vec512 b) noexcept {
        return {_mm512_movm_epi8(_mm512_cmpeq_epi8_mask(a.v, b.v))};
    }
    MORLIX_VEC_OP friend Vec512 gt_s8(Vec512 a, Vec512 b) noexcept {
        return {_mm512_movm_epi8(_mm512_cmpgt_epi8_mask(a.v, b.v))};
    }
    template <int n>
    MORLIX_VEC_OP friend Vec512 shr16(Vec512 a) noexcept { return {_mm512_srli_epi16(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec512 shr32(Vec512 a) noexcept { return {_mm512_srli_epi32(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec512 shr64(Vec512 a) noexcept { return {_mm512_srli_epi64(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec512 shl64(Vec512 a) noexcept { return {_mm512_slli_epi64(a.v, n)}; }
    template <int n>
    MORLIX_VEC_OP friend Vec512 shl16(Vec512 a) noexcept { return {_mm512_slli_epi16(a.v, n)}; }
    MORLIX_VEC_OP friend Vec512 mulhi_u16(Vec512 a, Vec512 b) noexcept { return {_mm512_mulhi_epu16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 mullo16(Vec512 a, Vec512 b) noexcept { return {_mm512_mullo_epi16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 maddubs(Vec512 a, Vec512 b) noexcept { return {_mm512_maddubs_epi16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 madd16(Vec512 a, Vec512 b) noexcept { return {_mm512_madd_epi16(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 lookup16(Vec512 t, Vec512 idx) noexcept { return {_mm512_shuffle_epi8(t.v, idx.v)}; }
    MORLIX_VEC_OP friend std::uint64_t mask(Vec512 a) noexcept { return _mm512_movepi8_mask(a.v); }
    MORLIX_VEC_OP static unsigned count_bits16(std::uint32_t m) noexcept { return std::popcount(m); }
    using Mask = Mask512;
    MORLIX_VEC_OP friend Mask512 eq_mask(Vec512 a, Vec512 b) noexcept { return {_mm512_cmpeq_epi8_mask(a.v, b.v)}; }
    MORLIX_VEC_OP friend Mask512 le_u8_mask(Vec512 a, Vec512 b) noexcept { return {_mm512_cmple_epu8_mask(a.v, b.v)}; }
    MORLIX_VEC_OP friend Vec512 select(Mask512 m, Vec512 a, Vec512 b) noexcept {
        return {_mm512_mask_blend_epi8(m.k, a.v, b.v)};
    }
    MORLIX_VEC_OP friend Vec512 narrow16(Vec512 a, Vec512 b) noexcept {
        return {_mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packus_epi16(a.v, b.v))};
    }
    MORLIX_VEC_OP friend Vec512 zip_order(Vec512 a) noexcept {
        return {_mm512_permutexvar_epi64(_mm512_setr_epi64(0, 4, 1, 5, 2, 6, 3, 7), a.v)};
    }
    MORLIX_VEC_OP friend void zip(Vec512 a, Vec512 b, Vec512& first, Vec512& second) noexcept {
        first = {_mm512_unpacklo_epi8(a.v, b.v)};
        second = {_mm512_unpackhi_epi8(a.v, b.v)};
    }
    // One permutation across the whole register.
    MORLIX_VEC_OP friend Vec512 pack24(Vec512 a) noexcept {
        alignas(64) static constexpr std::uint8_t order[64] = {
            2,  1,  0,  6,  5,  4,  10, 9,  8,  14, 13, 12, 18, 17, 16, 22, 21, 20, 26, 25, 24, 30,
            29, 28, 34, 33, 32, 38, 37, 36, 42, 41, 40, 46, 45, 44, 50, 49, 48, 54, 53, 52, 58, 57,
            56, 62, 61, 60, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};
        return {_mm512_maskz_permutexvar_epi8(every_lane, _mm512_load_si512(order), a.v)};
    }
    // pack24(a)'s first 48 bytes at p; writes 64.
    MORLIX_VEC_OP friend void store_pack24(Vec512 a, void* p) noexcept { pack24(a).store(p); }
};

MORLIX_TARGET_END

// The operations of AVX-512 with VBMI2, on Vec512.
MORLIX_TARGET_AVX512_VBMI2

// The bytes of `a` that `keep` marks, side by side from byte 0; zeros after them.
MORLIX_VEC_OP Vec512 compress(Vec512 a, std::uint64_t keep) noexcept { return {_mm512_maskz_compress_epi8(keep, a.v)}; }

// As Vec128's compact, in one vpcompressb; writes 64 bytes from out.
MORLIX_VEC_OP std::uint8_t* compact(Vec512 a, std::uint64_t keep, std::uint8_t* out) noexcept {
    compress(a, keep).store(out);
    return out + std::popcount(keep);
}

MORLIX_TARGET_END

#undef MORLIX_VEC_ROW

}  // namespace morlix::x86

#endif
