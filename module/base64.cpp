// Bindings of the Base64 codec: a2b_base64, b2a_base64.
#include "core/base64.hpp"

#include "module/arguments.hpp"
#include "module/dispatch.hpp"
#include "module/errors.hpp"
#include "module/methods.hpp"
#include "module/unlocked.hpp"

namespace morlix {

namespace {

// The %zd conversion needs a Py_ssize_t, which is why the decoder's count is cast where this
// message is raised.
constexpr const char excess_character_message[] =
    "Invalid base64-encoded string: number of data characters (%zd) cannot be 1 more than a multiple of 4";
constexpr const char incorrect_padding_message[] = "Incorrect padding";
constexpr const char too_much_data_message[] = "Too much data for base64 line";

// Inputs from which the lock is released around the kernel (module/unlocked.hpp).
constexpr std::size_t a2b_base64_unlock_bytes = 256 * 1024;
constexpr std::size_t b2a_base64_unlock_bytes = 512 * 1024;

// The empty first name makes data positional-only, and the null ends the list. The entry order
// fixes the slots: 0 is data, 1 is newline.
constexpr const char* b2a_base64_keywords[] = {"", "newline", nullptr};
constinit host::KeywordParser b2a_base64_parser(b2a_base64_keywords, "b2a_base64");

}  // namespace

// Decodes into a buffer sized for the worst case, then has the writer finish the result at the
// last byte written. The length is known only after the kernel has run.
PyObject* morlix_a2b_base64(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    host::BytesWriter writer;
    const auto bound = base64::decoded_bound(static_cast<std::size_t>(data.size()));
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(bound));
    if (!out) return nullptr;
    const Kernels& kernels = kernels_of(module);
    base64::DecodeResult result;
    {
        // The inner block ends the unlocked stretch before the switch, because finishing the bytes
        // object and raising errors both need the lock. An input of exactly 262144 bytes releases
        // it, one of 262143 does not.
        const Unlocked unlocked(static_cast<std::size_t>(data.size()) >= a2b_base64_unlock_bytes);
        result = kernels.base64_decode(data.bytes(), out);
    }
    switch (result.status) {
        case base64::DecodeStatus::ok:
            return writer.finish(out + result.written);
        case base64::DecodeStatus::excess_character:
            return raise_error_format(module, excess_character_message,
                                      static_cast<Py_ssize_t>(result.count));
        case base64::DecodeStatus::incorrect_padding:
            break;
    }
    return raise_error(module, incorrect_padding_message);
}

PyObject* morlix_b2a_base64(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    // With both positional limits at 1, newline can only arrive by keyword. A plain call with data
    // alone takes the fast path and leaves slot 1 null, so the default of 1 below stands.
    if (!match_arguments(args, nargs, kwnames, b2a_base64_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_base64", "argument 1")) return nullptr;
    int newline = 1;
    if (slots[1] && !int_flag_argument(slots[1], newline)) return nullptr;

    const auto n = static_cast<std::size_t>(data.size());
    // This check has to come before encoded_size and the cast to Py_ssize_t, which rely on n being
    // within the limit.
    if (n > base64::max_encode_input) return raise_error(module, too_much_data_message);
    // The size is exact, so the result is created at it and written in place.
    const auto size = static_cast<Py_ssize_t>(base64::encoded_size(n, newline != 0));
    PyObject* result = host::new_bytes(size);
    if (!result) return nullptr;
    const Kernels& kernels = kernels_of(module);
    // Declared after data, so it is destroyed first: the lock is held again when the ByteView
    // releases its buffer. The new bytes object has not been handed to other code yet, so filling
    // it unlocked is sound.
    const Unlocked unlocked(n >= b2a_base64_unlock_bytes);
    kernels.base64_encode(data.bytes(), reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result)), newline != 0);
    return result;
}

const char a2b_base64_doc[] =
    "a2b_base64($module, data, /)\n--\n\n"
    "Decode a line of base64 data.";

const char b2a_base64_doc[] =
    "b2a_base64($module, data, /, *, newline=True)\n--\n\n"
    "Base64-code line of data.";

}  // namespace morlix
