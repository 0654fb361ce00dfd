// The scans that let the quoted-printable codecs copy plain stretches in bulk: the
// next byte the portable decoder has to look at (memchr, or 8-byte words), and the
// length of a run of bytes the encoder copies as they are (SSE2 or NEON where the
// target has it, else the class table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/qp_tables.hpp"
#include "kernels/arm/qp_scan_neon.hpp"
#include "kernels/x86/qp_scan_sse2.hpp"

namespace morlix::qp_scan {

// The first "=" in [p, end), or also "_" when `underscore`; end when there is none.
inline const std::uint8_t* find_escape(const std::uint8_t* p, const std::uint8_t* end, bool underscore) noexcept {
    if (p == end) return end;
    if (!underscore) {
        const void* hit = std::memchr(p, '=', static_cast<std::size_t>(end - p));
        return hit ? static_cast<const std::uint8_t*>(hit) : end;
    }
    // A word holds one of the two bytes when (word ^ byte) has a zero byte.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        const std::uint64_t e = word ^ (ones * '=');
        const std::uint64_t u = word ^ (ones * '_');
        if (((e - ones) & ~e & highs) | ((u - ones) & ~u & highs)) break;
        p += 8;
    }
    while (p < end && *p != '=' && *p != '_') ++p;
    return p;
}

// The number of plain bytes (qp_encode::fast::plain) at the start of [p, end).
inline std::size_t plain_run(const std::uint8_t* p, const std::uint8_t* end, qp_encode::Flags flags,
                             const qp_encode::fast::ClassTable& table) noexcept {
    const std::uint8_t* const start = p;
    // In binary data most runs are a byte or two long.
    if (p == end || table[*p] != qp_encode::fast::plain) return 0;
#if defined(__SSE2__)
    p = sse2::skip_plain_blocks(p, end, sse2::plain_set(flags.quotetabs, flags.header));
#elif defined(__ARM_NEON) && defined(__aarch64__)
    p = neon::skip_plain_blocks(p, end, neon::plain_set(flags.quotetabs, flags.header));
#else
    (void)flags;
    while (end - p >= 4 && (table[p[0]] | table[p[1]] | table[p[2]] | table[p[3]]) == 0) p += 4;
#endif
    while (p < end && table[*p] == qp_encode::fast::plain) ++p;
    return static_cast<std::size_t>(p - start);
}

}  // namespace morlix::qp_scan
