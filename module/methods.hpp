// The functions of the method table and their docstrings, defined beside their codecs.
#pragma once

#include "module/host.hpp"

namespace morlix {

using FastcallKeywords = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using Fastcall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t);
using SingleArgument = PyObject* (*)(PyObject*, PyObject*);

// module/uu.cpp
PyObject* morlix_a2b_uu(PyObject* module, PyObject* arg);
// The interpreter puts the nargs positional values first in args, then the keyword values in the
// order of the names in the tuple kwnames, which is null when there are none. With one positional
// and one keyword argument, nargs is 1 and args[1] holds the keyword's value.
PyObject* morlix_b2a_uu(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// A const array at namespace scope is local to its source file in C++ unless a declaration seen
// earlier says extern. These declarations supply that, so a file defining a docstring must include
// this header, or the method table will not link.
extern const char a2b_uu_doc[], b2a_uu_doc[];

// module/base64.cpp
PyObject* morlix_a2b_base64(PyObject* module, PyObject* arg);
PyObject* morlix_b2a_base64(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char a2b_base64_doc[], b2a_base64_doc[];

// module/base64url.cpp
PyObject* morlix_b2a_base64url(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// Listed in the table as METH_O: the interpreter itself checks that exactly one positional
// argument came and passes it as a borrowed reference.
PyObject* morlix_a2b_base64url(PyObject* module, PyObject* arg);
PyObject* morlix_a2b_base64_strict(PyObject* module, PyObject* arg);
extern const char b2a_base64url_doc[], a2b_base64url_doc[], a2b_base64_strict_doc[];

// module/hex.cpp
PyObject* morlix_a2b_hex(PyObject* module, PyObject* arg);
PyObject* morlix_b2a_hex(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* morlix_hexlify(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* morlix_unhexlify(PyObject* module, PyObject* arg);
extern const char a2b_hex_doc[], b2a_hex_doc[], hexlify_doc[], unhexlify_doc[];

// module/qp_decode.cpp
PyObject* morlix_a2b_qp(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char a2b_qp_doc[];

// module/qp_encode.cpp
PyObject* morlix_b2a_qp(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char b2a_qp_doc[];
// module/hqx.cpp
PyObject* morlix_a2b_hqx(PyObject* module, PyObject* arg);
PyObject* morlix_b2a_hqx(PyObject* module, PyObject* arg);
extern const char a2b_hqx_doc[], b2a_hqx_doc[];

// module/rle.cpp
PyObject* morlix_rlecode_hqx(PyObject* module, PyObject* arg);
PyObject* morlix_rledecode_hqx(PyObject* module, PyObject* arg);
extern const char rlecode_hqx_doc[], rledecode_hqx_doc[];

// module/crc.cpp
PyObject* morlix_crc_hqx(PyObject* module, PyObject* const* args, Py_ssize_t nargs);
// With no kwnames parameter this must be listed as plain METH_FASTCALL. The interpreter then
// refuses keyword arguments before the call, but the number of positional ones is left to the
// function.
PyObject* morlix_crc32(PyObject* module, PyObject* const* args, Py_ssize_t nargs);
extern const char crc_hqx_doc[], crc32_doc[];

// module/base32.cpp
PyObject* morlix_a2b_base32(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* morlix_b2a_base32(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char a2b_base32_doc[], b2a_base32_doc[];

// module/base85.cpp
PyObject* morlix_a2b_ascii85(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* morlix_b2a_ascii85(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* morlix_a2b_z85(PyObject* module, PyObject* arg);
// To give a one-argument function like this an option, change the declaration, the definition, and
// both the cast and the flag of its table row together.
PyObject* morlix_b2a_z85(PyObject* module, PyObject* arg);
extern const char a2b_ascii85_doc[], b2a_ascii85_doc[], a2b_z85_doc[], b2a_z85_doc[];
PyObject* morlix_a2b_base85(PyObject* module, PyObject* arg);
PyObject* morlix_b2a_base85(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
extern const char a2b_base85_doc[], b2a_base85_doc[];

// module/columns.cpp
PyObject* morlix_encode_column(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* morlix_decode_column(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* morlix_crc_column(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
// A further function needs its declaration and docstring here and a row in morlix_methods; without
// the row Python cannot see it.
extern const char encode_column_doc[], decode_column_doc[], crc_column_doc[];

}  // namespace morlix
