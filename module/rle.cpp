// Bindings of the BinHex 4 run-length codec: rlecode_hqx, rledecode_hqx.
#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/deprecation.hpp"
#include "module/methods.hpp"

namespace morlix {

PyObject* morlix_rlecode_hqx(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!buffer_argument(arg, data, "rlecode_hqx", "argument")) return nullptr;
    if (!warn_deprecated("morlix.rlecode_hqx() is deprecated")) return nullptr;
    // Checked before encoded_bound() is computed: at the largest size let through, twice the input
    // plus four bytes still fits in a Py_ssize_t.
    if (data.size() > PY_SSIZE_T_MAX / 2 - 2) return PyErr_NoMemory();

    host::BytesWriter writer;
    const auto input = data.bytes();
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(rle::encoded_bound(input.size())));
    if (!out) return nullptr;
    const Kernels& kernels = kernels_of(module);
    std::size_t written;
    {
        // Only the kernel's walk runs inside this scope. The lock is held again at the closing
        // brace, before the writer is used to build the result.
        const Unlocked unlocked(input.size() >= codec::RleEncode::unlock_bytes);
        written = kernels.rle_encode(input, out);
    }
    return writer.finish(out + written);
}

PyObject* morlix_rledecode_hqx(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!buffer_argument(arg, data, "rledecode_hqx", "argument")) return nullptr;
    if (!warn_deprecated("morlix.rledecode_hqx() is deprecated")) return nullptr;
    // Empty input is answered here, so the sizing and growing below start from at least one byte.
    if (data.size() == 0) return host::new_bytes(0);
    // Keeps 2 * input.size() within PY_SSIZE_T_MAX in the size computation below.
    if (data.size() > PY_SSIZE_T_MAX / 2) return PyErr_NoMemory();

    // One pass into a first guess at the size, twice the input. A stream that grows
    // more is sized exactly when the guess runs out, and the output grown once.
    const auto input = data.bytes();
    // Leaves room for the slack, so that capacity + decode_slack fits in a Py_ssize_t even at the
    // largest capacity.
    constexpr std::size_t most = PY_SSIZE_T_MAX - rle::decode_slack;
    // For example, 1000 input bytes give a capacity of 2000, and 2000 + decode_slack bytes are
    // allocated. The decoder is told the capacity without the slack.
    const std::size_t capacity = 2 * input.size() < most ? 2 * input.size() : most;
    host::BytesWriter writer;
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(capacity + rle::decode_slack));
    if (!out) return nullptr;
    const Kernels& kernels = kernels_of(module);
    rle::Decoded decoded;
    {
        // The output grows with the lock held.
        Unlocked unlocked(input.size() >= codec::RleDecode::unlock_bytes);
        decoded = rle::decode_growing(kernels.rle_decode, kernels.rle_rest_size, input, out, capacity, most,
                                      [&](std::uint8_t* at, std::size_t written, std::size_t size) {
                                          return unlocked.locked([&]() -> std::uint8_t* {
                                              // grow() takes the position just past the bytes
                                              // written and returns the same position in the new
                                              // buffer, which may lie elsewhere. Stepping back by
                                              // written gives the new start of the output; a null
                                              // is handed on as it is, without arithmetic on it.
                                              std::uint8_t* const position =
                                                  writer.grow(at + written, static_cast<Py_ssize_t>(size));
                                              return position ? position - written : nullptr;
                                          });
                                      });
    }
    // A failed growth hands back null. It is tested before the status, so no pointer is computed
    // from it.
    if (!decoded.out) return nullptr;
    switch (decoded.status) {
        case rle::DecodeStatus::ok:
            break;
        case rle::DecodeStatus::orphaned:
            return raise_error(module, codec::RleDecode::orphaned_message);
        case rle::DecodeStatus::incomplete:
            return raise_incomplete(module, codec::RleDecode::incomplete_message);
        case rle::DecodeStatus::too_large:
            return PyErr_NoMemory();
        case rle::DecodeStatus::changed:
            return raise_changed_input();
    }
    return writer.finish(decoded.out + decoded.written);
}

const char rlecode_hqx_doc[] = "rlecode_hqx($module, data, /)\n--\n\nBinhex RLE-code binary data.";
const char rledecode_hqx_doc[] = "rledecode_hqx($module, data, /)\n--\n\nDecode hexbin RLE-coded string.";

}  // namespace morlix
