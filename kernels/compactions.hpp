// Byte compaction by table: for each mask of 8 bytes, the shuffle that moves the
// marked bytes, in order, to the front, and how many there are. Vector wrappers
// without a compress instruction compact a block 8 bytes at a time with these.
// Pure: no interpreter, no CPU knowledge.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace morlix {

// Indices of the marked bytes, then 0x80, which a byte shuffle turns into 0. Rows
// are 16 bytes so that a 16-byte load of one stays inside the table.
inline constexpr std::array<std::array<std::uint8_t, 16>, 256> compactions = [] {
    std::array<std::array<std::uint8_t, 16>, 256> table{};
    for (unsigned keep = 0; keep < 256; ++keep) {
        table[keep].fill(0x80);
        std::size_t at = 0;
        for (std::uint8_t k = 0; k < 8; ++k) {
            if ((keep >> k) & 1) table[keep][at++] = k;
        }
    }
    return table;
}();

// The number of bytes each mask keeps, for processors whose population count is
// not a plain integer instruction.
inline constexpr std::array<std::uint8_t, 256> compaction_sizes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned keep = 0; keep < 256; ++keep) table[keep] = static_cast<std::uint8_t>(std::popcount(keep));
    return table;
}();

}  // namespace morlix
