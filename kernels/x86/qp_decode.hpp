// Quoted-printable decoding in blocks for x86-64: SSSE3 (16 bytes a block), AVX2 (32)
// and AVX-512 VBMI2 (64). A block is checked whole: every "=" in it must start
// "=XX" with two hexadecimal digits or a soft line break ("=" LF, "=" CR LF). The
// escapes become their bytes in place, the bytes they and the soft line breaks
// consume are dropped, and what is left is compacted by a shuffle. At the first "="
// that starts anything else the block stops, and that "=" goes through
// qp_decode::decode_escape. Byte-identical to qp_decode::decode, which stays the
// reference. The block step is kernels/qp_decode_steps.hpp, compiled for each level.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/qp_decode.hpp"
#include "kernels/qp_decode_scan.hpp"
#include "kernels/x86/vec.hpp"

namespace morlix::qp_decode::x86 {

// What a block's "=" bytes start, as bit masks over its positions. A byte that is
// consumed lies at most 2 positions after its "=", so `dropped` has width + 2 bits.
struct Escapes {
    unsigned __int128 dropped;  // digits of escapes, soft line breaks
    std::uint64_t other;        // "=" that starts neither
};

inline Escapes escapes_of(std::uint64_t equals, std::uint64_t hex1, std::uint64_t hex2, std::uint64_t lf1,
                          std::uint64_t cr1, std::uint64_t lf2) noexcept {
    using Wide = unsigned __int128;
    const std::uint64_t escape = equals & hex1 & hex2;
    const std::uint64_t soft_lf = equals & lf1;
    const std::uint64_t soft_crlf = equals & cr1 & lf2;
    const Wide dropped = (Wide{escape} << 1) | (Wide{escape} << 2) | soft_lf | (Wide{soft_lf} << 1) | soft_crlf |
                         (Wide{soft_crlf} << 1) | (Wide{soft_crlf} << 2);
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

// The "=" at p by the reference rule; at least 2 bytes follow it.
inline Progress take_other(const std::uint8_t* p, std::uint8_t* out, const std::uint8_t* digit_values) noexcept {
    const Escape escape = decode_escape(p, out, digit_values);
    return {escape.next, escape.out};
}

}  // namespace morlix::qp_decode::x86

MORLIX_TARGET_SSSE3
namespace morlix::qp_decode::x86::ssse3 {
using morlix::x86::Vec128;
#include "kernels/qp_decode_steps.hpp"
}  // namespace morlix::qp_decode::x86::ssse3
MORLIX_TARGET_END

MORLIX_TARGET_AVX2
namespace morlix::qp_decode::x86::avx2 {
using morlix::x86::Vec256;
#include "kernels/qp_decode_steps.hpp"
}  // namespace morlix::qp_decode::x86::avx2
MORLIX_TARGET_END

MORLIX_TARGET_AVX512_VBMI2
namespace morlix::qp_decode::x86::avx512 {
using morlix::x86::Vec512;
#include "kernels/qp_decode_steps.hpp"
}  // namespace morlix::qp_decode::x86::avx512
MORLIX_TARGET_END

namespace morlix::qp_decode::x86 {

using morlix::x86::Vec128;
using morlix::x86::Vec256;
using morlix::x86::Vec512;

// The blocks, the SSSE3 blocks for what is left of the 16-byte ones, then the
// reference for the last bytes, whose decisions depend only on the bytes from where
// it starts. Same contract as qp_decode::decode.
template <Progress (*blocks_plain)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, const std::uint8_t*),
          Progress (*blocks_header)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, const std::uint8_t*)>
DecodeResult decode_with(std::span<const std::uint8_t> in, std::uint8_t* out, const std::uint8_t* digit_values,
                         bool header) noexcept {
    // Too short for any block loop to start: straight to the reference, without
    // passing through the loops' set-up.
    if (in.size() < 16 + 2) return decode(in, out, digit_values, header);
    const std::uint8_t* const end = in.data() + in.size();
    Progress reached = header ? blocks_header(in.data(), end, out, digit_values)
                              : blocks_plain(in.data(), end, out, digit_values);
    if (blocks_plain != ssse3::decode_blocks<Vec128, false>) {
        reached = header ? ssse3::decode_blocks<Vec128, true>(reached.in, end, reached.out, digit_values)
                         : ssse3::decode_blocks<Vec128, false>(reached.in, end, reached.out, digit_values);
    }
    return finish_decode(reached, end, out, digit_values, header);
}

inline DecodeResult decode_ssse3(std::span<const std::uint8_t> in, std::uint8_t* out, const std::uint8_t* digit_values,
                                 bool header) noexcept {
    return decode_with<ssse3::decode_blocks<Vec128, false>, ssse3::decode_blocks<Vec128, true>>(in, out, digit_values, header);
}

inline DecodeResult decode_avx2(std::span<const std::uint8_t> in, std::uint8_t* out, const std::uint8_t* digit_values,
                                bool header) noexcept {
    return decode_with<avx2::decode_blocks<Vec256, false>, avx2::decode_blocks<Vec256, true>>(in, out, digit_values, header);
}

inline DecodeResult decode_avx512(std::span<const std::uint8_t> in, std::uint8_t* out, const std::uint8_t* digit_values,
                                  bool header) noexcept {
    return decode_with<avx512::decode_blocks<Vec512, false>, avx512::decode_blocks<Vec512, true>>(in, out, digit_values, header);
}

}  // namespace morlix::qp_decode::x86

#endif
