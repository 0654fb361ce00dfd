// The kernel tables a fuzz target checks against the reference table: every level
// above it that this build has and this processor runs.
#pragma once

#include <vector>

#include "kernels/cpu.hpp"
#include "kernels/table_linked.hpp"

namespace fuzz {

inline const morlix::Kernels& reference_kernels() { return morlix::linked_reference_table(); }

inline const std::vector<const morlix::Kernels*>& fast_levels() {
    static const std::vector<const morlix::Kernels*> levels = [] {
        const morlix::CpuFeatures cpu = morlix::detect_cpu();
        std::vector<const morlix::Kernels*> found;
        for (const morlix::Level level : morlix::level_chain) {
            const morlix::Kernels* kernels = morlix::linked_table_for(level);
            if (level != morlix::Level::reference && kernels && morlix::runs_on(level, cpu)) found.push_back(kernels);
        }
        return found;
    }();
    return levels;
}

}  // namespace fuzz
