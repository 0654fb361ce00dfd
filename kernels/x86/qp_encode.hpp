// Quoted-printable encoding in blocks of 64 bytes for x86-64: the block walk of
// kernels/qp_encode_walk.hpp over four SSSE3 vectors, two AVX2 ones or one AVX-512BW
// one, each level compiled in its target region, and the size bound of
// kernels/qp_encode_bound.hpp at the level's own width. The 16-byte expansion into
// "=XX" is SSSE3 at every level; the last bytes go through the portable walk with
// the SSE2 run scan.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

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
#include "kernels/x86/qp_encode_scan_sse2.hpp"
#include "kernels/x86/vec.hpp"

MORLIX_TARGET_SSSE3
namespace morlix::qp_encode::x86::ssse3 {
using Vec = morlix::x86::Vec128;
using Narrow = morlix::x86::Vec128;
using TailScan = x86::Sse2Scan;
#include "kernels/qp_encode_walk.hpp"
#include "kernels/qp_encode_bound.hpp"
inline std::size_t bound(std::span<const std::uint8_t> in, Mode mode) noexcept { return bound_blocks<Vec>(in, mode); }
}  // namespace morlix::qp_encode::x86::ssse3
MORLIX_TARGET_END

MORLIX_TARGET_AVX2
namespace morlix::qp_encode::x86::avx2 {
using Vec = morlix::x86::Vec256;
using Narrow = morlix::x86::Vec128;
using TailScan = x86::Sse2Scan;
#include "kernels/qp_encode_walk.hpp"
#include "kernels/qp_encode_bound.hpp"
inline std::size_t bound(std::span<const std::uint8_t> in, Mode mode) noexcept { return bound_blocks<Vec>(in, mode); }
}  // namespace morlix::qp_encode::x86::avx2
MORLIX_TARGET_END

MORLIX_TARGET_AVX512
namespace morlix::qp_encode::x86::avx512 {
using Vec = morlix::x86::Vec512;
using Narrow = morlix::x86::Vec128;
using TailScan = x86::Sse2Scan;
#include "kernels/qp_encode_walk.hpp"
#include "kernels/qp_encode_bound.hpp"
inline std::size_t bound(std::span<const std::uint8_t> in, Mode mode) noexcept { return bound_blocks<Vec>(in, mode); }
}  // namespace morlix::qp_encode::x86::avx512
MORLIX_TARGET_END

#endif
