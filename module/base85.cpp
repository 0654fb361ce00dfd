// Bindings of the Base85 codecs: b2a_ascii85, a2b_ascii85, b2a_z85, a2b_z85.
#include "core/base85.hpp"

#include "module/arguments.hpp"
#include "module/dispatch.hpp"
#include "module/errors.hpp"
#include "module/methods.hpp"
#include "module/unlocked.hpp"

namespace morlix {

namespace {

// Inputs from which the lock is released around the kernel (module/unlocked.hpp).
constexpr std::size_t encode_unlock_bytes = 128 * 1024;
constexpr std::size_t decode_unlock_bytes = 256 * 1024;

// Results up to this size are made on the stack and copied: cheaper than the
// writer's set-up and its own copy.
constexpr std::size_t small_result = 256;

constexpr const char* b2a_ascii85_keywords[] = {"", "fold_spaces", "wrap", "adobe", nullptr};
constinit host::KeywordParser b2a_ascii85_parser(b2a_ascii85_keywords, "b2a_ascii85");
constexpr const char* a2b_ascii85_keywords[] = {"", "adobe", nullptr};
constinit host::KeywordParser a2b_ascii85_parser(a2b_ascii85_keywords, "a2b_ascii85");

const char* message_of(base85::DecodeStatus status) noexcept {
    using base85::DecodeStatus;
    switch (status) {
        case DecodeStatus::bad_length:
            return "The length of Z85 data (%zd) is not a multiple of 5";
        case DecodeStatus::bad_character:
            return "Non-base85 character at position %zd";
        case DecodeStatus::overflow:
            return "Base85 group at position %zd is worth more than 2**32 - 1";
        case DecodeStatus::z_inside_group:
            return "'z' inside a group at position %zd";
        case DecodeStatus::y_inside_group:
            return "'y' inside a group at position %zd";
        case DecodeStatus::lone_digit:
            return "Ascii85 data ends in a group of one character, at position %zd";
        case DecodeStatus::missing_start:
            return "Ascii85 data must start with '<~' (position %zd)";
        case DecodeStatus::missing_end:
            return "Ascii85 data must end with '~>' (position %zd)";
        case DecodeStatus::after_end:
            return "Data after the end '~>' of Ascii85 data, at position %zd";
        case DecodeStatus::ok:
        case DecodeStatus::changed:
            break;
    }
    return nullptr;
}

PyObject* decode_failure(PyObject* module, const base85::DecodeResult& result) noexcept {
    if (result.status == base85::DecodeStatus::changed) return raise_changed_input();
    return raise_error_format(module, message_of(result.status), static_cast<Py_ssize_t>(result.offset));
}

}  // namespace

PyObject* morlix_b2a_ascii85(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<4> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_ascii85_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_ascii85", "argument 1")) return nullptr;
    int fold_spaces = 0, wrap = 0, adobe = 0;
    if (slots[1] && !int_flag_argument(slots[1], fold_spaces)) return nullptr;
    if (slots[2] && !int_flag_argument(slots[2], wrap)) return nullptr;
    if (slots[3] && !int_flag_argument(slots[3], adobe)) return nullptr;
    if (wrap < 0) {
        PyErr_SetString(PyExc_ValueError, "wrap must not be negative");
        return nullptr;
    }

    const auto n = static_cast<std::size_t>(data.size());
    if (n > base85::max_encode_input) return raise_error(module, "Too much data for ascii85");
    const base85::Ascii85Options options{fold_spaces != 0, adobe != 0, static_cast<std::size_t>(wrap)};
    const Kernels& kernels = kernels_of(module);
    const std::size_t bound = base85::ascii85_encoded_bound(n, options);
    if (bound <= small_result) {
        std::uint8_t out[small_result];
        const std::size_t written = kernels.ascii85_encode(data.bytes(), out, options);
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out), static_cast<Py_ssize_t>(written));
    }
    host::BytesWriter writer;
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(bound));
    if (!out) return nullptr;
    std::size_t written;
    {
        const Unlocked unlocked(n >= encode_unlock_bytes);
        written = kernels.ascii85_encode(data.bytes(), out, options);
    }
    return writer.finish(out + written);
}

PyObject* morlix_a2b_ascii85(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, a2b_ascii85_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!ascii_data_converter(slots[0], data)) return nullptr;
    int adobe = 0;
    if (slots[1] && !int_flag_argument(slots[1], adobe)) return nullptr;

    const auto in = data.bytes();
    const Kernels& kernels = kernels_of(module);
    // Short text needs no count: even if every character were "z", the result fits.
    if (in.size() <= small_result / 4) {
        std::uint8_t out[small_result];
        const auto result = kernels.ascii85_decode(in, out, small_result, adobe != 0);
        if (result.status != base85::DecodeStatus::ok) return decode_failure(module, result);
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out), static_cast<Py_ssize_t>(result.written));
    }
    // Every byte may be a "z": the bound below stays inside a signed size.
    if (in.size() > static_cast<std::size_t>(PY_SSIZE_T_MAX) / 4 - 1) return PyErr_NoMemory();
    const bool unlock = in.size() >= decode_unlock_bytes;
    std::size_t abbreviations;
    {
        const Unlocked unlocked(unlock);
        abbreviations = kernels.ascii85_abbreviations(in);
    }
    const std::size_t capacity = base85::ascii85_decoded_bound(in.size(), abbreviations);
    host::BytesWriter writer;
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(capacity));
    if (!out) return nullptr;
    base85::DecodeResult result;
    {
        const Unlocked unlocked(unlock);
        result = kernels.ascii85_decode(in, out, capacity, adobe != 0);
    }
    if (result.status != base85::DecodeStatus::ok) return decode_failure(module, result);
    return writer.finish(out + result.written);
}

PyObject* morlix_b2a_z85(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!buffer_argument(arg, data, "b2a_z85", "argument")) return nullptr;
    const auto n = static_cast<std::size_t>(data.size());
    if (n % 4) {
        return raise_error_format(module, "The length of data for Z85 (%zd) is not a multiple of 4",
                                  static_cast<Py_ssize_t>(n));
    }
    if (n > base85::max_encode_input) return raise_error(module, "Too much data for Z85");
    PyObject* result = host::new_bytes(static_cast<Py_ssize_t>(n / 4 * 5));
    if (!result) return nullptr;
    const Kernels& kernels = kernels_of(module);
    const Unlocked unlocked(n >= encode_unlock_bytes);
    kernels.z85_encode(data.bytes(), reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result)));
    return result;
}

PyObject* morlix_a2b_z85(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    const auto in = data.bytes();
    if (in.size() % 5) {
        return raise_error_format(module, message_of(base85::DecodeStatus::bad_length),
                                  static_cast<Py_ssize_t>(in.size()));
    }
    PyObject* bytes = host::new_bytes(static_cast<Py_ssize_t>(in.size() / 5 * 4));
    if (!bytes) return nullptr;
    const Kernels& kernels = kernels_of(module);
    base85::DecodeResult result;
    {
        const Unlocked unlocked(in.size() >= decode_unlock_bytes);
        result = kernels.z85_decode(in, reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes)));
    }
    if (result.status != base85::DecodeStatus::ok) {
        Py_DECREF(bytes);
        return decode_failure(module, result);
    }
    return bytes;
}

const char b2a_ascii85_doc[] =
    "b2a_ascii85($module, data, /, *, fold_spaces=False, wrap=0, adobe=False)\n--\n\n"
    "Ascii85-code data: 'z' for each group of four zero bytes.\n\n"
    "  fold_spaces\n    Write 'y' for each group of four spaces.\n"
    "  wrap\n    Split the result into lines of at most this many characters, by LF;\n"
    "    0 for one line.\n"
    "  adobe\n    Frame the result in '<~' and '~>', as PostScript and PDF do.";

const char a2b_ascii85_doc[] =
    "a2b_ascii85($module, data, /, *, adobe=False)\n--\n\n"
    "Decode Ascii85 data.\n\n"
    "White space is skipped anywhere; 'z' and 'y' stand for four zero bytes and four\n"
    "spaces between groups; '~>' ends the data, and only white space may follow it.\n\n"
    "  adobe\n    Require the frame '<~' ... '~>' around the data.";

const char b2a_z85_doc[] =
    "b2a_z85($module, data, /)\n--\n\n"
    "Z85-code data (ZeroMQ RFC 32); its length must be a multiple of 4.";

const char a2b_z85_doc[] =
    "a2b_z85($module, data, /)\n--\n\n"
    "Decode Z85 data (ZeroMQ RFC 32); its length must be a multiple of 5.";

}  // namespace morlix
