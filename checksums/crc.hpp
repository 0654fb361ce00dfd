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

// Start 0 gives CRC-16/XMODEM, start 0xFFFF CRC-16/CCITT-FALSE.
inline std::uint16_t ccitt(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    for (const std::uint8_t b : data) {
        crc = static_cast<std::uint16_t>(crc << 8 ^ ccitt_table[(crc >> 8 ^ b) & 0xFF]);
    }
    return crc;
}

}  // namespace morlix::crc
