// The quoted-printable cores of every level this processor runs, the portable fast
// walks first, for the fuzz targets that compare them with the reference walks.
#pragma once

#include <vector>

#include "kernels/qp.hpp"

namespace fuzz {

inline const std::vector<const morlix::QpKernels*>& qp_levels() {
    static const std::vector<const morlix::QpKernels*> levels = [] {
        using namespace morlix;
        std::vector<const QpKernels*> found = {&qp_kernel_tables::portable};
        const CpuFeatures cpu = detect_cpu();
        for (const Isa isa : {Isa::ssse3, Isa::avx2, Isa::avx512vbmi}) {
            if (best_isa(cpu) >= isa) found.push_back(&qp_kernels_for(isa, cpu, false));
        }
        return found;
    }();
    return levels;
}

}  // namespace fuzz
