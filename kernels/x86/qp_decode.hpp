// Quoted-printable decoding in blocks for x86-64: SSSE3 (16 bytes a block), AVX2 (32)
// and AVX-512 VBMI2 (64). A block is checked whole: every "=" in it must start
// "=XX" with two hexadecimal digits or a soft line break ("=" LF, "=" CR LF). The
// escapes become their bytes in place, the bytes they and the soft line breaks
// consume are dropped, and what is left is compacted by a shuffle. At the first "="
// that starts anything else the block stops, and that "=" goes through
// qp_decode::decode_escape. Byte-identical to qp_decode::decode, which stays the
// reference. The block step is kernels/qp_decode_steps.hpp, compiled for each
// level, over the bookkeeping of kernels/qp_decode_plan.hpp.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/qp_decode.hpp"
#include "kernels/bits.hpp"
#include "kernels/qp_decode_plan.hpp"
#include "kernels/qp_decode_scan.hpp"
#include "kernels/x86/vec.hpp"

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
