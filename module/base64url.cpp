// Bindings of the URL-safe and strict Base64 codecs: b2a_base64url, a2b_base64url,
// a2b_base64_strict.
#include <cstdio>

#include "core/base64_strict.hpp"
#include "core/base64url.hpp"

#include "module/arguments.hpp"
#include "module/dispatch.hpp"
#include "module/errors.hpp"
#include "module/methods.hpp"
#include "module/unlocked.hpp"

namespace morlix {

namespace {

constexpr const char too_much_data_message[] = "Too much data for base64url text";

// As for a2b_base64 and b2a_base64 (module/base64.cpp): the cores do as much per byte.
constexpr std::size_t a2b_strict_unlock_bytes = 256 * 1024;
constexpr std::size_t b2a_base64url_unlock_bytes = 512 * 1024;

constexpr const char* b2a_base64url_keywords[] = {"", "padding", nullptr};
constinit host::KeywordParser b2a_base64url_parser(b2a_base64url_keywords, "b2a_base64url");

// Raises the module's Error for a strict decoder's fault, naming it and its offset.
PyObject* raise_strict_error(PyObject* module, const base64::StrictResult& result) {
    using base64::StrictStatus;
    const auto at = static_cast<Py_ssize_t>(result.offset);
    switch (result.status) {
        case StrictStatus::ok:
            break;
        case StrictStatus::invalid_character: {
            const unsigned c = result.character;
            char message[96];
            // Printable characters as themselves, but for the quote and backslash.
            if (c > 0x20 && c < 0x7F && c != '\'' && c != '\\') {
                std::snprintf(message, sizeof message, "Invalid character '%c' at offset %zd", static_cast<char>(c), at);
            } else {
                std::snprintf(message, sizeof message, "Invalid character 0x%02x at offset %zd", c, at);
            }
            return raise_error(module, message);
        }
        case StrictStatus::misplaced_padding:
            return raise_error_format(module, "Misplaced padding character '=' at offset %zd", at);
        case StrictStatus::data_after_padding:
            return raise_error_format(module, "Data character after padding at offset %zd", at);
        case StrictStatus::incomplete_padding:
            return raise_error_format(module, "Incomplete padding: the text ends at offset %zd", at);
        case StrictStatus::missing_padding:
            return raise_error_format(
                module, "Missing padding: the text ends at offset %zd, not at a multiple of 4 characters", at);
        case StrictStatus::invalid_length:
            return raise_error_format(
                module, "Invalid length: the last group has one character, at offset %zd", at);
        case StrictStatus::trailing_bits:
            return raise_error_format(module, "Non-zero trailing bits in the character at offset %zd", at);
    }
    return nullptr;
}

// The result is made at the bound, which a text with padding exceeds by one or two
// bytes, and trimmed.
template <auto job>
PyObject* decode_strict(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    const auto n = static_cast<std::size_t>(data.size());
    PyObject* bytes = host::new_bytes(static_cast<Py_ssize_t>(base64::decoded_bound(n)));
    if (!bytes) return nullptr;
    const Kernels& kernels = kernels_of(module);
    base64::StrictResult result;
    {
        const Unlocked unlocked(n >= a2b_strict_unlock_bytes);
        result = (kernels.*job)(data.bytes(), reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes)));
    }
    if (result.status != base64::StrictStatus::ok) {
        Py_DECREF(bytes);
        return raise_strict_error(module, result);
    }
    return host::trimmed(bytes, static_cast<Py_ssize_t>(result.written));
}

}  // namespace

PyObject* morlix_a2b_base64url(PyObject* module, PyObject* arg) {
    return decode_strict<&Kernels::base64url_decode>(module, arg);
}

PyObject* morlix_a2b_base64_strict(PyObject* module, PyObject* arg) {
    return decode_strict<&Kernels::base64_strict_decode>(module, arg);
}

PyObject* morlix_b2a_base64url(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_base64url_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_base64url", "argument 1")) return nullptr;
    int padding = 0;
    if (slots[1] && !int_flag_argument(slots[1], padding)) return nullptr;

    const auto n = static_cast<std::size_t>(data.size());
    if (n > base64::max_encode_input) return raise_error(module, too_much_data_message);
    const auto size = static_cast<Py_ssize_t>(base64::url_encoded_size(n, padding != 0));
    PyObject* result = host::new_bytes(size);
    if (!result) return nullptr;
    const Kernels& kernels = kernels_of(module);
    const Unlocked unlocked(n >= b2a_base64url_unlock_bytes);
    kernels.base64url_encode(data.bytes(), reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result)), padding != 0);
    return result;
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

const char a2b_base64_strict_doc[] =
    "a2b_base64_strict($module, data, /)\n--\n\n"
    "Decode base64 data in its canonical form only.\n\n"
    "The text must be exactly the encoding b2a_base64(data, newline=False) gives:\n"
    "alphabet characters padded with \"=\" to a multiple of four characters, with\n"
    "zero bits after the last byte. Any other byte (white space and line ends\n"
    "too), missing or misplaced padding or non-zero trailing bits raise Error\n"
    "with the offset.";

}  // namespace morlix
