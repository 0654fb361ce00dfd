// The quoted-printable encoder's size bound for ARM64 with NEON: the generic bound
// (kernels/qp_encode_bound.hpp) over the NEON wrapper. The walks stay portable.
#pragma once

#include "kernels/cpu.hpp"
#include "kernels/arm/vec.hpp"

#if MORLIX_ARM64

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/qp_encode.hpp"
#include "kernels/qp_encode_scan.hpp"

namespace morlix::qp_encode::arm::neon {
#include "kernels/qp_encode_bound.hpp"

inline std::size_t bound(std::span<const std::uint8_t> in, Mode mode) noexcept {
    return bound_blocks<morlix::arm::Vec128>(in, mode);
}
}  // namespace morlix::qp_encode::arm::neon

#endif
