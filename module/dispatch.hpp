// The kernel table of each module object, chosen when the module is executed.
#pragma once

#include "kernels/qp.hpp"
#include "kernels/table.hpp"
#include "module/errors.hpp"

namespace morlix {

// Chooses the table for a new module object from the processor's features and the
// environment, stores it in the state and describes the choice in the module's
// __dispatch__ attribute. -1 with an exception set on failure.
//   MORLIX_FORCE_SCALAR=1   the scalar reference cores only, also in place of the
//                           portable fast paths
//   MORLIX_MAX_ISA=NAME     no level above NAME (scalar; ssse3, avx2, avx512vbmi on x86-64;
//                           neon, neon_pmull, neon_sha3 on ARM64); an unknown name, or
//                           another architecture's, counts as scalar
int install_kernels(PyObject* module, ModuleState& state) noexcept;

// The table of the module object a function was called on.
inline const Kernels& kernels_of(PyObject* module) noexcept {
    const auto* state = static_cast<const ModuleState*>(PyModule_GetState(module));
    return state && state->kernels ? *state->kernels : kernels_for(Isa::scalar);
}

// The quoted-printable cores of the module object a function was called on.
inline const QpKernels& qp_kernels_of(PyObject* module) noexcept {
    const auto* state = static_cast<const ModuleState*>(PyModule_GetState(module));
    return state && state->qp ? *state->qp : qp_kernel_tables::reference;
}

// Whether the module object a function was called on keeps to the reference cores.
inline bool scalar_only(PyObject* module) noexcept {
    const auto* state = static_cast<const ModuleState*>(PyModule_GetState(module));
    return state && state->scalar_only;
}

}  // namespace morlix
