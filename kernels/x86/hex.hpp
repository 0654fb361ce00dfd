// Hexadecimal kernels for x86-64 with SSSE3 and AVX2, byte-identical to the scalar
// core in core/hex.hpp. Each function carries its own target attribute, so the
// file builds without -m flags and a kernel runs only where the dispatcher found
// its instructions. Pure: no interpreter, no allocation.
#pragma once

#include "kernels/cpu.hpp"
#include "core/hex.hpp"

#if MORLIX_X86_KERNELS

#include <immintrin.h>

#include <array>
#include <cstring>

namespace morlix::hex::x86 {

#define MORLIX_SSSE3 [[gnu::target("ssse3")]]
#define MORLIX_AVX2 [[gnu::target("avx2")]]

// Two digits per byte value, for the short runs that a vector does not fill.
inline constexpr std::array<char, 512> digit_pairs = [] {
    std::array<char, 512> pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs[2 * b] = lower_digits[b >> 4];
        pairs[2 * b + 1] = lower_digits[b & 0x0F];
    }
    return pairs;
}();

inline void encode_short(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(out + 2 * i, &digit_pairs[2 * in[i]], 2);
}

// ------------------------------------------------------------------ SSSE3

// The high and low digit of each of 16 bytes, as two vectors of characters.
MORLIX_SSSE3 inline void digits16(__m128i v, __m128i& high, __m128i& low) noexcept {
    const __m128i table = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                        'b', 'c', 'd', 'e', 'f');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    high = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    low = _mm_shuffle_epi8(table, _mm_and_si128(v, nibble));
}

MORLIX_SSSE3 inline void encode16(const std::uint8_t* in, std::uint8_t* out) noexcept {
    __m128i high, low;
    digits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), high, low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(high, low));
}

// One run of bytes in digits, vectors first; returns the end of its output.
MORLIX_SSSE3 inline std::uint8_t* encode_run_ssse3(const std::uint8_t* in, std::size_t n,
                                                  std::uint8_t* out) noexcept {
    for (; n >= 16; n -= 16, in += 16, out += 32) encode16(in, out);
    encode_short(in, n, out);
    return out + 2 * n;
}

MORLIX_SSSE3 inline void encode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    encode_run_ssse3(input.data(), input.size(), out);
}

// A block of whole groups of `width` bytes (1 to 8) that fits one 16-byte load,
// written with a separator after every group: at most 48 characters, built as
// three vectors, each from the high digits, the low digits and the separator
// through one shuffle each (index 0x80 yields zero; the separator row is an and-mask).
struct GroupedBlock {
    std::uint8_t in_bytes;
    std::uint8_t out_bytes;
    std::uint8_t masks[3][3][16];  // per vector: high, low, separator
};

inline constexpr std::size_t widest_block_group = 8;

inline constexpr auto grouped_blocks = [] {
    std::array<GroupedBlock, widest_block_group + 1> blocks{};
    for (std::size_t width = 1; width <= widest_block_group; ++width) {
        GroupedBlock& block = blocks[width];
        const std::size_t groups = 16 / width;
        block.in_bytes = static_cast<std::uint8_t>(groups * width);
        block.out_bytes = static_cast<std::uint8_t>(groups * (2 * width + 1));
        for (std::size_t p = 0; p < 48; ++p) {
            auto& high = block.masks[p / 16][0][p % 16];
            auto& low = block.masks[p / 16][1][p % 16];
            auto& sep = block.masks[p / 16][2][p % 16];
            high = low = 0x80;
            sep = 0;
            if (p >= block.out_bytes) continue;
            const std::size_t at = p % (2 * width + 1);
            const auto byte = static_cast<std::uint8_t>(p / (2 * width + 1) * width + at / 2);
            if (at == 2 * width) {
                sep = 0xFF;
            } else if (at % 2 == 0) {
                high = byte;
            } else {
                low = byte;
            }
        }
    }
    return blocks;
}();

MORLIX_SSSE3 inline void encode_block(const std::uint8_t* in, std::uint8_t* out, const GroupedBlock& block,
                                      __m128i sep) noexcept {
    __m128i high, low;
    digits16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), high, low);
    for (int vec = 0; vec < 3; ++vec) {
        const auto* m = block.masks[vec];
        const __m128i h = _mm_shuffle_epi8(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m[0])));
        const __m128i l = _mm_shuffle_epi8(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m[1])));
        const __m128i s = _mm_and_si128(sep, _mm_loadu_si128(reinterpret_cast<const __m128i*>(m[2])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * vec), _mm_or_si128(_mm_or_si128(h, l), s));
    }
}

// As hex::encode_grouped: `sep` between groups of |group| bytes, counted from the
// right when group > 0 and from the left when group < 0. group must not be 0.
// Groups are short as a rule, so 16-byte vectors serve every instruction set.
MORLIX_SSSE3 inline void encode_grouped_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out,
                                              std::uint8_t sep, long long group) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const std::size_t width = group < 0 ? static_cast<std::size_t>(-group) : static_cast<std::size_t>(group);
    if (width >= n) {
        encode_run_ssse3(in, n, out);
        return;
    }
    std::uint8_t* const end = out + 2 * n + separator_count(n, width);
    // Counting from the right leaves the short group first; from the left, last.
    std::size_t take = group > 0 ? n % width : width;
    if (take == 0) take = width;
    std::size_t i = 0;
    if (width <= widest_block_group) {
        if (take < width) {
            out = encode_run_ssse3(in, take, out);
            *out++ = sep;
            i = take;
        }
        // From here every group is whole; a block is taken while a byte follows it
        // (so its last separator is due) and its three stores stay inside the output.
        const GroupedBlock& block = grouped_blocks[width];
        const __m128i separator = _mm_set1_epi8(static_cast<char>(sep));
        while (i + 16 < n && out + 48 <= end) {
            encode_block(in + i, out, block, separator);
            i += block.in_bytes;
            out += block.out_bytes;
        }
        take = n - i < width ? n - i : width;
    }
    while (true) {
        out = encode_run_ssse3(in + i, take, out);
        i += take;
        if (i == n) return;
        *out++ = sep;
        take = n - i < width ? n - i : width;  // counted from the left, the last group is short
    }
}

// The digit values of 16 characters, and in `valid` 0xFF for each character that
// is a hexadecimal digit: "0"-"9" minus "0" is at most 9; "A"-"F" and "a"-"f" with
// bit 5 set, minus "a", at most 5. An unsigned minimum tests each range at once.
MORLIX_SSSE3 inline __m128i digit_values16(__m128i v, __m128i& valid) noexcept {
    const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    valid = _mm_or_si128(is_digit, is_letter);
    return _mm_or_si128(_mm_and_si128(is_digit, digit),
                        _mm_and_si128(is_letter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// 32 characters to 16 bytes; false if any character is not a digit.
MORLIX_SSSE3 inline bool decode32(const std::uint8_t* in, std::uint8_t* out) noexcept {
    __m128i valid0, valid1;
    const __m128i a = digit_values16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), valid0);
    const __m128i b = digit_values16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)), valid1);
    if (_mm_movemask_epi8(_mm_and_si128(valid0, valid1)) != 0xFFFF) return false;
    // Each pair (high, low) becomes high * 16 + low in one 16-bit lane.
    const __m128i weights = _mm_set1_epi16(0x0110);
    const __m128i pairs = _mm_packus_epi16(_mm_maddubs_epi16(a, weights), _mm_maddubs_epi16(b, weights));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pairs);
    return true;
}

// As hex::decode, 32 characters at a time. After a failure the output holds
// whatever was written; the caller discards it.
MORLIX_SSSE3 inline DecodeStatus decode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out,
                                              const std::uint8_t* digit_values) noexcept {
    const std::uint8_t* in = input.data();
    std::size_t n = input.size();
    if (n % 2 != 0) return DecodeStatus::odd_length;
    for (; n >= 32; n -= 32, in += 32, out += 16) {
        if (!decode32(in, out)) return DecodeStatus::non_hex_digit;
    }
    return decode({in, n}, out, digit_values);
}

// ------------------------------------------------------------------- AVX2

MORLIX_AVX2 inline void digits32(__m256i v, __m256i& high, __m256i& low) noexcept {
    const __m256i table = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                           'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                           '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
}

// 32 bytes to 64 characters. The unpacks work within 128-bit lanes, so the input's
// quarters are first put in the order 0, 2, 1, 3: the low halves of the two lanes
// are then bytes 0-15 and the high halves bytes 16-31.
MORLIX_AVX2 inline void encode32(const std::uint8_t* in, std::uint8_t* out) noexcept {
    const __m256i v = _mm256_permute4x64_epi64(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), 0xD8);
    __m256i high, low;
    digits32(v, high, low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi8(high, low));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_unpackhi_epi8(high, low));
}

// One run of bytes in digits: 32-byte vectors, one 16-byte vector, then pairs.
MORLIX_AVX2 inline std::uint8_t* encode_run_avx2(const std::uint8_t* in, std::size_t n,
                                                std::uint8_t* out) noexcept {
    for (; n >= 32; n -= 32, in += 32, out += 64) encode32(in, out);
    if (n >= 16) {
        encode16(in, out);
        n -= 16, in += 16, out += 32;
    }
    encode_short(in, n, out);
    return out + 2 * n;
}

MORLIX_AVX2 inline void encode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    encode_run_avx2(input.data(), input.size(), out);
}

MORLIX_AVX2 inline __m256i digit_values32(__m256i v, __m256i& valid) noexcept {
    const __m256i digit = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
    const __m256i letter = _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
    const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
    valid = _mm256_or_si256(is_digit, is_letter);
    return _mm256_or_si256(_mm256_and_si256(is_digit, digit),
                           _mm256_and_si256(is_letter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
}

// 64 characters to 32 bytes; false if any character is not a digit. The pack works
// within lanes, giving quarters in the order 0, 2, 1, 3; one permutation restores it.
MORLIX_AVX2 inline bool decode64(const std::uint8_t* in, std::uint8_t* out) noexcept {
    __m256i valid0, valid1;
    const __m256i a = digit_values32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), valid0);
    const __m256i b = digit_values32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32)), valid1);
    if (_mm256_movemask_epi8(_mm256_and_si256(valid0, valid1)) != -1) return false;
    const __m256i weights = _mm256_set1_epi16(0x0110);
    const __m256i pairs = _mm256_packus_epi16(_mm256_maddubs_epi16(a, weights), _mm256_maddubs_epi16(b, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(pairs, 0xD8));
    return true;
}

// As hex::decode, 64 characters at a time, then one step of 32.
MORLIX_AVX2 inline DecodeStatus decode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out,
                                            const std::uint8_t* digit_values) noexcept {
    const std::uint8_t* in = input.data();
    std::size_t n = input.size();
    if (n % 2 != 0) return DecodeStatus::odd_length;
    for (; n >= 64; n -= 64, in += 64, out += 32) {
        if (!decode64(in, out)) return DecodeStatus::non_hex_digit;
    }
    if (n >= 32) {
        if (!decode32(in, out)) return DecodeStatus::non_hex_digit;
        n -= 32, in += 32, out += 16;
    }
    return decode({in, n}, out, digit_values);
}

#undef MORLIX_SSSE3
#undef MORLIX_AVX2

}  // namespace morlix::hex::x86

#endif
