// Uuencoded full lines at AVX-512 VBMI, a line to a vector each way. The uu
// alphabet is 64 characters in a row from space (grave accent for zero where asked),
// so the steps are Base64's with another table.
//
// Encoding: the line's 45 bytes spread into 4-byte lanes (vpermb), the four 6-bit
// values of each lane pulled out by vpmultishiftqb, turned into characters by a
// vpermb from the alphabet, and moved one place up into the line's frame ("M" before,
// the line end after) by a masked vpermb. Decoding: the sixty characters after the
// "M" loaded at once and checked to be 0x20 to 0x60 with LF or CR LF after them, their
// values joined into groups by two multiply-adds and the groups' bytes picked out by
// a vpermb. Byte-identical to uu::encode_lines and uu::decode_lines, the reference,
// and stopping where it stops.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/uu.hpp"
#include "kernels/x86/target.hpp"
#include "kernels/x86/vec.hpp"

namespace morlix::uu::x86 {

using morlix::x86::every_lane;

// Lane g of the spread holds bytes 3g + 1, 3g, 3g + 2, 3g + 1 of the line, the
// order in which vpmultishiftqb finds each 6-bit value at a fixed bit offset.
inline constexpr auto spread_index = [] {
    std::array<std::uint8_t, 64> index{};
    for (unsigned g = 0; g < 16; ++g) {
        const unsigned at = 3 * g < 45 ? 3 * g : 0;
        index[4 * g] = static_cast<std::uint8_t>(at + 1);
        index[4 * g + 1] = static_cast<std::uint8_t>(at);
        index[4 * g + 2] = static_cast<std::uint8_t>(at + 2);
        index[4 * g + 3] = static_cast<std::uint8_t>(at + 1);
    }
    return index;
}();

// Character k of the line's data goes to byte k + 1, after the "M".
inline constexpr auto place_index = [] {
    std::array<std::uint8_t, 64> index{};
    for (unsigned k = 1; k < 64; ++k) index[k] = static_cast<std::uint8_t>(k - 1);
    return index;
}();

// Byte 3g + j of a decoded line is byte 2 - j of the 24-bit group in lane g.
inline constexpr auto pack_index = [] {
    std::array<std::uint8_t, 64> index{};
    for (unsigned g = 0; g < 15; ++g) {
        for (unsigned j = 0; j < 3; ++j) index[3 * g + j] = static_cast<std::uint8_t>(4 * g + 2 - j);
    }
    return index;
}();

inline constexpr auto alphabets = [] {
    std::array<std::array<std::uint8_t, 64>, 2> tables{};
    for (unsigned v = 0; v < 64; ++v) {
        tables[0][v] = character(v, false);
        tables[1][v] = character(v, true);
    }
    return tables;
}();

inline constexpr std::uint64_t low_bits(unsigned n) noexcept { return n >= 64 ? ~0ULL : (1ULL << n) - 1; }

MORLIX_TARGET_REGION("avx512f,avx512bw,avx512vbmi")

inline std::size_t encode_lines_avx512(std::span<const std::uint8_t> in, std::uint8_t* out, bool backtick,
                                       bool crlf) noexcept {
    const std::size_t n = in.size();
    const std::uint8_t* const start = in.data();
    const __m512i spread = _mm512_loadu_si512(spread_index.data());
    const __m512i place = _mm512_loadu_si512(place_index.data());
    const __m512i alphabet = _mm512_loadu_si512(alphabets[backtick].data());
    // Per 64-bit lane: the bit offsets of the eight values of two groups.
    const __m512i shifts = _mm512_set1_epi64(0x3036242A1016040ALL);
    // "M", then the line end after the sixty characters.
    alignas(64) std::uint8_t frame_bytes[64] = {'M'};
    frame_bytes[61] = crlf ? '\r' : '\n';
    frame_bytes[62] = '\n';
    const __m512i frame = _mm512_load_si512(frame_bytes);
    const __mmask64 data = low_bits(61) & ~__mmask64{1};
    const std::size_t size = full_line_size + crlf;
    const __mmask64 line_mask = low_bits(static_cast<unsigned>(size));
    std::uint8_t* o = out;
    for (std::size_t i = 0; n - i >= full_line_bytes; i += full_line_bytes) {
        // A whole vector where 64 bytes are there to read, the line's 45 alone at the end.
        const __m512i bytes = n - i >= 64 ? _mm512_loadu_si512(start + i)
                                          : _mm512_maskz_loadu_epi8(low_bits(full_line_bytes), start + i);
        const __m512i values = _mm512_maskz_multishift_epi64_epi8(
            every_lane, shifts, _mm512_maskz_permutexvar_epi8(every_lane, spread, bytes));
        const __m512i chars = _mm512_maskz_permutexvar_epi8(every_lane, values, alphabet);
        _mm512_mask_storeu_epi8(o, line_mask, _mm512_mask_permutexvar_epi8(frame, data, place, chars));
        o += size;
    }
    return static_cast<std::size_t>(o - out);
}

inline LinesResult decode_lines_avx512(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    const std::size_t n = in.size();
    const std::uint8_t* const start = in.data();
    const __m512i space = _mm512_set1_epi8(0x20);
    const __m512i range = _mm512_set1_epi8(0x40);
    const __m512i low6 = _mm512_set1_epi8(0x3F);
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i pairs = _mm512_set1_epi32(0x01400140);   // first value * 64 + second
    const __m512i groups = _mm512_set1_epi32(0x00011000);  // first pair * 4096 + second
    const __m512i pack = _mm512_loadu_si512(pack_index.data());
    const __mmask64 sixty = low_bits(60);
    const __mmask64 written = low_bits(full_line_bytes);
    std::size_t i = 0;
    std::uint8_t* o = out;
    while (n - i >= full_line_size) {
        const std::uint8_t* p = start + i;
        // The sixty characters and the line end: up to 62 bytes from p + 1, a whole
        // vector where 64 are there to read.
        const std::size_t left = n - i - 1;
        const __m512i v = left >= 64 ? _mm512_loadu_si512(p + 1)
                                     : _mm512_maskz_loadu_epi8(low_bits(left < 62 ? static_cast<unsigned>(left) : 62), p + 1);
        const __m512i t = _mm512_sub_epi8(v, space);
        const __mmask64 good = _mm512_cmple_epu8_mask(t, range) & sixty;
        const __mmask64 lfs = _mm512_cmpeq_epi8_mask(v, lf) >> 60;
        const __mmask64 crs = _mm512_cmpeq_epi8_mask(v, cr) >> 60;
        // LF after the sixty, or CR LF; a byte past the end of the input reads as 0.
        const std::size_t size = (lfs & 1) ? full_line_size : ((crs & (lfs >> 1)) & 1) ? full_line_size + 1 : 0;
        if ((good != sixty) | (size == 0) | (p[0] != 'M')) break;
        const __m512i values = _mm512_and_si512(t, low6);
        const __m512i joined = _mm512_madd_epi16(_mm512_maddubs_epi16(values, pairs), groups);
        _mm512_mask_storeu_epi8(o, written, _mm512_maskz_permutexvar_epi8(every_lane, pack, joined));
        i += size;
        o += full_line_bytes;
    }
    return {i, static_cast<std::size_t>(o - out)};
}

MORLIX_TARGET_END

}  // namespace morlix::uu::x86
#endif
