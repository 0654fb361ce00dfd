// The kernel table a process runs: the highest level of this build that the
// processor runs, unless one of two settings (the environment variables
// MORLIX_FORCE_SCALAR and MORLIX_MAX_ISA, whose values the caller passes in) asks for
// less. Shared by the module and the command-line program, which report the choice
// and any ignored setting each in their own way. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "kernels/cpu.hpp"
#include "kernels/levels.hpp"
#include "kernels/table.hpp"

namespace morlix {

struct KernelChoice {
    const Kernels* kernels;
    bool forced;                // MORLIX_FORCE_SCALAR=1: the reference table
    const char* cap;            // the MORLIX_MAX_ISA value taken, or nullptr
    const char* ignored_force;  // a MORLIX_FORCE_SCALAR value that means nothing, or nullptr
    const char* ignored_cap;    // a MORLIX_MAX_ISA value that names no level here, or nullptr
};

// `force_scalar` and `max_isa` are the two settings' values, nullptr or empty where
// unset. MORLIX_FORCE_SCALAR takes 0 and 1; MORLIX_MAX_ISA a level of this
// architecture's chain (kernels/levels.hpp), even one this build or processor lacks.
inline KernelChoice choose_kernels(const CpuFeatures& cpu, const char* force_scalar, const char* max_isa) noexcept {
    KernelChoice choice{nullptr, false, nullptr, nullptr, nullptr};
    if (force_scalar && *force_scalar) {
        if (std::strcmp(force_scalar, "1") == 0) {
            choice.forced = true;
        } else if (std::strcmp(force_scalar, "0") != 0) {
            choice.ignored_force = force_scalar;
        }
    }
    Level cap = level_chain[std::size(level_chain) - 1];
    if (max_isa && *max_isa) {
        Level named = Level::reference;
        if (level_from_name(max_isa, named) && chain_position(named) >= 0) {
            cap = named;
            choice.cap = max_isa;
        } else {
            choice.ignored_cap = max_isa;
        }
    }
    choice.kernels = choice.forced ? &kernel_tables::reference : kernels_for(best_level(cpu, cap));
    return choice;
}

// The values MORLIX_FORCE_SCALAR accepts, and "reference, portable, ..." for this
// architecture's chain: the lists a notice about an ignored setting gives.
inline constexpr const char force_scalar_values[] = "0, 1";

struct AcceptedLevels {
    char text[128] = {};
    AcceptedLevels() noexcept {
        std::size_t used = 0;
        for (const Level level : level_chain) {
            used += static_cast<std::size_t>(
                std::snprintf(text + used, sizeof text - used, "%s%s", used ? ", " : "", level_name(level)));
        }
    }
};

}  // namespace morlix
