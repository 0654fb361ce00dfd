// The two checksums. CRC-CCITT of BinHex 4: polynomial 0x1021, most significant bit
// first, no reflection and no final XOR; the caller supplies the start value, so data
// can be checksummed in pieces. CRC-32 of zlib: polynomial 0x04C11DB7 reflected, the
// register inverted before and after, so that a result is the start of the next piece.
// Pure: no interpreter, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morlix::crc {

inline constexpr std::uint16_t ccitt_polynomial = 0x1021;

constexpr std::array<std::uint16_t, 256> make_ccitt_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned reg = i << 8;
        for (int step = 0; step < 8; ++step) {
            reg = (reg & 0x8000) ? (reg << 1) ^ ccitt_polynomial : reg << 1;
        }
        table[i] = static_cast<std::uint16_t>(reg);
    }
    return table;
}
inline constexpr auto ccitt_table = make_ccitt_table();
static_assert(ccitt_table[1] == 0x1021 && ccitt_table[2] == 0x2042 && ccitt_table[255] == 0x1EF0);

namespace reference {

// One table lookup per byte: the definition every faster path is tested against.
// Start 0 gives CRC-16/XMODEM, start 0xFFFF CRC-16/CCITT-FALSE.
inline std::uint16_t ccitt(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    for (const std::uint8_t b : data) {
        crc = static_cast<std::uint16_t>(crc << 8 ^ ccitt_table[(crc >> 8 ^ b) & 0xFF]);
    }
    return crc;
}

}  // namespace reference

// x^d mod P, P = x^16 + 0x1021: the factor by which a remainder moves d bits further
// from the end of the message. The folding kernels take their constants from here.
constexpr std::uint16_t x_power_mod(unsigned d) noexcept {
    std::uint32_t r = 1;
    for (unsigned k = 0; k < d; ++k) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x10000 | ccitt_polynomial;
    }
    return static_cast<std::uint16_t>(r);
}
// The table holds i(x) * x^16 mod P, so its powers of two are powers of x.
static_assert(x_power_mod(16) == ccitt_table[1] && x_power_mod(23) == ccitt_table[0x80]);

// Slicing by 16: slices[k][b] is the remainder of byte b followed by k zero bytes, so
// sixteen bytes cost sixteen independent lookups instead of a chain of sixteen.
inline constexpr std::size_t slice_width = 16;

constexpr std::array<std::array<std::uint16_t, 256>, slice_width> make_slices() {
    std::array<std::array<std::uint16_t, 256>, slice_width> slices{};
    slices[0] = ccitt_table;
    for (std::size_t k = 1; k < slice_width; ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint16_t prev = slices[k - 1][b];
            slices[k][b] = static_cast<std::uint16_t>(prev << 8 ^ ccitt_table[prev >> 8]);
        }
    }
    return slices;
}
inline constexpr auto ccitt_slices = make_slices();

// The portable fast path: same results as reference::ccitt for every input and start.
inline std::uint16_t ccitt(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    for (; left >= slice_width; left -= slice_width, p += slice_width) {
        // The register lines up with the first two bytes of the block.
        unsigned r = ccitt_slices[slice_width - 1][p[0] ^ (crc >> 8)] ^
                     ccitt_slices[slice_width - 2][p[1] ^ (crc & 0xFF)];
#pragma GCC unroll 16
        for (std::size_t k = 2; k < slice_width; ++k) r ^= ccitt_slices[slice_width - 1 - k][p[k]];
        crc = static_cast<std::uint16_t>(r);
    }
    return reference::ccitt({p, left}, crc);
}

// ------------------------------------------------------------------- CRC-32

inline constexpr std::uint32_t crc32_polynomial = 0x04C11DB7;

constexpr std::uint32_t reflect32(std::uint32_t v) noexcept {
    std::uint32_t r = 0;
    for (int k = 0; k < 32; ++k) r |= ((v >> k) & 1u) << (31 - k);
    return r;
}

// Entry i is the register after byte i from a zero register: the first bit of a byte
// is its least significant, and the register's bit 0 holds the highest power of x.
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_crc32_slices() {
    std::array<std::array<std::uint32_t, 256>, 8> slices{};
    constexpr std::uint32_t reflected = reflect32(crc32_polynomial);
    for (unsigned i = 0; i < 256; ++i) {
        std::uint32_t reg = i;
        for (int step = 0; step < 8; ++step) reg = (reg & 1) ? (reg >> 1) ^ reflected : reg >> 1;
        slices[0][i] = reg;
    }
    for (std::size_t k = 1; k < slices.size(); ++k) {
        for (unsigned b = 0; b < 256; ++b) {
            const std::uint32_t prev = slices[k - 1][b];
            slices[k][b] = prev >> 8 ^ slices[0][prev & 0xFF];
        }
    }
    return slices;
}
inline constexpr auto crc32_slices = make_crc32_slices();
static_assert(crc32_slices[0][1] == 0x77073096 && crc32_slices[0][255] == 0x2D02EF8D);

namespace reference {

// The register of CRC-32 from `reg` after `data`, one lookup per byte, without the
// inversions.
inline std::uint32_t crc32_register(std::span<const std::uint8_t> data, std::uint32_t reg) noexcept {
    for (const std::uint8_t b : data) reg = crc32_slices[0][(reg ^ b) & 0xFF] ^ reg >> 8;
    return reg;
}

// zlib's crc32(): 0xCBF43926 for "123456789" from 0.
inline std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc) noexcept {
    return ~crc32_register(data, ~crc);
}

}  // namespace reference

// Eight bytes from the register `reg` by eight independent lookups.
inline std::uint32_t crc32_step8(std::uint32_t reg, const std::uint8_t* p) noexcept {
    const std::uint32_t low = reg ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    return crc32_slices[7][low & 0xFF] ^ crc32_slices[6][low >> 8 & 0xFF] ^ crc32_slices[5][low >> 16 & 0xFF] ^
           crc32_slices[4][low >> 24] ^ crc32_slices[3][p[4]] ^ crc32_slices[2][p[5]] ^ crc32_slices[1][p[6]] ^
           crc32_slices[0][p[7]];
}

// Slicing by 8, for the inputs too short to fold: same results as the reference.
inline std::uint32_t crc32_register(std::span<const std::uint8_t> data, std::uint32_t reg) noexcept {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    for (; left >= 8; left -= 8, p += 8) reg = crc32_step8(reg, p);
    return reference::crc32_register({p, left}, reg);
}

}  // namespace morlix::crc
