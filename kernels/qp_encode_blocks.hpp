// What the quoted-printable encoder's block walk (kernels/qp_encode_walk.hpp) shares
// between its levels: the byte sets a block is classified by and the shuffles that
// expand encoded bytes into "=XX". Plain data, no vector type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/qp_encode.hpp"

namespace morlix::qp_encode::blocks {

// The bytes a block is classified by: copied are "!" to "~" without "=" and
// `excluded`, and `tab` and `space`. A byte not to be added is replaced by "!",
// which is copied already.
struct ByteSets {
    std::uint8_t excluded;  // "_" in header mode, else "=" again
    std::uint8_t tab;
    std::uint8_t space;     // a space in header mode is copied as "_"
    bool istext;            // CR and LF are line ends, else encoded
    // The blanks that are copied as themselves, or NUL, which is always encoded.
    std::uint8_t copied_tab;
    std::uint8_t copied_space;
};

constexpr ByteSets byte_sets(Flags flags) noexcept {
    return {static_cast<std::uint8_t>(flags.header ? '_' : '='), static_cast<std::uint8_t>(flags.quotetabs ? '!' : '\t'),
            static_cast<std::uint8_t>(flags.quotetabs ? '!' : ' '), flags.istext,
            static_cast<std::uint8_t>(flags.quotetabs ? 0 : '\t'),
            static_cast<std::uint8_t>(flags.quotetabs || flags.header ? 0 : ' ')};
}

// The flags of most calls: text, blanks copied, no header.
constexpr bool is_usual(Flags flags) noexcept { return !flags.quotetabs && flags.istext && !flags.header; }

// The upper-case hexadecimal digits as a 16-entry lookup table.
inline constexpr std::uint8_t digit_row[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Shuffles that expand 8 bytes, of which the bits of a mask are encoded, into up to
// 24 output bytes: `from_bytes` picks from [8 bytes | their high digits], `from_low`
// from [their low digits | "=" x 8]; an index with its top bit set picks nothing.
struct Expansion {
    std::array<std::uint8_t, 32> from_bytes;
    std::array<std::uint8_t, 32> from_low;
};

inline constexpr std::array<Expansion, 256> expansions = [] {
    std::array<Expansion, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        Expansion& e = table[mask];
        e.from_bytes.fill(0x80);
        e.from_low.fill(0x80);
        std::size_t at = 0;
        for (std::uint8_t k = 0; k < 8; ++k) {
            if ((mask >> k) & 1) {
                e.from_low[at++] = 8;  // "="
                e.from_bytes[at++] = static_cast<std::uint8_t>(8 + k);
                e.from_low[at++] = k;
            } else {
                e.from_bytes[at++] = k;
            }
        }
    }
    return table;
}();

}  // namespace morlix::qp_encode::blocks
