// CRC-CCITT of BinHex 4: polynomial 0x1021, most significant bit first, no
// reflection and no final XOR; the caller supplies the start value, so data can be
// checksummed in pieces. Pure: no interpreter, no allocation.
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

namespace portable {

// Same results as reference::ccitt for every input and start.
inline std::uint16_t ccitt(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    // The bytes that the register does not touch are looked up first and the two it
    // lines up with last, so that only those two lookups wait for the block before:
    // left in reading order, some compilers chain all sixteen through the register.
    for (; left >= slice_width; left -= slice_width, p += slice_width) {
        unsigned r = 0;
#pragma GCC unroll 16
        for (std::size_t k = 2; k < slice_width; ++k) r ^= ccitt_slices[slice_width - 1 - k][p[k]];
        crc = static_cast<std::uint16_t>(r ^ (ccitt_slices[slice_width - 1][p[0] ^ (crc >> 8)] ^
                                              ccitt_slices[slice_width - 2][p[1] ^ (crc & 0xFF)]));
    }
    // Eight of the last fifteen bytes by the first eight slices.
    if (left >= 8) {
        unsigned r = 0;
#pragma GCC unroll 8
        for (std::size_t k = 2; k < 8; ++k) r ^= ccitt_slices[7 - k][p[k]];
        crc = static_cast<std::uint16_t>(r ^ (ccitt_slices[7][p[0] ^ (crc >> 8)] ^ ccitt_slices[6][p[1] ^ (crc & 0xFF)]));
        p += 8;
        left -= 8;
    }
    return reference::ccitt({p, left}, crc);
}

}  // namespace portable

}  // namespace morlix::crc
