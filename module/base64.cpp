// Bindings of the Base64 codec: a2b_base64, b2a_base64.
#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/methods.hpp"

namespace morlix {

namespace {

constexpr const char* b2a_base64_keywords[] = {"", "newline", nullptr};
constinit host::KeywordParser b2a_base64_parser(b2a_base64_keywords, "b2a_base64");

}  // namespace

// Takes its one argument directly, with no slots or parser. The decoder reports how many bytes it
// wrote, so the result is allocated at an upper bound and cut to that count.
PyObject* morlix_a2b_base64(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    return codec::bounded_result<codec::Base64Decode>(module, data.bytes());
}

PyObject* morlix_b2a_base64(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_base64_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_base64", "argument 1")) return nullptr;
    // Starts at 1, unlike the other codecs' flags: a call that omits `newline` gets the line end,
    // as the signature in the doc text promises.
    int newline = 1;
    if (slots[1] && !int_flag_argument(slots[1], newline)) return nullptr;
    // The flag goes into the size calculation as well as the kernel, so the bytes object already
    // has room for the newline.
    return codec::exact_result<codec::Base64Encode>(module, data.bytes(), newline != 0);
}

const char a2b_base64_doc[] =
    "a2b_base64($module, data, /)\n--\n\n"
    "Decode a line of base64 data.";

const char b2a_base64_doc[] =
    "b2a_base64($module, data, /, *, newline=True)\n--\n\n"
    "Base64-code line of data.";

}  // namespace morlix
