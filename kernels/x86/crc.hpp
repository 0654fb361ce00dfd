// CRC-CCITT by carry-less multiplication (PCLMULQDQ) for x86-64, with the results of
// crc::reference::ccitt for every input and start value.
//
// The message is read in 16-byte blocks, each byte-reversed so that its first bit is
// the top bit of a 128-bit polynomial, as the CRC reads it. A remainder X standing
// d bits before the end of the data is moved past the next blocks by multiplying
// its two 64-bit halves by x^(d+64) mod P and x^d mod P (16-bit constants) and adding
// the next block; eight such remainders run side by side over 128-byte strides, then
// are folded into one. The last remainder X stands for the data read so far, so its
// CRC (X * x^16 mod P) is the CRC of its own 16 bytes from a zero start, which the
// table path computes along with the bytes that fill no whole block.
//
// The function carries its own target attribute, so the file builds without -m flags
// and runs only where the dispatcher found the instructions. Pure: no interpreter,
// no allocation.
#pragma once

#include "core/crc.hpp"
#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <immintrin.h>

namespace morlix::crc::x86 {

#define MORLIX_CLMUL [[gnu::target("pclmul,ssse3")]]

// Eight remainders of 16 bytes each move 1024 bits per stride; one moves 128 bits.
inline constexpr std::size_t lanes = 8;
inline constexpr std::size_t stride = 16 * lanes;
// Below this the setup and the final reduction cost more than the table path.
inline constexpr std::size_t fold_threshold = 2 * stride;

// What moves a remainder `distance` bits: x^(distance + 64) mod P for its high half,
// x^distance mod P for its low half.
struct Multipliers {
    std::uint64_t high;
    std::uint64_t low;
};
constexpr Multipliers multipliers(unsigned distance) noexcept {
    return {x_power_mod(distance + 64), x_power_mod(distance)};
}
inline constexpr Multipliers stride_multipliers = multipliers(8 * stride);
inline constexpr Multipliers block_multipliers = multipliers(128);

MORLIX_CLMUL inline __m128i as_vector(Multipliers m) noexcept {
    return _mm_set_epi64x(static_cast<long long>(m.high), static_cast<long long>(m.low));
}

MORLIX_CLMUL inline __m128i load_block(const std::uint8_t* p) noexcept {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// A remainder moved by the multipliers of a distance: up to 80 bits, congruent to
// x * x^distance.
MORLIX_CLMUL inline __m128i fold(__m128i x, __m128i by) noexcept {
    return _mm_xor_si128(_mm_clmulepi64_si128(x, by, 0x11), _mm_clmulepi64_si128(x, by, 0x00));
}

MORLIX_CLMUL inline std::uint16_t ccitt_clmul(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    if (data.size() < fold_threshold) return portable::ccitt(data, crc);
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();

    __m128i x[lanes];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < lanes; ++k) x[k] = load_block(p + 16 * k);
    // The start value adds to the message's first sixteen bits.
    x[0] = _mm_xor_si128(x[0], _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0));
    p += stride;
    left -= stride;

    const __m128i by_stride = as_vector(stride_multipliers);
    for (; left >= stride; left -= stride, p += stride) {
#pragma GCC unroll 8
        for (std::size_t k = 0; k < lanes; ++k) {
            x[k] = _mm_xor_si128(fold(x[k], by_stride), load_block(p + 16 * k));
        }
    }
    const __m128i by_block = as_vector(block_multipliers);
    __m128i acc = x[0];
    for (std::size_t k = 1; k < lanes; ++k) acc = _mm_xor_si128(fold(acc, by_block), x[k]);
    for (; left >= 16; left -= 16, p += 16) acc = _mm_xor_si128(fold(acc, by_block), load_block(p));

    alignas(16) std::uint8_t block[16];
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    _mm_store_si128(reinterpret_cast<__m128i*>(block), _mm_shuffle_epi8(acc, reverse));
    crc = portable::ccitt(block, 0);
    return portable::ccitt({p, left}, crc);
}

}  // namespace morlix::crc::x86

#endif
