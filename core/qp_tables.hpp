// Byte classes of the quoted-printable encoder's fast walk, one table per flag set,
// derived from the rules of qp_encode::must_encode. Only the encoder uses them.
#pragma once

#include <array>
#include <cstdint>

#include "core/qp_encode.hpp"

namespace morlix::qp_encode::runs {

enum ByteClass : std::uint8_t {
    // Copied as itself, one column wide, wherever it stands except as the last byte
    // of the data or as a dot at the start of a line.
    plain = 0,
    // Written as "=XX" wherever it stands.
    always_encoded = 1,
    // Anything that needs the full rules: CR and LF in text mode, a space in header
    // mode.
    special = 2,
};

using ClassTable = std::array<std::uint8_t, 256>;

// The rules that depend on where a byte stands (the last byte, a dot at the start
// of a line, a byte before LF) are left out here: the walk checks them itself. So a
// byte's class is what must_encode says of it in the middle of a line, before an
// ordinary letter.
constexpr ClassTable make_class_table(Flags flags) noexcept {
    ClassTable table{};
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t context[2] = {static_cast<std::uint8_t>(b), 'a'};
        std::uint8_t cls = plain;
        if (must_encode(std::span<const std::uint8_t>(context, 2), 0, 1, flags)) {
            cls = always_encoded;
        } else if (b == '\r' || b == '\n' || (flags.header && b == ' ')) {
            cls = special;
        }
        table[static_cast<std::size_t>(b)] = cls;
    }
    return table;
}

constexpr unsigned flag_index(Flags flags) noexcept {
    return (flags.quotetabs ? 1u : 0u) | (flags.istext ? 2u : 0u) | (flags.header ? 4u : 0u);
}

inline constexpr std::array<ClassTable, 8> class_tables = [] {
    std::array<ClassTable, 8> tables{};
    for (unsigned k = 0; k < 8; ++k) {
        tables[k] = make_class_table({.quotetabs = (k & 1) != 0, .istext = (k & 2) != 0, .header = (k & 4) != 0});
    }
    return tables;
}();

// "=XX" digits of every byte, as the two bytes to store after the "=".
inline constexpr std::array<std::array<std::uint8_t, 2>, 256> digit_pairs = [] {
    std::array<std::array<std::uint8_t, 2>, 256> pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs[static_cast<std::size_t>(b)] = {static_cast<std::uint8_t>(hex_upper_digits[b >> 4]),
                                              static_cast<std::uint8_t>(hex_upper_digits[b & 15])};
    }
    return pairs;
}();

}  // namespace morlix::qp_encode::runs
