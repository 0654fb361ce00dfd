// The kernel tables: for each instruction-set level, the function that does each
// vectorised job. The scalar table holds the plain cores and is the reference every
// other table is tested against. A codec that gains a kernel adds a field to Kernels
// and an entry to each table; the AVX-512 table copies the AVX2 one and replaces only
// the jobs it has kernels of its own for. Header-only, so that fuzz targets and
// benchmarks can include it alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "core/crc.hpp"
#include "kernels/x86/crc.hpp"
#include "core/base64.hpp"
#include "kernels/cpu.hpp"
#include "core/hex.hpp"
#include "kernels/x86/base64.hpp"
#include "kernels/x86/hex.hpp"
#include "kernels/arm/base64.hpp"
#include "kernels/arm/crc.hpp"
#include "kernels/arm/hex.hpp"

namespace morlix {

// Each architecture's levels in order, each including the one before it.
enum class Isa : std::uint8_t { scalar, ssse3, avx2, avx512vbmi, neon, neon_pmull, neon_sha3 };

// One job of a table and the instruction set its kernel uses, for reporting.
struct KernelName {
    const char* job;
    const char* isa;
};

struct Kernels {
    Isa isa;
    const char* name;
    const KernelName* jobs;  // ends with an entry of nulls
    // hex::encode: 2 * in.size() characters.
    void (*hex_encode)(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;
    // hex::encode_grouped: group != 0.
    void (*hex_encode_grouped)(std::span<const std::uint8_t> in, std::uint8_t* out, std::uint8_t sep,
                               long long group) noexcept;
    // hex::decode: the same status for every input; the output only on success.
    hex::DecodeStatus (*hex_decode)(std::span<const std::uint8_t> in, std::uint8_t* out,
                                    const std::uint8_t* digit_values) noexcept;
    // crc::reference::ccitt: the CRC-CCITT register after `data`, from `crc`.
    std::uint16_t (*crc_ccitt)(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept;
    // base64::encode: encoded_size(in.size(), newline) bytes.
    std::size_t (*base64_encode)(std::span<const std::uint8_t> in, std::uint8_t* out, bool newline) noexcept;
    // base64::decode: the same result for every input; `out` holds decoded_bound(in.size()).
    base64::DecodeResult (*base64_decode)(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;
};

namespace kernel_tables {

inline constexpr KernelName scalar_jobs[] = {
    {"hex_encode", "scalar"}, {"hex_encode_grouped", "scalar"}, {"hex_decode", "scalar"},
    {"crc_ccitt", "scalar"}, {"base64_encode", "scalar"}, {"base64_decode", "scalar"}, {}};

inline constexpr Kernels scalar_kernels = {
    .isa = Isa::scalar,
    .name = "scalar",
    .jobs = scalar_jobs,
    .hex_encode = hex::encode,
    .hex_encode_grouped = hex::encode_grouped,
    .hex_decode = hex::decode,
    .crc_ccitt = crc::ccitt,
    .base64_encode = base64::encode,
    .base64_decode = base64::decode,
};

#if MORLIX_X86_64
inline constexpr KernelName ssse3_jobs[] = {
    {"hex_encode", "ssse3"}, {"hex_encode_grouped", "ssse3"}, {"hex_decode", "ssse3"},
    {"crc_ccitt", "scalar"}, {"base64_encode", "ssse3"}, {"base64_decode", "ssse3"}, {}};

inline constexpr Kernels ssse3_kernels = {
    .isa = Isa::ssse3,
    .name = "ssse3",
    .jobs = ssse3_jobs,
    .hex_encode = hex::x86::encode_ssse3,
    .hex_encode_grouped = hex::x86::encode_grouped_ssse3,
    .hex_decode = hex::x86::decode_ssse3,
    .crc_ccitt = crc::ccitt,
    .base64_encode = base64::x86::encode_ssse3,
    .base64_decode = base64::x86::decode_ssse3,
};

// The AVX2 level also takes the carry-less multiplication for CRC-CCITT: every
// processor with AVX2 has it, and best_isa() checks for it all the same.
// Grouped output keeps the 16-byte kernel: its runs are rarely long enough for more.
inline constexpr KernelName avx2_jobs[] = {
    {"hex_encode", "avx2"}, {"hex_encode_grouped", "ssse3"}, {"hex_decode", "avx2"},
    {"crc_ccitt", "pclmulqdq"}, {"base64_encode", "avx2"}, {"base64_decode", "avx2"}, {}};

inline constexpr Kernels avx2_kernels = {
    .isa = Isa::avx2,
    .name = "avx2",
    .jobs = avx2_jobs,
    .hex_encode = hex::x86::encode_avx2,
    .hex_encode_grouped = hex::x86::encode_grouped_ssse3,
    .hex_decode = hex::x86::decode_avx2,
    .crc_ccitt = crc::x86::ccitt_clmul,
    .base64_encode = base64::x86::encode_avx2,
    .base64_decode = base64::x86::decode_avx2,
};

// The AVX2 table with the jobs that have AVX-512 kernels replaced, so that every
// other job keeps its AVX2 kernel without being listed again.
inline constexpr auto avx512vbmi_jobs = [] {
    std::array<KernelName, std::size(avx2_jobs)> jobs{};
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        jobs[k] = avx2_jobs[k];
        const std::string_view job = jobs[k].job ? jobs[k].job : "";
        if (job == "base64_encode" || job == "base64_decode") jobs[k].isa = "avx512vbmi";
    }
    return jobs;
}();

inline constexpr Kernels avx512vbmi_kernels = [] {
    Kernels kernels = avx2_kernels;
    kernels.isa = Isa::avx512vbmi;
    kernels.name = "avx512vbmi";
    kernels.jobs = avx512vbmi_jobs.data();
    kernels.base64_encode = base64::x86::encode_avx512;
    kernels.base64_decode = base64::x86::decode_avx512;
    return kernels;
}();
#endif


#if MORLIX_ARM64
inline constexpr KernelName neon_jobs[] = {
    {"hex_encode", "neon"}, {"hex_encode_grouped", "neon"}, {"hex_decode", "neon"},
    {"crc_ccitt", "scalar"}, {"base64_encode", "neon"}, {"base64_decode", "neon"}, {}};

inline constexpr Kernels neon_kernels = {
    .isa = Isa::neon,
    .name = "neon",
    .jobs = neon_jobs,
    .hex_encode = hex::arm::encode_neon,
    .hex_encode_grouped = hex::arm::encode_grouped_neon,
    .hex_decode = hex::arm::decode_neon,
    .crc_ccitt = crc::ccitt,
    .base64_encode = base64::arm::encode_neon,
    .base64_decode = base64::arm::decode_neon,
};

// PMULL comes with the cryptographic extension, which not every ARM64 processor has.
inline constexpr KernelName neon_pmull_jobs[] = {
    {"hex_encode", "neon"}, {"hex_encode_grouped", "neon"}, {"hex_decode", "neon"},
    {"crc_ccitt", "pmull"}, {"base64_encode", "neon"}, {"base64_decode", "neon"}, {}};

inline constexpr Kernels neon_pmull_kernels = [] {
    Kernels kernels = neon_kernels;
    kernels.isa = Isa::neon_pmull;
    kernels.name = "neon_pmull";
    kernels.jobs = neon_pmull_jobs;
    kernels.crc_ccitt = crc::arm::ccitt_pmull;
    return kernels;
}();

inline constexpr KernelName neon_sha3_jobs[] = {
    {"hex_encode", "neon"}, {"hex_encode_grouped", "neon"}, {"hex_decode", "neon"},
    {"crc_ccitt", "pmull_eor3"}, {"base64_encode", "neon"}, {"base64_decode", "neon"}, {}};

inline constexpr Kernels neon_sha3_kernels = [] {
    Kernels kernels = neon_pmull_kernels;
    kernels.isa = Isa::neon_sha3;
    kernels.name = "neon_sha3";
    kernels.jobs = neon_sha3_jobs;
    kernels.crc_ccitt = crc::arm::ccitt_pmull_eor3;
    return kernels;
}();
#endif

}  // namespace kernel_tables

// This architecture's vector levels, lowest first: what the every-level checks run.
#if MORLIX_X86_64
inline constexpr std::array vector_levels{Isa::ssse3, Isa::avx2, Isa::avx512vbmi};
#elif MORLIX_ARM64
inline constexpr std::array vector_levels{Isa::neon, Isa::neon_pmull, Isa::neon_sha3};
#else
inline constexpr std::array<Isa, 0> vector_levels{};
#endif

// The table of one level, or the scalar table for a level this build lacks.
inline const Kernels& kernels_for(Isa isa) noexcept {
    using namespace kernel_tables;
#if MORLIX_X86_64
    switch (isa) {
        case Isa::avx512vbmi: return avx512vbmi_kernels;
        case Isa::avx2: return avx2_kernels;
        case Isa::ssse3: return ssse3_kernels;
        case Isa::scalar:
        case Isa::neon:
        case Isa::neon_pmull:
        case Isa::neon_sha3: break;
    }
#elif MORLIX_ARM64
    switch (isa) {
        case Isa::neon_sha3: return neon_sha3_kernels;
        case Isa::neon_pmull: return neon_pmull_kernels;
        case Isa::neon: return neon_kernels;
        default: break;
    }
#else
    (void)isa;
#endif
    return scalar_kernels;
}

// The highest level whose every instruction `cpu` supports.
inline Isa best_isa(const CpuFeatures& cpu) noexcept {
#if MORLIX_X86_64
    if (cpu.avx512vbmi && cpu.avx2 && cpu.ssse3 && cpu.pclmulqdq) return Isa::avx512vbmi;
    if (cpu.avx2 && cpu.ssse3 && cpu.pclmulqdq) return Isa::avx2;
    if (cpu.ssse3) return Isa::ssse3;
#elif MORLIX_ARM64
    if (cpu.asimd && cpu.pmull && cpu.sha3) return Isa::neon_sha3;
    if (cpu.asimd && cpu.pmull) return Isa::neon_pmull;
    if (cpu.asimd) return Isa::neon;
#else
    (void)cpu;
#endif
    return Isa::scalar;
}

// The level named "scalar", "ssse3", "avx2", "avx512vbmi", "neon", "neon_pmull" or
// "neon_sha3" of this architecture; false for any other name, another
// architecture's level included.
inline bool isa_from_name(const char* name, Isa& isa) noexcept {
    static constexpr struct {
        const char* name;
        Isa isa;
    } levels[] = {{"scalar", Isa::scalar},
                  {"ssse3", Isa::ssse3},
                  {"avx2", Isa::avx2},
                  {"avx512vbmi", Isa::avx512vbmi},
                  {"neon", Isa::neon},
                  {"neon_pmull", Isa::neon_pmull},
                  {"neon_sha3", Isa::neon_sha3}};
    for (const auto& level : levels) {
        if (std::strcmp(name, level.name) != 0) continue;
        for (Isa own : vector_levels) {
            if (own == level.isa) {
                isa = level.isa;
                return true;
            }
        }
        if (level.isa != Isa::scalar) return false;
        isa = level.isa;
        return true;
    }
    return false;
}

}  // namespace morlix
