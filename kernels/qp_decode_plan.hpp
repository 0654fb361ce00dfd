// The bookkeeping of the quoted-printable block decoders (kernels/qp_decode_steps.hpp)
// that is the same on every processor: which bytes of a block its "=" bytes consume,
// which bytes it keeps, where the next block starts, and the reference rule for an
// "=" that starts neither an escape nor a soft line break. Plain C++ over bit masks
// of the block's positions (bit k for byte k).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/qp_decode.hpp"
#include "kernels/qp_decode_scan.hpp"

namespace morlix::qp_decode {

// What a block's "=" bytes start, as bit masks over its positions. A byte that is
// consumed lies at most 2 positions after its "=", so `dropped` has width + 2 bits.
struct Escapes {
    unsigned __int128 dropped;  // digits of escapes, soft line breaks
    std::uint64_t other;        // "=" that starts neither
};

// The masks are of the block's "=" bytes, and of the places whose next two bytes are
// both hexadecimal digits, whose next byte is LF, whose next two are CR LF.
inline Escapes escapes_of(std::uint64_t equals, std::uint64_t digit_pairs, std::uint64_t lf1,
                          std::uint64_t crlf1) noexcept {
    using Wide = unsigned __int128;
    const std::uint64_t escape = equals & digit_pairs;
    const std::uint64_t soft_lf = equals & lf1;
    const std::uint64_t soft_crlf = equals & crlf1;
    // An escape drops its two digits, a soft line break its "=" and the one or two
    // bytes after it: grouped by distance from the "=".
    const Wide dropped =
        (Wide{escape | soft_crlf} << 2) | (Wide{escape | soft_lf | soft_crlf} << 1) | (soft_lf | soft_crlf);
    return {dropped, equals & ~(escape | soft_lf | soft_crlf)};
}

// The bytes of a block to keep, and where the next block starts. A block that ends
// inside an escape or a soft line break does not wait for the bytes that reach over
// its end to be known: the next block starts right after it all the same and drops
// its first `skip` bytes (the bits of a mask), which are never "=".
struct Plan {
    std::uint64_t keep;
    std::size_t advance;  // the block's width, or the place of an "=" that starts neither
    std::uint64_t skip;   // for the next block
    bool other;           // an "=" that starts neither is next
};

// The low n bits, n from 0 to 64, without a shift by 64.
constexpr std::uint64_t low_bits(std::size_t n) noexcept {
    return n == 0 ? 0 : ~std::uint64_t{0} >> (64 - n);
}

template <std::size_t width>
inline Plan plan(const Escapes& escapes, std::uint64_t skip) noexcept {
    if (escapes.other) {
        // Everything before the first such "=" ends before it: consumed bytes are
        // digits, CR and LF, never "=".
        const auto stop = static_cast<std::size_t>(std::countr_zero(escapes.other));
        const std::uint64_t below = low_bits(stop);
        return {~static_cast<std::uint64_t>(escapes.dropped) & ~skip & below, stop, 0, true};
    }
    return {~static_cast<std::uint64_t>(escapes.dropped) & ~skip & low_bits(width), width,
            static_cast<std::uint64_t>(escapes.dropped >> width) & 3, false};
}

// The "=" at p by the reference rule; at least 2 bytes follow it. Inlined with the
// rule into the block loops: as a call, clang reloaded every vector constant of the
// loop after it, as no vector register survives a call.
[[gnu::always_inline, gnu::flatten]] inline Progress take_other(const std::uint8_t* p, std::uint8_t* out,
                                                                const std::uint8_t* digit_values) noexcept {
    const Escape escape = decode_escape(p, out, digit_values);
    return {escape.next, escape.out};
}

}  // namespace morlix::qp_decode
