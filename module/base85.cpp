// Bindings of the Base85 codecs: b2a_ascii85, a2b_ascii85, b2a_z85, a2b_z85,
// b2a_base85, a2b_base85.
#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/methods.hpp"

namespace morlix {

namespace {

// The order here fixes the slot numbers: `fold_spaces` is 1, `wrap` 2 and `adobe` 3. The Z85
// functions and a2b_base85 take a single argument and need no parser.
constexpr const char* b2a_ascii85_keywords[] = {"", "fold_spaces", "wrap", "adobe", nullptr};
constinit host::KeywordParser b2a_ascii85_parser(b2a_ascii85_keywords, "b2a_ascii85");
constexpr const char* a2b_ascii85_keywords[] = {"", "adobe", nullptr};
constinit host::KeywordParser a2b_ascii85_parser(a2b_ascii85_keywords, "a2b_ascii85");
constexpr const char* b2a_base85_keywords[] = {"", "pad", nullptr};
constinit host::KeywordParser b2a_base85_parser(b2a_base85_keywords, "b2a_base85");

}  // namespace

// Does by hand what the skeletons in module/codecs.hpp do for other codecs, because the encoded
// length depends on the content: four zero bytes become one 'z' instead of five characters. The
// result is made at an upper bound and cut to what the kernel wrote.
PyObject* morlix_b2a_ascii85(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<4> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_ascii85_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_ascii85", "argument 1")) return nullptr;
    int fold_spaces = 0, wrap = 0, adobe = 0;
    if (slots[1] && !int_flag_argument(slots[1], fold_spaces)) return nullptr;
    if (slots[2] && !int_flag_argument(slots[2], wrap)) return nullptr;
    if (slots[3] && !int_flag_argument(slots[3], adobe)) return nullptr;
    // Must come before the cast to `std::size_t` below, which would turn -1 into a huge line
    // length. Zero passes and means one line.
    if (wrap < 0) {
        PyErr_SetString(PyExc_ValueError, "wrap must not be negative");
        return nullptr;
    }

    using codec::Ascii85Encode;
    const auto n = static_cast<std::size_t>(data.size());
    // Refuses overlong input before the bound is computed and anything is allocated.
    if (!Ascii85Encode::accept(module, n)) return nullptr;
    // The members are in another order than the keywords: `adobe` comes before `wrap` here.
    const base85::Ascii85Options options{fold_spaces != 0, adobe != 0, static_cast<std::size_t>(wrap)};
    const Kernels& kernels = kernels_of(module);
    const std::size_t bound = Ascii85Encode::bound(n, options);
    if (bound <= Ascii85Encode::small_result) {
        // Written in place and trimmed: short text has few abbreviations, if any.
        PyObject* bytes = host::new_bytes(static_cast<Py_ssize_t>(bound));
        if (!bytes) return nullptr;
        const std::size_t written = Ascii85Encode::run(kernels, data.bytes(), codec::bytes_of(bytes), options);
        // The object goes to `host::trimmed`, whose return value is the result; `bytes` must not
        // be used afterwards.
        return host::trimmed(bytes, static_cast<Py_ssize_t>(written));
    }
    host::BytesWriter writer;
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(bound));
    if (!out) return nullptr;
    std::size_t written;
    {
        // The inner block ends the unlocked stretch before `finish`, which builds a Python object
        // and needs the lock. Input under 128 KiB keeps the lock throughout.
        const Unlocked unlocked(n >= Ascii85Encode::unlock_bytes);
        written = Ascii85Encode::run(kernels, data.bytes(), out, options);
    }
    return writer.finish(out + written);
}

// Long text is read twice: one pass counts the abbreviations to size the output, the next decodes.
// Short text is decoded at once into a stack array.
PyObject* morlix_a2b_ascii85(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, a2b_ascii85_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!ascii_data_converter(slots[0], data)) return nullptr;
    int adobe = 0;
    if (slots[1] && !int_flag_argument(slots[1], adobe)) return nullptr;

    using codec::Ascii85Decode;
    const auto in = data.bytes();
    const Kernels& kernels = kernels_of(module);
    // Short text needs no count: even if every character were "z", the result fits.
    if (in.size() <= Ascii85Decode::small_result / 4) {
        // At most 256 / 4 = 64 characters get here, and 64 times 'z' gives 64 * 4 = 256 bytes,
        // which fills this array exactly.
        std::uint8_t out[Ascii85Decode::small_result];
        const auto result = kernels.ascii85_decode(in, out, Ascii85Decode::small_result, adobe != 0);
        if (!Ascii85Decode::ok(result)) return Ascii85Decode::raise(module, result);
        return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(out), static_cast<Py_ssize_t>(result.written));
    }
    // Every byte may be a "z": the bound below stays inside a signed size.
    if (in.size() > static_cast<std::size_t>(PY_SSIZE_T_MAX) / 4 - 1) return PyErr_NoMemory();
    // Decided once, so that both passes treat the lock alike.
    const bool unlock = in.size() >= Ascii85Decode::unlock_bytes;
    std::size_t abbreviations;
    {
        const Unlocked unlocked(unlock);
        // An abbreviation yields four bytes from one character, where an ordinary group needs
        // five. Counting them avoids allocating four times the text's length for every input.
        abbreviations = kernels.ascii85_abbreviations(in);
    }
    const std::size_t capacity = base85::ascii85_decoded_bound(in.size(), abbreviations);
    host::BytesWriter writer;
    std::uint8_t* out = writer.allocate(static_cast<Py_ssize_t>(capacity));
    if (!out) return nullptr;
    base85::DecodeResult result;
    {
        const Unlocked unlocked(unlock);
        // The kernel is given the capacity because the count may no longer hold: with the lock
        // released, another thread can write to a mutable buffer between or during the passes.
        // Such a change is reported as `changed` and raised as BufferError.
        result = kernels.ascii85_decode(in, out, capacity, adobe != 0);
    }
    if (!Ascii85Decode::ok(result)) return Ascii85Decode::raise(module, result);
    return writer.finish(out + result.written);
}

PyObject* morlix_b2a_z85(PyObject* module, PyObject* arg) {
    ByteView data;
    // The label has no number, as this function takes just one argument.
    if (!buffer_argument(arg, data, "b2a_z85", "argument")) return nullptr;
    // The length check comes first, in the codec's `accept`; 8 bytes then give 8 / 4 * 5 = 10
    // characters.
    return codec::exact_result<codec::Z85Encode>(module, data.bytes());
}

PyObject* morlix_a2b_z85(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    // The reverse sizes: 10 characters give 10 / 5 * 4 = 8 bytes. A length such as 9 is refused
    // before allocation, with the length in the message.
    return codec::exact_result<codec::Z85Decode>(module, data.bytes());
}

PyObject* morlix_b2a_base85(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, b2a_base85_parser, 1, 1, slots)) return nullptr;
    ByteView data;
    if (!buffer_argument(slots[0], data, "b2a_base85", "argument 1")) return nullptr;
    int pad = 0;
    if (slots[1] && !int_flag_argument(slots[1], pad)) return nullptr;
    // Five bytes make one whole group and one byte over: 5 + 2 = 7 characters, or 10 with `pad`.
    // The size is exact in both cases.
    return codec::exact_result<codec::Base85Encode>(module, data.bytes(), pad != 0);
}

PyObject* morlix_a2b_base85(PyObject* module, PyObject* arg) {
    ByteView data;
    if (!ascii_data_converter(arg, data)) return nullptr;
    // Unlike Z85, no length is refused beforehand; a last group of one character is found by the
    // kernel and gets its own message.
    return codec::exact_result<codec::Base85Decode>(module, data.bytes());
}

const char b2a_ascii85_doc[] =
    "b2a_ascii85($module, data, /, *, fold_spaces=False, wrap=0, adobe=False)\n--\n\n"
    "Ascii85-code data: 'z' for each group of four zero bytes.\n\n"
    "  fold_spaces\n    Write 'y' for each group of four spaces.\n"
    "  wrap\n    Split the result into lines of at most this many characters, by LF;\n"
    "    0 for one line.\n"
    "  adobe\n    Frame the result in '<~' and '~>', as PostScript and PDF do.";

// The default `adobe=False` mirrors the 0 the function starts from.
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

const char b2a_base85_doc[] =
    "b2a_base85($module, data, /, *, pad=False)\n--\n\n"
    "Base85-code data in the alphabet of RFC 1924, as git's binary patches do.\n\n"
    "Each group of four bytes becomes five characters; a last group of 1 to 3 bytes\n"
    "becomes 2 to 4 characters.\n\n"
    "  pad\n    Fill a last short group with zero bytes to a whole one, of five\n"
    "    characters.";

// The limit is needed because five base-85 digits can express 85**5 = 4437053125 values, more than
// the 2**32 that four bytes hold.
const char a2b_base85_doc[] =
    "a2b_base85($module, data, /)\n--\n\n"
    "Decode Base85 data in the alphabet of RFC 1924.\n\n"
    "Each five characters give four bytes; a last group of 2 to 4 characters gives\n"
    "1 to 3 bytes. Any other character, a group worth more than 2**32 - 1 and a\n"
    "last group of one character raise Error.";

}  // namespace morlix
