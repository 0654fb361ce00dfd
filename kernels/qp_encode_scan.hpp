// The scan that lets the quoted-printable encoder copy runs of plain bytes whole:
// the length of such a run, its blocks skipped by a scan the caller chooses (the
// class table four bytes at a time, or a vector scan).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/qp_encode.hpp"
#include "core/qp_tables.hpp"

namespace morlix::qp_encode::runs {

// Skips plain bytes four at a time by the class table; the portable scan.
struct TableScan {
    static const std::uint8_t* skip(const std::uint8_t* p, const std::uint8_t* end, Flags,
                                    const ClassTable& table) noexcept {
        while (end - p >= 4 && (table[p[0]] | table[p[1]] | table[p[2]] | table[p[3]]) == 0) p += 4;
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
