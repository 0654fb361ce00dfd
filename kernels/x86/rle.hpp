// BinHex run-length encoder for x86-64 at SSSE3, AVX2 and AVX-512, byte-identical to
// rle::reference::encode: the block walk of kernels/rle_walk.hpp over blocks whose
// masks come from vector compares and movemasks (at AVX-512 compares into mask
// registers), copied and written by 16-, 32- or 64-byte stores. Pure: no
// interpreter, no allocation.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/rle.hpp"
#include "kernels/rle_blocks.hpp"
#include "kernels/x86/target.hpp"

namespace morlix::rle::x86 {

using blocks::escape_bytes;
using blocks::Masks;

// The region opens before the Block type and closes after the entry function, so the intrinsics,
// the walk included between them and the caller they are inlined into share one target. An
// always_inline member cannot be inlined into a function that lacks its instructions.
MORLIX_TARGET_SSSE3

namespace ssse3 {

// Handles 64 positions as four 16-byte vectors. Bit i of each mask stands for byte q[i], the same
// layout at each level, so one walk serves all three Block types.
struct Block {
    [[gnu::always_inline]] static __m128i load(const std::uint8_t* p) noexcept {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    // The compares with the next three bytes reach past the block: the last load covers q + 51 to
    // q + 66, so 67 bytes from q must be readable.
    [[gnu::always_inline]] static Masks masks(const std::uint8_t* q) noexcept {
        const __m128i m = _mm_set1_epi8(static_cast<char>(marker));
        std::uint64_t equal = 0, runs = 0, markers = 0;
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t* r = q + 16 * k;
            const __m128i v = load(r);
            const __m128i e1 = _mm_cmpeq_epi8(v, load(r + 1));
            // A bit is set where a byte equals the three after it. In "abbbbc" only position 1
            // gets one; a run of three gets none, and a run of n gets n - 3.
            const __m128i four = _mm_and_si128(e1, _mm_and_si128(_mm_cmpeq_epi8(v, load(r + 2)),
                                                                 _mm_cmpeq_epi8(v, load(r + 3))));
            // Widened to 64 bits before the shift, since k = 3 shifts by 48, more than an int
            // holds.
            equal |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(e1))} << 16 * k;
            runs |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(four))} << 16 * k;
            markers |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, m)))} << 16 * k;
        }
        // The second mask marks bytes that differ from their successor, hence the last byte of
        // each run: for "abbbbc" the run starting at 1 finds its next set bit at 4, giving length
        // 4 - 1 + 1 = 4. Bit 63 compares with the byte after the block, so it stays clear when a
        // run continues there.
        return {runs | markers, ~equal, markers};
    }
    // Writes all 64 bytes however few are wanted, so out needs that much room.
    [[gnu::always_inline]] static void copy(std::uint8_t* out, const std::uint8_t* p) noexcept {
        for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), load(p + 16 * k));
    }
    // Repeats the first 16 table bytes, whereas AVX2 repeats 32 and AVX-512 loads 64. The levels
    // agree only while the table has a period of 16.
    [[gnu::always_inline]] static void escapes(std::uint8_t* out) noexcept {
        const __m128i e = load(escape_bytes.data());
        for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), e);
    }
};

#include "kernels/rle_walk.hpp"

}  // namespace ssse3

inline std::size_t encode_ssse3(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return ssse3::encode_with<ssse3::Block>(in, out);
}

MORLIX_TARGET_END

MORLIX_TARGET_AVX2

namespace avx2 {

struct Block {
    [[gnu::always_inline]] static __m256i load(const std::uint8_t* p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    // Byte 31 lands in the sign bit of the int result; the unsigned cast keeps it from spreading
    // into bits 32 to 63, which belong to the high half.
    [[gnu::always_inline]] static std::uint64_t bits(__m256i low, __m256i high) noexcept {
        return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
    }
    [[gnu::always_inline]] static Masks masks(const std::uint8_t* q) noexcept {
        const __m256i m = _mm256_set1_epi8(static_cast<char>(marker));
        __m256i e1[2], four[2], at[2];
        for (int h = 0; h < 2; ++h) {
            const std::uint8_t* r = q + 32 * h;
            const __m256i v = load(r);
            e1[h] = _mm256_cmpeq_epi8(v, load(r + 1));
            four[h] = _mm256_and_si256(e1[h], _mm256_and_si256(_mm256_cmpeq_epi8(v, load(r + 2)),
                                                               _mm256_cmpeq_epi8(v, load(r + 3))));
            at[h] = _mm256_cmpeq_epi8(v, m);
        }
        const std::uint64_t markers = bits(at[0], at[1]);
        return {bits(four[0], four[1]) | markers, ~bits(e1[0], e1[1]), markers};
    }
    [[gnu::always_inline]] static void copy(std::uint8_t* out, const std::uint8_t* p) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), load(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), load(p + 32));
    }
    [[gnu::always_inline]] static void escapes(std::uint8_t* out) noexcept {
        const __m256i e = load(escape_bytes.data());
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), e);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), e);
    }
};

#include "kernels/rle_walk.hpp"

}  // namespace avx2

inline std::size_t encode_avx2(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return avx2::encode_with<avx2::Block>(in, out);
}

MORLIX_TARGET_END

MORLIX_TARGET_AVX512

namespace avx512 {

struct Block {
    [[gnu::always_inline]] static __m512i load(const std::uint8_t* p) noexcept { return _mm512_loadu_si512(p); }
    [[gnu::always_inline]] static Masks masks(const std::uint8_t* q) noexcept {
        const __m512i v = load(q);
        // The compare yields the 64-bit mask directly, so no halves need joining; the reach is
        // still 67 bytes.
        const std::uint64_t equal = _mm512_cmpeq_epi8_mask(v, load(q + 1));
        const std::uint64_t four = equal & _mm512_cmpeq_epi8_mask(v, load(q + 2)) & _mm512_cmpeq_epi8_mask(v, load(q + 3));
        const std::uint64_t markers = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(marker)));
        return {four | markers, ~equal, markers};
    }
    [[gnu::always_inline]] static void copy(std::uint8_t* out, const std::uint8_t* p) noexcept {
        _mm512_storeu_si512(out, load(p));
    }
    [[gnu::always_inline]] static void escapes(std::uint8_t* out) noexcept { _mm512_storeu_si512(out, load(escape_bytes.data())); }
};

#include "kernels/rle_walk.hpp"

}  // namespace avx512

// The compiler may use any instruction set the region names, so the processor must have all of
// them, not just those of the intrinsics above.
inline std::size_t encode_avx512(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return avx512::encode_with<avx512::Block>(in, out);
}

MORLIX_TARGET_END

}  // namespace morlix::rle::x86

#endif
