// Binding of the quoted-printable decoder: a2b_qp.
#include "core/qp_decode.hpp"

#include "module/arguments.hpp"
#include "module/dispatch.hpp"
#include "module/errors.hpp"
#include "module/methods.hpp"
#include "module/unlocked.hpp"

namespace morlix {

namespace {

// Inputs from which the lock is released around the core (module/unlocked.hpp).
constexpr std::size_t a2b_qp_unlock_bytes = 256 * 1024;

// The order here is the slot order: slots[0] is data and slots[1] is header. The null pointer ends
// the list.
constexpr const char* a2b_qp_keywords[] = {"data", "header", nullptr};
constinit host::KeywordParser a2b_qp_parser(a2b_qp_keywords, "a2b_qp");

}  // namespace

PyObject* morlix_a2b_qp(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, a2b_qp_parser, 1, 2, slots)) return nullptr;
    ByteView data;
    if (!ascii_data_converter(slots[0], data)) return nullptr;
    int header = 0;
    // A null slot means the caller gave no header, so the 0 set above stands.
    if (slots[1] && !int_flag_argument(slots[1], header)) return nullptr;

    const auto in = data.bytes();
    host::BytesWriter writer;
    // The output is allocated at its upper bound, so the core never needs to grow it and can run
    // without the lock.
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(qp_decode::output_bound(in.size())));
    if (!out) return nullptr;
    const Kernels& kernels = kernels_of(module);
    qp_decode::DecodeResult result;
    {
        // The block ends before the result is finished, so the lock is held again when the writer
        // is next used.
        const Unlocked unlocked(in.size() >= a2b_qp_unlock_bytes);
        result = kernels.qp_decode(in, out, host::digit_values(), header != 0);
    }
    return writer.finish(out + result.written);
}

const char a2b_qp_doc[] =
    "a2b_qp($module, /, data, header=False)\n--\n\n"
    "Decode a string of qp-encoded data.";

}  // namespace morlix
