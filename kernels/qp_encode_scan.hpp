// The scan that lets the quoted-printable encoder copy runs of plain bytes whole:
// the length of such a run, its blocks skipped by a scan the caller chooses (the
// class table four bytes at a time, or a vector scan).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/qp_encode.hpp"
#include "core/qp_tables.hpp"

namespace morlix::qp_encode {

// Which bytes are wide (qp_encode::is_wide), by two lookups of 16: a byte is wide
// when the entry of its low four bits and the entry of its high four bits share a
// bit. Each bit stands for one high half (or all from 8 on), and the low-half entry
// holds the bits of the high halves that make it wide. Built from is_wide itself.
struct WideTables {
    std::uint8_t by_low[16];
    std::uint8_t by_high[16];
};

constexpr WideTables make_wide_tables(Flags flags) noexcept {
    // The high halves 4 and 6 hold no wide byte; 8 to 15 nothing but.
    constexpr std::uint8_t bit_of_high[16] = {1, 2, 4, 8, 0, 16, 0, 32, 64, 64, 64, 64, 64, 64, 64, 64};
    WideTables t{};
    for (unsigned high = 0; high < 16; ++high) {
        t.by_high[high] = bit_of_high[high];
        for (unsigned low = 0; low < 16; ++low) {
            if (is_wide(static_cast<std::uint8_t>(high << 4 | low), flags)) t.by_low[low] |= bit_of_high[high];
        }
    }
    return t;
}

// The tables of every flag set (runs::flag_index), made once at compile time.
inline constexpr std::array<WideTables, 8> wide_tables_by_flags = [] {
    std::array<WideTables, 8> tables{};
    for (unsigned k = 0; k < 8; ++k) {
        tables[k] = make_wide_tables({.quotetabs = (k & 1) != 0, .istext = (k & 2) != 0, .header = (k & 4) != 0});
    }
    return tables;
}();

// The tables agree with is_wide for every byte under every flag set, which holds
// only while the high halves 4 and 6 have no wide byte and 8 to 15 no other.
constexpr bool wide_tables_agree() noexcept {
    for (unsigned k = 0; k < 8; ++k) {
        const Flags flags{.quotetabs = (k & 1) != 0, .istext = (k & 2) != 0, .header = (k & 4) != 0};
        const WideTables& t = wide_tables_by_flags[k];
        for (unsigned b = 0; b < 256; ++b) {
            if (((t.by_low[b & 15] & t.by_high[b >> 4]) != 0) != is_wide(static_cast<std::uint8_t>(b), flags)) return false;
        }
    }
    return true;
}
static_assert(wide_tables_agree());

}  // namespace morlix::qp_encode

namespace morlix::qp_encode::runs {

// Skips plain bytes four at a time by the class table; the portable scan.
struct TableScan {
    static const std::uint8_t* skip(const std::uint8_t* p, const std::uint8_t* end, Flags,
                                    const ClassTable& table) noexcept {
        while (end - p >= 4 && (table[p[0]] | table[p[1]] | table[p[2]] | table[p[3]]) == 0) p += 4;
        return p;
    }
};

// Skips plain bytes a vector at a time, over a 16-byte wrapper type V
// (kernels/arm/vec.hpp and its kin). The bytes that are not plain are found
// directly, without a complement of the mask: outside "!" to "~" and not a copied
// blank, or "=", or "_" in header mode.
template <class V>
struct VecScan {
    static const std::uint8_t* skip(const std::uint8_t* p, const std::uint8_t* end, Flags flags,
                                    const ClassTable&) noexcept {
        // b - 33 >= 94 unsigned: b is outside "!" to "~".
        const V bias = V::splat('!');
        const V outside = V::splat('~' - '!' + 1);
        const V equals = V::splat('=');
        const V excluded = V::splat(flags.header ? '_' : '=');
        // "!" where the blank is not plain: it is printable already.
        const V tab = V::splat(flags.quotetabs ? '!' : '\t');
        const V space = V::splat(flags.quotetabs || flags.header ? '!' : ' ');
        while (static_cast<std::size_t>(end - p) >= V::bytes) {
            const V v = V::load(p);
            const auto other = and_not(le_u8_mask(outside, sub8(v, bias)), eq_mask(v, tab) | eq_mask(v, space)) |
                               eq_mask(v, equals) | eq_mask(v, excluded);
            const std::size_t first = first_set(other);
            if (first < V::bytes) return p + first;
            p += V::bytes;
        }
        return p;
    }
};

// The number of plain bytes at the start of [p, end).
template <typename Scan>
std::size_t plain_run(const std::uint8_t* p, const std::uint8_t* end, Flags flags, const ClassTable& table) noexcept {
    const std::uint8_t* const start = p;
    // In binary data most runs are a byte or two long.
    if (p == end || table[*p] != plain) return 0;
    p = Scan::skip(p, end, flags, table);
    while (p < end && table[*p] == plain) ++p;
    return static_cast<std::size_t>(p - start);
}

}  // namespace morlix::qp_encode::runs
