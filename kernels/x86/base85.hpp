// Base85 kernels for x86-64, byte-identical to the cores in core/base85.hpp.
//
// SSSE3 and AVX2 run the steps of kernels/base85_steps.hpp, three groups (12 bytes,
// 15 characters) to each 16-byte lane: division by 85 as multiplication by
// reciprocals, the digits placed by byte shuffles within the lane, joined by
// multiply-adds. Z85 and Base85 (RFC 1924's alphabet) are two alphabets of the
// same steps. The SSSE3 encoders take long input in two passes (encode_passes).
//
// AVX-512 VBMI takes twelve groups (48 bytes, 60 characters) to a register. Encoding
// divides each group's 32-bit value twice by 85^2, each a multiplication by a
// reciprocal, then the two remainders by 85 in 16 bits (digits60); one permutation
// interleaves the digits. Decoding permutes each group's first four digits into a
// 32-bit lane, joins them by two multiply-adds, and adds the fifth after a
// multiplication by 85; a group worth more than 2^32 - 1, any other character or an
// Ascii85 abbreviation hands the block to the core. Pure: no interpreter, no
// allocation.
#pragma once

#include <bit>
#include <type_traits>

#include "core/base85.hpp"
#include "kernels/base85_tables.hpp"
#include "kernels/cpu.hpp"
#include "kernels/x86/vec.hpp"

#if MORLIX_X86_KERNELS

MORLIX_TARGET_SSSE3
namespace morlix::base85::x86::ssse3 {
using morlix::x86::Vec128;
#include "kernels/base85_steps.hpp"

// The registers of encode_eights: four pairs, 128 bytes a round, register k from in +
// 16k.
struct Eights {
    using Vector = Vec128;
    static constexpr std::size_t pairs = 4;
    static constexpr std::size_t bytes = 32 * pairs;
    MORLIX_VEC_OP static Vec128 load(const std::uint8_t* in, std::size_t k) noexcept {
        return Vec128::load(in + 16 * k);
    }
    MORLIX_VEC_OP static void store(Vec128 first, Vec128 second, Vec128 third, std::uint8_t* out,
                                    std::size_t h) noexcept {
        out += 40 * h;
        first.store(out);
        second.store(out + 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 32), third.v);
    }
};

// The SSSE3 Z85 and Base85 encoder in two passes over blocks of input that stay in the
// first-level cache: the digits of a block into a buffer, then their characters put
// in text order. Without AVX each instruction overwrites its first operand, and the
// one loop doing both ran out of the 16 registers: it took its constants from memory
// and spilled, and at two memory operands a cycle those loads held it. Each pass keeps
// its constants in registers.
//
// The digits: a group's value v is high * 85^2 + low with high = (v * 0x9121B243) >> 44,
// exact for every 32-bit v; the first digit is high / 85^2 in single precision, exact
// for every high below 2^20 with the reciprocal rounded up; `middle`, the rest of
// high, and `low` pack into 16-bit words, each split into two digits by x / 85 =
// (x * 24674) >> 21, exact for every x below 15196.
struct PassTables {
    std::uint8_t swap[16];
    // For each of the 16-byte pieces of the 40 characters of a register pair (the
    // last of 8): the bytes picked from its first register, its second, and the
    // first digits of two pairs (`firsts` for the pair that comes first, `later` for
    // the next); 0x80 for none.
    std::uint8_t from[3][2][16];
    std::uint8_t firsts[3][16];
    std::uint8_t later[3][16];
};

constexpr PassTables make_pass_tables() noexcept {
    PassTables t{};
    for (std::size_t k = 0; k < 16; ++k) t.swap[k] = static_cast<std::uint8_t>(k / 4 * 4 + 3 - k % 4);
    for (auto& piece : t.from) {
        for (auto& source : piece) {
            for (auto& b : source) b = 0x80;
        }
    }
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t k = 0; k < 16; ++k) t.firsts[j][k] = t.later[j][k] = 0x80;
    }
    // A register's digits: words 0-3 hold d3 and d4 of groups 0-3, words 4-7 d1 and
    // d2. The first digits of four registers: byte 4r + g for group g of register r.
    constexpr std::uint8_t at[5] = {0, 8, 9, 0, 1};
    for (std::size_t c = 0; c < 40; ++c) {
        const std::size_t g = c / 5, digit = c % 5;
        if (digit == 0) {
            t.firsts[c / 16][c % 16] = static_cast<std::uint8_t>(g);
            t.later[c / 16][c % 16] = static_cast<std::uint8_t>(8 + g);
        } else {
            t.from[c / 16][g / 4][c % 16] = static_cast<std::uint8_t>(at[digit] + 2 * (g % 4));
        }
    }
    return t;
}

inline constexpr PassTables pass_tables = make_pass_tables();

// Input bytes a block: 1024 characters of text, which the two passes share in L1.
inline constexpr std::size_t pass_block = 256;

// The digits of `pass_block` bytes at `in`: 16 bytes of digits per 16 input bytes in
// `digits`, and the first digits of each 64 bytes in 16 bytes of `firsts`.
MORLIX_VEC_OP void digits_pass(const std::uint8_t* in, std::uint8_t* digits, std::uint8_t* firsts) noexcept {
    using V = Vec128;
    const V swap = hidden(V::table(pass_tables.swap));
    const V reciprocal = hidden(V::splat32(0x9121B243));
    const V square = hidden(V::splat32(7225));
    const V words = hidden(V::splat32(0xFFFF));
    const __m128 inverse = _mm_castsi128_ps(hidden(V{_mm_castps_si128(_mm_set1_ps(0x1.22436ap-13f))}).v);
    const V divide = hidden(V::splat16(24674));
    const V remainder = hidden(V::splat16(85 * 256 - 1));
    for (std::size_t j = 0; j < pass_block; j += 64) {
        // Four registers side by side: one's chain of steps is long, and the
        // processor overlaps them.
        V v[4], high[4], low[4], first[4];
        for (std::size_t k = 0; k < 4; ++k) v[k] = pick(V::load(in + j + 16 * k), swap);
        for (std::size_t k = 0; k < 4; ++k) high[k] = shr32<12>(mulhi_u32(v[k], reciprocal));
        for (std::size_t k = 0; k < 4; ++k) low[k] = sub16(v[k], mullo16(high[k], square)) & words;
        for (std::size_t k = 0; k < 4; ++k) {
            first[k] = V{_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(high[k].v), inverse))};
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // middle and low, each below 2^13, as eight words.
            const V middle{_mm_sub_epi32(high[k].v, _mm_madd_epi16(first[k].v, square.v))};
            const V pair{_mm_packs_epi32(low[k].v, middle.v)};
            const V q = shr16<5>(V{_mm_mulhi_epu16(pair.v, divide.v)});
            // Each word q + ((x - 85q) << 8), which is (x << 8) - q * (85 * 256 - 1).
            sub16(shl16<8>(pair), mullo16(q, remainder)).store(digits + j + 16 * k);
        }
        const V pairs[2] = {V{_mm_packs_epi32(first[0].v, first[1].v)}, V{_mm_packs_epi32(first[2].v, first[3].v)}};
        V{_mm_packus_epi16(pairs[0].v, pairs[1].v)}.store(firsts + j / 4);
    }
}

// The characters of alphabet A of the digits of `pass_block` bytes, at `out`.
template <const base85::tables::Alphabet& A>
MORLIX_VEC_OP void characters_pass(const std::uint8_t* digits, const std::uint8_t* firsts, std::uint8_t* out) noexcept {
    using V = Vec128;
    const auto& t = pass_tables;
    for (std::size_t j = 0; j < pass_block; j += 64, out += 80) {
        const V d = characters<V, A>(V::load(firsts + j / 4));
        for (std::size_t h = 0; h < 2; ++h) {
            const V a = characters<V, A>(V::load(digits + j + 32 * h));
            const V b = characters<V, A>(V::load(digits + j + 32 * h + 16));
            const auto first = [&](std::size_t piece) {
                return pick(d, h ? V::table(t.later[piece]) : V::table(t.firsts[piece]));
            };
            std::uint8_t* o = out + 40 * h;
            (pick(a, V::table(t.from[0][0])) | first(0)).store(o);
            (pick(a, V::table(t.from[1][0])) | pick(b, V::table(t.from[1][1])) | first(1)).store(o + 16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 32), (pick(b, V::table(t.from[2][1])) | first(2)).v);
        }
    }
}

// Encodes whole blocks of `pass_block` bytes; returns the bytes taken.
template <const base85::tables::Alphabet& A>
MORLIX_VEC_OP std::size_t encode_passes(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    alignas(16) std::uint8_t digits[pass_block];
    alignas(16) std::uint8_t firsts[pass_block / 4];
    std::size_t i = 0;
    for (; input.size() - i >= pass_block; i += pass_block, out += pass_block / 4 * 5) {
        digits_pass(input.data() + i, digits, firsts);
        characters_pass<A>(digits, firsts, out);
    }
    return i;
}
}  // namespace morlix::base85::x86::ssse3
MORLIX_TARGET_END

MORLIX_TARGET_AVX2
namespace morlix::base85::x86::avx2 {
using morlix::x86::Vec128;
using morlix::x86::Vec256;
#include "kernels/base85_steps.hpp"

using Lane128 = LaneBlock<Vec128>;

// The registers of encode_eights: six pairs, 384 bytes a round, lane 0 of register k
// from in + 16k and lane 1 from half a round on, so that each register pair's lanes
// hold eight groups in a row.
struct Eights {
    using Vector = Vec256;
    static constexpr std::size_t pairs = 6;
    static constexpr std::size_t bytes = 64 * pairs;
    MORLIX_VEC_OP static Vec256 load(const std::uint8_t* in, std::size_t k) noexcept {
        return {_mm256_inserti128_si256(_mm256_castsi128_si256(Vec128::load(in + 16 * k).v),
                                        Vec128::load(in + bytes / 2 + 16 * k).v, 1)};
    }
    MORLIX_VEC_OP static void store(Vec256 first, Vec256 second, Vec256 third, std::uint8_t* out,
                                    std::size_t h) noexcept {
        out += 40 * h;
        for (const std::size_t lane : {0, 1}) {
            const __m128i a = lane ? _mm256_extracti128_si256(first.v, 1) : _mm256_castsi256_si128(first.v);
            const __m128i b = lane ? _mm256_extracti128_si256(second.v, 1) : _mm256_castsi256_si128(second.v);
            const __m128i c = lane ? _mm256_extracti128_si256(third.v, 1) : _mm256_castsi256_si128(third.v);
            Vec128{a}.store(out + bytes / 8 * 5 * lane);
            Vec128{b}.store(out + bytes / 8 * 5 * lane + 16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + bytes / 8 * 5 * lane + 32), c);
        }
    }
};

// Two lanes, each loaded and stored apart: 15 characters or 12 bytes to a lane.
struct Block {
    using Vector = Vec256;
    static constexpr std::size_t groups = 6;
    static constexpr std::size_t reads = 28;
    static constexpr std::size_t stores = 28;
    MORLIX_VEC_OP static Vec256 lanes(Vec128 low, Vec128 high) noexcept {
        return {_mm256_inserti128_si256(_mm256_castsi128_si256(low.v), high.v, 1)};
    }
    MORLIX_VEC_OP static Vec256 load_bytes(const std::uint8_t* in) noexcept {
        return lanes(Vec128::load(in), Vec128::load(in + 12));
    }
    MORLIX_VEC_OP static void store_text(Vec256 text, std::uint8_t* out) noexcept {
        Vec128{_mm256_castsi256_si128(text.v)}.store(out);
        Vec128{_mm256_extracti128_si256(text.v, 1)}.store(out + 15);
    }
    MORLIX_VEC_OP static Vec256 load_text(const std::uint8_t* in) noexcept {
        return lanes(Vec128::load(in), Vec128::load(in + 15));
    }
    // Without a branch on the lane that r falls in.
    MORLIX_VEC_OP static Vec256 load_text_across(const std::uint8_t* in, std::size_t r, std::size_t skip) noexcept {
        const std::uint8_t* window = tables::window.from + 32 - r;
        return select(lanes(Vec128::load(window), Vec128::load(window + 15)), load_text(in), load_text(in + skip));
    }
    MORLIX_VEC_OP static void store_bytes(Vec256 bytes, std::uint8_t* out) noexcept {
        Vec128{_mm256_castsi256_si128(bytes.v)}.store(out);
        Vec128{_mm256_extracti128_si256(bytes.v, 1)}.store(out + 12);
    }
};
}  // namespace morlix::base85::x86::avx2
MORLIX_TARGET_END

namespace morlix::base85::x86 {

using morlix::x86::Vec128;
using morlix::x86::Vec256;

// ------------------------------------------------------------------ SSSE3

MORLIX_TARGET_SSSE3

using Lane128 = ssse3::LaneBlock<Vec128>;

[[gnu::flatten]] inline void z85_encode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    std::size_t taken = ssse3::encode_passes<tables::z85>(input, out);
    taken += ssse3::encode_eights<ssse3::Eights, tables::z85>(input.subspan(taken), out + taken / 4 * 5);
    taken += ssse3::encode_run<Lane128, tables::z85>(input.subspan(taken), out + taken / 4 * 5);
    z85_encode(input.subspan(taken), out + taken / 4 * 5);
}

[[gnu::flatten]] inline DecodeResult z85_decode_ssse3(std::span<const std::uint8_t> input,
                                                      std::uint8_t* out) noexcept {
    if (input.size() % 5) return {0, DecodeStatus::bad_length, input.size()};
    std::uint8_t* cursor = out;
    const std::size_t taken = ssse3::decode_run<Lane128, tables::z85>(input, cursor);
    return z85_decode_rest(input, taken, out, cursor);
}

[[gnu::flatten]] inline void base85_encode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                 bool pad) noexcept {
    std::size_t taken = ssse3::encode_passes<tables::base85>(input, out);
    taken += ssse3::encode_eights<ssse3::Eights, tables::base85>(input.subspan(taken), out + taken / 4 * 5);
    taken += ssse3::encode_run<Lane128, tables::base85>(input.subspan(taken), out + taken / 4 * 5);
    base85_encode(input.subspan(taken), out + taken / 4 * 5, pad);
}

[[gnu::flatten]] inline DecodeResult base85_decode_ssse3(std::span<const std::uint8_t> input,
                                                         std::uint8_t* out) noexcept {
    std::uint8_t* cursor = out;
    const std::size_t taken = ssse3::decode_run<Lane128, tables::base85>(input, cursor);
    return base85_decode_rest(input, taken, out, cursor);
}

[[gnu::flatten]] inline std::size_t ascii85_encode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                         Ascii85Options options) noexcept {
    return ssse3::ascii85_encode_blocks<Lane128>(input, out, options);
}

[[gnu::flatten]] inline DecodeResult ascii85_decode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                          std::size_t capacity, bool adobe) noexcept {
    return ssse3::ascii85_decode_blocks<Lane128>(input, out, capacity, adobe);
}

[[gnu::flatten]] inline std::size_t ascii85_abbreviations_ssse3(std::span<const std::uint8_t> input) noexcept {
    return ssse3::ascii85_abbreviations_blocks<Vec128>(input);
}

MORLIX_TARGET_END

// ------------------------------------------------------------------- AVX2

MORLIX_TARGET_AVX2

[[gnu::flatten]] inline void z85_encode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    std::size_t taken = avx2::encode_eights<avx2::Eights, tables::z85>(input, out);
    taken += avx2::encode_run<avx2::Block, tables::z85>(input.subspan(taken), out + taken / 4 * 5);
    const std::size_t more = avx2::encode_run<avx2::Lane128, tables::z85>(input.subspan(taken), out + taken / 4 * 5);
    z85_encode(input.subspan(taken + more), out + (taken + more) / 4 * 5);
}

[[gnu::flatten]] inline DecodeResult z85_decode_avx2(std::span<const std::uint8_t> input,
                                                     std::uint8_t* out) noexcept {
    if (input.size() % 5) return {0, DecodeStatus::bad_length, input.size()};
    std::uint8_t* cursor = out;
    std::size_t taken = avx2::decode_run<avx2::Block, tables::z85>(input, cursor);
    taken += avx2::decode_run<avx2::Lane128, tables::z85>(input.subspan(taken), cursor);
    return z85_decode_rest(input, taken, out, cursor);
}

[[gnu::flatten]] inline void base85_encode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                bool pad) noexcept {
    std::size_t taken = avx2::encode_eights<avx2::Eights, tables::base85>(input, out);
    taken += avx2::encode_run<avx2::Block, tables::base85>(input.subspan(taken), out + taken / 4 * 5);
    const std::size_t more =
        avx2::encode_run<avx2::Lane128, tables::base85>(input.subspan(taken), out + taken / 4 * 5);
    base85_encode(input.subspan(taken + more), out + (taken + more) / 4 * 5, pad);
}

[[gnu::flatten]] inline DecodeResult base85_decode_avx2(std::span<const std::uint8_t> input,
                                                        std::uint8_t* out) noexcept {
    std::uint8_t* cursor = out;
    std::size_t taken = avx2::decode_run<avx2::Block, tables::base85>(input, cursor);
    taken += avx2::decode_run<avx2::Lane128, tables::base85>(input.subspan(taken), cursor);
    return base85_decode_rest(input, taken, out, cursor);
}

[[gnu::flatten]] inline std::size_t ascii85_encode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                        Ascii85Options options) noexcept {
    return avx2::ascii85_encode_blocks<avx2::Block, avx2::Lane128>(input, out, options);
}

[[gnu::flatten]] inline DecodeResult ascii85_decode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                         std::size_t capacity, bool adobe) noexcept {
    return avx2::ascii85_decode_blocks<avx2::Block, avx2::Lane128>(input, out, capacity, adobe);
}

[[gnu::flatten]] inline std::size_t ascii85_abbreviations_avx2(std::span<const std::uint8_t> input) noexcept {
    return avx2::ascii85_abbreviations_blocks<Vec256>(input);
}

MORLIX_TARGET_END

// ------------------------------------------------------------- AVX-512 VBMI

struct WideTables {
    std::uint8_t swap[64];        // 12 big-endian groups to 32-bit lanes; bytes and back
    std::uint8_t interleave[64];  // the five digits of lane g, from two registers (see digits60), to 5g..5g+4
    std::uint8_t leading[64];     // digits 5g..5g+3 to bytes 4g..4g+3
    std::uint8_t last[64];        // digit 5g+4 to byte 4g
    // Of each alphabet (Z85, then Base85): its characters, and its digit map for
    // 0-127 with 0x80 for any other byte.
    std::uint8_t chars[2][2][64];
    std::uint8_t values[2][2][64];
    std::uint8_t iota[64];           // 0, 1, ..., 63
};

constexpr WideTables make_wide_tables() noexcept {
    WideTables t{};
    for (unsigned k = 0; k < 64; ++k) {
        const unsigned g = k / 4 < 12 ? k / 4 : 0;
        t.swap[k] = static_cast<std::uint8_t>(4 * g + 3 - k % 4);
        const unsigned h = k / 5 < 12 ? k / 5 : 0;
        constexpr std::uint8_t from[5] = {1, 2, 64 + 2, 0, 64 + 0};  // d0 d1 | d2 | d3 | d4
        t.interleave[k] = static_cast<std::uint8_t>(4 * h + from[k % 5]);
        t.leading[k] = static_cast<std::uint8_t>(5 * g + k % 4);
        t.last[k] = static_cast<std::uint8_t>(5 * g + 4);
        t.iota[k] = static_cast<std::uint8_t>(k);
    }
    for (unsigned k = 0; k < 128; ++k) {
        t.chars[0][k / 64][k % 64] = static_cast<std::uint8_t>(k < 85 ? z85_alphabet[k] : 0);
        t.values[0][k / 64][k % 64] = z85_map[k] < 85 ? z85_map[k] : 0x80;
        t.chars[1][k / 64][k % 64] = static_cast<std::uint8_t>(k < 85 ? base85_alphabet[k] : 0);
        t.values[1][k / 64][k % 64] = base85_map[k] < 85 ? base85_map[k] : 0x80;
    }
    return t;
}

inline constexpr WideTables wide_tables = make_wide_tables();

MORLIX_TARGET_AVX512

using morlix::x86::every_lane;

inline constexpr __mmask64 bytes48 = (__mmask64{1} << 48) - 1;
inline constexpr __mmask64 chars60 = (__mmask64{1} << 60) - 1;
inline constexpr __mmask16 groups12 = 0x0FFF;

// Each 32-bit lane divided by 7225 (85^2) with the remainder: the quotient is
// (v * 0x9121B243) >> 44 for every 32-bit v, taken on the even and the odd lanes
// apart, as the multiplication gives 64-bit products.
[[gnu::always_inline]] inline __m512i divide7225(__m512i v, __m512i& remainder) noexcept {
    const __m512i reciprocal = _mm512_set1_epi64(0x9121B243);
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(v, reciprocal), 44);
    const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(v, 32), reciprocal);
    // The odd quotient, shifted down by 44, up by 32 into its lane, in one shift.
    const __m512i q = _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(_mm512_srli_epi64(odd, 44), 32));
    remainder = _mm512_sub_epi32(v, _mm512_mullo_epi32(q, _mm512_set1_epi32(7225)));
    return q;
}

// The 60 digits (0-84) of the 12 groups of 48 bytes in memory order, from the
// groups' values in the 32-bit lanes of `v`. Two divisions by 85^2 leave the first
// digit and two numbers below 85^2, which one 16-bit division by 85 splits into the
// other four: x / 85 is (x * 12337) >> 20 for every x below 15196.
[[gnu::always_inline]] inline __m512i digits60(__m512i v) noexcept {
    __m512i low, middle;
    const __m512i high = divide7225(v, low);           // v = high * 7225 + low
    const __m512i d0 = divide7225(high, middle);       // high = d0 * 7225 + middle
    const __m512i pair = _mm512_or_si512(low, _mm512_slli_epi32(middle, 16));
    const __m512i q = _mm512_srli_epi16(_mm512_mulhi_epu16(pair, _mm512_set1_epi16(12337)), 4);
    const __m512i r = _mm512_sub_epi16(pair, _mm512_mullo_epi16(q, _mm512_set1_epi16(85)));
    // Bytes of each lane: q = [d3, 0, d1, 0] with d0 put in at byte 1, r = [d4, 0, d2, 0].
    const __m512i leading = _mm512_or_si512(q, _mm512_slli_epi32(d0, 8));
    return _mm512_permutex2var_epi8(leading, _mm512_loadu_si512(wide_tables.interleave), r);
}

// The values of up to 12 groups at `in`, `load` marking the bytes to read; the
// others are zero.
[[gnu::always_inline]] inline __m512i load_groups(const std::uint8_t* in, __mmask64 load = bytes48) noexcept {
    return _mm512_maskz_permutexvar_epi8(every_lane, _mm512_loadu_si512(wide_tables.swap),
                                         _mm512_maskz_loadu_epi8(load, in));
}

constexpr __mmask64 first(std::size_t k) noexcept { return k >= 64 ? ~__mmask64{0} : (__mmask64{1} << k) - 1; }

// The alphabets of WideTables.
inline constexpr std::size_t z85_digits = 0;
inline constexpr std::size_t base85_digits = 1;

// The whole groups of `input` (its length a multiple of 4) in the digits of alphabet A.
template <std::size_t A>
inline void encode_groups_avx512(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const __m512i low = _mm512_loadu_si512(wide_tables.chars[A][0]);
    const __m512i high = _mm512_loadu_si512(wide_tables.chars[A][1]);
    std::size_t i = 0;
    for (; n - i >= 48; i += 48, out += 60) {
        const __m512i digits = digits60(load_groups(in + i));
        _mm512_mask_storeu_epi8(out, chars60, _mm512_permutex2var_epi8(low, digits, high));
    }
    // The last groups the same way, their bytes read and their characters written
    // under a mask.
    if (const std::size_t r = n - i) {
        const __m512i digits = digits60(load_groups(in + i, first(r)));
        _mm512_mask_storeu_epi8(out, first(r / 4 * 5), _mm512_permutex2var_epi8(low, digits, high));
    }
}

inline void z85_encode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    encode_groups_avx512<z85_digits>(input, out);
}

inline void base85_encode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out, bool pad) noexcept {
    const std::size_t whole = input.size() / 4 * 4;
    encode_groups_avx512<base85_digits>(input.first(whole), out);
    base85_encode_end(input.subspan(whole), out + whole / 4 * 5, pad);
}

// Characters go straight to the output without line breaks, through Lines with them.
inline std::size_t ascii85_encode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out,
                                         Ascii85Options options) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    Lines lines{out, options.wrap};
    if (options.adobe) {
        *lines.out++ = '<';
        *lines.out++ = '~';
        lines.column = 2;
    }
    const __m512i zero = _mm512_set1_epi8(ascii85_zero);
    const __m512i spaces = _mm512_set1_epi32(options.fold_spaces ? 0x20202020 : 0);
    std::size_t i = 0;
    for (; n - i >= 48; i += 48) {
        const __m512i v = load_groups(in + i);
        // Groups that "z" or "y" stand for are written by the core.
        if (_mm512_mask_cmpeq_epi32_mask(groups12, v, _mm512_setzero_si512()) |
            _mm512_mask_cmpeq_epi32_mask(groups12, v, spaces)) {
            ascii85_encode_groups(in + i, 48, options.fold_spaces, lines);
            continue;
        }
        const __m512i chars = _mm512_add_epi8(digits60(v), zero);
        if (!options.wrap) {
            _mm512_mask_storeu_epi8(lines.out, chars60, chars);
            lines.out += 60;
        } else {
            alignas(64) std::uint8_t block[64];
            _mm512_store_si512(block, chars);
            lines.put(block, 60);
        }
    }
    // The last 0 to 47 bytes: in one block, the last group zero-filled and cut to its
    // bytes' count and one, where no group of them is abbreviated.
    const std::size_t r = n - i;
    const __m512i v = load_groups(in + i, first(r));
    const auto whole_groups = static_cast<__mmask16>((1u << (r / 4)) - 1);
    if (r && !(_mm512_mask_cmpeq_epi32_mask(whole_groups, v, _mm512_setzero_si512()) |
               _mm512_mask_cmpeq_epi32_mask(whole_groups, v, spaces))) {
        const std::size_t count = r / 4 * 5 + (r % 4 ? r % 4 + 1 : 0);
        const __m512i chars = _mm512_add_epi8(digits60(v), zero);
        if (!options.wrap) {
            _mm512_mask_storeu_epi8(lines.out, first(count), chars);
            lines.out += count;
        } else {
            alignas(64) std::uint8_t block[64];
            _mm512_store_si512(block, chars);
            lines.put(block, count);
        }
        i = n;
    }
    const std::size_t whole = (n - i) / 4 * 4;
    ascii85_encode_groups(in + i, whole, options.fold_spaces, lines);
    return static_cast<std::size_t>(ascii85_encode_end(in + i + whole, n - i - whole, options, lines) - out);
}

// The values of 12 groups from 60 digits (0-84) in memory order, and the mask of
// the groups worth more than 2^32 - 1.
[[gnu::always_inline]] inline __m512i values60(__m512i digits, __mmask16& overflow) noexcept {
    const __m512i leading = _mm512_maskz_permutexvar_epi8(every_lane, _mm512_loadu_si512(wide_tables.leading), digits);
    const __m512i last = _mm512_maskz_permutexvar_epi8(0x1111111111111111ULL, _mm512_loadu_si512(wide_tables.last),
                                                       digits);
    // d0 * 85 + d1 and d2 * 85 + d3 in 16 bits, then the four as one value below 85^4.
    const __m512i pairs = _mm512_maddubs_epi16(leading, _mm512_set1_epi16(0x0155));
    const __m512i four = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011C39));
    // four * 85 + d4 fits 32 bits exactly when four + (d4 != 0) <= (2^32 - 1) / 85.
    overflow = _mm512_mask_cmpgt_epu32_mask(groups12, _mm512_add_epi32(four, _mm512_min_epu32(last, _mm512_set1_epi32(1))),
                                            _mm512_set1_epi32(50529027));
    return _mm512_add_epi32(_mm512_mullo_epi32(four, _mm512_set1_epi32(85)), last);
}

// The bytes of the first `groups` of 12 values, big-endian, at out.
[[gnu::always_inline]] inline void store_groups(__m512i values, unsigned groups, std::uint8_t* out) noexcept {
    const __mmask64 keep = (__mmask64{1} << (4 * groups)) - 1;
    _mm512_mask_storeu_epi8(out, keep,
                            _mm512_maskz_permutexvar_epi8(every_lane, _mm512_loadu_si512(wide_tables.swap), values));
}

// Decodes the whole groups of `input` (its length a multiple of 5) in the digits of
// alphabet A up to the first block with a fault, which is left to the core to name;
// returns the characters taken, `out` moved on.
template <std::size_t A>
inline std::size_t decode_groups_avx512(std::span<const std::uint8_t> input, std::uint8_t*& out) noexcept {
    const std::size_t n = input.size();
    const std::uint8_t* in = input.data();
    const __m512i low = _mm512_loadu_si512(wide_tables.values[A][0]);
    const __m512i high = _mm512_loadu_si512(wide_tables.values[A][1]);
    std::uint8_t* cursor = out;
    std::size_t i = 0;
    // Blocks of 60 characters; the last, shorter one under a mask.
    const auto block = [&](__m512i c, std::size_t t) {
        const __m512i digits = _mm512_permutex2var_epi8(low, c, high);
        __mmask16 overflow;
        const __m512i values = values60(digits, overflow);
        const auto groups = static_cast<unsigned>(t / 5);
        if ((_mm512_movepi8_mask(_mm512_or_si512(digits, c)) & first(t)) | (overflow & ((1u << groups) - 1))) {
            return false;
        }
        store_groups(values, groups, cursor);
        cursor += 4 * groups;
        return true;
    };
    bool clean = true;
    for (; n - i >= 64; i += 60) {
        if (!block(_mm512_loadu_si512(in + i), 60)) {
            clean = false;
            break;
        }
    }
    while (clean && i < n) {
        const std::size_t t = n - i < 60 ? n - i : 60;
        if (!block(_mm512_maskz_loadu_epi8(first(t), in + i), t)) break;
        i += t;
    }
    out = cursor;
    return i;
}

inline DecodeResult z85_decode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    if (input.size() % 5) return {0, DecodeStatus::bad_length, input.size()};
    std::uint8_t* cursor = out;
    const std::size_t taken = decode_groups_avx512<z85_digits>(input, cursor);
    return z85_decode_rest(input, taken, out, cursor);
}

inline DecodeResult base85_decode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    std::uint8_t* cursor = out;
    const std::size_t taken = decode_groups_avx512<base85_digits>(input.first(input.size() - input.size() % 5), cursor);
    return base85_decode_rest(input, taken, out, cursor);
}

// The count of "z" and "y", 64 characters at a time.
inline std::size_t ascii85_abbreviations_avx512(std::span<const std::uint8_t> input) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const __m512i z = _mm512_set1_epi8('z');
    const __m512i y = _mm512_set1_epi8('y');
    std::size_t count = 0, i = 0;
    for (; n - i >= 64; i += 64) {
        const __m512i c = _mm512_loadu_si512(in + i);
        count += static_cast<std::size_t>(
            std::popcount(_mm512_cmpeq_epi8_mask(c, z) | _mm512_cmpeq_epi8_mask(c, y)));
    }
    return count + ascii85_abbreviations(input.subspan(i));
}

MORLIX_TARGET_END

MORLIX_TARGET_AVX512_VBMI2

// The avx512 level has VBMI2: white space among a block's digits is squeezed out by
// vpcompressb, so that text in lines stays in whole blocks.
inline DecodeResult ascii85_decode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out,
                                          std::size_t capacity, bool adobe) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    std::size_t i = 0;
    if (adobe && !ascii85_start(input, i)) return {0, DecodeStatus::missing_start, i};
    Ascii85State state{out, out + capacity};
    bool ended = false;
    const __m512i zero = _mm512_set1_epi8(ascii85_zero);
    const __m512i eighty_five = _mm512_set1_epi8(85);
    const __m512i iota = _mm512_loadu_si512(wide_tables.iota);
    while (!ended && i < n) {
        // At a group's start: as many whole groups as the next 64 characters hold
        // before anything but digits and white space; then, where that was none, the
        // core up to the next group's start.
        const bool full = n - i >= 64;
        const __mmask64 load = full ? ~__mmask64{0} : first(n - i);
        const __m512i c = full ? _mm512_loadu_si512(in + i) : _mm512_maskz_loadu_epi8(load, in + i);
        const __m512i digits = _mm512_sub_epi8(c, zero);
        const std::uint64_t is_digit = _mm512_cmplt_epu8_mask(digits, eighty_five) & load;
        const bool room = state.limit - state.out >= 48;
        __mmask16 overflow;
        // Twelve groups in a row, the common case, advance by a constant: the next
        // load waits for no test of this one's characters.
        if ((is_digit & chars60) == chars60) {
            const __m512i values = values60(digits, overflow);
            if (!overflow && room) {
                store_groups(values, 12, state.out);
                state.out += 48;
                i += 60;
                continue;
            }
        } else if (is_digit == load && room) {
            // The last digits, all of them, short of a block: their whole groups.
            const unsigned groups = static_cast<unsigned>(n - i) / 5;
            const __m512i values = values60(digits, overflow);
            if (groups && !(overflow & ((1u << groups) - 1))) {
                store_groups(values, groups, state.out);
                state.out += 4 * groups;
                i += 5 * groups;
                if (i == n) break;
            }
        } else if (room) {
            const auto white = [&](char w) { return _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(w)); };
            const std::uint64_t blank =
                (white(' ') | white('\n') | white('\r') | white('\t') | white('\f') | white('\0')) & load;
            const std::uint64_t stop = ~(is_digit | blank) & load;
            const std::uint64_t kept = is_digit & (stop ? (stop & (0 - stop)) - 1 : ~std::uint64_t{0});
            // One line end among 61 characters, the shape of text in lines: 61 taken,
            // a constant again for the next load.
            if (std::popcount(kept & first(61)) == 60) {
                const __m512i values = values60(_mm512_maskz_compress_epi8(kept, digits), overflow);
                if (!overflow) {
                    store_groups(values, 12, state.out);
                    state.out += 48;
                    i += 61;
                    continue;
                }
            }
            const unsigned count = static_cast<unsigned>(std::popcount(kept)) / 5;
            const unsigned groups = count < 12 ? count : 12;
            if (groups) {
                const __m512i values = values60(_mm512_maskz_compress_epi8(kept, digits), overflow);
                if (!(overflow & ((1u << groups) - 1))) {
                    // Just past the last digit taken.
                    const __m512i at = _mm512_maskz_permutexvar_epi8(
                        every_lane, _mm512_set1_epi8(static_cast<char>(5 * groups - 1)),
                        _mm512_maskz_compress_epi8(kept, iota));
                    store_groups(values, groups, state.out);
                    state.out += 4 * groups;
                    i += static_cast<std::size_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(at)) & 0xFF) + 1;
                    continue;
                }
            }
        }
        // Short of a block, the core takes the rest.
        const DecodeStatus status = ascii85_feed(input, i, state, ended, n - i > 64);
        if (status != DecodeStatus::ok) return ascii85_error(status, i, state, out);
    }
    return ascii85_finish(input, i, state, out, ended, adobe);
}

MORLIX_TARGET_END

}  // namespace morlix::base85::x86

#endif
