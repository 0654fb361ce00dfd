// The dispatch levels: the plain reference cores, the portable fast paths, then the
// vector levels of one processor architecture, each of which includes everything the
// one before it needs. Only the current architecture's chain is a choice; the names
// of the others are known so that a setting meant for another machine is told apart
// from a typing error. Pure: no interpreter, no allocation, no state.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "kernels/cpu.hpp"

namespace morlix {

enum class Level : std::uint8_t {
    reference,  // the plain cores that every other level is tested against
    portable,   // fast paths in plain C++, no vector instructions
    // x86-64
    ssse3,
    avx2,        // with PCLMULQDQ
    vpclmul256,  // avx2 with VPCLMULQDQ on YMM registers
    avx512,      // AVX-512 F, BW, VBMI and VBMI2 with VPCLMULQDQ
    // ARM64
    neon,
    neon_pmull,  // neon with PMULL, of the cryptographic extension
    neon_sha3,   // neon_pmull with the SHA3 extension's EOR3
};

inline constexpr const char* level_names[] = {"reference", "portable", "ssse3", "avx2",
                                              "vpclmul256", "avx512", "neon", "neon_pmull", "neon_sha3"};

constexpr const char* level_name(Level level) noexcept { return level_names[static_cast<unsigned>(level)]; }

// This architecture's levels, lowest first.
inline constexpr Level level_chain[] = {
    Level::reference, Level::portable,
#if MORLIX_X86_64
    Level::ssse3, Level::avx2, Level::vpclmul256, Level::avx512,
#elif MORLIX_ARM64
    Level::neon, Level::neon_pmull, Level::neon_sha3,
#endif
};

// The place of a level in this architecture's chain; -1 for another architecture's.
constexpr int chain_position(Level level) noexcept {
    for (unsigned k = 0; k < std::size(level_chain); ++k) {
        if (level_chain[k] == level) return static_cast<int>(k);
    }
    return -1;
}

// Whether the processor has every instruction that a level's kernels use.
constexpr bool runs_on(Level level, const CpuFeatures& cpu) noexcept {
    switch (level) {
        case Level::reference:
        case Level::portable:
            return true;
        case Level::ssse3:
            return cpu.ssse3;
        // Every processor with AVX2 has PCLMULQDQ; it is checked all the same.
        case Level::avx2:
            return cpu.ssse3 && cpu.avx2 && cpu.pclmulqdq;
        case Level::vpclmul256:
            return runs_on(Level::avx2, cpu) && cpu.vpclmulqdq;
        case Level::avx512:
            // Every processor with VPCLMULQDQ and VBMI has VBMI2 too; it is checked all
            // the same.
            return runs_on(Level::vpclmul256, cpu) && cpu.avx512f && cpu.avx512bw && cpu.avx512vbmi &&
                   cpu.avx512vbmi2;
        case Level::neon:
            return cpu.asimd;
        case Level::neon_pmull:
            return cpu.asimd && cpu.pmull;
        case Level::neon_sha3:
            return cpu.asimd && cpu.pmull && cpu.sha3;
    }
    return false;
}

// The level called `name`, of any architecture; false for a name that is no level.
inline bool level_from_name(const char* name, Level& level) noexcept {
    for (unsigned k = 0; k < std::size(level_names); ++k) {
        if (std::strcmp(name, level_names[k]) == 0) {
            level = static_cast<Level>(k);
            return true;
        }
    }
    return false;
}

}  // namespace morlix
