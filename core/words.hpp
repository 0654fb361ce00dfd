// Eight bytes at a time in a 64-bit word, for the scalar cores: loads in memory
// order and exact per-byte tests. Pure: no interpreter, no allocation.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace morlix::words {

inline constexpr std::uint64_t ones = 0x0101010101010101u;
inline constexpr std::uint64_t highs = 0x8080808080808080u;

constexpr std::uint64_t broadcast(std::uint8_t b) noexcept { return ones * b; }

// The eight bytes at p, the first in the lowest byte whatever the machine's order.
inline std::uint64_t load(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Stores v at p in the order load() reads: its lowest byte first.
inline void store(std::uint8_t* p, std::uint64_t v) noexcept {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The eight bytes at p as a big-endian number: the first in the highest byte.
inline std::uint64_t load_big(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// The top bit of every byte of v that is zero, and of no other: without the borrow
// between bytes that makes the shorter test flag a 0x01 above a zero.
constexpr std::uint64_t zero_bytes(std::uint64_t v) noexcept {
    return ~(((v & ~highs) + ~highs) | v | ~highs);
}

// The index (0 to 7) of the first byte flagged in a non-zero mask from load() words.
constexpr std::size_t first(std::uint64_t mask) noexcept {
    return static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
}

// The index (0 to 15) of the first byte flagged in two masks of consecutive words,
// the second of which is not zero.
constexpr std::size_t first_of_two(std::uint64_t low, std::uint64_t high) noexcept {
    // Chosen by a mask, not a branch: which word holds the first flag has no pattern.
    const std::uint64_t in_low = 0 - static_cast<std::uint64_t>(low != 0);
    const std::uint64_t pick = (in_low & low) | (~in_low & high);
    return (static_cast<std::size_t>(__builtin_ctzll(pick)) + (~in_low & 64)) / 8;
}

// The top bit of every byte of v that is not zero.
constexpr std::uint64_t nonzero_bytes(std::uint64_t v) noexcept { return (((v & ~highs) + ~highs) | v) & highs; }

// All ones when `condition` holds, else zero: for choosing between words without a branch.
constexpr std::uint64_t all_if(bool condition) noexcept { return 0 - static_cast<std::uint64_t>(condition); }

// The flags of a zero_bytes()-style mask as eight bits, bit k for byte k: each
// partial product of the multiplication lands on its own bit, so nothing carries.
constexpr std::uint64_t byte_bits(std::uint64_t mask) noexcept { return (mask >> 7) * 0x0102040810204080u >> 56; }

// The number of set bits, without relying on a population-count instruction.
constexpr unsigned bit_count(std::uint64_t v) noexcept {
    v -= v >> 1 & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + (v >> 2 & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>(v * ones >> 56);
}

}  // namespace morlix::words
