// Quoted-printable decoding in 16-byte blocks for ARM64 with NEON: the block step of
// kernels/qp_decode_steps.hpp over the NEON wrapper. A block is checked whole:
// every "=" in it must start "=XX" with two hexadecimal digits or a soft line break
// ("=" LF, "=" CR LF). The escapes become their bytes in place (TBL for the letter
// digits, a shift and an OR to join each pair), the bytes they and the soft line
// breaks consume are dropped, and what is left is compacted by two 8-byte TBLs. At
// the first "=" that starts anything else the block stops, and that "=" goes through
// qp_decode::decode_escape. Byte-identical to qp_decode::decode, which stays the
// reference. Pure: no interpreter, no allocation.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_ARM_KERNELS

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/qp_decode.hpp"
#include "kernels/arm/vec.hpp"
#include "kernels/bits.hpp"
#include "kernels/qp_decode_plan.hpp"
#include "kernels/qp_decode_scan.hpp"

namespace morlix::qp_decode::arm::neon {
using morlix::arm::Vec128;
#include "kernels/qp_decode_steps.hpp"
}  // namespace morlix::qp_decode::arm::neon

namespace morlix::qp_decode::arm {

// The blocks, then the reference for the last bytes, whose decisions depend only on
// the bytes from where it starts. Same contract as qp_decode::decode.
inline DecodeResult decode_neon(std::span<const std::uint8_t> in, std::uint8_t* out, const std::uint8_t* digit_values,
                                bool header) noexcept {
    using morlix::arm::Vec128;
    const std::uint8_t* const end = in.data() + in.size();
    const Progress reached = header ? neon::decode_blocks<Vec128, true>(in.data(), end, out, digit_values)
                                    : neon::decode_blocks<Vec128, false>(in.data(), end, out, digit_values);
    return finish_decode(reached, end, out, digit_values, header);
}

}  // namespace morlix::qp_decode::arm

#endif
