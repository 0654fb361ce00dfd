// The quoted-printable cores of each level: the reference walks, the portable fast
// walks (no vector code but SSE2 where the target has it), and the block kernels of
// each x86-64 level. Header-only, so that fuzz targets and benchmarks can include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/qp_decode.hpp"
#include "core/qp_encode.hpp"
#include "kernels/cpu.hpp"
#include "kernels/qp_decode_fast.hpp"
#include "kernels/qp_encode_fast.hpp"
#include "kernels/table.hpp"
#include "kernels/x86/qp_decode.hpp"
#include "kernels/x86/qp_encode.hpp"

namespace morlix {

struct QpKernels {
    const char* encode_isa;
    const char* decode_isa;
    // qp_encode::measure
    qp_encode::Measure (*measure)(std::span<const std::uint8_t> in, qp_encode::Mode mode, std::size_t limit) noexcept;
    // qp_encode::encode into `capacity` bytes, the count measure gave
    qp_encode::Measure (*encode)(std::span<const std::uint8_t> in, qp_encode::Mode mode, std::uint8_t* out,
                                 std::size_t capacity) noexcept;
    // qp_decode::decode
    qp_decode::DecodeResult (*decode)(std::span<const std::uint8_t> in, std::uint8_t* out,
                                      const std::uint8_t* digit_values, bool header) noexcept;
};

namespace qp_kernel_tables {

inline constexpr QpKernels reference = {"scalar", "scalar", qp_encode::measure, qp_encode::encode,
                                        qp_decode::decode};
inline constexpr QpKernels portable = {"portable", "portable", qp_encode::fast::measure, qp_encode::fast::encode,
                                       qp_decode::fast::decode};

#if MORLIX_X86_64
inline constexpr QpKernels ssse3 = {"ssse3", "ssse3", qp_encode::x86::ssse3::measure, qp_encode::x86::ssse3::encode,
                                    qp_decode::x86::decode_ssse3};
inline constexpr QpKernels avx2 = {"avx2", "avx2", qp_encode::x86::avx2::measure, qp_encode::x86::avx2::encode,
                                   qp_decode::x86::decode_avx2};
inline constexpr QpKernels avx512 = {"avx512bw", "avx512vbmi2", qp_encode::x86::avx512::measure,
                                     qp_encode::x86::avx512::encode, qp_decode::x86::decode_avx512};
// The 64-byte decoder compresses with VBMI2; without it the level keeps the AVX2 one.
inline constexpr QpKernels avx512_without_vbmi2 = {"avx512bw", "avx2", qp_encode::x86::avx512::measure,
                                                   qp_encode::x86::avx512::encode, qp_decode::x86::decode_avx2};
#endif

}  // namespace qp_kernel_tables

// The cores for the table of `isa`; `forced_scalar` keeps to the reference walks.
inline const QpKernels& qp_kernels_for(Isa isa, const CpuFeatures& cpu, bool forced_scalar) noexcept {
    using namespace qp_kernel_tables;
    if (forced_scalar) return reference;
#if MORLIX_X86_64
    switch (isa) {
        case Isa::avx512vbmi: return cpu.avx512vbmi2 ? avx512 : avx512_without_vbmi2;
        case Isa::avx2: return avx2;
        case Isa::ssse3: return ssse3;
        case Isa::scalar: break;
    }
#else
    (void)isa;
    (void)cpu;
#endif
    return portable;
}

}  // namespace morlix
