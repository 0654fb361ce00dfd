// Base64 kernels for x86-64 with SSSE3 and AVX2, byte-identical to the scalar core
// in core/base64.hpp. Each function carries its own target attribute, so the file
// builds without -m flags and a kernel runs only where the dispatcher found its
// instructions. Every table is derived from the alphabet. Pure: no interpreter, no
// allocation.
#pragma once

#include "core/base64.hpp"
#include "kernels/base64_blocks.hpp"
#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <immintrin.h>

namespace morlix::base64::x86 {

#define MORLIX_SSSE3 [[gnu::target("ssse3")]]
#define MORLIX_AVX2 [[gnu::target("avx2")]]
#define MORLIX_AVX512VBMI [[gnu::target("avx512f,avx512bw,avx512vbmi")]]

// ------------------------------------------------------------------ tables

// Encoding: a six-bit value v becomes the character v + shift[class(v)]. The classes
// are what three vector steps compute: a saturating subtraction of 51 (0 up to 51,
// then 1 to 12), plus one for every v above 25. That puts 0-25, 26-51, each of
// 52-61, 62 and 63 apart, and each class is a run of consecutive characters.
constexpr unsigned encode_class(unsigned v) noexcept { return (v > 51 ? v - 51 : 0) + (v > 25 ? 1 : 0); }

struct EncodeTable {
    std::int8_t shift[16];
    bool ok;  // every class has one shift
};

constexpr EncodeTable make_encode_table() noexcept {
    EncodeTable table{};
    bool seen[16] = {};
    table.ok = true;
    for (unsigned v = 0; v < 64; ++v) {
        const unsigned c = encode_class(v);
        const int shift = static_cast<unsigned char>(alphabet[v]) - static_cast<int>(v);
        if (seen[c] && table.shift[c] != shift) table.ok = false;
        seen[c] = true;
        table.shift[c] = static_cast<std::int8_t>(shift);
    }
    return table;
}

inline constexpr EncodeTable encode_table = make_encode_table();
static_assert(encode_table.ok);

// Decoding looks at a character's two nibbles. High nibbles that admit the same set
// of low nibbles share a class, which has one bit; invalid[lo] holds the bit of every
// class whose set lacks lo, so a character is in the alphabet exactly when
// invalid[lo] & class_bit[hi] is 0 (bytes of 0x80 and above have classes that
// admit nothing). The value is the character plus shift[hi], except for the one
// character whose shift differs from the others of its high nibble ("/"): it is
// recognised by comparison and takes shift[hi - 1], a slot whose own nibble has no
// alphabet character.
struct DecodeTable {
    std::uint8_t invalid[16];
    std::uint8_t class_bit[16];
    std::int8_t shift[16];
    std::uint8_t odd;
    bool ok;
};

constexpr DecodeTable make_decode_table() noexcept {
    DecodeTable table{};
    table.ok = true;
    std::uint16_t admitted[16] = {};
    for (unsigned v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(alphabet[v]);
        admitted[c >> 4] |= static_cast<std::uint16_t>(1u << (c & 0x0F));
    }
    std::uint16_t sets[8] = {};
    unsigned classes = 0;
    for (unsigned hi = 0; hi < 16; ++hi) {
        unsigned k = 0;
        while (k < classes && sets[k] != admitted[hi]) ++k;
        if (k == classes) {
            if (classes == 8) {
                table.ok = false;
                return table;
            }
            sets[classes++] = admitted[hi];
        }
        table.class_bit[hi] = static_cast<std::uint8_t>(1u << k);
    }
    for (unsigned lo = 0; lo < 16; ++lo) {
        for (unsigned k = 0; k < classes; ++k) {
            if (!(sets[k] >> lo & 1)) table.invalid[lo] |= static_cast<std::uint8_t>(1u << k);
        }
    }
    bool seen[16] = {};
    for (unsigned v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(alphabet[v]);
        const unsigned hi = c >> 4;
        const int shift = static_cast<int>(v) - c;
        if (!seen[hi]) {
            seen[hi] = true;
            table.shift[hi] = static_cast<std::int8_t>(shift);
        } else if (table.shift[hi] != shift) {
            if (table.odd != 0 || hi == 0 || admitted[hi - 1] != 0) table.ok = false;
            table.odd = c;
            table.shift[hi - 1] = static_cast<std::int8_t>(shift);
        }
    }
    return table;
}

inline constexpr DecodeTable decode_table = make_decode_table();
static_assert(decode_table.ok);

// Bytes s0 s1 s2 of a group to the order s1 s0 s2 s1 in each 32-bit lane: the two
// 16-bit halves are then s0:s1 and s1:s2, each holding two of the six-bit values.
#define MORLIX_BASE64_SPREAD(o) o + 1, o + 0, o + 2, o + 1, o + 4, o + 3, o + 5, o + 4, \
                                o + 7, o + 6, o + 8, o + 7, o + 10, o + 9, o + 11, o + 10

// ------------------------------------------------------------------ SSSE3

MORLIX_SSSE3 inline __m128i load16(const void* p) noexcept {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// A table as an immediate vector. A load from the table would be repeated after every
// store to the output, which may alias it.
#define MORLIX_BASE64_ROW(t) static_cast<char>(t[0]), static_cast<char>(t[1]), static_cast<char>(t[2]), \
    static_cast<char>(t[3]), static_cast<char>(t[4]), static_cast<char>(t[5]), static_cast<char>(t[6]),  \
    static_cast<char>(t[7]), static_cast<char>(t[8]), static_cast<char>(t[9]), static_cast<char>(t[10]), \
    static_cast<char>(t[11]), static_cast<char>(t[12]), static_cast<char>(t[13]), static_cast<char>(t[14]), \
    static_cast<char>(t[15])

template <class T>
MORLIX_SSSE3 inline __m128i table16(const T (&t)[16]) noexcept {
    return _mm_setr_epi8(MORLIX_BASE64_ROW(t));
}

// Groups spread as above to the four six-bit values, one per byte, in text order.
// In the low half s0:s1 the first value is bits 10-15 and the second bits 4-9; in
// the high half s1:s2 the third is bits 6-11 and the fourth bits 0-5. A high
// multiplication moves the first and third down to bit 0, a low one the second and
// fourth up to bit 8.
MORLIX_SSSE3 inline __m128i indices16(__m128i spread) noexcept {
    const __m128i first_third = _mm_mulhi_epu16(_mm_and_si128(spread, _mm_set1_epi32(0x0FC0FC00)),
                                                _mm_set1_epi32(0x04000040));
    const __m128i second_fourth = _mm_mullo_epi16(_mm_and_si128(spread, _mm_set1_epi32(0x003F03F0)),
                                                  _mm_set1_epi32(0x01000010));
    return _mm_or_si128(first_third, second_fourth);
}

MORLIX_SSSE3 inline __m128i characters16(__m128i indices) noexcept {
    __m128i cls = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    cls = _mm_sub_epi8(cls, _mm_cmpgt_epi8(indices, _mm_set1_epi8(25)));
    return _mm_add_epi8(indices, _mm_shuffle_epi8(table16(encode_table.shift), cls));
}

// 12 bytes (16 read) to 16 characters.
MORLIX_SSSE3 inline void encode12(const std::uint8_t* in, std::uint8_t* out) noexcept {
    const __m128i spread = _mm_shuffle_epi8(load16(in), _mm_setr_epi8(MORLIX_BASE64_SPREAD(0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), characters16(indices16(spread)));
}

// Encodes groups of three while 16 bytes can be read; returns the bytes taken.
MORLIX_SSSE3 inline std::size_t encode_run_ssse3(const std::uint8_t* in, std::size_t n,
                                                std::uint8_t* out) noexcept {
    std::size_t i = 0;
    for (; n - i >= 16; i += 12, out += 16) encode12(in + i, out);
    return i;
}

MORLIX_SSSE3 inline std::size_t encode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out,
                                             bool newline) noexcept {
    const std::size_t taken = encode_run_ssse3(input.data(), input.size(), out);
    return taken / 3 * 4 + base64::encode(input.subspan(taken), out + taken / 3 * 4, newline);
}

// The six-bit values of 16 characters; `dirty` gets a bit for each character outside
// the alphabet.
MORLIX_SSSE3 inline __m128i values16(__m128i c, std::uint32_t& dirty) noexcept {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(c, 4), nibble);
    const __m128i lo = _mm_and_si128(c, nibble);
    const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(table16(decode_table.invalid), lo),
                                      _mm_shuffle_epi8(table16(decode_table.class_bit), hi));
    dirty = ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128()))) & 0xFFFF;
    const __m128i odd = _mm_cmpeq_epi8(c, _mm_set1_epi8(static_cast<char>(decode_table.odd)));
    const __m128i slot = _mm_add_epi8(hi, odd);
    return _mm_add_epi8(c, _mm_shuffle_epi8(table16(decode_table.shift), slot));
}

// Values a b c d of each group to the 24 bits a:b:c:d in a 32-bit lane (two
// multiply-adds), whose three bytes, high first, are the group's bytes.
MORLIX_SSSE3 inline __m128i join16(__m128i values) noexcept {
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
}

#define MORLIX_BASE64_GATHER 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

struct Ssse3Block {
    static constexpr std::size_t chars = 16;
    static constexpr std::size_t stores = 16;
    MORLIX_SSSE3 static std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        std::uint32_t dirty;
        const __m128i values = values16(load16(in), dirty);
        const __m128i bytes = _mm_shuffle_epi8(join16(values), _mm_setr_epi8(MORLIX_BASE64_GATHER));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
        return dirty;
    }
};

MORLIX_SSSE3 inline DecodeResult decode_ssse3(std::span<const std::uint8_t> input,
                                              std::uint8_t* out) noexcept {
    return blocks::decode<Ssse3Block>(input, out);
}

// ------------------------------------------------------------------- AVX2

template <class T>
MORLIX_AVX2 inline __m256i table32(const T (&t)[16]) noexcept {
    return _mm256_setr_epi8(MORLIX_BASE64_ROW(t), MORLIX_BASE64_ROW(t));
}

MORLIX_AVX2 inline __m256i indices32(__m256i spread) noexcept {
    const __m256i first_third = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0FC0FC00)),
                                                   _mm256_set1_epi32(0x04000040));
    const __m256i second_fourth = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003F03F0)),
                                                     _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(first_third, second_fourth);
}

MORLIX_AVX2 inline __m256i characters32(__m256i indices) noexcept {
    __m256i cls = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
    cls = _mm256_sub_epi8(cls, _mm256_cmpgt_epi8(indices, _mm256_set1_epi8(25)));
    return _mm256_add_epi8(indices, _mm256_shuffle_epi8(table32(encode_table.shift), cls));
}

MORLIX_AVX2 inline void store32(std::uint8_t* out, __m256i v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

// 24 bytes to 32 characters, one 128-bit lane per 12 bytes, loaded apart (28 read).
MORLIX_AVX2 inline void encode24(const std::uint8_t* in, std::uint8_t* out) noexcept {
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(load16(in)), load16(in + 12), 1);
    const __m256i spread = _mm256_setr_epi8(MORLIX_BASE64_SPREAD(0), MORLIX_BASE64_SPREAD(0));
    store32(out, characters32(indices32(_mm256_shuffle_epi8(v, spread))));
}

// Encodes groups of three while 28 bytes can be read; returns the bytes taken. After
// the first block, each loads 32 bytes from 4 before it, which puts the low lane's
// 12 bytes at offset 4 and the high lane's at 0.
MORLIX_AVX2 inline std::size_t encode_run_avx2(const std::uint8_t* in, std::size_t n,
                                              std::uint8_t* out) noexcept {
    if (n < 28) return 0;
    encode24(in, out);
    const __m256i spread = _mm256_setr_epi8(MORLIX_BASE64_SPREAD(4), MORLIX_BASE64_SPREAD(0));
    std::size_t i = 24;
    out += 32;
    for (; n - i >= 28; i += 24, out += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i - 4));
        store32(out, characters32(indices32(_mm256_shuffle_epi8(v, spread))));
    }
    return i;
}

MORLIX_AVX2 inline std::size_t encode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out,
                                           bool newline) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    std::size_t taken = encode_run_avx2(in, n, out);
    taken += encode_run_ssse3(in + taken, n - taken, out + taken / 3 * 4);
    return taken / 3 * 4 + base64::encode(input.subspan(taken), out + taken / 3 * 4, newline);
}

struct Avx2Block {
    static constexpr std::size_t chars = 32;
    static constexpr std::size_t stores = 32;
    MORLIX_AVX2 static std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
        const __m256i lo = _mm256_and_si256(c, nibble);
        const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(table32(decode_table.invalid), lo),
                                             _mm256_shuffle_epi8(table32(decode_table.class_bit), hi));
        const auto dirty = ~static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
        const __m256i slot = _mm256_add_epi8(
            hi, _mm256_cmpeq_epi8(c, _mm256_set1_epi8(static_cast<char>(decode_table.odd))));
        const __m256i values = _mm256_add_epi8(c, _mm256_shuffle_epi8(table32(decode_table.shift), slot));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i joined = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        // 12 bytes at the start of each lane, then the lanes side by side.
        const __m256i gathered =
            _mm256_shuffle_epi8(joined, _mm256_setr_epi8(MORLIX_BASE64_GATHER, MORLIX_BASE64_GATHER));
        store32(out, _mm256_permutevar8x32_epi32(gathered, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7)));
        return dirty;
    }
};

MORLIX_AVX2 inline DecodeResult decode_avx2(std::span<const std::uint8_t> input,
                                            std::uint8_t* out) noexcept {
    return blocks::decode<Avx2Block>(input, out);
}

// ------------------------------------------------------------- AVX-512 VBMI

// Tables of 64 bytes for the whole-register byte permutations.
struct WideTables {
    std::uint8_t spread[64];      // bytes of 16 groups, spread as above
    std::uint8_t gather[64];      // the three bytes of each joined 32-bit lane, high first
    std::uint8_t values[2][64];   // decode_map for 0-127, 0x80 for a byte outside the alphabet
};

constexpr WideTables make_wide_tables() noexcept {
    WideTables t{};
    for (unsigned g = 0; g < 16; ++g) {
        const auto at = static_cast<std::uint8_t>(3 * g);
        const std::uint8_t order[4] = {1, 0, 2, 1};
        for (unsigned k = 0; k < 4; ++k) t.spread[4 * g + k] = static_cast<std::uint8_t>(at + order[k]);
        for (unsigned k = 0; k < 3; ++k) t.gather[3 * g + k] = static_cast<std::uint8_t>(4 * g + 2 - k);
    }
    for (unsigned c = 0; c < 128; ++c) t.values[c / 64][c % 64] = decode_map[c] < 64 ? decode_map[c] : 0x80;
    return t;
}

inline constexpr WideTables wide_tables = make_wide_tables();

MORLIX_AVX512VBMI inline __m512i load64(const void* p) noexcept { return _mm512_loadu_si512(p); }

// The unmasked forms of the byte permutations leave their unused source undefined,
// which GCC 12 reports as uninitialised; an all-ones zeroing mask gives the same
// instruction.
inline constexpr __mmask64 every_lane = ~__mmask64{0};

// The four six-bit values of each spread group (see indices16) as 8-bit fields at
// bit offsets 10, 4, 22 and 16 of its 32-bit lane, taken by one multishift; the two
// bits above each value are ignored by the alphabet permutation that follows.
inline constexpr long long value_offsets = 0x3036242A1016040ALL;

// Groups of three while 64 bytes can be read: 48 bytes to 64 characters in a spread,
// a multishift and a permutation through the alphabet. Returns the bytes taken.
MORLIX_AVX512VBMI inline std::size_t encode_run_avx512vbmi(const std::uint8_t* in, std::size_t n,
                                                          std::uint8_t* out) noexcept {
    const __m512i spread = load64(wide_tables.spread);
    const __m512i offsets = _mm512_set1_epi64(value_offsets);
    const __m512i characters = load64(alphabet);
    std::size_t i = 0;
    for (; n - i >= 64; i += 48, out += 64) {
        const __m512i groups = _mm512_maskz_permutexvar_epi8(every_lane, spread, load64(in + i));
        const __m512i indices = _mm512_maskz_multishift_epi64_epi8(every_lane, offsets, groups);
        _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(every_lane, indices, characters));
    }
    return i;
}

MORLIX_AVX512VBMI inline std::size_t encode_avx512vbmi(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                       bool newline) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    std::size_t taken = 0;
    // A 64-byte store that straddles two cache lines costs about two; a bytes
    // object's data is 16-byte aligned but usually not 64. Blocks of 16 and 32
    // characters first, until the output is aligned.
    while (n - taken >= 28 && (reinterpret_cast<std::uintptr_t>(out) & 15) == 0 &&
           (reinterpret_cast<std::uintptr_t>(out) & 63) != 0) {
        if ((reinterpret_cast<std::uintptr_t>(out) & 63) == 32) {
            encode24(in + taken, out);
            taken += 24;
            out += 32;
        } else {
            encode12(in + taken, out);
            taken += 12;
            out += 16;
        }
    }
    const std::size_t wide = encode_run_avx512vbmi(in + taken, n - taken, out);
    taken += wide;
    out += wide / 3 * 4;
    const std::size_t narrow = encode_run_avx2(in + taken, n - taken, out);
    taken += narrow;
    out += narrow / 3 * 4;
    const std::size_t narrower = encode_run_ssse3(in + taken, n - taken, out);
    taken += narrower;
    out += narrower / 3 * 4;
    return taken / 3 * 4 + base64::encode(input.subspan(taken), out, newline);
}

// 64 characters: a two-table permutation on their low seven bits gives the values,
// with the top bit set for a character outside the alphabet, and the characters'
// own top bit marks the bytes of 0x80 and above.
struct Avx512VbmiBlock {
    static constexpr std::size_t chars = 64;
    static constexpr std::size_t stores = 64;
    MORLIX_AVX512VBMI static std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        __m512i c = load64(in);
        // Kept in a register: the permutation takes the register of its index, and
        // the compiler would read the characters again for the test below, a second
        // load that costs twice when it straddles two cache lines.
        __asm__("" : "+v"(c));
        const __m512i values = _mm512_permutex2var_epi8(load64(wide_tables.values[0]), c,
                                                        load64(wide_tables.values[1]));
        const std::uint64_t dirty = _mm512_movepi8_mask(_mm512_or_si512(values, c));
        const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
        const __m512i joined = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
        const __m512i gather = load64(wide_tables.gather);
        _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(every_lane, gather, joined));
        return dirty;
    }
};

MORLIX_AVX512VBMI inline DecodeResult decode_avx512vbmi(std::span<const std::uint8_t> input,
                                                        std::uint8_t* out) noexcept {
    return blocks::decode<Avx512VbmiBlock>(input, out);
}

#undef MORLIX_BASE64_SPREAD
#undef MORLIX_BASE64_ROW
#undef MORLIX_BASE64_GATHER
#undef MORLIX_SSSE3
#undef MORLIX_AVX2
#undef MORLIX_AVX512VBMI

}  // namespace morlix::base64::x86

#endif
