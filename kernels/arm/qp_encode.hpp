// Quoted-printable encoding for ARM64 with NEON: the block walk of
// kernels/qp_encode_walk.hpp over four NEON vectors a block, whose 64-bit masks are
// gathered by pairwise additions of all four vectors at once (NEON has no byte
// movemask), the portable walk with the NEON run scan for the last bytes, and the
// size bound of kernels/qp_encode_bound.hpp. NEON is part of every ARMv8-A
// processor, so no target region is needed.
#pragma once

#include "kernels/cpu.hpp"
#include "kernels/arm/vec.hpp"

#if MORLIX_ARM_KERNELS

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/qp_encode.hpp"
#include "kernels/qp_encode_blocks.hpp"
#include "kernels/qp_encode_fast.hpp"
#include "kernels/qp_encode_scan.hpp"

namespace morlix::qp_encode::arm::neon {
using Vec = morlix::arm::Vec128;
using Narrow = morlix::arm::Vec128;
using TailScan = arm::NeonScan;
#include "kernels/qp_encode_walk.hpp"
#include "kernels/qp_encode_bound.hpp"

inline std::size_t bound(std::span<const std::uint8_t> in, Mode mode) noexcept { return bound_blocks<Vec>(in, mode); }
}  // namespace morlix::qp_encode::arm::neon

#endif
