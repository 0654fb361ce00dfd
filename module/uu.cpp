// Bindings of the uuencode codec: a2b_uu, b2a_uu.
#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/methods.hpp"

namespace morlix {

namespace {

// The empty name makes the first parameter positional-only, so only backtick can be passed by
// keyword; nullptr ends the list.
constexpr const char* b2a_uu_keywords[] = {"", "backtick", nullptr};
constinit host::KeywordParser b2a_uu_parser(b2a_uu_keywords, "b2a_uu");

}  // namespace

PyObject* morlix_a2b_uu(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    // The length character fixes the size before any data character is read.
    const auto size = static_cast<Py_ssize_t>(uu::decoded_size(data.bytes()));
    // Allocated at its final length, since decode writes straight into it: in uuencoding a leading
    // '#' means 35 - 32 = 3 bytes.
    PyObject* result = host::new_bytes(size);
    if (!result) return nullptr;
    const uu::DecodeStatus status = uu::decode(data.bytes(), static_cast<std::size_t>(size), codec::bytes_of(result));
    if (codec::UuDecode::ok(status)) return result;
    // The object may be partly filled and this is its only reference, so it is released before the
    // status becomes an exception.
    Py_DECREF(result);
    return codec::UuDecode::raise(module, status);
}

PyObject* morlix_b2a_uu(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_uu_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_uu", "argument 1")) return nullptr;
    int backtick = 0;
    // A null slot means backtick was omitted and keeps the default 0; a failed conversion ends the
    // call.
    if (slots[1] && !int_flag_argument(slots[1], backtick)) return nullptr;
    return codec::exact_result<codec::UuEncode>(module, data.bytes(), backtick != 0);
}

// CPython takes the text before "--" as the signature for introspection, so keep that layout
// exact.
const char a2b_uu_doc[] =
    "a2b_uu($module, data, /)\n--\n\n"
    "Decode a line of uuencoded data.";

const char b2a_uu_doc[] =
    "b2a_uu($module, data, /, *, backtick=False)\n--\n\n"
    "Uuencode line of data.";

}  // namespace morlix
