// Quoted-printable decoding in blocks for x86-64: SSSE3 (16 bytes a block), AVX2 (32)
// and AVX-512 VBMI2 (64). A block is checked whole: every "=" in it must start
// "=XX" with two hexadecimal digits or a soft line break ("=" LF, "=" CR LF). The
// escapes become their bytes in place, the bytes they and the soft line breaks
// consume are dropped, and what is left is compacted by a shuffle. At the first "="
// that starts anything else the block stops, and that "=" goes through
// qp_decode::decode_escape. Byte-identical to qp_decode::decode, which stays the
// reference. Every function carries its own target attribute.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <immintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/qp_decode.hpp"
#include "kernels/qp_decode_scan.hpp"

namespace morlix::qp_decode::x86 {

// Shuffles that keep the bytes of a mask of 8, in order, at the front.
inline constexpr std::array<std::array<std::uint8_t, 16>, 256> compactions = [] {
    std::array<std::array<std::uint8_t, 16>, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        table[mask].fill(0x80);
        std::size_t at = 0;
        for (std::uint8_t k = 0; k < 8; ++k) {
            if ((mask >> k) & 1) table[mask][at++] = k;
        }
    }
    return table;
}();

// What a block's "=" bytes start, as bit masks over its positions. A byte that is
// consumed lies at most 2 positions after its "=", so `dropped` has width + 2 bits.
struct Escapes {
    unsigned __int128 dropped;  // digits of escapes, soft line breaks
    std::uint64_t other;        // "=" that starts neither
};

inline Escapes escapes_of(std::uint64_t equals, std::uint64_t hex1, std::uint64_t hex2, std::uint64_t lf1,
                          std::uint64_t cr1, std::uint64_t lf2) noexcept {
    using Wide = unsigned __int128;
    const std::uint64_t escape = equals & hex1 & hex2;
    const std::uint64_t soft_lf = equals & lf1;
    const std::uint64_t soft_crlf = equals & cr1 & lf2;
    const Wide dropped = (Wide{escape} << 1) | (Wide{escape} << 2) | soft_lf | (Wide{soft_lf} << 1) | soft_crlf |
                         (Wide{soft_crlf} << 1) | (Wide{soft_crlf} << 2);
    return {dropped, equals & ~(escape | soft_lf | soft_crlf)};
}

// The bytes of a block to keep, and where the next block starts. A block that ends
// inside an escape or a soft line break does not wait for the bytes that reach over
// its end to be known: the next block starts right after it all the same and drops
// its first `skip` bytes (the bits of a mask), which are never "=".
struct Plan {
    std::uint64_t keep;
    std::size_t advance;  // the block's width, or the place of an "=" that starts neither
    std::uint64_t skip;   // for the next block
    bool other;           // an "=" that starts neither is next
};

template <std::size_t width>
inline Plan plan(const Escapes& escapes, std::uint64_t skip) noexcept {
    if (escapes.other) {
        // Everything before the first such "=" ends before it: consumed bytes are
        // digits, CR and LF, never "=".
        const auto stop = static_cast<std::size_t>(std::countr_zero(escapes.other));
        const std::uint64_t below = (std::uint64_t{1} << stop) - 1;
        return {~static_cast<std::uint64_t>(escapes.dropped) & ~skip & below, stop, 0, true};
    }
    const std::uint64_t all = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    return {~static_cast<std::uint64_t>(escapes.dropped) & ~skip & all, width,
            static_cast<std::uint64_t>(escapes.dropped >> width) & 3, false};
}

#define MORLIX_QPD_SSSE3 [[gnu::target("ssse3")]]
#define MORLIX_QPD_AVX2 [[gnu::target("avx2")]]
#define MORLIX_QPD_AVX512 [[gnu::target("avx2,avx512f,avx512bw,avx512vbmi2")]]

// The values of the hexadecimal digits of a vector: the low four bits, plus 9 for
// letters (bit 6 set).
MORLIX_QPD_SSSE3 inline __m128i digit_values16(__m128i v) noexcept {
    const __m128i letter = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x40)), _mm_set1_epi8(0x40));
    return _mm_add_epi8(_mm_and_si128(v, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
}

MORLIX_QPD_SSSE3 inline __m128i hex_digits16(__m128i v) noexcept {
    // Bytes from 0x80 are negative, so the signed comparisons leave them out.
    const __m128i decimal = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), v));
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('f' + 1), lower));
    return _mm_or_si128(decimal, letter);
}

MORLIX_QPD_SSSE3 inline std::uint64_t bits16(__m128i v) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
}

// Stores the kept bytes of 16, in order; stores 16 bytes from out.
MORLIX_QPD_SSSE3 inline std::uint8_t* compact16(__m128i v, unsigned keep, std::uint8_t* out) noexcept {
    const unsigned low = keep & 0xFF;
    const unsigned high = (keep >> 8) & 0xFF;
    const __m128i first = _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(compactions[low].data())));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), first);
    out += std::popcount(low);
    const __m128i second = _mm_shuffle_epi8(_mm_srli_si128(v, 8),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(compactions[high].data())));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), second);
    return out + std::popcount(high);
}

// The "=" at p by the reference rule; at least 2 bytes follow it.
inline Progress take_other(const std::uint8_t* p, std::uint8_t* out, const std::uint8_t* digit_values) noexcept {
    const Escape escape = decode_escape(p, out, digit_values);
    return {escape.next, escape.out};
}

// Decodes from p while a whole block and the 2 bytes after it remain, and returns
// where it stopped. The output never runs ahead of the input, so with out holding
// as many bytes as the input, every store fits.
template <bool header>
MORLIX_QPD_SSSE3 Progress decode_ssse3(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                                       const std::uint8_t* digit_values) noexcept {
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    std::uint64_t skip = 0;
    while (end - p >= 18) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i eq = _mm_cmpeq_epi8(v, equals);
        if constexpr (header) {
            const __m128i spaces = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
            v = _mm_or_si128(_mm_andnot_si128(spaces, v), _mm_and_si128(spaces, _mm_set1_epi8(' ')));
        }
        const std::uint64_t equal_bits = bits16(eq);
        if ((equal_bits | skip) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            p += 16;
            out += 16;
            continue;
        }
        if (skip == 0 && (equal_bits & (equal_bits - 1)) == 0) {
            // A lone "=" costs less taken by the reference rule.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            const auto plain = static_cast<std::size_t>(std::countr_zero(equal_bits));
            const Progress next = take_other(p + plain, out + plain, digit_values);
            p = next.in;
            out = next.out;
            continue;
        }
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        const __m128i h1 = hex_digits16(v1);
        const __m128i h2 = hex_digits16(v2);
        const Escapes escapes = escapes_of(equal_bits, bits16(h1), bits16(h2), bits16(_mm_cmpeq_epi8(v1, lf)),
                                           bits16(_mm_cmpeq_epi8(v1, cr)), bits16(_mm_cmpeq_epi8(v2, lf)));
        const Plan block = plan<16>(escapes, skip);
        const __m128i value = _mm_or_si128(_mm_slli_epi16(digit_values16(v1), 4), digit_values16(v2));
        const __m128i escaped = _mm_and_si128(eq, _mm_and_si128(h1, h2));
        v = _mm_or_si128(_mm_andnot_si128(escaped, v), _mm_and_si128(escaped, value));
        out = compact16(v, static_cast<unsigned>(block.keep), out);
        p += block.advance;
        skip = block.skip;
        if (block.other) {
            const Progress next = take_other(p, out, digit_values);
            p = next.in;
            out = next.out;
        }
    }
    return {p + std::popcount(skip), out};
}

MORLIX_QPD_AVX2 inline std::uint64_t bits32(__m256i v) noexcept {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

MORLIX_QPD_AVX2 inline __m256i hex_digits32(__m256i v) noexcept {
    const __m256i decimal = _mm256_and_si256(_mm256_cmpgt_epi8(v, _mm256_set1_epi8('0' - 1)),
                                             _mm256_cmpgt_epi8(_mm256_set1_epi8('9' + 1), v));
    const __m256i lower = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
    const __m256i letter = _mm256_and_si256(_mm256_cmpgt_epi8(lower, _mm256_set1_epi8('a' - 1)),
                                            _mm256_cmpgt_epi8(_mm256_set1_epi8('f' + 1), lower));
    return _mm256_or_si256(decimal, letter);
}

MORLIX_QPD_AVX2 inline __m256i digit_values32(__m256i v) noexcept {
    const __m256i letter = _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(0x40)), _mm256_set1_epi8(0x40));
    return _mm256_add_epi8(_mm256_and_si256(v, _mm256_set1_epi8(0x0F)), _mm256_and_si256(letter, _mm256_set1_epi8(9)));
}

MORLIX_QPD_AVX512 inline std::uint64_t hex_digits64(__m512i v) noexcept {
    const std::uint64_t decimal = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(9));
    const std::uint64_t letter = _mm512_cmple_epu8_mask(
        _mm512_sub_epi8(_mm512_or_si512(v, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a')), _mm512_set1_epi8(5));
    return decimal | letter;
}

MORLIX_QPD_AVX512 inline __m512i digit_values64(__m512i v) noexcept {
    const __m512i low = _mm512_and_si512(v, _mm512_set1_epi8(0x0F));
    return _mm512_mask_add_epi8(low, _mm512_test_epi8_mask(v, _mm512_set1_epi8(0x40)), low, _mm512_set1_epi8(9));
}

template <bool header>
MORLIX_QPD_AVX2 Progress decode_avx2(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                                     const std::uint8_t* digit_values) noexcept {
    const __m256i equals = _mm256_set1_epi8('=');
    const __m256i underscore = _mm256_set1_epi8('_');
    const __m256i space = _mm256_set1_epi8(' ');
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    std::uint64_t skip = 0;
    while (end - p >= 34) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i eq = _mm256_cmpeq_epi8(v, equals);
        if constexpr (header) v = _mm256_blendv_epi8(v, space, _mm256_cmpeq_epi8(v, underscore));
        const std::uint64_t equal_bits = bits32(eq);
        if ((equal_bits | skip) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
            p += 32;
            out += 32;
            continue;
        }
        if (skip == 0 && (equal_bits & (equal_bits - 1)) == 0) {
            // A lone "=" costs less taken by the reference rule.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
            const auto plain = static_cast<std::size_t>(std::countr_zero(equal_bits));
            const Progress next = take_other(p + plain, out + plain, digit_values);
            p = next.in;
            out = next.out;
            continue;
        }
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
        const __m256i h1 = hex_digits32(v1);
        const __m256i h2 = hex_digits32(v2);
        const Escapes escapes = escapes_of(equal_bits, bits32(h1), bits32(h2), bits32(_mm256_cmpeq_epi8(v1, lf)),
                                           bits32(_mm256_cmpeq_epi8(v1, cr)), bits32(_mm256_cmpeq_epi8(v2, lf)));
        const Plan block = plan<32>(escapes, skip);
        const __m256i value = _mm256_or_si256(_mm256_slli_epi16(digit_values32(v1), 4), digit_values32(v2));
        v = _mm256_blendv_epi8(v, value, _mm256_and_si256(eq, _mm256_and_si256(h1, h2)));
        out = compact16(_mm256_castsi256_si128(v), static_cast<unsigned>(block.keep & 0xFFFF), out);
        out = compact16(_mm256_extracti128_si256(v, 1), static_cast<unsigned>(block.keep >> 16), out);
        p += block.advance;
        skip = block.skip;
        if (block.other) {
            const Progress next = take_other(p, out, digit_values);
            p = next.in;
            out = next.out;
        }
    }
    return {p + std::popcount(skip), out};
}

template <bool header>
MORLIX_QPD_AVX512 Progress decode_avx512(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                                         const std::uint8_t* digit_values) noexcept {
    const __m512i equals = _mm512_set1_epi8('=');
    const __m512i underscore = _mm512_set1_epi8('_');
    const __m512i space = _mm512_set1_epi8(' ');
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i cr = _mm512_set1_epi8('\r');
    std::uint64_t skip = 0;
    while (end - p >= 66) {
        __m512i v = _mm512_loadu_si512(p);
        const std::uint64_t equal_bits = _mm512_cmpeq_epi8_mask(v, equals);
        if constexpr (header) v = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(v, underscore), v, space);
        if ((equal_bits | skip) == 0) {
            _mm512_storeu_si512(out, v);
            p += 64;
            out += 64;
            continue;
        }
        const auto first = static_cast<std::size_t>(std::countr_zero(equal_bits));
        if (skip == 0 && (equal_bits & (equal_bits - 1)) == 0 &&
            (digit_values[p[first + 1]] | digit_values[p[first + 2]]) > 15) {
            // A lone "=" that starts no escape (as in text that is not quoted-printable
            // at all) costs less taken by the reference rule.
            _mm512_storeu_si512(out, v);
            const std::size_t plain = first;
            const Progress next = take_other(p + plain, out + plain, digit_values);
            p = next.in;
            out = next.out;
            continue;
        }
        const __m512i v1 = _mm512_loadu_si512(p + 1);
        const __m512i v2 = _mm512_loadu_si512(p + 2);
        const std::uint64_t h1 = hex_digits64(v1);
        const std::uint64_t h2 = hex_digits64(v2);
        const Escapes escapes = escapes_of(equal_bits, h1, h2, _mm512_cmpeq_epi8_mask(v1, lf),
                                           _mm512_cmpeq_epi8_mask(v1, cr), _mm512_cmpeq_epi8_mask(v2, lf));
        const Plan block = plan<64>(escapes, skip);
        const __m512i value = _mm512_or_si512(_mm512_slli_epi16(digit_values64(v1), 4), digit_values64(v2));
        v = _mm512_mask_blend_epi8(equal_bits & h1 & h2, v, value);
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(block.keep, v));
        out += std::popcount(block.keep);
        p += block.advance;
        skip = block.skip;
        if (block.other) {
            const Progress next = take_other(p, out, digit_values);
            p = next.in;
            out = next.out;
        }
    }
    return {p + std::popcount(skip), out};
}

// The blocks, the SSSE3 blocks for what is left of the 16-byte ones, then the
// reference for the last bytes, whose decisions depend only on the bytes from where
// it starts. Same contract as qp_decode::decode.
template <Progress (*blocks_plain)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, const std::uint8_t*),
          Progress (*blocks_header)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, const std::uint8_t*)>
DecodeResult decode_with(std::span<const std::uint8_t> in, std::uint8_t* out, const std::uint8_t* digit_values,
                         bool header) noexcept {
    const std::uint8_t* const end = in.data() + in.size();
    Progress reached = header ? blocks_header(in.data(), end, out, digit_values)
                              : blocks_plain(in.data(), end, out, digit_values);
    if (blocks_plain != decode_ssse3<false>) {
        reached = header ? decode_ssse3<true>(reached.in, end, reached.out, digit_values)
                         : decode_ssse3<false>(reached.in, end, reached.out, digit_values);
    }
    return finish_decode(reached, end, out, digit_values, header);
}

inline DecodeResult decode_ssse3(std::span<const std::uint8_t> in, std::uint8_t* out, const std::uint8_t* digit_values,
                                 bool header) noexcept {
    return decode_with<decode_ssse3<false>, decode_ssse3<true>>(in, out, digit_values, header);
}

inline DecodeResult decode_avx2(std::span<const std::uint8_t> in, std::uint8_t* out, const std::uint8_t* digit_values,
                                bool header) noexcept {
    return decode_with<decode_avx2<false>, decode_avx2<true>>(in, out, digit_values, header);
}

inline DecodeResult decode_avx512(std::span<const std::uint8_t> in, std::uint8_t* out, const std::uint8_t* digit_values,
                                  bool header) noexcept {
    return decode_with<decode_avx512<false>, decode_avx512<true>>(in, out, digit_values, header);
}

}  // namespace morlix::qp_decode::x86

#endif
