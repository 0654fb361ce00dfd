// What the quoted-printable decoder's bulk loops share: where a loop stopped, the
// reference finishing the last bytes, and the scan that lets the portable loop copy
// plain stretches whole (the next byte it has to look at, by memchr or 8-byte words).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/qp_decode.hpp"

namespace morlix::qp_decode {

// Where a bulk loop stopped: the next input byte and output position.
struct Progress {
    const std::uint8_t* in;
    std::uint8_t* out;
};

// The bytes after a bulk loop stopped go to the reference, whose decisions depend
// only on the bytes from where it starts.
inline DecodeResult finish_decode(Progress reached, const std::uint8_t* end, std::uint8_t* start,
                                  const std::uint8_t* digit_values, bool header) noexcept {
    std::uint8_t* const out =
        reached.out + decode({reached.in, end}, reached.out, digit_values, header).written;
    return {static_cast<std::size_t>(out - start)};
}

namespace portable {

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

}  // namespace portable

}  // namespace morlix::qp_decode
