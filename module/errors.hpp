// The per-module state and the raising of the module's own exceptions.
#pragma once

#include "module/host.hpp"

namespace morlix {

struct Kernels;

struct ModuleState {
    PyObject* Error;
    PyObject* Incomplete;
    const Kernels* kernels;  // chosen at exec (module/dispatch.hpp); not an object
    // The scalar reference cores of the quoted-printable codecs instead of the
    // faster ones, chosen when the module object is executed.
    bool scalar_only;
};

// MORLIX_FORCE_SCALAR set to anything but "" or "0" asks for the scalar cores.
bool scalar_requested() noexcept;

// Whether the module object a function was called on uses the scalar cores.
bool scalar_only(PyObject* module) noexcept;

// Raise the Error or Incomplete class of the module object the function was called
// on, looked up at the moment of the error; always returns nullptr.
PyObject* raise_error(PyObject* module, const char* message) noexcept;
PyObject* raise_incomplete(PyObject* module, const char* message) noexcept;
PyObject* raise_error_format(PyObject* module, const char* format, Py_ssize_t count) noexcept;

}  // namespace morlix
