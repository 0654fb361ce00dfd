// Bindings of the checksums: crc_hqx (CRC-CCITT) and crc32.
#include "core/crc.hpp"

#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/methods.hpp"

namespace morlix {

// A wrong count is refused by check_positional, which sets the TypeError, so the plain comparison
// in front spares correct calls that work. The narrowing to 16 bits further down keeps the low
// half of the start value: 0x12345 enters the kernel as 0x2345.
PyObject* morlix_crc_hqx(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2 && !host::check_positional("crc_hqx", nargs, 2, 2)) return nullptr;
    ByteView data;
    if (!buffer_argument(args[0], data, "crc_hqx", "argument 1")) return nullptr;
    std::uint32_t start = 0;
    if (!crc_value_argument(args[1], start)) return nullptr;
    const Kernels& kernels = kernels_of(module);
    std::uint16_t crc;
    {
        // The inner braces end this object's life before the result is built, because creating an
        // int object needs the interpreter's lock.
        const Unlocked unlocked(static_cast<std::size_t>(data.size()) >= codec::CrcCcitt::unlock_bytes);
        crc = kernels.crc_ccitt(data.bytes(), static_cast<std::uint16_t>(start));
    }
    return PyLong_FromUnsignedLong(crc);
}

PyObject* morlix_crc32(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
    if ((nargs < 1 || nargs > 2) && !host::check_positional("crc32", nargs, 1, 2)) return nullptr;
    ByteView data;
    if (!buffer_argument(args[0], data, "crc32", "argument 1")) return nullptr;
    std::uint32_t start = 0;
    // With one argument start keeps its 0, so crc32(data) equals crc32(data, 0).
    if (nargs == 2 && !crc_value_argument(args[1], start)) return nullptr;
    const Kernels& kernels = kernels_of(module);
    std::uint32_t crc;
    {
        const Unlocked unlocked(static_cast<std::size_t>(data.size()) >= codec::Crc32::unlock_bytes);
        // Passing an earlier result as start continues that checksum over the next piece.
        crc = kernels.crc32(data.bytes(), start);
    }
    return PyLong_FromUnsignedLong(crc);
}

const char crc_hqx_doc[] = "crc_hqx($module, data, crc, /)\n--\n\nCompute CRC-CCITT incrementally.";
const char crc32_doc[] = "crc32($module, data, crc=0, /)\n--\n\nCompute CRC-32 incrementally.";

}  // namespace morlix
