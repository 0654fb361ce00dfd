// The digit values of the interpreter's integer parser, as a byte-indexed table:
// 0-9 for "0"-"9", 10-35 for the letters of either case, 37 for every other byte.
// The hex and quoted-printable decoders use its entries 0 to 15. Pure and constant,
// for interpreters that do not publish their own table and for standalone builds.
#pragma once

#include <array>
#include <cstdint>

namespace morlix {

inline constexpr std::array<std::uint8_t, 256> digit_value_table = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = 37;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

}  // namespace morlix
