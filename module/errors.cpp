/*
 * Sets a Python exception and returns nullptr, so a binding can raise and leave in one return
 * statement. The module's own classes are read from its state; if state_of() yields null, nothing
 * is set here.
 */
#include "module/errors.hpp"

#include "module/state.hpp"

namespace morlix {

PyObject* raise_error(PyObject* module, const char* message) noexcept {
    if (ModuleState* state = state_of(module)) PyErr_SetString(state->Error, message);
    return nullptr;
}

PyObject* raise_incomplete(PyObject* module, const char* message) noexcept {
    if (ModuleState* state = state_of(module)) PyErr_SetString(state->Incomplete, message);
    return nullptr;
}

PyObject* raise_error_format(PyObject* module, const char* format, Py_ssize_t count) noexcept {
    if (ModuleState* state = state_of(module)) PyErr_Format(state->Error, format, count);
    return nullptr;
}

PyObject* raise_changed_input() noexcept {
    PyErr_SetString(PyExc_BufferError, "input data changed during the call");
    return nullptr;
}

}  // namespace morlix
