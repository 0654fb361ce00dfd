// The tables of the Base85 vector steps (kernels/base85_steps.hpp) for an alphabet of
// 85 characters, derived from it: digits to characters and characters to digits, each
// as six rows of 16 entries that 16-entry byte lookups read one after the other.
// Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base85.hpp"

namespace morlix::base85::tables {

// A lookup of 16 entries gives 0 where its index has the top bit set. Looking the same
// index up in row k after subtracting 16 * k, every row up to the index's own reads
// its entry and every row above it reads 0; so with row k holding the exclusive or of
// entries 16k.. and 16(k-1).. of the whole table, the exclusive or of the six lookups
// is the entry of the index, for any index below 96.
//
// Where one lookup reads 64 entries (ARM's TBL), the plain rows serve instead.
struct Alphabet {
    std::uint8_t chars[6][16];   // digit d to its character
    std::uint8_t values[6][16];  // character c to its digit, indexed by c - 0x20; 0xFF for none
    std::uint8_t plain_chars[6][16];
    std::uint8_t plain_values[6][16];
    // Digits 0-9, 10-35 and 36-61 as runs of characters, each digit d the character d
    // plus its run's offset; digits 62-84 with an offset each. The class of d (0-2 for
    // the runs, d - 59 for the others, so 0-25) indexes the offsets, as two rows
    // chained as above.
    bool in_runs;
    std::uint8_t offsets[2][16];
};

constexpr Alphabet make_alphabet(const char* alphabet) noexcept {
    std::uint8_t chars[96] = {};
    std::uint8_t values[96] = {};
    for (auto& v : values) v = 0xFF;
    for (std::size_t d = 0; d < 85; ++d) {
        const auto c = static_cast<std::uint8_t>(alphabet[d]);
        chars[d] = c;
        values[c - 0x20] = static_cast<std::uint8_t>(d);
    }
    Alphabet a{};
    a.in_runs = true;
    std::uint8_t offsets[32] = {};
    constexpr std::size_t starts[4] = {0, 10, 36, 62};
    for (std::size_t r = 0; r < 3; ++r) {
        offsets[r] = static_cast<std::uint8_t>(chars[starts[r]] - starts[r]);
        for (std::size_t d = starts[r]; d < starts[r + 1]; ++d) {
            if (static_cast<std::uint8_t>(chars[d] - d) != offsets[r]) a.in_runs = false;
        }
    }
    for (std::size_t d = 62; d < 85; ++d) offsets[d - 59] = static_cast<std::uint8_t>(chars[d] - d);
    for (std::size_t j = 0; j < 16; ++j) {
        a.offsets[0][j] = offsets[j];
        a.offsets[1][j] = static_cast<std::uint8_t>(offsets[16 + j] ^ offsets[j]);
    }
    for (std::size_t k = 0; k < 6; ++k) {
        for (std::size_t j = 0; j < 16; ++j) {
            const std::size_t e = 16 * k + j;
            a.chars[k][j] = static_cast<std::uint8_t>(chars[e] ^ (k ? chars[e - 16] : 0));
            a.values[k][j] = static_cast<std::uint8_t>(values[e] ^ (k ? values[e - 16] : 0));
            a.plain_chars[k][j] = chars[e];
            a.plain_values[k][j] = values[e];
        }
    }
    return a;
}

inline constexpr Alphabet z85 = make_alphabet(z85_alphabet);
inline constexpr Alphabet base85 = make_alphabet(base85_alphabet);

// The byte orders of the encoder that takes eight groups from two registers of four
// groups each (kernels/base85_steps.hpp, encode_eights): each 32-bit word's bytes
// reversed; and for each of the three registers of the 40 characters (the last with
// 8 of them) the bytes picked from each source: the digits d1-d4 of groups 0-3
// (bytes d3 d4 d1 d2 of each word), those of groups 4-7, and the first digits (d0 of
// group g in byte 4g of its word, of group g + 4 in byte 4g + 1); 0x80 for none. The
// first digits of a second pair of registers share that register, in bytes 4g + 2
// and 4g + 3: `upper` picks them.
struct Eights {
    std::uint8_t swap[16];
    std::uint8_t from[3][3][16];
    std::uint8_t upper[3][16];
};

constexpr Eights make_eights() noexcept {
    Eights t{};
    for (std::size_t k = 0; k < 16; ++k) t.swap[k] = static_cast<std::uint8_t>(k / 4 * 4 + 3 - k % 4);
    for (auto& row : t.from) {
        for (auto& source : row) {
            for (auto& b : source) b = 0x80;
        }
    }
    constexpr std::uint8_t at[5] = {0, 2, 3, 0, 1};  // digit k's byte in its word
    for (std::size_t c = 0; c < 40; ++c) {
        const std::size_t g = c / 5, k = c % 5;
        const std::size_t source = k == 0 ? 2 : g / 4;
        const std::size_t byte = k == 0 ? 4 * (g % 4) + g / 4 : 4 * (g % 4) + at[k];
        t.from[c / 16][source][c % 16] = static_cast<std::uint8_t>(byte);
    }
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t k = 0; k < 16; ++k) {
            const std::uint8_t b = t.from[j][2][k];
            t.upper[j][k] = b == 0x80 ? b : static_cast<std::uint8_t>(b + 2);
        }
    }
    return t;
}

inline constexpr Eights eights = make_eights();

// 32 zeros, then 32 0xFF: the 16 bytes from `from + 32 - r` are 0xFF from the r-th on,
// for r from -16 to 32.
struct Window {
    std::uint8_t from[64];
};

constexpr Window make_window() noexcept {
    Window w{};
    for (std::size_t k = 32; k < 64; ++k) w.from[k] = 0xFF;
    return w;
}

inline constexpr Window window = make_window();

}  // namespace morlix::base85::tables
