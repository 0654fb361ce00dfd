// The raising of the module's own exceptions.
#pragma once

#include "module/host.hpp"

namespace morlix {

// Raise the Error or Incomplete class of the module object the function was called
// on, looked up at the moment of the error; always returns nullptr.
PyObject* raise_error(PyObject* module, const char* message) noexcept;
PyObject* raise_incomplete(PyObject* module, const char* message) noexcept;
PyObject* raise_error_format(PyObject* module, const char* format, Py_ssize_t count) noexcept;

// BufferError for a function whose passes over the input disagree: the bytes
// changed while it read them.
PyObject* raise_changed_input() noexcept;

}  // namespace morlix
