// Quoted-printable encoding in blocks of 64 bytes for x86-64: four SSSE3 vectors,
// two AVX2 ones or one AVX-512BW one. A block as long as AVX-512's halves the
// per-block work of the narrower levels, which is most of the cost on text. Each
// level classifies a block at once and writes its copied
// stretches as whole vectors; groups of 16 bytes that mix copied and encoded bytes
// are expanded into "=XX" by shuffles (SSSE3 at every level). Byte-identical to
// qp_encode::measure and qp_encode::encode, which stay the reference. Every function
// carries its own target attribute, so the file builds without -m flags.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/qp_encode.hpp"
#include "kernels/qp_encode_fast.hpp"
#include "kernels/x86/vec.hpp"

namespace morlix::qp_encode::x86 {

// The bytes a block is classified by: copied are "!" to "~" without "=" and
// `excluded`, and `tab` and `space`. A byte not to be added is replaced by "!",
// which is copied already.
struct ByteSets {
    std::uint8_t excluded;  // "_" in header mode, else "=" again
    std::uint8_t tab;
    std::uint8_t space;     // a space in header mode is copied as "_"
    bool istext;            // CR and LF are line ends, else encoded
    // The blanks that are copied as themselves, or NUL, which is always encoded.
    std::uint8_t copied_tab;
    std::uint8_t copied_space;
};

constexpr ByteSets byte_sets(Flags flags) noexcept {
    return {static_cast<std::uint8_t>(flags.header ? '_' : '='), static_cast<std::uint8_t>(flags.quotetabs ? '!' : '\t'),
            static_cast<std::uint8_t>(flags.quotetabs ? '!' : ' '), flags.istext,
            static_cast<std::uint8_t>(flags.quotetabs ? 0 : '\t'),
            static_cast<std::uint8_t>(flags.quotetabs || flags.header ? 0 : ' ')};
}

// The flags of most calls: text, blanks copied, no header.
constexpr bool is_usual(Flags flags) noexcept { return !flags.quotetabs && flags.istext && !flags.header; }

// Shuffles that expand 8 bytes, of which the bits of a mask are encoded, into up to
// 24 output bytes: `from_bytes` picks from [8 bytes | their high digits], `from_low`
// from [their low digits | "=" x 8]; an index with its top bit set picks nothing.
struct Expansion {
    std::array<std::uint8_t, 32> from_bytes;
    std::array<std::uint8_t, 32> from_low;
};

inline constexpr std::array<Expansion, 256> expansions = [] {
    std::array<Expansion, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        Expansion& e = table[mask];
        e.from_bytes.fill(0x80);
        e.from_low.fill(0x80);
        std::size_t at = 0;
        for (std::uint8_t k = 0; k < 8; ++k) {
            if ((mask >> k) & 1) {
                e.from_low[at++] = 8;  // "="
                e.from_bytes[at++] = static_cast<std::uint8_t>(8 + k);
                e.from_low[at++] = k;
            } else {
                e.from_bytes[at++] = k;
            }
        }
    }
    return table;
}();

#define MORLIX_QP_SSSE3 [[gnu::target("ssse3")]]

MORLIX_QP_SSSE3 inline __m128i load16(const std::uint8_t* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

MORLIX_QP_SSSE3 inline void store16(std::uint8_t* out, __m128i v) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// 16 bytes as copied: a space as "_" in header mode.
MORLIX_QP_SSSE3 inline __m128i copied16(const std::uint8_t* p, bool header) noexcept {
    const __m128i v = load16(p);
    if (!header) return v;
    const __m128i spaces = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    return _mm_or_si128(_mm_andnot_si128(spaces, v), _mm_and_si128(spaces, _mm_set1_epi8('_')));
}

MORLIX_QP_SSSE3 inline void copy48(const std::uint8_t* from, std::uint8_t* out) noexcept {
    store16(out, load16(from));
    store16(out + 16, load16(from + 16));
    store16(out + 32, load16(from + 32));
}

MORLIX_QP_SSSE3 inline std::uint8_t* expand8(__m128i from_bytes, __m128i from_low, unsigned mask,
                                             std::uint8_t* out) noexcept {
    const Expansion& e = expansions[mask];
    const __m128i* bytes_index = reinterpret_cast<const __m128i*>(e.from_bytes.data());
    const __m128i* low_index = reinterpret_cast<const __m128i*>(e.from_low.data());
    store16(out, _mm_or_si128(_mm_shuffle_epi8(from_bytes, _mm_loadu_si128(bytes_index)),
                              _mm_shuffle_epi8(from_low, _mm_loadu_si128(low_index))));
    store16(out + 16, _mm_or_si128(_mm_shuffle_epi8(from_bytes, _mm_loadu_si128(bytes_index + 1)),
                                   _mm_shuffle_epi8(from_low, _mm_loadu_si128(low_index + 1))));
    return out + 8 + 2 * std::popcount(mask);
}

// Writes the 16 bytes at p, those of the bits of `encoded` as "=XX", the others as
// copied; stores up to 56 bytes from out.
MORLIX_QP_SSSE3 inline void expand16(const std::uint8_t* p, std::uint32_t encoded, bool header,
                                     std::uint8_t* out) noexcept {
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i v = load16(p);
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
    const __m128i copied = copied16(p, header);
    const __m128i equals = _mm_set1_epi8('=');
    out = expand8(_mm_unpacklo_epi64(copied, high), _mm_unpacklo_epi64(low, equals), encoded & 0xFF, out);
    expand8(_mm_unpackhi_epi64(copied, high), _mm_unpackhi_epi64(low, equals), (encoded >> 8) & 0xFF, out);
}

// The first byte of a group (bits of `encoded` 3 columns wide, the others 1) at
// which the columns from the group's start reach `columns`; the group must reach it.
MORLIX_QP_SSSE3 inline std::size_t first_reaching(std::uint32_t encoded, std::size_t columns) noexcept {
    const __m128i select = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(encoded)),
                                            _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
    __m128i sum = _mm_add_epi8(_mm_set1_epi8(1), _mm_and_si128(set, _mm_set1_epi8(2)));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 1));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
    // Sums are at most 48 and columns at most 76, so the signed comparison holds.
    const __m128i reached = _mm_cmpgt_epi8(sum, _mm_set1_epi8(static_cast<char>(columns - 1)));
    return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(reached)) | 0x10000u));
}

#define MORLIX_QP_LEVEL ssse3
#define MORLIX_QP_TARGET [[gnu::target("ssse3")]]
#define MORLIX_QP_WIDTH 64
#include "kernels/x86/qp_encode_level.hpp"
#undef MORLIX_QP_LEVEL
#undef MORLIX_QP_TARGET
#undef MORLIX_QP_WIDTH

#define MORLIX_QP_LEVEL avx2
#define MORLIX_QP_TARGET [[gnu::target("avx2")]]
#define MORLIX_QP_WIDTH 64
#define MORLIX_QP_AVX2 1
#include "kernels/x86/qp_encode_level.hpp"
#undef MORLIX_QP_LEVEL
#undef MORLIX_QP_TARGET
#undef MORLIX_QP_WIDTH
#undef MORLIX_QP_AVX2

#define MORLIX_QP_LEVEL avx512
#define MORLIX_QP_TARGET [[gnu::target("avx2,avx512f,avx512bw")]]
#define MORLIX_QP_WIDTH 64
#define MORLIX_QP_AVX512 1
#include "kernels/x86/qp_encode_level.hpp"
#undef MORLIX_QP_LEVEL
#undef MORLIX_QP_TARGET
#undef MORLIX_QP_WIDTH
#undef MORLIX_QP_AVX512

}  // namespace morlix::qp_encode::x86

MORLIX_TARGET_SSSE3
namespace morlix::qp_encode::x86::ssse3 {
#include "kernels/qp_encode_bound.hpp"
inline std::size_t bound(std::span<const std::uint8_t> in, Mode mode) noexcept {
    return bound_blocks<morlix::x86::Vec128>(in, mode);
}
}  // namespace morlix::qp_encode::x86::ssse3
MORLIX_TARGET_END

MORLIX_TARGET_AVX2
namespace morlix::qp_encode::x86::avx2 {
#include "kernels/qp_encode_bound.hpp"
inline std::size_t bound(std::span<const std::uint8_t> in, Mode mode) noexcept {
    return bound_blocks<morlix::x86::Vec256>(in, mode);
}
}  // namespace morlix::qp_encode::x86::avx2
MORLIX_TARGET_END

MORLIX_TARGET_AVX512
namespace morlix::qp_encode::x86::avx512 {
#include "kernels/qp_encode_bound.hpp"
inline std::size_t bound(std::span<const std::uint8_t> in, Mode mode) noexcept {
    return bound_blocks<morlix::x86::Vec512>(in, mode);
}
}  // namespace morlix::qp_encode::x86::avx512
MORLIX_TARGET_END

#endif
