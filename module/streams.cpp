// The stream types Encoder and Decoder: a stream state of kernels/stream.hpp inside a
// Python object, fed piece by piece, with bytes results or the caller's buffers.
//
// The types are heap types made for each module object (module/streams.hpp), so
// that every interpreter has its own; their methods find the module state through
// the class that defines them. An object holds no Python reference, only the state,
// so it takes no part in the cycle collector; its type holds the module.
#include "module/streams.hpp"

#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "kernels/stream.hpp"
#include "module/arguments.hpp"
#include "module/codecs.hpp"
#include "module/dispatch.hpp"
#include "module/state.hpp"

namespace morlix {

namespace {

using stream::Format;
using stream::Status;
using stream::Step;

// ------------------------------------------------------------------ options

// Where an option applies: one bit per format.
constexpr unsigned bit(Format format) noexcept { return 1u << static_cast<unsigned>(format); }
// The formats that share wrap, linesep and newline. The refusal texts in encoder_options spell out
// the same eight names, so a change to this mask needs the same change there.
constexpr unsigned text_formats = bit(Format::hex) | bit(Format::base64) | bit(Format::base64url) |
                                  bit(Format::base32) | bit(Format::base32hex) | bit(Format::ascii85) |
                                  bit(Format::z85) | bit(Format::base85);
// Adds the three formats that take none of the line options. In the tables this mask is used for
// the decoder's skip, with qp taken out again.
constexpr unsigned all_formats = text_formats | bit(Format::base64_strict) | bit(Format::qp) | bit(Format::uu);

// One row of an option table. find_option() matches name, applies() tests formats against the
// format's bit, and where completes the message when that test fails.
struct OptionName {
    const char* name;
    unsigned formats;
    const char* where;  // for the refusal of an option given to another format
};

// The lock is released from the input size at which the one-shot function of the
// same job releases it. uu has none there (a line is at most 45 bytes); a stream of
// whole uu text does about as much per byte as Base64.
std::size_t unlock_bytes(Format format, bool encoding) noexcept {
    switch (format) {
        case Format::hex:
            return encoding ? codec::HexEncode::unlock_bytes : codec::HexDecode::unlock_bytes;
        case Format::base64:
            return encoding ? codec::Base64Encode::unlock_bytes : codec::Base64Decode::unlock_bytes;
        case Format::base64url:
            return encoding ? codec::Base64urlEncode::unlock_bytes : codec::Base64urlDecode::unlock_bytes;
        // Has a single threshold whatever the direction, because this format is offered for
        // decoding only.
        case Format::base64_strict:
            return codec::Base64StrictDecode::unlock_bytes;
        case Format::base32:
        case Format::base32hex:
            return encoding ? codec::Base32Encode::unlock_bytes : codec::Base32Decode::unlock_bytes;
        case Format::ascii85:
            return encoding ? codec::Ascii85Encode::unlock_bytes : codec::Ascii85Decode::unlock_bytes;
        case Format::z85:
            return encoding ? codec::Z85Encode::unlock_bytes : codec::Z85Decode::unlock_bytes;
        case Format::qp:
            return encoding ? codec::QpEncode::unlock_bytes : codec::QpDecode::unlock_bytes;
        case Format::uu:
            return codec::UuStream::unlock_bytes;
        case Format::base85:
            return encoding ? codec::Base85Encode::unlock_bytes : codec::Base85Decode::unlock_bytes;
    }
    // Reached only by a value that no case names. A threshold of 0 would release the lock for
    // input of any size.
    return 0;
}

// A keyword name of the call, as UTF-8; null with an exception for a non-str key.
const char* key_name(PyObject* key, std::string_view type_name) noexcept {
    if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", type_name.data());
        return nullptr;
    }
    // The text is cached inside the str object, so it stays valid while the keyword dictionary
    // holds the key. Null comes back with an exception for a str that has no UTF-8 form, such as
    // one with a lone surrogate.
    return PyUnicode_AsUTF8(key);
}

// Writes out only on success, so a failed conversion leaves the option's default in place.
bool flag_option(PyObject* value, bool& out) noexcept {
    int flag = 0;
    if (!int_flag_argument(value, flag)) return false;
    out = flag != 0;
    return true;
}

// A non-negative integer of at most `most`; floats and other types refused.
bool size_option(PyObject* value, const char* name, unsigned long long most, unsigned long long& out) noexcept {
    // Subclasses of int pass, and bool is one of them: wrap=True is read as 1.
    if (!PyLong_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.100s", name, Py_TYPE(value)->tp_name);
        return false;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    // -1 is both a possible value and the error mark; only a pending exception tells them apart.
    if (v == -1 && PyErr_Occurred()) return false;
    // On overflow the value read is -1: the sign is the overflow's.
    if (overflow < 0 || (overflow == 0 && v < 0)) {
        PyErr_Format(PyExc_ValueError, "%s must not be negative", name);
        return false;
    }
    // A positive overflow is caught first, so the cast only sees values of 0 or more. With a limit
    // of 07777, which is 4095, a value of 4096 fails the comparison, and 2**70 fails by its
    // overflow.
    if (overflow > 0 || static_cast<unsigned long long>(v) > most) {
        PyErr_Format(PyExc_ValueError, "%s must be at most %llu", name, most);
        return false;
    }
    out = static_cast<unsigned long long>(v);
    return true;
}

// The bytes of a str of one or two characters, or of a bytes object.
bool linesep_option(PyObject* value, bool& crlf) noexcept {
    // A view into the object's own storage, valid here because the caller holds the object
    // throughout the call.
    std::string_view text;
    if (PyUnicode_Check(value)) {
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(value, &size);
        if (!data) return false;
        text = {data, static_cast<std::size_t>(size)};
    } else if (PyBytes_Check(value)) {
        text = {PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value))};
    } else {
        PyErr_Format(PyExc_TypeError, "linesep must be str or bytes, not %.100s", Py_TYPE(value)->tp_name);
        return false;
    }
    // The whole text is compared, so a lone CR, an empty text or a repeated line end is refused.
    // The two accepted texts differ in length, one byte against two, and the length alone then
    // sets crlf.
    if (text == "\n" || text == "\r\n") {
        crlf = text.size() == 2;
        return true;
    }
    PyErr_SetString(PyExc_ValueError, "linesep must be '\\n' or '\\r\\n'");
    return false;
}

// The format named by the first argument.
bool format_argument(PyObject* args, const char* type_name, bool encoding, Format& format) noexcept {
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    // The format can only be given by position: Encoder(format='hex') arrives with an empty tuple
    // and is refused here, before any option is looked at.
    if (nargs != 1) {
        PyErr_Format(PyExc_TypeError, "%s() takes exactly one positional argument, the format (%zd given)",
                     type_name, nargs);
        return false;
    }
    PyObject* name = PyTuple_GET_ITEM(args, 0);
    if (!PyUnicode_Check(name)) {
        PyErr_Format(PyExc_TypeError, "%s() format must be str, not %.100s", type_name, Py_TYPE(name)->tp_name);
        return false;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name, &size);
    if (!text) return false;
    // The length is passed along, so a name with an embedded null character is looked up whole
    // instead of being cut at the null.
    const auto found = stream::format_from_name({text, static_cast<std::size_t>(size)});
    if (!found) {
        PyErr_Format(PyExc_ValueError,
                     "unknown format %R: one of 'hex', 'base64', 'base64url', 'base64_strict' (decoding "
                     "only), 'base32', 'base32hex', 'ascii85', 'z85', 'qp', 'uu', 'base85'",
                     name);
        return false;
    }
    // A known format may still lack one direction, as base64_strict does for encoding. This gets a
    // message of its own, apart from the one for an unknown name.
    if (encoding ? !stream::can_encode(*found) : !stream::can_decode(*found)) {
        PyErr_Format(PyExc_ValueError, "format %R cannot be %s", name, encoding ? "encoded" : "decoded");
        return false;
    }
    // Set only once every test has passed. stream_new() leaves its variable uninitialised until
    // then and must not read it after a false return.
    format = *found;
    return true;
}

// Refuses an option that the format has no use for.
bool applies(const OptionName& option, Format format, const char* type_name) noexcept {
    // For example, uppercase carries only the bit of hex, so with base64 the AND is 0 and the
    // option is refused with the text in where.
    if (option.formats & bit(format)) return true;
    // The names are literals, so each view ends where its text does.
    PyErr_Format(PyExc_ValueError, "%s('%s'): option '%s' is for %s only", type_name,
                 stream::format_name(format).data(), option.name, option.where);
    return false;
}

// Null means that no format knows the option, which the callers report as a TypeError. An option
// known for another format is found here and refused later by applies(), as a ValueError.
const OptionName* find_option(const OptionName* options, std::size_t count, const char* name) noexcept {
    for (std::size_t k = 0; k < count; ++k) {
        if (std::strcmp(options[k].name, name) == 0) return &options[k];
    }
    return nullptr;
}

// A new option needs a row here and a branch in encoder_options_of(). With the row alone it would
// be read as a flag and then have no effect.
constexpr OptionName encoder_options[] = {
    {"wrap", text_formats, "hex, base64, base64url, base32, base32hex, ascii85, z85 and base85"},
    {"linesep", text_formats, "hex, base64, base64url, base32, base32hex, ascii85, z85 and base85"},
    {"newline", text_formats, "hex, base64, base64url, base32, base32hex, ascii85, z85 and base85"},
    {"uppercase", bit(Format::hex), "hex"},
    {"padding", bit(Format::base64url), "base64url"},
    {"fold_spaces", bit(Format::ascii85), "ascii85"},
    {"adobe", bit(Format::ascii85), "ascii85"},
    {"quotetabs", bit(Format::qp), "qp"},
    {"istext", bit(Format::qp), "qp"},
    {"header", bit(Format::qp), "qp"},
    {"backtick", bit(Format::uu), "uu"},
    {"whole_file", bit(Format::uu), "uu"},
    {"name", bit(Format::uu), "uu"},
    {"mode", bit(Format::uu), "uu"},
    {"pad", bit(Format::base85), "base85"},
};

// Unlike the encoder, the decoder takes no name or mode for uu: it reads them from the begin line
// and exposes them as attributes.
constexpr OptionName decoder_options[] = {
    {"skip", all_formats & ~bit(Format::qp), "every format but qp"},
    {"casefold", bit(Format::base32) | bit(Format::base32hex), "base32 and base32hex"},
    {"adobe", bit(Format::ascii85), "ascii85"},
    {"header", bit(Format::qp), "qp"},
    {"whole_file", bit(Format::uu), "uu"},
};

// Why a skip value is refused for a format that decides it by its own rules, or null.
const char* skip_refusal(Format format, stream::Skip skip) noexcept {
    // The default value is accepted for every format, so a Decoder made without skip is never
    // refused here.
    if (skip == stream::Skip::exact) return nullptr;
    switch (format) {
        case Format::ascii85:
            // Only nonalphabet is refused: exact has returned above, and lines and whitespace both
            // stay within white space.
            return skip == stream::Skip::nonalphabet
                       ? "ascii85 decoding passes over white space only: skip may be 'exact', 'lines' or 'whitespace'"
                       : nullptr;
        case Format::uu:
            // Of the values that get this far, whitespace and nonalphabet are refused and only
            // lines is taken.
            return skip == stream::Skip::lines ? nullptr : "uu is read by the line: skip may be 'exact' or 'lines'";
        default:
            return nullptr;
    }
}

// Reads the keyword arguments of Encoder(format, **options) into `out`.
bool encoder_options_of(PyObject* kwargs, Format format, stream::EncoderOptions& out) noexcept {
    out.padding = format != Format::base64url;  // b2a_base64url writes none by default
    // Left empty until the option is given, because the default depends on the format. Without it
    // base64 gets true and hex gets false, while an explicit newline=False for base64 stays false.
    std::optional<bool> newline;
    bool named = false;
    // The pointer is null when the call has no keyword arguments; the defaults and the final check
    // still apply then.
    if (kwargs) {
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        // The key and value are borrowed from the dictionary, so nothing in the loop releases
        // them. pos is the iterator's own state and has to start at 0.
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            const char* name = key_name(key, "Encoder");
            if (!name) return false;
            const OptionName* option = find_option(encoder_options, std::size(encoder_options), name);
            if (!option) {
                PyErr_Format(PyExc_TypeError, "Encoder() got an unexpected keyword argument '%s'", name);
                return false;
            }
            // Tested before the value is read: an option of the wrong format is reported as such,
            // even when its value is bad as well.
            if (!applies(*option, format, "Encoder")) return false;
            const std::string_view n = name;
            bool flag = false;
            if (n == "wrap") {
                unsigned long long wrap = 0;
                // The limit makes the cast to std::size_t below lossless. A wrap of 0 stands for
                // no wrapping.
                if (!size_option(value, "wrap", static_cast<unsigned long long>(PY_SSIZE_T_MAX), wrap)) return false;
                out.wrap = static_cast<std::size_t>(wrap);
            } else if (n == "linesep") {
                if (!linesep_option(value, out.crlf)) return false;
            } else if (n == "mode") {
                unsigned long long mode = 0;
                // The octal limit allows twelve bits: 0o644 is 420 and passes, 0o10000 is 4096 and
                // is refused.
                if (!size_option(value, "mode", 07777, mode)) return false;
                out.mode = static_cast<unsigned>(mode);
                out.whole_file = true;
            } else if (n == "name") {
                PyObject* encoded = nullptr;
                // Accepts str, bytes and path-like objects, and gives a new bytes object in the
                // file system encoding. That object has to be released on every path below.
                if (!PyUnicode_FSConverter(value, &encoded)) return false;
                const std::string_view text{PyBytes_AS_STRING(encoded),
                                            static_cast<std::size_t>(PyBytes_GET_SIZE(encoded))};
                // The name ends the begin line: it cannot hold a line end, nor be empty.
                // The state keeps the name in room of its own of uu_max_name bytes.
                const bool bad = text.empty() || text.size() > stream::uu_max_name ||
                                 text.find_first_of("\r\n") != std::string_view::npos;
                if (!bad) out.name.assign(text);
                // text points into encoded, so the name is stored before this release. Keeping the
                // verdict in bad lets one release serve both outcomes.
                Py_DECREF(encoded);
                if (bad) {
                    PyErr_Format(PyExc_ValueError, "name must be 1 to %zu bytes long and hold no line end",
                                 stream::uu_max_name);
                    return false;
                }
                named = true;
            } else {
                // Every option not handled above is a flag, so one conversion serves them all and
                // the chain below only picks the field.
                if (!flag_option(value, flag)) return false;
                if (n == "newline") newline = flag;
                else if (n == "uppercase") out.uppercase = flag;
                else if (n == "padding") out.padding = flag;
                else if (n == "fold_spaces") out.fold_spaces = flag;
                else if (n == "adobe") out.adobe = flag;
                else if (n == "quotetabs") out.quotetabs = flag;
                else if (n == "istext") out.istext = flag;
                else if (n == "header") out.header = flag;
                else if (n == "backtick") out.backtick = flag;
                else if (n == "whole_file") out.whole_file = flag;
                else if (n == "pad") out.pad = flag;
            }
        }
    }
    // A name or a mode is only written in a whole file.
    if (named) out.whole_file = true;
    // The text ends as the one-shot function's does: b2a_base64's with a line end,
    // the others' without.
    out.newline = newline.value_or(format == Format::base64);
    // Run after the loop, so that the finished set of options is judged and the order of the
    // keywords in the call does not matter to this check.
    if (const char* why = stream::check(format, out)) {
        PyErr_SetString(PyExc_ValueError, why);
        return false;
    }
    return true;
}

// Works like encoder_options_of(): look the option up, test that it fits the format, convert the
// value, then check the whole set. Defaults come from DecoderOptions itself.
bool decoder_options_of(PyObject* kwargs, Format format, stream::DecoderOptions& out) noexcept {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (kwargs && PyDict_Next(kwargs, &pos, &key, &value)) {
        const char* name = key_name(key, "Decoder");
        if (!name) return false;
        const OptionName* option = find_option(decoder_options, std::size(decoder_options), name);
        if (!option) {
            PyErr_Format(PyExc_TypeError, "Decoder() got an unexpected keyword argument '%s'", name);
            return false;
        }
        if (!applies(*option, format, "Decoder")) return false;
        const std::string_view n = name;
        // The one decoder option that is not a flag. Its branch ends with continue, so the flag
        // conversion below never sees the str.
        if (n == "skip") {
            if (!PyUnicode_Check(value)) {
                PyErr_Format(PyExc_TypeError, "skip must be str, not %.100s", Py_TYPE(value)->tp_name);
                return false;
            }
            const char* text = PyUnicode_AsUTF8(value);
            if (!text) return false;
            const std::string_view skip = text;
            // The match is exact and case-sensitive; anything else falls through to the
            // ValueError, which quotes the value given.
            if (skip == "exact") out.skip = stream::Skip::exact;
            else if (skip == "lines") out.skip = stream::Skip::lines;
            else if (skip == "whitespace") out.skip = stream::Skip::whitespace;
            else if (skip == "nonalphabet") out.skip = stream::Skip::nonalphabet;
            else {
                PyErr_Format(PyExc_ValueError,
                             "skip must be 'exact', 'lines', 'whitespace' or 'nonalphabet', not %R", value);
                return false;
            }
            continue;
        }
        bool flag = false;
        if (!flag_option(value, flag)) return false;
        if (n == "casefold") out.casefold = flag;
        else if (n == "adobe") out.adobe = flag;
        else if (n == "header") out.header = flag;
        else if (n == "whole_file") out.whole_file = flag;
    }
    // The general check on the options comes first and skip_refusal() second, so when both would
    // object the message of this one is raised.
    if (const char* why = stream::check(format, out)) {
        PyErr_SetString(PyExc_ValueError, why);
        return false;
    }
    // Formats whose own rules decide what may stand between characters take only
    // the skip values those rules already satisfy (base64's pass over every byte
    // outside its alphabet, so it takes them all), so that no value is taken and
    // then ignored.
    if (const char* why = skip_refusal(format, out.skip)) {
        PyErr_Format(PyExc_ValueError, "Decoder('%s'): %s", stream::format_name(format).data(), why);
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ objects

// The caller's writable, C-contiguous output buffer, released once.
class WritableView {
public:
    // A new view owns nothing: buffer_ starts zeroed, and the null obj tells the destructor that
    // there is nothing to release.
    WritableView() noexcept = default;
    ~WritableView() {
        // PyObject_GetBuffer leaves obj null when it fails, so this releases exactly the buffers
        // that were obtained, including one refused afterwards for its layout.
        if (buffer_.obj) PyBuffer_Release(&buffer_);
    }
    // A copy would hold the same Py_buffer and release it a second time.
    WritableView(const WritableView&) = delete;
    WritableView& operator=(const WritableView&) = delete;

    // A read-only or strided buffer is the wrong kind of argument: TypeError, as
    // for any other object that is not a writable buffer.
    bool acquire(PyObject* obj, const char* fname) noexcept {
        if (PyObject_GetBuffer(obj, &buffer_, PyBUF_WRITABLE) != 0) {
            // Only the two exceptions that mean a wrong kind of object are replaced by the common
            // message. Others, such as MemoryError, reach the caller unchanged.
            if (!PyErr_ExceptionMatches(PyExc_BufferError) && !PyErr_ExceptionMatches(PyExc_TypeError)) return false;
            PyErr_Clear();
            host::bad_argument(fname, "argument 2", "a writable contiguous buffer", obj);
            return false;
        }
        // The buffer is written as one plain run of bytes, so the layout is confirmed before
        // data() and size() are used. On refusal the buffer is already held, and the destructor
        // gives it back.
        if (!PyBuffer_IsContiguous(&buffer_, 'C')) {
            host::bad_argument(fname, "argument 2", "a writable contiguous buffer", obj);
            return false;
        }
        return true;
    }
    std::uint8_t* data() const noexcept { return static_cast<std::uint8_t*>(buffer_.buf); }
    std::size_t size() const noexcept { return static_cast<std::size_t>(buffer_.len); }

private:
    Py_buffer buffer_{};
};

// The memory layout of an Encoder or Decoder object. The interpreter allocates and frees the
// memory, while the C++ member inside is constructed by stream_new() and destroyed by
// stream_dealloc().
template <class Coder>
struct StreamObject {
    // Must stay first: as_stream() converts between PyObject* and this struct by a plain cast.
    PyObject_HEAD
    std::optional<Coder> coder;
    // Kept beside the coder for the lock threshold of each call and for the format attribute.
    Format format;
    // A call is running with the lock released: the state is in use.
    bool busy;
    // The last *_into call stopped for want of room in its output.
    bool output_full;
};

using EncoderObject = StreamObject<stream::Encoder>;
using DecoderObject = StreamObject<stream::Decoder>;

template <class Coder>
StreamObject<Coder>* as_stream(PyObject* self) noexcept {
    return reinterpret_cast<StreamObject<Coder>*>(self);
}

template <class Coder>
void stream_dealloc(PyObject* self) {
    // Read before the object is freed, because its type field is gone afterwards.
    PyTypeObject* type = Py_TYPE(self);
    // tp_free only returns memory and runs no C++ destructors, so the coder is destroyed by hand
    // first.
    as_stream<Coder>(self)->coder.~optional();
    type->tp_free(self);
    // Each instance of a heap type holds a reference to its type. It is dropped last, since
    // tp_free is still reached through the type.
    Py_DECREF(type);
}

// Works because add_type() creates the types with their module. For a type without one the result
// is null with an exception set, which the callers pass on.
ModuleState* state_of_type(PyTypeObject* type) noexcept {
    return static_cast<ModuleState*>(PyType_GetModuleState(type));
}

template <class Coder, bool encoding>
PyObject* stream_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    const char* type_name = encoding ? "Encoder" : "Decoder";
    Format format;
    // The format comes first, since which options are valid, and the default for some, depends on
    // it.
    if (!format_argument(args, type_name, encoding, format)) return nullptr;
    using Options = std::conditional_t<encoding, stream::EncoderOptions, stream::DecoderOptions>;
    Options options;
    if constexpr (encoding) {
        if (!encoder_options_of(kwargs, format, options)) return nullptr;
    } else {
        if (!decoder_options_of(kwargs, format, options)) return nullptr;
    }
    // All that can be refused has been checked by now, so no half-built object exists when an
    // argument is bad. The type cannot be subclassed, so type is the very one that is bound to the
    // module.
    ModuleState* state = state_of_type(type);
    if (!state) return nullptr;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    auto* object = as_stream<Coder>(self);
    // tp_alloc gives zeroed memory, not a C++ object. The optional has to be constructed in place
    // before emplace() may be called on it and before stream_dealloc() may destroy it.
    new (&object->coder) std::optional<Coder>();
    // Uses the kernel table chosen for the module, or the reference kernels when the state has
    // none.
    object->coder.emplace(state->kernels ? *state->kernels : reference_kernels(), format, options);
    object->format = format;
    object->busy = false;
    object->output_full = false;
    return self;
}

// Refuses a call on a state that another thread is running.
template <class Coder>
bool take(StreamObject<Coder>* object) noexcept {
    // Another thread can get here while a long encode or decode runs with the lock released. It is
    // refused at once and does not wait.
    if (object->busy) {
        PyErr_SetString(PyExc_RuntimeError, "the stream is in use by another thread");
        return false;
    }
    // From here each way out of the caller has to clear the flag, failures included; otherwise the
    // stream would refuse every later call.
    object->busy = true;
    return true;
}

template <class Coder>
Step run(Coder& coder, std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
    // Picks encode or decode at compile time, so that code() and code_into() are written once for
    // both types. Faults come back in the Step's status, because no Python exception may be raised
    // while the lock is released.
    if constexpr (std::is_same_v<Coder, stream::Encoder>) {
        return coder.encode(in, out, capacity, final);
    } else {
        return coder.decode(in, out, capacity, final);
    }
}

// Raises the module's Error for the state's fault: the message, with the fault's
// offset from the start of the stream as `offset` and the bytes this call coded
// before it as `partial`.
PyObject* raise_fault(ModuleState* state, const stream::Fault& fault, const std::uint8_t* partial,
                      std::size_t written) noexcept {
    PyObject* message = PyUnicode_FromString(fault.message ? fault.message : "stream error");
    if (!message) return nullptr;
    // The exception object is built first and raised last, because the two attributes have to be
    // set on the instance itself.
    PyObject* error = PyObject_CallOneArg(state->Error, message);
    Py_DECREF(message);
    if (!error) return nullptr;
    PyObject* offset = PyLong_FromUnsignedLongLong(fault.offset);
    PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(partial),
                                                static_cast<Py_ssize_t>(written));
    // If either object or attribute cannot be made, that failure is raised in place of the fault.
    // Either pointer may be null at this point, hence the null-tolerant releases.
    if (!offset || !bytes || PyObject_SetAttrString(error, "offset", offset) < 0 ||
        PyObject_SetAttrString(error, "partial", bytes) < 0) {
        Py_XDECREF(offset);
        Py_XDECREF(bytes);
        Py_DECREF(error);
        return nullptr;
    }
    // The attributes hold references of their own by now.
    Py_DECREF(offset);
    Py_DECREF(bytes);
    // The error indicator takes its own reference to the instance, so the local one is released
    // after it.
    PyErr_SetObject(state->Error, error);
    Py_DECREF(error);
    return nullptr;
}

// The data argument: a buffer for an encoder; for a decoder an ASCII str too.
template <class Coder>
bool data_argument(PyObject* arg, ByteView& view, const char* fname) noexcept {
    // The encoder codes raw bytes, and a str has no single byte form, so only buffers are
    // accepted. Text to be decoded may come as str when it is ASCII.
    if constexpr (std::is_same_v<Coder, stream::Encoder>) {
        return buffer_argument(arg, view, fname, "argument 1");
    } else {
        (void)fname;
        return ascii_data_converter(arg, view);
    }
}

bool final_argument(PyObject* arg, bool& final) noexcept {
    // A null slot means that the argument was omitted; final then keeps the value the caller gave
    // it, which is false.
    if (!arg) return true;
    // Any object is accepted for its truth value. The test can run Python code and can fail, which
    // is reported as -1.
    const int truth = PyObject_IsTrue(arg);
    if (truth < 0) return false;
    final = truth != 0;
    return true;
}

// An empty name marks a parameter that can only be given by position, while final may also be
// given by keyword. The two entries match the limits of 1 and 2 passed to match_arguments().
constexpr const char* code_keywords[] = {"", "final", nullptr};
constinit host::KeywordParser encode_parser(code_keywords, "encode");
constinit host::KeywordParser decode_parser(code_keywords, "decode");
// Two positional-only parameters, data and out, and then final, matching the limits of 2 and 3 in
// code_into().
constexpr const char* into_keywords[] = {"", "", "final", nullptr};
constinit host::KeywordParser encode_into_parser(into_keywords, "encode_into");
constinit host::KeywordParser decode_into_parser(into_keywords, "decode_into");

// encode(data, /, final=False) and decode(data, /, final=False): a bytes result.
template <class Coder>
PyObject* code(PyObject* self, PyTypeObject* defining_class, PyObject* const* args, Py_ssize_t nargs,
               PyObject* kwnames) {
    // The direction follows from the coder type; it selects the parser, the name used in messages
    // and the lock threshold.
    constexpr bool encoding = std::is_same_v<Coder, stream::Encoder>;
    const char* fname = encoding ? "encode" : "decode";
    Slots<2> slots;
    if (!match_arguments(args, nargs, kwnames, encoding ? encode_parser : decode_parser, 1, 2, slots)) {
        return nullptr;
    }
    ByteView data;
    if (!data_argument<Coder>(slots[0], data, fname)) return nullptr;
    bool final = false;
    // Read before take(): the truth test may run Python code, which may use this same stream, and
    // a failure here leaves no busy flag to clear.
    if (!final_argument(slots[1], final)) return nullptr;
    ModuleState* state = state_of_type(defining_class);
    if (!state) return nullptr;
    auto* object = as_stream<Coder>(self);
    if (!take(object)) return nullptr;
    Coder& coder = *object->coder;

    std::span<const std::uint8_t> in = data.bytes();
    // Decided once from the full input, so later rounds of the loop treat the lock the same way
    // however little input is left.
    const bool release = in.size() >= unlock_bytes(object->format, encoding);
    // The room asked for depends on final as well as on the input size, and on what the coder
    // holds from earlier pieces, so it is asked after take().
    std::size_t bound = coder.bound(in.size(), final);
    if constexpr (!encoding) {
        // A decoder's bound covers the worst text (a uu line of a lone LF gives 42
        // bytes, an Ascii85 "z" four): taken whole, a 1 MiB piece of uu text would
        // ask for 63 MiB, fresh memory at every call. Text as an encoder writes it
        // decodes to fewer bytes than it has, so the result starts at that size and
        // grows below where the text needs more.
        const std::size_t likely = in.size() + coder.least_room() + 64;
        // The first comparison drops the estimate if the sum wrapped around. The second keeps the
        // bound when it is the smaller one, as no more than that is needed.
        if (likely > in.size() && likely < bound) bound = likely;
    }
    host::BytesWriter writer;
    // Sizes beyond Py_ssize_t are turned into a MemoryError through the comma expression, whose
    // value is null, so one test below covers both kinds of failure.
    std::uint8_t* out = bound <= static_cast<std::size_t>(PY_SSIZE_T_MAX)
                            ? writer.allocate(static_cast<Py_ssize_t>(bound))
                            : (PyErr_NoMemory(), nullptr);
    if (!out) {
        object->busy = false;
        return nullptr;
    }
    std::size_t capacity = bound;
    std::size_t written = 0;
    Step step;
    for (;;) {
        {
            // Spans only the coder's run. The lock is held again before the writer grows or an
            // exception is raised, both of which need the interpreter.
            const Unlocked unlocked(release);
            step = run(coder, in, out + written, capacity - written, final);
        }
        in = in.subspan(step.consumed);
        // Both counts are for this round alone. Adding them up lets the next round continue behind
        // the bytes already written.
        written += step.written;
        // Lack of room is the only status that leads to another round; success and error both
        // leave the loop and are told apart after it.
        if (step.status != Status::output_full) break;
        // The bound held for the input as it was measured: bytes that changed since
        // may need more. Grow by the bound of the rest, and never by less than a group.
        const std::size_t more = coder.bound(in.size(), final) + 64;
        // Written as a subtraction so that it cannot overflow: capacity never exceeds
        // PY_SSIZE_T_MAX, as the first allocation and this test see to.
        if (more > static_cast<std::size_t>(PY_SSIZE_T_MAX) - capacity) {
            object->busy = false;
            return PyErr_NoMemory();
        }
        // The new size is a total, not an increment. With a capacity of 100, 98 bytes written and
        // 80 more wanted, the buffer grows to 180 and the next round has 82 bytes of room.
        std::uint8_t* position = writer.grow(out + written, static_cast<Py_ssize_t>(capacity + more));
        if (!position) {
            object->busy = false;
            return nullptr;
        }
        // The buffer may have moved, so the start is recomputed from the returned position; the
        // old pointer must not be used again.
        out = position - written;
        capacity += more;
    }
    object->busy = false;
    // The attribute reports on the *_into calls only. Running out of room was dealt with in the
    // loop above, so it is cleared here.
    object->output_full = false;
    // The writer still owns out at this point, and raise_fault() copies the bytes into a bytes
    // object before the writer goes out of scope.
    if (step.status == Status::error) return raise_fault(state, coder.fault(), out, written);
    // Trims the result to the bytes written, as the allocation was a bound or an estimate.
    return writer.finish(out + written);
}

// encode_into(data, out, /, final=False) and decode_into(...): (consumed, written).
template <class Coder>
PyObject* code_into(PyObject* self, PyTypeObject* defining_class, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* kwnames) {
    constexpr bool encoding = std::is_same_v<Coder, stream::Encoder>;
    const char* fname = encoding ? "encode_into" : "decode_into";
    Slots<3> slots;
    if (!match_arguments(args, nargs, kwnames, encoding ? encode_into_parser : decode_into_parser, 2, 3, slots)) {
        return nullptr;
    }
    ByteView data;
    if (!data_argument<Coder>(slots[0], data, fname)) return nullptr;
    // Released by its destructor on every return below. While it is held, an exporter such as
    // bytearray refuses to be resized, so the memory stays in place when the lock is released.
    WritableView target;
    if (!target.acquire(slots[1], fname)) return nullptr;
    bool final = false;
    // As in code(), the truth test comes before take(), because it may run Python code or fail.
    if (!final_argument(slots[2], final)) return nullptr;
    ModuleState* state = state_of_type(defining_class);
    if (!state) return nullptr;
    auto* object = as_stream<Coder>(self);
    if (!take(object)) return nullptr;

    const std::span<const std::uint8_t> in = data.bytes();
    Step step;
    {
        const Unlocked unlocked(in.size() >= unlock_bytes(object->format, encoding));
        // A single run with no loop: the buffer is the caller's and cannot grow. When it is full
        // the step says so, and the caller continues with the rest of the input.
        step = run(*object->coder, in, target.data(), target.size(), final);
    }
    object->busy = false;
    // Set on every finished run, so a call that had enough room also clears what an earlier one
    // left.
    object->output_full = step.status == Status::output_full;
    // The bytes coded before the fault are in the caller's buffer already; the partial attribute
    // gets a copy of them.
    if (step.status == Status::error) return raise_fault(state, object->coder->fault(), target.data(), step.written);
    // The n format reads a Py_ssize_t for each value, hence the casts: an argument of another type
    // would be misread.
    return Py_BuildValue("(nn)", static_cast<Py_ssize_t>(step.consumed), static_cast<Py_ssize_t>(step.written));
}

template <class Coder>
PyObject* reset(PyObject* self, PyObject*) {
    auto* object = as_stream<Coder>(self);
    // A stream in use by another thread is refused here too, since resetting it would change the
    // state under the running call.
    if (!take(object)) return nullptr;
    object->coder->reset();
    object->busy = false;
    // Cleared as well, so that a new stream does not report the end of an old call.
    object->output_full = false;
    Py_RETURN_NONE;
}

template <class Coder>
PyObject* get_format(PyObject* self, void*) {
    // Read from the object and not from the coder, so it needs no access to the stream state.
    const std::string_view name = stream::format_name(as_stream<Coder>(self)->format);
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

template <class Coder>
PyObject* get_output_full(PyObject* self, void*) {
    return PyBool_FromLong(as_stream<Coder>(self)->output_full);
}

// The begin line of a whole uu file, once read: its name and mode, else None.
template <class D>
PyObject* uu_header_field(const D& decoder, bool name) {
    // The test depends on the template parameter, so a decoder type without uu_header() still
    // compiles and simply gives None.
    if constexpr (requires { decoder.uu_header(); }) {
        const auto header = decoder.uu_header();
        // Empty until the begin line has been read, and the attributes are None up to then. The
        // name is returned as bytes, exactly as it was held, without assuming an encoding.
        if (header) {
            if (name) return PyBytes_FromStringAndSize(header->name.data(), static_cast<Py_ssize_t>(header->name.size()));
            return PyLong_FromUnsignedLong(header->mode);
        }
    }
    Py_RETURN_NONE;
}

PyObject* get_name(PyObject* self, void*) { return uu_header_field(*as_stream<stream::Decoder>(self)->coder, true); }
PyObject* get_mode(PyObject* self, void*) { return uu_header_field(*as_stream<stream::Decoder>(self)->coder, false); }

template <typename F>
PyCFunction as_method(F function) noexcept {
    // The method table has one function pointer type for all signatures. The cast goes through a
    // generic function pointer, and the interpreter picks the true signature again from the flags
    // in the same row, so the two must agree.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// This combination makes the interpreter pass the defining class, a plain argument array, its
// count and the keyword names: the parameters of code() and code_into(). The class is what leads
// them to the module state.
constexpr int METH_CODE = METH_METHOD | METH_FASTCALL | METH_KEYWORDS;

// ------------------------------------------------------------------ docstrings

constexpr char encoder_doc[] =
    "Encoder(format, /, **options)\n--\n\n"
    "An incremental encoder: bytes in pieces, text out, as one call on all of them.\n\n"
    "format is one of 'hex', 'base64', 'base64url', 'base32', 'base32hex',\n"
    "'ascii85', 'z85', 'qp', 'uu', 'base85'. Options (each only where it applies):\n"
    "  wrap=0          characters per line; 0 for one line\n"
    "  linesep='\\n'     line end: '\\n' or '\\r\\n'\n"
    "  newline         end the text with a line end; by default for 'base64'\n"
    "                  only, as b2a_base64 does\n"
    "  uppercase       hex: digits A-F\n"
    "  padding=False   base64url: fill the last group with '='\n"
    "  fold_spaces, adobe          ascii85, as b2a_ascii85\n"
    "  quotetabs, istext, header   qp, as b2a_qp\n"
    "  backtick        uu: '`' for zero values\n"
    "  whole_file, name, mode      uu: a whole file, 'begin MODE NAME' ... 'end'\n"
    "                  (giving name or mode implies whole_file)\n"
    "  pad             base85: a last group of 1 to 3 bytes as five characters,\n"
    "                  as b2a_base85(pad=True)";

constexpr char decoder_doc[] =
    "Decoder(format, /, **options)\n--\n\n"
    "An incremental decoder: text in pieces, bytes out, as one call on all of them.\n\n"
    "format is one of 'hex', 'base64', 'base64url', 'base64_strict', 'base32',\n"
    "'base32hex', 'ascii85', 'z85', 'qp', 'uu', 'base85'. Options (each only where it\n"
    "applies):\n"
    "  skip='exact'    what may stand between characters: 'exact' (the one-shot\n"
    "                  decoder's rules), 'lines' (LF and CRLF line ends),\n"
    "                  'whitespace', or 'nonalphabet' (every byte outside the alphabet)\n"
    "  casefold        base32: lower-case letters too\n"
    "  adobe           ascii85: require '<~' ... '~>'\n"
    "  header          qp: '_' stands for a space\n"
    "  whole_file      uu: a whole file, 'begin MODE NAME' ... 'end'\n\n"
    "A fault raises Error with the offset counted from the start of the stream as\n"
    "its `offset` attribute and the bytes decoded by that call before the fault as\n"
    "`partial`.";

constexpr char encode_doc[] =
    "encode($self, data, /, final=False)\n--\n\n"
    "Encode the next piece; the text it completes, as bytes.\n\n"
    "With final=True the stream ends: the last group, padding and line end are\n"
    "written, and further data is an error until reset().";

constexpr char decode_doc[] =
    "decode($self, data, /, final=False)\n--\n\n"
    "Decode the next piece (bytes-like or an ASCII str); the bytes it completes.\n\n"
    "With final=True the stream ends: a group left incomplete is an error, and\n"
    "further data is an error until reset().";

constexpr char encode_into_doc[] =
    "encode_into($self, data, out, /, final=False)\n--\n\n"
    "Encode the next piece into the writable buffer out; (consumed, written).\n\n"
    "Where out has too little room the call stops cleanly, sets output_full and\n"
    "returns what it consumed: call again with data[consumed:] (and the same final).";

constexpr char decode_into_doc[] =
    "decode_into($self, data, out, /, final=False)\n--\n\n"
    "Decode the next piece into the writable buffer out; (consumed, written).\n\n"
    "Where out has too little room the call stops cleanly, sets output_full and\n"
    "returns what it consumed: call again with data[consumed:] (and the same final).";

constexpr char reset_doc[] =
    "reset($self, /)\n--\n\n"
    "Start a new stream: forget every piece, the end and any fault.";

// reset takes no arguments and needs no module state, so it uses the plain METH_NOARGS form
// without a cast. The row of nulls ends the table.
PyMethodDef encoder_methods[] = {
    {"encode", as_method(code<stream::Encoder>), METH_CODE, encode_doc},
    {"encode_into", as_method(code_into<stream::Encoder>), METH_CODE, encode_into_doc},
    {"reset", reset<stream::Encoder>, METH_NOARGS, reset_doc},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef decoder_methods[] = {
    {"decode", as_method(code<stream::Decoder>), METH_CODE, decode_doc},
    {"decode_into", as_method(code_into<stream::Decoder>), METH_CODE, decode_into_doc},
    {"reset", reset<stream::Decoder>, METH_NOARGS, reset_doc},
    {nullptr, nullptr, 0, nullptr},
};

// The null in the setter column makes each attribute read-only.
PyGetSetDef encoder_getset[] = {
    {"format", get_format<stream::Encoder>, nullptr, "The format's name.", nullptr},
    {"output_full", get_output_full<stream::Encoder>, nullptr,
     "Whether the last encode_into() stopped for want of room in out.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// name and mode are offered for every format and give None wherever there is no begin line to
// report.
PyGetSetDef decoder_getset[] = {
    {"format", get_format<stream::Decoder>, nullptr, "The format's name.", nullptr},
    {"output_full", get_output_full<stream::Decoder>, nullptr,
     "Whether the last decode_into() stopped for want of room in out.", nullptr},
    {"name", get_name, nullptr, "uu whole file: the name of its begin line (bytes), once read; else None.",
     nullptr},
    {"mode", get_mode, nullptr, "uu whole file: the mode of its begin line, once read; else None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The method and attribute tables are referred to by the finished type, so they have static
// storage. The zero slot ends the list.
PyType_Slot encoder_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(stream_new<stream::Encoder, true>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc<stream::Encoder>)},
    {Py_tp_methods, encoder_methods},
    {Py_tp_getset, encoder_getset},
    {Py_tp_doc, const_cast<char*>(encoder_doc)},
    {0, nullptr},
};

PyType_Slot decoder_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(stream_new<stream::Decoder, false>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(stream_dealloc<stream::Decoder>)},
    {Py_tp_methods, decoder_methods},
    {Py_tp_getset, decoder_getset},
    {Py_tp_doc, const_cast<char*>(decoder_doc)},
    {0, nullptr},
};

// The basic size covers the C++ members too, and each instance has this fixed size. Without the
// base type flag the class cannot be subclassed in Python, and without the GC flag instances are
// not tracked by the collector.
PyType_Spec encoder_spec = {"morlix.Encoder", sizeof(EncoderObject), 0,
                            Py_TPFLAGS_DEFAULT | host::immutable_type_flag, encoder_slots};
PyType_Spec decoder_spec = {"morlix.Decoder", sizeof(DecoderObject), 0,
                            Py_TPFLAGS_DEFAULT | host::immutable_type_flag, decoder_slots};

// Makes one type and stores it twice: in the state's field, for use from C++, and as the module's
// attribute. Each place owns a reference.
int add_type(PyObject* module, PyObject*& field, PyType_Spec& spec, const char* attr) noexcept {
    // Passing the module ties the type to it, and this is what lets PyType_GetModuleState() find
    // the state later.
    field = PyType_FromModuleAndSpec(module, &spec, nullptr);
    if (!field) return -1;
    // PyModule_AddObject consumes one reference when it succeeds; this one is for it, and the
    // original stays with the field.
    Py_INCREF(field);
    if (PyModule_AddObject(module, attr, field) < 0) {
        // Only the reference meant for the module is dropped. The field keeps its own and stays
        // set even though the call fails.
        Py_DECREF(field);
        return -1;
    }
    return 0;
}

}  // namespace

// Returns 0, or -1 with an exception set. If Decoder fails, Encoder has been stored and published
// already and is not taken back here. Has to run before add_stream_file(), which hands both types
// to the Python source.
int add_stream_types(PyObject* module, ModuleState& state) noexcept {
    if (add_type(module, state.Encoder, encoder_spec, "Encoder") < 0) return -1;
    if (add_type(module, state.Decoder, decoder_spec, "Decoder") < 0) return -1;
    return 0;
}

}  // namespace morlix
