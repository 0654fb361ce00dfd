// Bindings of the BinHex 4 six-bit codec: a2b_hqx, b2a_hqx.
#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/deprecation.hpp"
#include "module/methods.hpp"

namespace morlix {

PyObject* morlix_a2b_hqx(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    // A warnings filter may turn this warning into an exception, so the call ends here, before any
    // output is allocated.
    if (!warn_deprecated("morlix.a2b_hqx() is deprecated")) return nullptr;
    if (data.size() > PY_SSIZE_T_MAX - 2) return PyErr_NoMemory();

    host::BytesWriter writer;
    const auto input = data.bytes();
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(hqx::decoded_bound(input.size())));
    if (!out) return nullptr;
    const Kernels& kernels = kernels_of(module);
    hqx::DecodeResult result;
    {
        // The inner block ends this object's lifetime before raise() and finish() run, as both
        // work on Python objects.
        const Unlocked unlocked(input.size() >= codec::HqxDecode::unlock_bytes);
        result = kernels.hqx_decode(input, out);
    }
    if (result.status != hqx::DecodeStatus::ok) return codec::HqxDecode::raise(module, result);
    PyObject* bytes = writer.finish(out + result.written);
    if (!bytes) return nullptr;
    // "N" hands over the reference to bytes instead of adding one, so no Py_DECREF follows. A
    // finished decode gives (bytes, 1), any other (bytes, 0).
    return Py_BuildValue("Ni", bytes, result.done ? 1 : 0);
}

PyObject* morlix_b2a_hqx(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!buffer_argument(arg, data, "b2a_hqx", "argument")) return nullptr;
    if (!warn_deprecated("morlix.b2a_hqx() is deprecated")) return nullptr;
    // Keeps two output bytes per input byte, and a few more, within Py_ssize_t, so the cast below
    // has room.
    if (data.size() > PY_SSIZE_T_MAX / 2 - 2) return PyErr_NoMemory();

    // The size is exact, so the result is created at it and written in place.
    const auto input = data.bytes();
    const auto size = static_cast<Py_ssize_t>(hqx::encoded_size(input.size()));
    PyObject* result = host::new_bytes(size);
    if (!result) return nullptr;
    const Kernels& kernels = kernels_of(module);
    // Declared after the last object is created: from here on only raw bytes are touched, and no
    // other code holds the result yet.
    const Unlocked unlocked(input.size() >= codec::HqxEncode::unlock_bytes);
    kernels.hqx_encode(input, reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result)));
    return result;
}

// The interpreter splits off the part up to "--" as __text_signature__; the rest is what __doc__
// shows.
const char a2b_hqx_doc[] = "a2b_hqx($module, data, /)\n--\n\nDecode .hqx coding.";
const char b2a_hqx_doc[] = "b2a_hqx($module, data, /)\n--\n\nEncode .hqx data.";

}  // namespace morlix
