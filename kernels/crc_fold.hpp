// The constants of CRC folding by carry-less multiplication, derived at compile time
// from a CRC's polynomial, for any processor's folding kernels.
//
// A kernel holds the message in 128-bit remainders, each congruent modulo P to the
// bytes it has read, and moves one past further bytes by multiplying its two 64-bit
// halves by powers of x reduced modulo P. Two layouts of a remainder in a register:
//   - straight (bits of a byte most significant first): the sixteen bytes reversed,
//     so that bit 127 holds the highest power of x, as in the polynomial;
//   - reflected (least significant first): the bytes as they are, so that bit 0 of
//     the register holds the highest power. A carry-less product of two reflected
//     64-bit values is the reflected product times x, which the factors undo by
//     taking one power of x less.
// Pure: no interpreter, no allocation, no instruction set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/crc.hpp"
#include "core/crc32_table.hpp"

namespace morlix::crc::fold {

struct Model {
    unsigned width;            // bits of the register: a multiple of 8, at most 32
    std::uint64_t polynomial;  // P without its x^width term
    bool reflected;
};

inline constexpr Model ccitt_model{16, ccitt_polynomial, false};
inline constexpr Model crc32_model{32, crc32_polynomial, true};

constexpr std::uint64_t x_power_mod(Model m, unsigned d) noexcept {
    const std::uint64_t top = std::uint64_t{1} << m.width;
    std::uint64_t r = 1;
    for (unsigned k = 0; k < d; ++k) {
        r <<= 1;
        if (r & top) r ^= top | m.polynomial;
    }
    return r;
}
static_assert(x_power_mod(ccitt_model, 16) == ccitt_table[1]);

constexpr std::uint64_t reverse64(std::uint64_t v) noexcept {
    std::uint64_t r = 0;
    for (int k = 0; k < 64; ++k) r |= ((v >> k) & 1) << (63 - k);
    return r;
}

// floor(x^(64 + width) / P) without its x^64 term: Barrett's reciprocal, with which a
// remainder of 64 + width bits is reduced by two multiplications.
constexpr std::uint64_t barrett_mu(Model m) noexcept {
    const std::uint64_t p = std::uint64_t{1} << m.width | m.polynomial;
    std::uint64_t window = 0;
    std::uint64_t quotient = 0;
    for (int i = 64 + static_cast<int>(m.width); i >= 0; --i) {
        window = window << 1 | (i == 64 + static_cast<int>(m.width));
        if (window >> m.width & 1) {
            window ^= p;
            if (i < 64) quotient |= std::uint64_t{1} << i;  // bit 64 is the implicit x^64
        }
    }
    return quotient;
}

// Two 64-bit factors, one per half of a remainder in its layout (element 0 is the low
// half of the register), that move the remainder `bits` further from the end.
struct Factors {
    std::uint64_t first;
    std::uint64_t second;
};

constexpr Factors factors(Model m, unsigned bits) noexcept {
    if (!m.reflected) return {x_power_mod(m, bits), x_power_mod(m, bits + 64)};
    return {reverse64(x_power_mod(m, bits + 63)), reverse64(x_power_mod(m, bits - 1))};
}

// The register `reg` added to the first `width` bits of a 16-byte block.
constexpr Factors start_block(Model m, std::uint64_t reg) noexcept {
    if (!m.reflected) return {0, reg << (64 - m.width)};
    return {reg, 0};
}

// The constants of the last step, in the model's layout.
struct Reduction {
    Factors by_width;       // moves the last remainder `width` bits: X * x^width
    std::uint64_t mu;       // barrett_mu
    std::uint64_t p;        // P without x^width
};

constexpr Reduction reduction(Model m) noexcept {
    if (!m.reflected) return {factors(m, m.width), barrett_mu(m), m.polynomial};
    return {factors(m, m.width), reverse64(barrett_mu(m)), reverse64(m.polynomial)};
}

// Byte shuffles (0x80: a zero byte) for the last 1 to 15 bytes of a message, which
// join a remainder X of 16 bytes: X followed by the r bytes T is X's first r bytes,
// moved 128 bits, plus X's other 16 - r bytes followed by T. `T` comes from the last
// 16 bytes of the message, loaded as a block: the r bytes at its end.
struct TailShuffles {
    std::array<std::array<std::uint8_t, 16>, 16> head;  // X's first r bytes, as a block
    std::array<std::array<std::uint8_t, 16>, 16> rest;  // X's other bytes, moved up by r
    std::array<std::array<std::uint8_t, 16>, 16> last;  // the last r bytes of the block
};

constexpr TailShuffles tail_shuffles(Model m) noexcept {
    TailShuffles t{};
    // Register byte j holds message byte j of the block, or byte 15 - j reversed.
    const auto byte_of = [&](unsigned j) { return m.reflected ? j : 15 - j; };
    for (unsigned r = 1; r < 16; ++r) {
        for (unsigned j = 0; j < 16; ++j) {
            const unsigned b = byte_of(j);
            const bool in_t = b >= 16 - r;
            t.head[r][j] = in_t ? static_cast<std::uint8_t>(byte_of(b - (16 - r))) : 0x80;
            t.rest[r][j] = in_t ? 0x80 : static_cast<std::uint8_t>(byte_of(b + r));
            t.last[r][j] = in_t ? static_cast<std::uint8_t>(j) : 0x80;
        }
    }
    return t;
}

}  // namespace morlix::crc::fold
