// CRC-CCITT and CRC-32 by carry-less multiplication for x86-64: one folding engine
// over registers of 128 bits (PCLMULQDQ), 256 bits (VPCLMULQDQ with AVX2) and 512
// bits (VPCLMULQDQ with AVX-512), with the results of the reference loops of
// core/crc.hpp and core/crc32_table.hpp for every input and start value.
//
// The message is read in 16-byte blocks, laid out as kernels/crc_fold.hpp describes.
// A register of N bits holds N / 128 consecutive blocks; `A` registers side by side
// take A * N / 8 bytes per stride, each remainder moved past the stride and the next
// block added to it. The registers are then folded into one 128-bit remainder, the
// blocks left over are folded in one by one, the last 1 to 15 bytes join it by a
// shuffle, and Barrett's reduction turns it into the register of the CRC.
//
// Inputs shorter than one block take the table paths of those files. Each width is
// compiled in the target region of its level (kernels/x86/target.hpp): 128 bits at
// avx2, the level that brings PCLMULQDQ, 256 bits at vpclmul256, 512 bits at avx512.
// Pure: no interpreter, no allocation.
#pragma once

#include "core/crc.hpp"
#include "core/crc32_table.hpp"
#include "kernels/cpu.hpp"
#include "kernels/crc_fold.hpp"
#include "kernels/x86/target.hpp"

#if MORLIX_X86_KERNELS

#include <immintrin.h>

namespace morlix::crc::x86 {

// The operations the engine needs of one register width.
MORLIX_TARGET_AVX2
struct Lanes128 {
    using V = __m128i;
    static constexpr std::size_t bytes = 16;
    static V load(const std::uint8_t* p) noexcept {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static V reverse_blocks(V v) noexcept {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    }
    static V broadcast(fold::Factors f) noexcept {
        return _mm_set_epi64x(static_cast<long long>(f.second), static_cast<long long>(f.first));
    }
    static V add(V a, V b) noexcept { return _mm_xor_si128(a, b); }
    // x moved by the factors k, plus y.
    static V fold(V x, V k, V y) noexcept {
        return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), y);
    }
    static V shuffle(V v, const std::array<std::uint8_t, 16>& bytes) noexcept {
        return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())));
    }
    static V widen(__m128i v) noexcept { return v; }
    template <class Constants>
    static __m128i narrow(V v, Constants) noexcept { return v; }
};
MORLIX_TARGET_END

MORLIX_TARGET_VPCLMUL256
struct Lanes256 {
    using V = __m256i;
    static constexpr std::size_t bytes = 32;
    static V load(const std::uint8_t* p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static V reverse_blocks(V v) noexcept {
        const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                                 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        return _mm256_shuffle_epi8(v, reverse);
    }
    static V broadcast(fold::Factors f) noexcept {
        return _mm256_broadcastsi128_si256(Lanes128::broadcast(f));
    }
    static V add(V a, V b) noexcept { return _mm256_xor_si256(a, b); }
    // A block in the first place, zeros in the others.
    static V widen(__m128i v) noexcept { return _mm256_zextsi128_si256(v); }
    static V fold(V x, V k, V y) noexcept {
        return _mm256_xor_si256(
            _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)), y);
    }
    // The first block moved past the second.
    template <class Constants>
    static __m128i narrow(V v, Constants) noexcept {
        return Lanes128::fold(_mm256_castsi256_si128(v), Lanes128::broadcast(Constants::template by<128>),
                              _mm256_extracti128_si256(v, 1));
    }
};
MORLIX_TARGET_END

MORLIX_TARGET_AVX512
struct Lanes512 {
    using V = __m512i;
    static constexpr std::size_t bytes = 64;
    static V load(const std::uint8_t* p) noexcept { return _mm512_loadu_si512(p); }
    static V reverse_blocks(V v) noexcept {
        return _mm512_shuffle_epi8(v, _mm512_set4_epi64(0x0001020304050607, 0x08090A0B0C0D0E0F,
                                                        0x0001020304050607, 0x08090A0B0C0D0E0F));
    }
    static V broadcast(fold::Factors f) noexcept {
        const auto first = static_cast<long long>(f.first);
        const auto second = static_cast<long long>(f.second);
        return _mm512_set4_epi64(second, first, second, first);
    }
    static V add(V a, V b) noexcept { return _mm512_xor_si512(a, b); }
    static V widen(__m128i v) noexcept { return _mm512_zextsi128_si512(v); }
    // The three-way sum in one instruction (truth table 0x96: a ^ b ^ c).
    static V fold(V x, V k, V y) noexcept {
        return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11),
                                         y, 0x96);
    }
    // The first two blocks moved past the last two, then as for 256 bits. The halves
    // by a vector shuffle: GCC 12's extraction intrinsics warn of an undefined operand.
    template <class Constants>
    static __m128i narrow(V v, Constants) noexcept {
        const __m256i low = __builtin_shufflevector(v, v, 0, 1, 2, 3);
        const __m256i high = __builtin_shufflevector(v, v, 4, 5, 6, 7);
        return Lanes256::narrow(Lanes256::fold(low, Lanes256::broadcast(Constants::template by<256>), high), Constants{});
    }
};
MORLIX_TARGET_END

// The constants of one model, computed by the compiler.
template <fold::Model M>
struct Constants {
    template <std::size_t bits>
    static constexpr fold::Factors by = fold::factors(M, bits);
    static constexpr fold::Reduction reduction = fold::reduction(M);
    static constexpr fold::TailShuffles tail = fold::tail_shuffles(M);
};

MORLIX_TARGET_AVX2

// The register of the CRC of the 128-bit remainder x: x * x^width mod P.
template <fold::Model M>
inline std::uint64_t reduce(__m128i x) noexcept {
    constexpr fold::Reduction c = Constants<M>::reduction;
    constexpr unsigned w = M.width;
    constexpr std::uint64_t mask = (std::uint64_t{1} << w) - 1;
    // s = x * x^width, fewer than 64 + width bits; the quotient q = floor(s / P) from
    // its top 64 bits and mu; the remainder is the low bits of s + q * P.
    const __m128i s = Lanes128::fold(x, Lanes128::broadcast(c.by_width), _mm_setzero_si128());
    const __m128i mu = _mm_set_epi64x(0, static_cast<long long>(c.mu));
    const __m128i p = _mm_set_epi64x(0, static_cast<long long>(c.p));
    if constexpr (!M.reflected) {
        const __m128i top = _mm_srli_si128(s, w / 8);
        const __m128i q = _mm_xor_si128(top, _mm_srli_si128(_mm_clmulepi64_si128(top, mu, 0x00), 8));
        const __m128i qp = _mm_clmulepi64_si128(q, p, 0x00);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(s, qp))) & mask;
    } else {
        // Reflected, the top 64 bits of s sit below its lowest 64 - width bits; the
        // products come out one bit short of their reflected place.
        const __m128i top = _mm_srli_si128(s, (64 - w) / 8);
        const __m128i q = _mm_xor_si128(top, _mm_slli_epi64(_mm_clmulepi64_si128(top, mu, 0x00), 1));
        const __m128i qp = _mm_clmulepi64_si128(q, p, 0x00);
        const auto s_high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
        const auto qp_high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(qp, qp)));
        return (s_high >> (64 - w) ^ qp_high >> (63 - w)) & mask;
    }
}

// x followed by the last r (1 to 15) bytes of the 16-byte block `last`.
template <fold::Model M>
inline __m128i join(__m128i x, std::size_t r, __m128i last) noexcept {
    const fold::TailShuffles& t = Constants<M>::tail;
    const __m128i rest = Lanes128::add(Lanes128::shuffle(x, t.rest[r]), Lanes128::shuffle(last, t.last[r]));
    return Lanes128::fold(Lanes128::shuffle(x, t.head[r]), Lanes128::broadcast(Constants<M>::template by<128>), rest);
}

MORLIX_TARGET_END

// Below this many bytes the table paths cost less than setting up the registers.
inline constexpr std::size_t fold_from = 16;

MORLIX_TARGET_AVX2
#define MORLIX_CRC_LEVEL pclmul
#define MORLIX_CRC_LANES Lanes128
#define MORLIX_CRC_ACCUMULATORS 4
#include "kernels/x86/crc_width.hpp"
#undef MORLIX_CRC_LEVEL
#undef MORLIX_CRC_LANES
#undef MORLIX_CRC_ACCUMULATORS
MORLIX_TARGET_END

MORLIX_TARGET_VPCLMUL256
#define MORLIX_CRC_LEVEL vpclmul256
#define MORLIX_CRC_LANES Lanes256
#define MORLIX_CRC_ACCUMULATORS 4
#include "kernels/x86/crc_width.hpp"
#undef MORLIX_CRC_LEVEL
#undef MORLIX_CRC_LANES
#undef MORLIX_CRC_ACCUMULATORS
MORLIX_TARGET_END

// Two 512-bit registers already keep the multiplier busy.
MORLIX_TARGET_AVX512
#define MORLIX_CRC_LEVEL vpclmul512
#define MORLIX_CRC_LANES Lanes512
#define MORLIX_CRC_ACCUMULATORS 2
#include "kernels/x86/crc_width.hpp"
#undef MORLIX_CRC_LEVEL
#undef MORLIX_CRC_LANES
#undef MORLIX_CRC_ACCUMULATORS
MORLIX_TARGET_END

}  // namespace morlix::crc::x86

#endif
