// CRC-32 of zlib by table: polynomial 0x04C11DB7 reflected (the first bit of a byte is
// its least significant), the register inverted before and after, so that a result is
// the start value of the next piece. The reference loop every faster path is tested
// against, and slicing by 8 for inputs too short to fold. Pure: no interpreter, no
// allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace morlix::crc {

inline constexpr std::uint32_t crc32_polynomial = 0x04C11DB7;

constexpr std::uint32_t reflect32(std::uint32_t v) noexcept {
    std::uint32_t r = 0;
    for (int k = 0; k < 32; ++k) r |= ((v >> k) & 1u) << (31 - k);
    return r;
}

// slices[0][i] is the register after byte i from a zero register (bit 0 of the
// register holds the highest power of x); slices[k][b] the register after byte b and
// k zero bytes.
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

// The register from `reg` after `data`, one lookup per byte, without the inversions.
inline std::uint32_t crc32_register(std::span<const std::uint8_t> data, std::uint32_t reg) noexcept {
    for (const std::uint8_t b : data) reg = crc32_slices[0][(reg ^ b) & 0xFF] ^ reg >> 8;
    return reg;
}

// zlib's crc32(): 0xCBF43926 for "123456789" from 0.
inline std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc) noexcept {
    return ~crc32_register(data, ~crc);
}

}  // namespace reference

namespace portable {

// Eight bytes from the register `reg` by eight independent lookups.
inline std::uint32_t crc32_step8(std::uint32_t reg, const std::uint8_t* p) noexcept {
    const std::uint32_t low = reg ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    return crc32_slices[7][low & 0xFF] ^ crc32_slices[6][low >> 8 & 0xFF] ^ crc32_slices[5][low >> 16 & 0xFF] ^
           crc32_slices[4][low >> 24] ^ crc32_slices[3][p[4]] ^ crc32_slices[2][p[5]] ^ crc32_slices[1][p[6]] ^
           crc32_slices[0][p[7]];
}

// Same results as reference::crc32_register for every input and start.
inline std::uint32_t crc32_register(std::span<const std::uint8_t> data, std::uint32_t reg) noexcept {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    for (; left >= 8; left -= 8, p += 8) reg = crc32_step8(reg, p);
    return reference::crc32_register({p, left}, reg);
}

}  // namespace portable

}  // namespace morlix::crc
