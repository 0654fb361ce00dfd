// Binding of the quoted-printable encoder: b2a_qp.
#include "core/qp_encode.hpp"
#include "kernels/qp_encode_fast.hpp"

#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/methods.hpp"

namespace morlix {

namespace {

// Inputs up to this size are written at once into a result of qp_encode::bound
// bytes, which then fits in a Py_ssize_t.
constexpr std::size_t b2a_qp_bound_bytes = PY_SSIZE_T_MAX / 8;

constexpr const char* b2a_qp_keywords[] = {"data", "quotetabs", "istext", "header", nullptr};
constinit host::KeywordParser b2a_qp_parser(b2a_qp_keywords, "b2a_qp");

}  // namespace

PyObject* morlix_b2a_qp(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<4> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_qp_parser, 1, 4, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_qp", "argument 'data'")) return nullptr;
    int quotetabs = 0;
    int istext = 1;
    int header = 0;
    if (slots[1] && !int_flag_argument(slots[1], quotetabs)) return nullptr;
    if (slots[2] && !int_flag_argument(slots[2], istext)) return nullptr;
    if (slots[3] && !int_flag_argument(slots[3], header)) return nullptr;

    const auto in = data.bytes();
    const qp_encode::Flags flags{.quotetabs = quotetabs != 0, .istext = istext != 0, .header = header != 0};
    const Kernels& kernels = kernels_of(module);
    const bool release = in.size() >= codec::QpEncode::unlock_bytes;
    if (in.size() >= kernels.qp_short_input && in.size() <= b2a_qp_bound_bytes) {
        // One walk, into a result allocated at a bound from a cheap pass and trimmed
        // to what the walk wrote: the walk costs far more than the bound. It does not
        // fit only when the bytes grew after the bound was taken.
        qp_encode::Mode mode;
        std::size_t bound;
        {
            const Unlocked unlocked(release);
            mode = qp_encode::mode_for(in, flags);
            bound = kernels.qp_encode_bound(in, mode);
        }
        host::BytesWriter writer;
        std::uint8_t* const out = writer.allocate(static_cast<Py_ssize_t>(bound));
        if (!out) return nullptr;
        qp_encode::Measure written;
        {
            const Unlocked unlocked(release);
            written = kernels.qp_encode(in, mode, out, bound);
        }
        if (!written.fits) return raise_changed_input();
        return writer.finish(out + written.count);
    }
    // Short inputs, and inputs too long for the bound: counted exactly first.
    const bool short_input = in.size() < kernels.qp_short_input;
    qp_encode::Mode mode;
    qp_encode::Measure size;
    {
        const Unlocked unlocked(release);
        mode = qp_encode::mode_for(in, flags);
        size = short_input ? qp_encode::short_walk::measure(in, mode, PY_SSIZE_T_MAX)
                           : kernels.qp_encode_size(in, mode, PY_SSIZE_T_MAX);
    }
    if (!size.fits) return PyErr_NoMemory();
    // The size is exact, so the result is created at it and written in place. The
    // writing pass stops at that size; any other outcome means the bytes changed
    // after they were counted.
    PyObject* result = host::new_bytes(static_cast<Py_ssize_t>(size.count));
    if (!result) return nullptr;
    auto* out = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result));
    qp_encode::Measure written;
    {
        const Unlocked unlocked(release);
        written = short_input ? qp_encode::short_walk::encode(in, mode, out, size.count)
                              : kernels.qp_encode(in, mode, out, size.count);
    }
    if (!written.fits || written.count != size.count) {
        Py_DECREF(result);
        return raise_changed_input();
    }
    return result;
}

const char b2a_qp_doc[] =
    "b2a_qp($module, /, data, quotetabs=False, istext=True, header=False)\n--\n\n"
    "Encode a string using quoted-printable encoding.\n\n"
    "On encoding, when istext is set, newlines are not encoded, and white\n"
    "space at end of lines is.  When istext is not set, \\r and \\n (CR/LF)\n"
    "are both encoded.  When quotetabs is set, space and tabs are encoded.";

}  // namespace morlix
