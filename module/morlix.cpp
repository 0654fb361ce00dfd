// The module frame: entry point, definition, per-module state and method table.
#include "module/arrow.hpp"
#include "module/dispatch.hpp"
#include "module/methods.hpp"
#include "module/pages.hpp"
#include "module/state.hpp"
#include "module/streams.hpp"

namespace morlix {

namespace {

// Creates one exception class, keeps it in the state and publishes it. The state's
// reference stays put on failure; morlix_free drops it.
int add_exception(PyObject* module, PyObject*& field, const char* qualname, const char* attr,
                  const char* doc, PyObject* base) noexcept {
    field = PyErr_NewExceptionWithDoc(qualname, doc, base, nullptr);
    if (!field) return -1;
    // PyModule_AddObject takes over a reference only when it succeeds, so it is given one of its
    // own. After success the state and the module each own one; after failure the extra one is
    // dropped by hand.
    Py_INCREF(field);
    if (PyModule_AddObject(module, attr, field) < 0) {
        Py_DECREF(field);
        return -1;
    }
    return 0;
}

// The interpreter runs this on each new module object, whose state starts zeroed. A failing step
// returns -1 and the import fails; whatever earlier steps stored stays in the state until the
// module is freed.
int morlix_exec(PyObject* module) {
    ModuleState* state = state_of(module);
    if (!state) return -1;
    // Until this has run, the huge-page setting is still 0 and advise_interior() returns without
    // asking the kernel.
    pages::configure();
    if (add_exception(module, state->Error, "morlix.Error", "Error",
                      "Data that cannot be converted: malformed input to a decoder, or more input\n"
                      "than an encoder takes at once.",
                      PyExc_ValueError) < 0)
        return -1;
    // A null base means Exception, so neither "except ValueError" nor "except morlix.Error"
    // catches this class.
    if (add_exception(module, state->Incomplete, "morlix.Incomplete", "Incomplete",
                      "BinHex input that ends in the middle of a unit; more data would complete it.",
                      nullptr) < 0)
        return -1;
    if (arrow::add_column_type(module, state->Column) < 0) return -1;
    // From pyproject.toml, through the build.
    if (PyModule_AddStringConstant(module, "__version__", MORLIX_VERSION) < 0) return -1;
    if (install_kernels(module, *state) < 0) return -1;
    if (add_stream_types(module, *state) < 0) return -1;
    // The last step's result is passed on unchanged, so it has to follow the slot's convention: 0
    // for success, negative with an exception set.
    return add_stream_file(module, *state);
}

// Reports the references the state owns to the cycle collector. Py_VISIT skips null fields, so a
// state only partly filled by a failed morlix_exec can be walked too. An owned object field added
// to the state belongs both here and in morlix_clear; unvisited, a cycle through it would not be
// collected.
int morlix_traverse(PyObject* module, visitproc visit, void* arg) {
    ModuleState* state = state_of(module);
    Py_VISIT(state->Error);
    Py_VISIT(state->Incomplete);
    Py_VISIT(state->Encoder);
    Py_VISIT(state->Decoder);
    Py_VISIT(state->StreamFile);
    Py_VISIT(state->Column);
    return 0;
}

// Py_CLEAR nulls the field before dropping the reference, so code run by that drop cannot find a
// dying object there, and a second pass does nothing. The second pass does happen: the collector
// may call this, and morlix_free calls it again.
int morlix_clear(PyObject* module) {
    ModuleState* state = state_of(module);
    Py_CLEAR(state->Error);
    Py_CLEAR(state->Incomplete);
    Py_CLEAR(state->Encoder);
    Py_CLEAR(state->Decoder);
    Py_CLEAR(state->StreamFile);
    Py_CLEAR(state->Column);
    return 0;
}

// A module that dies by reference count alone never gets the collector's clear call, so the
// references are dropped here.
void morlix_free(void* module) { morlix_clear(static_cast<PyObject*>(module)); }

// Naming F at each use makes the compiler check the function against that signature before the
// cast erases it. The interpreter calls through a type chosen by the row's flags, so the two must
// agree: SingleArgument with METH_O, Fastcall with METH_FASTCALL, FastcallKeywords with
// METH_FASTCALL_KEYWORDS.
template <typename F>
constexpr PyCFunction as_cfunction(F function) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

constexpr int METH_FASTCALL_KEYWORDS = METH_FASTCALL | METH_KEYWORDS;

// Reading stops at the all-null row, so new entries go above it.
PyMethodDef morlix_methods[] = {
    {"a2b_uu", as_cfunction<SingleArgument>(morlix_a2b_uu), METH_O, a2b_uu_doc},
    {"b2a_uu", as_cfunction<FastcallKeywords>(morlix_b2a_uu), METH_FASTCALL_KEYWORDS, b2a_uu_doc},
    {"a2b_base64", as_cfunction<SingleArgument>(morlix_a2b_base64), METH_O, a2b_base64_doc},
    {"b2a_base64", as_cfunction<FastcallKeywords>(morlix_b2a_base64), METH_FASTCALL_KEYWORDS, b2a_base64_doc},
    {"a2b_hqx", as_cfunction<SingleArgument>(morlix_a2b_hqx), METH_O, a2b_hqx_doc},
    {"b2a_hqx", as_cfunction<SingleArgument>(morlix_b2a_hqx), METH_O, b2a_hqx_doc},
    {"a2b_hex", as_cfunction<SingleArgument>(morlix_a2b_hex), METH_O, a2b_hex_doc},
    {"b2a_hex", as_cfunction<FastcallKeywords>(morlix_b2a_hex), METH_FASTCALL_KEYWORDS, b2a_hex_doc},
    {"hexlify", as_cfunction<FastcallKeywords>(morlix_hexlify), METH_FASTCALL_KEYWORDS, hexlify_doc},
    {"unhexlify", as_cfunction<SingleArgument>(morlix_unhexlify), METH_O, unhexlify_doc},
    {"rlecode_hqx", as_cfunction<SingleArgument>(morlix_rlecode_hqx), METH_O, rlecode_hqx_doc},
    {"rledecode_hqx", as_cfunction<SingleArgument>(morlix_rledecode_hqx), METH_O, rledecode_hqx_doc},
    {"crc_hqx", as_cfunction<Fastcall>(morlix_crc_hqx), METH_FASTCALL, crc_hqx_doc},
    {"crc32", as_cfunction<Fastcall>(morlix_crc32), METH_FASTCALL, crc32_doc},
    {"a2b_qp", as_cfunction<FastcallKeywords>(morlix_a2b_qp), METH_FASTCALL_KEYWORDS, a2b_qp_doc},
    {"b2a_qp", as_cfunction<FastcallKeywords>(morlix_b2a_qp), METH_FASTCALL_KEYWORDS, b2a_qp_doc},
    // URL-safe and strict Base64
    {"b2a_base64url", as_cfunction<FastcallKeywords>(morlix_b2a_base64url), METH_FASTCALL_KEYWORDS,
     b2a_base64url_doc},
    {"a2b_base64url", as_cfunction<SingleArgument>(morlix_a2b_base64url), METH_O, a2b_base64url_doc},
    {"a2b_base64_strict", as_cfunction<SingleArgument>(morlix_a2b_base64_strict), METH_O, a2b_base64_strict_doc},
    // Base32 and Base85
    {"a2b_base32", as_cfunction<FastcallKeywords>(morlix_a2b_base32), METH_FASTCALL_KEYWORDS, a2b_base32_doc},
    {"b2a_base32", as_cfunction<FastcallKeywords>(morlix_b2a_base32), METH_FASTCALL_KEYWORDS, b2a_base32_doc},
    {"a2b_ascii85", as_cfunction<FastcallKeywords>(morlix_a2b_ascii85), METH_FASTCALL_KEYWORDS, a2b_ascii85_doc},
    {"b2a_ascii85", as_cfunction<FastcallKeywords>(morlix_b2a_ascii85), METH_FASTCALL_KEYWORDS, b2a_ascii85_doc},
    {"a2b_z85", as_cfunction<SingleArgument>(morlix_a2b_z85), METH_O, a2b_z85_doc},
    {"b2a_z85", as_cfunction<SingleArgument>(morlix_b2a_z85), METH_O, b2a_z85_doc},
    {"a2b_base85", as_cfunction<SingleArgument>(morlix_a2b_base85), METH_O, a2b_base85_doc},
    {"b2a_base85", as_cfunction<FastcallKeywords>(morlix_b2a_base85), METH_FASTCALL_KEYWORDS, b2a_base85_doc},
    // Whole columns
    {"encode_column", as_cfunction<FastcallKeywords>(morlix_encode_column), METH_FASTCALL_KEYWORDS, encode_column_doc},
    {"decode_column", as_cfunction<FastcallKeywords>(morlix_decode_column), METH_FASTCALL_KEYWORDS, decode_column_doc},
    {"crc_column", as_cfunction<FastcallKeywords>(morlix_crc_column), METH_FASTCALL_KEYWORDS, crc_column_doc},
    {nullptr, nullptr, 0, nullptr},
};

// The state is per module object and every table is constant, so each interpreter,
// with its own lock or not, can have a module of its own.
PyModuleDef_Slot morlix_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(morlix_exec)},
    MORLIX_HOST_INTERPRETERS_SLOT,
    {0, nullptr},
};

// The size makes the interpreter give each module object a state block of its own; a definition
// with slots may not have a negative one.
PyModuleDef morlix_module = {
    PyModuleDef_HEAD_INIT,
    "morlix",
    "Conversion between binary data and ASCII",
    sizeof(ModuleState),
    morlix_methods,
    morlix_slots,
    morlix_traverse,
    morlix_clear,
    morlix_free,
};

}  // namespace

}  // namespace morlix

// Returns the definition, not a finished module: the interpreter creates the module from it and
// then runs the Py_mod_exec slot. Work that needs the module or its state therefore belongs in
// morlix_exec.
PyMODINIT_FUNC PyInit_morlix(void) { return PyModuleDef_Init(&morlix::morlix_module); }
