// Binding of the quoted-printable decoder: a2b_qp.
#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/methods.hpp"

namespace morlix {

namespace {

// The null entry ends the list. The order of the names fixes the slots: data is read from slots[0]
// and header from slots[1].
constexpr const char* a2b_qp_keywords[] = {"data", "header", nullptr};
constinit host::KeywordParser a2b_qp_parser(a2b_qp_keywords, "a2b_qp");

}  // namespace

PyObject* morlix_a2b_qp(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, a2b_qp_parser, 1, 2, slots)) return nullptr;
    ByteView data;
    if (!ascii_data_converter(slots[0], data)) return nullptr;
    int header = 0;
    // An omitted header leaves slots[1] null and the flag at 0; a header that cannot be converted
    // ends the call.
    if (slots[1] && !int_flag_argument(slots[1], header)) return nullptr;
    return codec::bounded_result<codec::QpDecode>(module, data.bytes(), header != 0);
}

const char a2b_qp_doc[] =
    "a2b_qp($module, /, data, header=False)\n--\n\n"
    "Decode a string of qp-encoded data.";

}  // namespace morlix
