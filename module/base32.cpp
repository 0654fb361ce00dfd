// Bindings of the Base32 codec: b2a_base32, a2b_base32.
#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/methods.hpp"

namespace morlix {

namespace {

// Entry k of this list fills slot k of `Slots`, and the null entry ends it. An empty name marks a
// positional-only parameter, so the data cannot be passed by keyword. A new entry needs a larger
// `Slots<N>` in the function that uses the parser.
constexpr const char* b2a_base32_keywords[] = {"", "hex", nullptr};
constinit host::KeywordParser b2a_base32_parser(b2a_base32_keywords, "b2a_base32");
constexpr const char* a2b_base32_keywords[] = {"", "hex", "casefold", nullptr};
constinit host::KeywordParser a2b_base32_parser(a2b_base32_keywords, "a2b_base32");

}  // namespace

PyObject* morlix_a2b_base32(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<3> slots;
    // With both bounds at 1, a call with the data alone bypasses the parser. A keyword or a second
    // positional argument goes through it, which is what keeps `hex` and `casefold` keyword-only.
    if (!match_arguments(args, nargs, kwnames, a2b_base32_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!ascii_data_converter(slots[0], data)) return nullptr;
    int hex = 0, casefold = 0;
    // A null slot means the keyword was not given, and the default 0 stays. On an early return the
    // destructor of `data` releases a buffer it holds.
    if (slots[1] && !int_flag_argument(slots[1], hex)) return nullptr;
    if (slots[2] && !int_flag_argument(slots[2], casefold)) return nullptr;
    return codec::bounded_result<codec::Base32Decode>(module, data.bytes(), hex != 0, casefold != 0);
}

PyObject* morlix_b2a_base32(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_base32_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_base32", "argument 1")) return nullptr;
    int hex = 0;
    if (slots[1] && !int_flag_argument(slots[1], hex)) return nullptr;
    // Comparing with 0 makes a flag of 2 or -1 count as true, like 1.
    return codec::exact_result<codec::Base32Encode>(module, data.bytes(), hex != 0);
}

// The interpreter takes the text up to the `--` line as the signature, so its defaults must agree
// with the initial values in the function.
const char a2b_base32_doc[] =
    "a2b_base32($module, data, /, *, hex=False, casefold=False)\n--\n\n"
    "Decode base32 data (RFC 4648), padded to a multiple of 8 characters.\n\n"
    "  hex\n    Use the extended-hex alphabet 0-9, A-V instead of A-Z, 2-7.\n"
    "  casefold\n    Accept lower-case letters as well.\n\n"
    "Anything else, white space and line ends included, raises Error.";

const char b2a_base32_doc[] =
    "b2a_base32($module, data, /, *, hex=False)\n--\n\n"
    "Base32-code data (RFC 4648), padded with '=' to a multiple of 8 characters.\n\n"
    "  hex\n    Use the extended-hex alphabet 0-9, A-V instead of A-Z, 2-7.";

}  // namespace morlix
