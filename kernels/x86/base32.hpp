// Base32 kernels for x86-64 with AVX-512 VBMI, byte-identical to the cores in
// core/base32.hpp. Both directions use byte permutations across the whole register:
// encoding spreads each group of five bytes over a 64-bit lane and takes its eight
// five-bit fields with one multishift; decoding looks every character up in a
// 128-entry table and joins the values by two multiply-adds and two shifts. What is
// left over goes to the portable group step and the core. Pure: no interpreter, no
// allocation.
#pragma once

#include <bit>

#include "core/base32.hpp"
#include "kernels/cpu.hpp"
#include "kernels/x86/vec.hpp"

#if MORLIX_X86_KERNELS

MORLIX_TARGET_SSSE3
namespace morlix::base32::x86::ssse3 {
using morlix::x86::Vec128;
#include "kernels/base32_steps.hpp"
}  // namespace morlix::base32::x86::ssse3
MORLIX_TARGET_END

MORLIX_TARGET_AVX2
namespace morlix::base32::x86::avx2 {
using morlix::x86::Vec256;
#include "kernels/base32_steps.hpp"
}  // namespace morlix::base32::x86::avx2
MORLIX_TARGET_END

namespace morlix::base32::x86 {

using morlix::x86::Vec128;
using morlix::x86::Vec256;

// ------------------------------------------------------------------ SSSE3

MORLIX_TARGET_SSSE3

// Groups of five while 21 bytes can be read: 10 bytes to 16 characters, a group to
// each of two registers. The rest goes to the portable step.
inline void encode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out, bool hex) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const ssse3::Letters letters = ssse3::letters_of(hex);
    std::size_t i = 0;
    for (; n - i >= 21; i += 10, out += 16) {
        const Vec128 a = ssse3::fields(Vec128::load(in + i));
        const Vec128 b = ssse3::fields(Vec128::load(in + i + 5));
        ssse3::characters(narrow16(a, b), letters).store(out);
    }
    portable::encode(input.subspan(i), out, hex);
}

// Blocks of 16 characters while two groups follow them (the 16-byte store writes 6
// bytes past its 10); a block with anything outside the alphabet, and the rest, go to
// the portable step and the core, which finds the fault.
inline DecodeResult decode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out, bool hex,
                                 bool casefold) noexcept {
    const std::size_t n = input.size();
    if (n % 8) return {0, DecodeStatus::bad_length, n};
    const std::uint8_t* in = input.data();
    const ssse3::Ranges ranges = ssse3::ranges_of(hex, casefold);
    std::uint8_t* cursor = out;
    std::size_t i = 0;
    for (; i + 32 <= n; i += 16, cursor += 10) {
        const Vec128 values = ssse3::values_of(Vec128::load(in + i), ranges);
        if (mask(values)) break;
        ssse3::join(values).store(cursor);
    }
    const std::uint8_t* map = decode_map_of(hex, casefold);
    if (n > 8) i = portable::decode_groups(in, i, n - 8, cursor, map);
    return decode_rest(input, i, out, cursor, map);
}

MORLIX_TARGET_END

// ------------------------------------------------------------------- AVX2

MORLIX_TARGET_AVX2

[[gnu::always_inline]] inline Vec256 two_groups(const std::uint8_t* in) noexcept {
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(Vec128::load(in).v), Vec128::load(in + 5).v, 1)};
}

// Groups of five while 31 bytes can be read: 20 bytes to 32 characters, a group to
// each lane of two registers.
inline void encode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out, bool hex) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const avx2::Letters letters = avx2::letters_of(hex);
    std::size_t i = 0;
    for (; n - i >= 31; i += 20, out += 32) {
        const Vec256 a = avx2::fields(two_groups(in + i));
        const Vec256 b = avx2::fields(two_groups(in + i + 10));
        avx2::characters(narrow16(a, b), letters).store(out);
    }
    encode_ssse3(input.subspan(i), out, hex);
}

// As decode_ssse3, 32 characters a block; each lane's 10 bytes stored apart.
inline DecodeResult decode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out, bool hex,
                                bool casefold) noexcept {
    const std::size_t n = input.size();
    if (n % 8) return {0, DecodeStatus::bad_length, n};
    const std::uint8_t* in = input.data();
    const avx2::Ranges ranges = avx2::ranges_of(hex, casefold);
    std::uint8_t* cursor = out;
    std::size_t i = 0;
    for (; i + 48 <= n; i += 32, cursor += 20) {
        const Vec256 values = avx2::values_of(Vec256::load(in + i), ranges);
        if (mask(values)) break;
        const Vec256 bytes = avx2::join(values);
        Vec128{_mm256_castsi256_si128(bytes.v)}.store(cursor);
        Vec128{_mm256_extracti128_si256(bytes.v, 1)}.store(cursor + 10);
    }
    const std::uint8_t* map = decode_map_of(hex, casefold);
    if (n > 8) i = portable::decode_groups(in, i, n - 8, cursor, map);
    return decode_rest(input, i, out, cursor, map);
}

MORLIX_TARGET_END

// --------------------------------------------------------- AVX-512 VBMI

struct WideTables {
    std::uint8_t spread[64];         // the bytes of 8 groups, one group to a 64-bit lane
    std::uint8_t chars[2][64];       // each alphabet twice: a permutation reads 6 bits
    std::uint8_t values[4][2][64];   // decode_maps for 0-127, 0x80 outside the alphabet
    std::uint8_t join[64];           // the five bytes of each lane's 40 bits, to the front
};

constexpr WideTables make_wide_tables() noexcept {
    WideTables t{};
    // A group's bytes b0..b4 at bytes 7..3 of its lane: the lane's value is then the
    // group's 40 bits from bit 63 down, over three bytes that nothing reads.
    for (unsigned g = 0; g < 8; ++g) {
        for (unsigned k = 0; k < 8; ++k) {
            t.spread[8 * g + k] = static_cast<std::uint8_t>(5 * g + (k >= 3 ? 7 - k : 0));
        }
    }
    for (unsigned hex = 0; hex < 2; ++hex) {
        for (unsigned k = 0; k < 64; ++k) t.chars[hex][k] = static_cast<std::uint8_t>(alphabet_of(hex)[k % 32]);
    }
    for (unsigned m = 0; m < 4; ++m) {
        for (unsigned c = 0; c < 128; ++c) {
            const std::uint8_t v = decode_maps[m][c];
            t.values[m][c / 64][c % 64] = v < 32 ? v : 0x80;
        }
    }
    // Lane g holds its group's 40 bits in its low five bytes, most significant at 4.
    for (unsigned k = 0; k < 64; ++k) t.join[k] = static_cast<std::uint8_t>(k < 40 ? 8 * (k / 5) + 4 - k % 5 : 0);
    return t;
}

inline constexpr WideTables wide_tables = make_wide_tables();

MORLIX_TARGET_AVX512

using morlix::x86::every_lane;

// The eight fields of a lane, at bit offsets 59, 54, ..., 24 from the top down; the
// bits above each field's five are dropped by the alphabet permutation (bit 5
// chooses between the two copies of the alphabet, bits 6 and 7 are not read).
inline constexpr long long field_offsets = 0x181D22272C31363BLL;

inline void encode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out, bool hex) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const __m512i spread = _mm512_loadu_si512(wide_tables.spread);
    const __m512i offsets = _mm512_set1_epi64(field_offsets);
    const __m512i chars = _mm512_loadu_si512(wide_tables.chars[hex]);
    const auto encode40 = [&](__mmask64 load) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(load, in);
        const __m512i groups = _mm512_maskz_permutexvar_epi8(every_lane, spread, bytes);
        const __m512i fields = _mm512_maskz_multishift_epi64_epi8(every_lane, offsets, groups);
        return _mm512_maskz_permutexvar_epi8(every_lane, fields, chars);
    };
    // 40 bytes to 64 characters; a masked load reads no further than the 40.
    const std::uint8_t* const end = in + n;
    for (; end - in >= 40; in += 40, out += 64) _mm512_storeu_si512(out, encode40((__mmask64{1} << 40) - 1));
    // The last 1 to 39 bytes the same way, zero-filled: the characters their bits
    // need, then "=" to the end of the group.
    if (const auto r = static_cast<std::size_t>(end - in)) {
        const std::size_t used = (8 * r + 4) / 5;
        const std::size_t total = encoded_size(r);
        const __m512i text = _mm512_mask_mov_epi8(_mm512_set1_epi8('='), (__mmask64{1} << used) - 1,
                                                  encode40((__mmask64{1} << r) - 1));
        _mm512_mask_storeu_epi8(out, total == 64 ? ~__mmask64{0} : (__mmask64{1} << total) - 1, text);
    }
}

// Decodes 64 characters of the alphabet at `in` into 40 bytes at `out`; false, with
// nothing written, if any of them is not of the alphabet.
[[gnu::always_inline]] inline bool decode64(const std::uint8_t* in, std::uint8_t* out, __m512i low,
                                            __m512i high, __m512i join) noexcept {
    const __m512i c = _mm512_loadu_si512(in);
    const __m512i values = _mm512_permutex2var_epi8(low, c, high);
    if (_mm512_movepi8_mask(_mm512_or_si512(values, c))) return false;
    // v0 * 32 + v1 in each 16 bits, then 20 bits of four characters in each 32.
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi16(0x0120));
    const __m512i quads = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010400));
    // The lane's first four characters above its last four: 40 bits at the bottom.
    const __m512i joined = _mm512_or_si512(_mm512_srli_epi64(_mm512_slli_epi64(quads, 44), 24),
                                           _mm512_srli_epi64(quads, 32));
    _mm512_mask_storeu_epi8(out, (__mmask64{1} << 40) - 1, _mm512_maskz_permutexvar_epi8(every_lane, join, joined));
    return true;
}

// The last t characters (8 to 64, a multiple of 8) at `in` into `out`, which moves
// on, when they are an encoding's end: characters of the alphabet, then 0, 1, 3, 4
// or 6 "=", and no bits set below the last byte. False, with nothing written, for
// anything else: the core then finds the fault.
[[gnu::always_inline]] inline bool decode_last(const std::uint8_t* in, std::size_t t, std::uint8_t*& out,
                                               __m512i low, __m512i high, __m512i join) noexcept {
    const __mmask64 all = t == 64 ? ~__mmask64{0} : (__mmask64{1} << t) - 1;
    const __m512i c = _mm512_maskz_loadu_epi8(all, in);
    const __m512i values = _mm512_permutex2var_epi8(low, c, high);
    const __mmask64 outside = _mm512_movepi8_mask(_mm512_or_si512(values, c)) & all;
    const __mmask64 pads = _mm512_mask_cmpeq_epi8_mask(all, c, _mm512_set1_epi8('='));
    const auto p = static_cast<unsigned>(std::popcount(pads));
    // The padding is the run that ends the text, of a length an encoder writes.
    const __mmask64 run = p ? all & ~((__mmask64{1} << (t - p)) - 1) : 0;
    if (outside != pads || p > 6 || (0x5B >> p & 1) == 0 || pads != run) {
        return false;
    }
    const __m512i clean = _mm512_maskz_mov_epi8(~pads, values);
    const __m512i pairs = _mm512_maddubs_epi16(clean, _mm512_set1_epi16(0x0120));
    const __m512i quads = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010400));
    const __m512i joined = _mm512_or_si512(_mm512_srli_epi64(_mm512_slli_epi64(quads, 44), 24),
                                           _mm512_srli_epi64(quads, 32));
    // Bytes of the last group: 5, 4, 3, 2 or 1 for 0, 1, 3, 4 or 6 "="; its 40 bits
    // below them are zero in the one encoding there is.
    const unsigned last_bytes = 5 * (8 - p) / 8;
    const auto last = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(
        _mm512_permutexvar_epi64(_mm512_set1_epi64(static_cast<long long>(t / 8 - 1)), joined))));
    if (last & ((std::uint64_t{1} << (40 - 8 * last_bytes)) - 1)) return false;
    const std::size_t bytes = (t / 8 - 1) * 5 + last_bytes;
    _mm512_mask_storeu_epi8(out, (__mmask64{1} << bytes) - 1, _mm512_maskz_permutexvar_epi8(every_lane, join, joined));
    out += bytes;
    return true;
}

inline DecodeResult decode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out, bool hex,
                                  bool casefold) noexcept {
    const std::size_t n = input.size();
    if (n % 8) return {0, DecodeStatus::bad_length, n};
    const std::uint8_t* in = input.data();
    const std::size_t m = (hex ? 2 : 0) + (casefold ? 1 : 0);
    const __m512i low = _mm512_loadu_si512(wide_tables.values[m][0]);
    const __m512i high = _mm512_loadu_si512(wide_tables.values[m][1]);
    const __m512i join = _mm512_loadu_si512(wide_tables.join);
    const std::uint8_t* map = decode_map_of(hex, casefold);
    std::uint8_t* cursor = out;
    std::size_t i = 0;
    // The last group, which may hold padding, is the core's; a block with a character
    // outside the alphabet stops the loop, and the core finds it.
    if (n > 8) {
        const std::size_t groups_end = n - 8;
        for (; groups_end - i >= 64; i += 64, cursor += 40) {
            if (!decode64(in + i, cursor, low, high, join)) break;
        }
        // The last 8 to 64 characters, padding included, in one block when they are
        // well formed.
        if (n - i <= 64 && decode_last(in + i, n - i, cursor, low, high, join)) {
            return {static_cast<std::size_t>(cursor - out), DecodeStatus::ok, 0};
        }
        i = portable::decode_groups(in, i, groups_end, cursor, map);
    } else if (n == 8 && decode_last(in, 8, cursor, low, high, join)) {
        return {static_cast<std::size_t>(cursor - out), DecodeStatus::ok, 0};
    }
    return decode_rest(input, i, out, cursor, map);
}

MORLIX_TARGET_END

}  // namespace morlix::base32::x86

#endif
