// Bindings of the URL-safe and strict Base64 codecs: b2a_base64url, a2b_base64url,
// a2b_base64_strict.
#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/methods.hpp"

namespace morlix {

namespace {

// The empty first name keeps the data positional-only; `padding` is entry 1 and so arrives in
// `slots[1]`.
constexpr const char* b2a_base64url_keywords[] = {"", "padding", nullptr};
constinit host::KeywordParser b2a_base64url_parser(b2a_base64url_keywords, "b2a_base64url");

}  // namespace

PyObject* morlix_a2b_base64url(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    // The bound is at most two bytes above the result of a padded text, so the kernel writes
    // straight into a bytes object, which is then trimmed. A failed decode drops that object and
    // raises the error with its offset.
    return codec::trimmed_result<codec::Base64urlDecode>(module, data.bytes());
}

PyObject* morlix_a2b_base64_strict(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    // Same path as a2b_base64url with another kernel; the rules on alphabet and padding lie in the
    // kernel, not here. "QQ" is accepted there as one byte, while this function needs "QQ==".
    return codec::trimmed_result<codec::Base64StrictDecode>(module, data.bytes());
}

PyObject* morlix_b2a_base64url(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_base64url_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_base64url", "argument 1")) return nullptr;
    // Off by default, the reverse of what b2a_base64 does, which has no option to leave the "="
    // out.
    int padding = 0;
    if (slots[1] && !int_flag_argument(slots[1], padding)) return nullptr;
    // The size depends on the flag: one byte gives 2 characters without padding and 4 with it.
    // Both the size calculation and the kernel therefore receive the same value.
    return codec::exact_result<codec::Base64urlEncode>(module, data.bytes(), padding != 0);
}

const char b2a_base64url_doc[] =
    "b2a_base64url($module, data, /, *, padding=False)\n--\n\n"
    "Base64-code data with the URL- and filename-safe alphabet.\n\n"
    "\"-\" and \"_\" stand for the values 62 and 63 (\"+\" and \"/\" in base64). The\n"
    "text is one line without a newline; the last group has as many characters as\n"
    "its bits need, or is filled to four with \"=\" if padding is true.";

const char a2b_base64url_doc[] =
    "a2b_base64url($module, data, /)\n--\n\n"
    "Decode base64url data, with or without padding.\n\n"
    "The text must be exactly an encoding: URL-safe alphabet characters only, then\n"
    "at most the \"=\" that fill the last group to four characters. Any other byte\n"
    "(white space and line ends too), a misplaced \"=\", a last group of one\n"
    "character or non-zero bits after the last byte raise Error with the offset.";

// The form is tied to `newline=False` because b2a_base64 ends its text with a newline by default,
// and this decoder refuses that byte.
const char a2b_base64_strict_doc[] =
    "a2b_base64_strict($module, data, /)\n--\n\n"
    "Decode base64 data in its canonical form only.\n\n"
    "The text must be exactly the encoding b2a_base64(data, newline=False) gives:\n"
    "alphabet characters padded with \"=\" to a multiple of four characters, with\n"
    "zero bits after the last byte. Any other byte (white space and line ends\n"
    "too), missing or misplaced padding or non-zero trailing bits raise Error\n"
    "with the offset.";

}  // namespace morlix
