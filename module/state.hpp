// The per-module state: the module's exception classes and its kernel table.
#pragma once

#include "module/host.hpp"

namespace morlix {

struct Kernels;

struct ModuleState {
    PyObject* Error;
    PyObject* Incomplete;
    // morlix.Column, the type of the column functions' results (module/arrow.hpp).
    PyObject* Column;
    // Chosen at exec (module/dispatch.hpp); not an object.
    const Kernels* kernels;
    // The stream types and the file class over them (module/streams.hpp).
    PyObject* Encoder;
    PyObject* Decoder;
    PyObject* StreamFile;
};

inline ModuleState* state_of(PyObject* module) noexcept {
    return static_cast<ModuleState*>(PyModule_GetState(module));
}

}  // namespace morlix
