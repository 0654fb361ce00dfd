// Bindings of the BinHex 4 run-length codec: rlecode_hqx, rledecode_hqx.
#include "codecs/rle.hpp"

#include "module/arguments.hpp"
#include "module/deprecation.hpp"
#include "module/errors.hpp"
#include "module/methods.hpp"

namespace morlix {

namespace {
constexpr const char orphaned_message[] = "Orphaned RLE code at start";
constexpr const char incomplete_message[] = "";
}  // namespace

PyObject* morlix_rlecode_hqx(PyObject*, PyObject* arg) {
    ByteView data;
    if (!buffer_argument(arg, data, "rlecode_hqx", "argument")) return nullptr;
    // A warnings filter can turn the warning into an exception, so this step can fail like the one
    // before it.
    if (!warn_deprecated("morlix.rlecode_hqx() is deprecated")) return nullptr;
    // In the worst case each byte codes to two, so this limit keeps the doubled size within
    // Py_ssize_t.
    if (data.size() > PY_SSIZE_T_MAX / 2 - 2) return PyErr_NoMemory();

    host::BytesWriter writer;
    const auto input = data.bytes();
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(rle::encoded_bound(input.size())));
    if (!out) return nullptr;
    // The encoder returns its length, and the end pointer lets finish() cut the result down from
    // the bound.
    return writer.finish(out + rle::encode(input, out));
}

PyObject* morlix_rledecode_hqx(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!buffer_argument(arg, data, "rledecode_hqx", "argument")) return nullptr;
    if (!warn_deprecated("morlix.rledecode_hqx() is deprecated")) return nullptr;
    if (data.size() == 0) return PyBytes_FromStringAndSize(nullptr, 0);
    if (data.size() > PY_SSIZE_T_MAX / 2) return PyErr_NoMemory();

    // Size first, then allocate once: repeats make the output up to 127 times the input.
    const auto input = data.bytes();
    // This pass also finds every input error, so nothing is allocated for bad input. The limit
    // makes the later cast to Py_ssize_t fit.
    const rle::DecodedSize sized = rle::decoded_size(input, PY_SSIZE_T_MAX);
    switch (sized.status) {
        case rle::DecodeStatus::ok:
            break;
        case rle::DecodeStatus::orphaned:
            return raise_error(module, orphaned_message);
        case rle::DecodeStatus::incomplete:
            return raise_incomplete(module, incomplete_message);
        case rle::DecodeStatus::too_large:
            return PyErr_NoMemory();
    }
    // The size is exact, so the result is created at it and written in place.
    PyObject* result = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(sized.size));
    if (!result) return nullptr;
    // The new object's bytes are uninitialised until this call fills them. The status needs no
    // second look because the sizing pass has accepted the same input.
    rle::decode(input, reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result)));
    return result;
}

// The first line, up to the "--", is the form from which CPython builds the text signature.
const char rlecode_hqx_doc[] = "rlecode_hqx($module, data, /)\n--\n\nBinhex RLE-code binary data.";
const char rledecode_hqx_doc[] = "rledecode_hqx($module, data, /)\n--\n\nDecode hexbin RLE-coded string.";

}  // namespace morlix
