// Bindings of the hexadecimal codec: b2a_hex, hexlify, a2b_hex, unhexlify.
#include <climits>

#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/methods.hpp"

namespace morlix {

namespace {

// The closing nullptr is needed: KeywordParser::unpack finds the number of parameters by walking
// to it. The order fixes the slots that encode reads, 0 for data, 1 for sep and 2 for
// bytes_per_sep.
constexpr const char* hex_keywords[] = {"data", "sep", "bytes_per_sep", nullptr};
constinit host::KeywordParser b2a_hex_parser(hex_keywords, "b2a_hex");
constinit host::KeywordParser hexlify_parser(hex_keywords, "hexlify");

// A separator that the interpreter's formatter accepts as it stands: an exact bytes
// object of length 1, or an exact str of one ASCII character. Every other object
// goes to the formatter itself, which judges it and words any refusal.
bool simple_separator(PyObject* sep, std::uint8_t& byte) noexcept {
    // Exact types matter because a subclass may define its own length, which the formatter would
    // ask for.
    if (PyBytes_CheckExact(sep)) {
        if (PyBytes_GET_SIZE(sep) != 1) return false;
        byte = static_cast<std::uint8_t>(PyBytes_AS_STRING(sep)[0]);
        return true;
    }
    // Readiness is tested before length and data, since a str of an older interpreter may not have
    // its canonical form yet.
    if (PyUnicode_CheckExact(sep) && PyUnicode_IS_READY(sep) && PyUnicode_GET_LENGTH(sep) == 1 &&
        PyUnicode_IS_ASCII(sep)) {
        byte = PyUnicode_1BYTE_DATA(sep)[0];
        return true;
    }
    return false;
}

// Shared body of b2a_hex and hexlify, which differ in the name that error messages show. It sizes
// the result exactly before writing, so no trimming follows.
PyObject* encode(PyObject* module, const char* fname, host::KeywordParser& parser,
                 PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<3> slots;
    if (!match_arguments(args, nargs, kwnames, parser, 1, 3, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, fname, "argument 'data'")) return nullptr;
    int bytes_per_sep = 1;
    // An omitted argument leaves a null slot, and the default of 1 stands.
    if (slots[2] && !int_flag_argument(slots[2], bytes_per_sep)) return nullptr;

    // Where the formatter's output is certain, the module's own kernels write it:
    // no separator, or a simple one with a group size whose width an int can hold.
    PyObject* sep = slots[1];
    std::uint8_t sep_byte = 0;
    // INT_MIN has no positive counterpart in an int, so its width is left to the formatter.
    // Without sep the group size has no effect, and even INT_MIN stays on the kernel path.
    if (sep && (bytes_per_sep == INT_MIN || !simple_separator(sep, sep_byte))) {
        return host::strhex_bytes_with_sep(data.data(), data.size(), sep, bytes_per_sep);
    }
    const Kernels& kernels = kernels_of(module);
    const std::size_t n = data.bytes().size();
    // Widening to long long comes before the negation below. A group of 0, from a missing sep or
    // from bytes_per_sep=0, gives width 0 and so plain digits.
    const long long group = sep ? bytes_per_sep : 0;
    const std::size_t width = static_cast<std::size_t>(group < 0 ? -group : group);
    const std::size_t separators = width ? hex::separator_count(n, width) : 0;
    // Dividing the limit instead of doubling n keeps the test itself from overflowing. Three bytes
    // in groups of 2 have one separator and need 2 * 3 + 1 = 7 bytes, as in b9_01ef.
    if (n > (static_cast<std::size_t>(PY_SSIZE_T_MAX) - separators) / 2) return PyErr_NoMemory();
    PyObject* result = host::new_bytes(static_cast<Py_ssize_t>(2 * n + separators));
    if (!result) return nullptr;
    auto* out = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result));
    // From here to the return nothing may call the Python API. The result is still unknown to
    // other Python code, so filling it without the lock disturbs nobody.
    const Unlocked unlocked(n >= codec::HexEncode::unlock_bytes);
    // A group at least as wide as the data has nothing to separate and takes the plain encoder
    // too.
    if (separators) {
        kernels.hex_encode_grouped(data.bytes(), out, sep_byte, group);
    } else {
        codec::HexEncode::run(kernels, data.bytes(), out);
    }
    return result;
}

// Shared body of a2b_hex and unhexlify. The view stays alive in this frame until exact_result
// returns, so the bytes remain valid while they are decoded; module goes along for the kernel
// table and the exception classes.
PyObject* decode(PyObject* module, PyObject* arg) {
    ByteView hexstr;
    if (!ascii_data_converter(arg, hexstr)) return nullptr;
    return codec::exact_result<codec::HexDecode>(module, hexstr.bytes());
}

}  // namespace

PyObject* morlix_b2a_hex(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return encode(module, "b2a_hex", b2a_hex_parser, args, nargs, kwnames);
}

PyObject* morlix_hexlify(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return encode(module, "hexlify", hexlify_parser, args, nargs, kwnames);
}

PyObject* morlix_a2b_hex(PyObject* module, PyObject* arg) { return decode(module, arg); }

PyObject* morlix_unhexlify(PyObject* module, PyObject* arg) { return decode(module, arg); }

// CPython takes the first line, up to the two dashes and blank line, as the text signature and
// shows the rest as the docstring, so that layout must survive edits.
const char b2a_hex_doc[] =
    "b2a_hex($module, /, data, sep=<unrepresentable>, bytes_per_sep=1)\n--\n\n"
    "Hexadecimal representation of binary data.\n\n"
    "  sep\n    An optional single character or byte to separate hex bytes.\n"
    "  bytes_per_sep\n    How many bytes between separators.  Positive values count from the\n"
    "    right, negative values count from the left.\n\n"
    "The return value is a bytes object.  This function is also\n"
    "available as \"hexlify()\".\n\n"
    "Example:\n>>> morlix.b2a_hex(b'\\xb9\\x01\\xef')\nb'b901ef'\n"
    ">>> morlix.hexlify(b'\\xb9\\x01\\xef', ':')\nb'b9:01:ef'\n"
    ">>> morlix.b2a_hex(b'\\xb9\\x01\\xef', b'_', 2)\nb'b9_01ef'";

const char hexlify_doc[] =
    "hexlify($module, /, data, sep=<unrepresentable>, bytes_per_sep=1)\n--\n\n"
    "Hexadecimal representation of binary data.\n\n"
    "  sep\n    An optional single character or byte to separate hex bytes.\n"
    "  bytes_per_sep\n    How many bytes between separators.  Positive values count from the\n"
    "    right, negative values count from the left.\n\n"
    "The return value is a bytes object.  This function is also\n"
    "available as \"b2a_hex()\".";

const char a2b_hex_doc[] =
    "a2b_hex($module, hexstr, /)\n--\n\n"
    "Binary data of hexadecimal representation.\n\n"
    "hexstr must contain an even number of hex digits (upper or lower case).\n"
    "This function is also available as \"unhexlify()\".";

const char unhexlify_doc[] =
    "unhexlify($module, hexstr, /)\n--\n\n"
    "Binary data of hexadecimal representation.\n\n"
    "hexstr must contain an even number of hex digits (upper or lower case).";

}  // namespace morlix
