// The kernel table of each module object, chosen when the module is executed.
#pragma once

#include "kernels/jobs.hpp"
#include "module/state.hpp"

namespace morlix {

// Chooses the table for a new module object from the processor's features and the
// environment, stores it in the state and describes the choice in the module's
// __dispatch__ attribute. -1 with an exception set on failure.
//   MORLIX_FORCE_SCALAR=1   the reference level: the plain reference cores for every job
//   MORLIX_MAX_ISA=NAME     no level above NAME (see kernels/levels.hpp)
// A value of either that means nothing here gives a RuntimeWarning and is ignored.
int install_kernels(PyObject* module, ModuleState& state) noexcept;

// The reference table, for a module object that has none.
const Kernels& reference_kernels() noexcept;

// The table of the module object a function was called on.
inline const Kernels& kernels_of(PyObject* module) noexcept {
    const auto* state = static_cast<const ModuleState*>(PyModule_GetState(module));
    return state && state->kernels ? *state->kernels : reference_kernels();
}

}  // namespace morlix
