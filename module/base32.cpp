// Bindings of the Base32 codec: b2a_base32, a2b_base32.
#include "core/base32.hpp"

#include "module/arguments.hpp"
#include "module/dispatch.hpp"
#include "module/errors.hpp"
#include "module/methods.hpp"
#include "module/unlocked.hpp"

namespace morlix {

namespace {

// Inputs from which the lock is released around the kernel (module/unlocked.hpp).
constexpr std::size_t a2b_base32_unlock_bytes = 512 * 1024;
constexpr std::size_t b2a_base32_unlock_bytes = 512 * 1024;

// Results up to this size are made on the stack.
constexpr std::size_t small_result = 256;

constexpr const char* b2a_base32_keywords[] = {"", "hex", nullptr};
constinit host::KeywordParser b2a_base32_parser(b2a_base32_keywords, "b2a_base32");
constexpr const char* a2b_base32_keywords[] = {"", "hex", "casefold", nullptr};
constinit host::KeywordParser a2b_base32_parser(a2b_base32_keywords, "a2b_base32");

const char* message_of(base32::DecodeStatus status) noexcept {
    switch (status) {
        case base32::DecodeStatus::bad_length:
            return "Incorrect padding: the length of base32 data (%zd) is not a multiple of 8";
        case base32::DecodeStatus::bad_character:
            return "Non-base32 character at position %zd";
        case base32::DecodeStatus::bad_padding:
            return "Incorrect padding at position %zd";
        case base32::DecodeStatus::trailing_bits:
            return "Non-zero bits after the data in the character at position %zd";
        case base32::DecodeStatus::ok:
            break;
    }
    return nullptr;
}

}  // namespace

PyObject* morlix_a2b_base32(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<3> slots;
    if (!match_arguments(args, nargs, kwnames, a2b_base32_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!ascii_data_converter(slots[0], data)) return nullptr;
    int hex = 0, casefold = 0;
    if (slots[1] && !int_flag_argument(slots[1], hex)) return nullptr;
    if (slots[2] && !int_flag_argument(slots[2], casefold)) return nullptr;

    const auto in = data.bytes();
    const Kernels& kernels = kernels_of(module);
    const auto failed = [module](const base32::DecodeResult& result) {
        return raise_error_format(module, message_of(result.status), static_cast<Py_ssize_t>(result.offset));
    };
    const std::size_t bound = base32::decoded_bound(in.size());
    // A short result is decoded on the stack and copied: cheaper than the writer's
    // set-up and its own copy.
    if (bound <= small_result) {
        std::uint8_t out[small_result];
        const auto result = kernels.base32_decode(in, out, hex != 0, casefold != 0);
        if (result.status != base32::DecodeStatus::ok) return failed(result);
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out), static_cast<Py_ssize_t>(result.written));
    }
    host::BytesWriter writer;
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(bound));
    if (!out) return nullptr;
    base32::DecodeResult result;
    {
        const Unlocked unlocked(in.size() >= a2b_base32_unlock_bytes);
        result = kernels.base32_decode(in, out, hex != 0, casefold != 0);
    }
    if (result.status != base32::DecodeStatus::ok) return failed(result);
    return writer.finish(out + result.written);
}

PyObject* morlix_b2a_base32(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_base32_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_base32", "argument 1")) return nullptr;
    int hex = 0;
    if (slots[1] && !int_flag_argument(slots[1], hex)) return nullptr;

    const auto n = static_cast<std::size_t>(data.size());
    if (n > base32::max_encode_input) return raise_error(module, "Too much data for base32");
    PyObject* result = host::new_bytes(static_cast<Py_ssize_t>(base32::encoded_size(n)));
    if (!result) return nullptr;
    const Kernels& kernels = kernels_of(module);
    const Unlocked unlocked(n >= b2a_base32_unlock_bytes);
    kernels.base32_encode(data.bytes(), reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result)), hex != 0);
    return result;
}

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
