// The kernel tables: for each instruction-set level, the function that does each
// vectorised job. The scalar table holds the plain cores and is the reference every
// other table is tested against. A codec that gains a kernel adds a field to Kernels
// and an entry to each table. Header-only, so that fuzz targets and benchmarks can
// include it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "checksums/crc.hpp"
#include "checksums/x86/crc.hpp"
#include "codecs/cpu.hpp"
#include "codecs/hex.hpp"
#include "codecs/x86/hex.hpp"

namespace morlix {

enum class Isa : std::uint8_t { scalar, ssse3, avx2 };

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
};

namespace kernel_tables {

inline constexpr KernelName scalar_jobs[] = {
    {"hex_encode", "scalar"}, {"hex_encode_grouped", "scalar"}, {"hex_decode", "scalar"},
    {"crc_ccitt", "scalar"}, {}};

inline constexpr Kernels scalar_kernels = {
    .isa = Isa::scalar,
    .name = "scalar",
    .jobs = scalar_jobs,
    .hex_encode = hex::encode,
    .hex_encode_grouped = hex::encode_grouped,
    .hex_decode = hex::decode,
    .crc_ccitt = crc::ccitt,
};

#if MORLIX_X86_64
inline constexpr KernelName ssse3_jobs[] = {
    {"hex_encode", "ssse3"}, {"hex_encode_grouped", "ssse3"}, {"hex_decode", "ssse3"},
    {"crc_ccitt", "scalar"}, {}};

inline constexpr Kernels ssse3_kernels = {
    .isa = Isa::ssse3,
    .name = "ssse3",
    .jobs = ssse3_jobs,
    .hex_encode = hex::x86::encode_ssse3,
    .hex_encode_grouped = hex::x86::encode_grouped_ssse3,
    .hex_decode = hex::x86::decode_ssse3,
    .crc_ccitt = crc::ccitt,
};

// The AVX2 level also takes the carry-less multiplication for CRC-CCITT: every
// processor with AVX2 has it, and best_isa() checks for it all the same.
// Grouped output keeps the 16-byte kernel: its runs are rarely long enough for more.
inline constexpr KernelName avx2_jobs[] = {
    {"hex_encode", "avx2"}, {"hex_encode_grouped", "ssse3"}, {"hex_decode", "avx2"},
    {"crc_ccitt", "pclmulqdq"}, {}};

inline constexpr Kernels avx2_kernels = {
    .isa = Isa::avx2,
    .name = "avx2",
    .jobs = avx2_jobs,
    .hex_encode = hex::x86::encode_avx2,
    .hex_encode_grouped = hex::x86::encode_grouped_ssse3,
    .hex_decode = hex::x86::decode_avx2,
    .crc_ccitt = crc::x86::ccitt_clmul,
};
#endif

}  // namespace kernel_tables

// The table of one level, or the scalar table for a level this build lacks.
inline const Kernels& kernels_for(Isa isa) noexcept {
    using namespace kernel_tables;
#if MORLIX_X86_64
    switch (isa) {
        case Isa::avx2: return avx2_kernels;
        case Isa::ssse3: return ssse3_kernels;
        case Isa::scalar: break;
    }
#else
    (void)isa;
#endif
    return scalar_kernels;
}

// The highest level whose every instruction `cpu` supports.
inline Isa best_isa(const CpuFeatures& cpu) noexcept {
#if MORLIX_X86_64
    if (cpu.avx2 && cpu.ssse3 && cpu.pclmulqdq) return Isa::avx2;
    if (cpu.ssse3) return Isa::ssse3;
#else
    (void)cpu;
#endif
    return Isa::scalar;
}

// The level named "scalar", "ssse3" or "avx2"; false for any other name.
inline bool isa_from_name(const char* name, Isa& isa) noexcept {
    static constexpr struct {
        const char* name;
        Isa isa;
    } levels[] = {{"scalar", Isa::scalar}, {"ssse3", Isa::ssse3}, {"avx2", Isa::avx2}};
    for (const auto& level : levels) {
        if (std::strcmp(name, level.name) == 0) {
            isa = level.isa;
            return true;
        }
    }
    return false;
}

}  // namespace morlix
