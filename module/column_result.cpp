// morlix.Column: the result of the column functions, exported through the Arrow
// PyCapsule interface (__arrow_c_schema__, __arrow_c_array__, __arrow_c_stream__).
#include "module/arrow.hpp"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <cstring>

#include "module/state.hpp"

namespace morlix::arrow {

// Gives up one reference; the call that takes the count from 1 to 0 frees the three buffers and
// then the object itself. The acquire-release order makes what other threads wrote through their
// references visible to the thread that frees. Each buffer goes back with the capacity recorded
// when it was acquired, which is not the length in use.
void Shared::drop() noexcept {
    if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    pages::release(validity, validity_capacity);
    pages::release(offsets, offsets_capacity);
    pages::release(data, data_capacity);
    delete this;
}

namespace {

// Holds one reference to the buffers in result.shared: new_column takes it over from its caller
// and column_dealloc drops it. Exported arrays and streams take references of their own, so they
// may outlive the column.
struct ColumnObject {
    PyObject_HEAD
    Result result;
};

// The type as the result is stored, which the repr and the format attribute show. An export of a
// variable-size kind gets its string from the requested shape in fill_schema instead.
const char* format_of(Kind kind) noexcept {
    switch (kind) {
        case Kind::string: return "u";
        case Kind::large_string: return "U";
        case Kind::binary: return "z";
        case Kind::large_binary: return "Z";
        case Kind::uint32: return "I";
        case Kind::uint16: return "S";
    }
    return "";
}

// Variable-size kinds have an offsets buffer beside the data. The two integer kinds have one value
// per slot and no offsets, so offset_at and data_size must not be used for them.
bool is_variable(Kind kind) noexcept { return kind != Kind::uint32 && kind != Kind::uint16; }
bool is_large(Kind kind) noexcept { return kind == Kind::large_string || kind == Kind::large_binary; }
bool is_string(Kind kind) noexcept { return kind == Kind::string || kind == Kind::large_string; }

// The layouts a consumer may ask for in requested_schema, of a variable-size result.
enum class Shape : std::uint8_t { plain, large, small, view };

// ---------------------------------------------------------------- schema

void release_schema(ArrowSchema* schema) noexcept {
    // One block holds both the format and the name, so a single free is enough. A null release is
    // how the Arrow C interface marks a structure as released, and the capsule destructors test
    // for it.
    std::free(schema->private_data);
    schema->release = nullptr;
}

// The schema of a result in the given shape; the format string lives in the
// schema's private data.
bool fill_schema(ArrowSchema* schema, Kind kind, Shape shape, bool string) noexcept {
    const char* format = format_of(kind);
    if (is_variable(kind)) {
        // A plain shape keeps the result's own offset width, while small and view leave this
        // false. A large_string result thus goes out as "u" when asked for as small text, and as
        // "Z" when it stays plain but is asked for as binary data.
        const bool large = shape == Shape::large || (shape == Shape::plain && is_large(kind));
        format = shape == Shape::view ? (string ? "vu" : "vz")
                 : large             ? (string ? "U" : "Z")
                                     : (string ? "u" : "z");
    }
    const std::size_t n = std::strlen(format) + 1;
    // Room for the format with its NUL and one more byte for the name: "vu" gives n = 3 and a
    // block of 4 bytes, with the name pointing at the last one. On failure the schema is left
    // untouched, so a zeroed one still has a null release and can simply be freed.
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (!copy) return false;
    std::memcpy(copy, format, n);
    copy[n] = '\0';  // the empty name
    *schema = ArrowSchema{copy, copy + n, nullptr, flag_nullable, 0, nullptr, nullptr, release_schema, copy};
    return true;
}

// ---------------------------------------------------------------- array

// One export of a result: a reference to its buffers, and the buffers made for a
// shape other than its own.
struct Exported {
    // The reference is taken at the end of fill_array and dropped in release_array.
    Shared* shared;
    void* made = nullptr;  // offsets of another width, or views
    // The ArrowArray points straight at this array, so it must live as long as the export does.
    // The view layout fills all four entries: validity, views, data, and the sizes of its data
    // buffers.
    const void* buffers[4];
    std::int64_t sizes[1];
};

void release_array(ArrowArray* array) noexcept {
    auto* exported = static_cast<Exported*>(array->private_data);
    // The struct is freed last because it holds the pointers the two calls before it need. The
    // ArrowArray itself belongs to whoever allocated it and is only marked as released here.
    exported->shared->drop();
    std::free(exported->made);
    std::free(exported);
    array->release = nullptr;
}

// The kind alone tells how wide the stored offsets are. Valid for i from 0 to length inclusive,
// since value i lies between offset i and offset i + 1.
std::int64_t offset_at(const Result& r, std::int64_t i) noexcept {
    if (is_large(r.kind)) return static_cast<const std::int64_t*>(r.shared->offsets)[i];
    return static_cast<const std::int32_t*>(r.shared->offsets)[i];
}

// The last offset is the number of data bytes. For a result without values the offsets are not
// read at all.
std::int64_t data_size(const Result& r) noexcept { return r.length ? offset_at(r, r.length) : 0; }

// The shape a requested schema names, where this result can take it; plain where
// it cannot (a consumer then gets the result as it is, and may refuse it). Views
// address their buffer with 32-bit offsets. Encoded text may also go as binary
// data (`string` then false); decoded bytes never as text, which they need not be.
Shape shape_of(const Result& r, const ArrowSchema* requested, bool& string) noexcept {
    string = is_string(r.kind);
    if (!requested || !requested->format || !is_variable(r.kind)) return Shape::plain;
    const char* f = requested->format;
    const bool as_string = !std::strcmp(f, "u") || !std::strcmp(f, "U") || !std::strcmp(f, "vu");
    const bool as_binary = !std::strcmp(f, "z") || !std::strcmp(f, "Z") || !std::strcmp(f, "vz");
    // Text may go out as text or binary, binary data only as binary. Any other format, such as an
    // integer or nested type, gets the result as it is.
    if (!(as_binary || (as_string && string))) return Shape::plain;
    // Set before the size checks below, so a request whose layout does not fit still gets the text
    // or binary type it named. A string result asked for as "z" keeps its layout and changes only
    // the format string.
    string = as_string;
    if (f[0] == 'v') return data_size(r) <= INT32_MAX ? Shape::view : Shape::plain;
    if (f[0] == 'U' || f[0] == 'Z') return is_large(r.kind) ? Shape::plain : Shape::large;
    // Narrowing is possible only while the last offset fits 32 bits. A large kind can hold little
    // data, because its width is chosen before the values are converted. A result that already has
    // 32-bit offsets needs no new ones and stays plain.
    return is_large(r.kind) && data_size(r) <= INT32_MAX ? Shape::small : Shape::plain;
}

bool fill_array(ArrowArray* array, const Result& r, Shape shape) noexcept {
    // Zeroed memory matters here: buffers not set below stay null, and `made` is null for the
    // shapes that need no buffer of their own, which release_array can pass to free.
    auto* exported = static_cast<Exported*>(std::calloc(1, sizeof(Exported)));
    if (!exported) return false;
    Shared* s = r.shared;
    std::int64_t n_buffers = is_variable(r.kind) ? 3 : 2;
    // Arrow lets the validity buffer be null when nothing is null, so a consumer can skip the
    // bitmap.
    exported->buffers[0] = r.null_count ? s->validity : nullptr;
    const std::size_t count = static_cast<std::size_t>(r.length);
    if (!is_variable(r.kind)) {
        exported->buffers[1] = s->data;
    } else if (shape == Shape::plain) {
        exported->buffers[1] = s->offsets;
        exported->buffers[2] = s->data;
    } else if (shape == Shape::large || shape == Shape::small) {
        const std::size_t width = shape == Shape::large ? 8 : 4;
        // One offset more than there are values, so even an empty column gets one entry, the 0
        // written below. Only the offsets are made anew; the data buffer is shared with the
        // result.
        exported->made = std::malloc((count + 1) * width);
        if (!exported->made) {
            std::free(exported);
            return false;
        }
        for (std::size_t i = 0; i <= count; ++i) {
            const std::int64_t v = r.length ? offset_at(r, static_cast<std::int64_t>(i)) : 0;
            // The narrowing cast loses nothing, as shape_of picks the small shape only when the
            // last and largest offset is at most INT32_MAX.
            if (width == 8) static_cast<std::int64_t*>(exported->made)[i] = v;
            else static_cast<std::int32_t*>(exported->made)[i] = static_cast<std::int32_t>(v);
        }
        exported->buffers[1] = exported->made;
        exported->buffers[2] = s->data;
    } else {
        // Views: up to 12 bytes inline, longer values by their prefix, buffer 0 and offset.
        auto* views = static_cast<std::uint8_t*>(std::calloc(count ? count : 1, 16));
        // At least one 16-byte slot is asked for, so a null pointer here means that memory ran
        // out, not that the column is empty.
        if (!views) {
            std::free(exported);
            return false;
        }
        const auto* data = static_cast<const std::uint8_t*>(s->data);
        for (std::size_t i = 0; i < count; ++i) {
            // Fits 32 bits because shape_of offers views only for data of at most INT32_MAX bytes.
            const auto start = static_cast<std::int32_t>(offset_at(r, static_cast<std::int64_t>(i)));
            const auto length = static_cast<std::int32_t>(offset_at(r, static_cast<std::int64_t>(i + 1)) - start);
            std::uint8_t* v = views + 16 * i;
            std::memcpy(v, &length, 4);
            // A view is 16 bytes: 4 for the length, then 12 for the value or its address. A value
            // of 5 bytes fills bytes 4 to 8 and leaves 9 to 15 at the zero calloc gave them, as
            // Arrow requires of inline padding.
            if (length <= 12) {
                if (length) std::memcpy(v + 4, data + start, static_cast<std::size_t>(length));
            } else {
                const std::int32_t buffer = 0;
                // A value of 20 bytes at offset 40 is stored as 20, its first four bytes, buffer 0
                // and 40. Buffer 0 is the first data buffer, which is entry 2 of the array's
                // buffers.
                std::memcpy(v + 4, data + start, 4);
                std::memcpy(v + 8, &buffer, 4);
                std::memcpy(v + 12, &start, 4);
            }
        }
        exported->made = views;
        // The Arrow C interface asks for view arrays to end with a buffer of the 64-bit sizes of
        // their data buffers; here there is one.
        exported->sizes[0] = data_size(r);
        exported->buffers[1] = views;
        exported->buffers[2] = s->data;
        exported->buffers[3] = exported->sizes;
        n_buffers = 4;
    }
    // Consumers may read the data buffer's address even when it holds nothing.
    static const std::uint64_t empty = 0;
    for (std::int64_t k = 1; k < n_buffers; ++k) {
        if (!exported->buffers[k]) exported->buffers[k] = &empty;
    }
    // Taken only once nothing can fail any more, so the error paths above free their own memory
    // and leave the reference count alone.
    s->retain();
    exported->shared = s;
    *array = ArrowArray{r.length, r.null_count, 0,       n_buffers, 0, exported->buffers, nullptr,
                        nullptr,  release_array, exported};
    return true;
}

// ---------------------------------------------------------------- stream

struct StreamState {
    // column_arrow_c_stream takes the reference for this copy, and stream_release drops it.
    Result result;  // its own reference to the buffers
    Shape shape;
    bool string;
    bool done;
};

int stream_get_schema(ArrowArrayStream* stream, ArrowSchema* out) noexcept {
    auto* st = static_cast<StreamState*>(stream->private_data);
    return fill_schema(out, st->result.kind, st->shape, st->string) ? 0 : ENOMEM;
}

int stream_get_next(ArrowArrayStream* stream, ArrowArray* out) noexcept {
    auto* st = static_cast<StreamState*>(stream->private_data);
    // The stream gives one array and then the end. An empty column also gives its one array, of
    // length 0.
    if (st->done) {
        std::memset(out, 0, sizeof *out);  // released: the end of the stream
        return 0;
    }
    if (!fill_array(out, st->result, st->shape)) return ENOMEM;
    // Set only after success, so a call that ran out of memory may be repeated and still gets the
    // array.
    st->done = true;
    return 0;
}

// Memory is the only thing the two callbacks above can fail on, so one static text serves both.
const char* stream_last_error(ArrowArrayStream*) noexcept { return "out of memory"; }

void stream_release(ArrowArrayStream* stream) noexcept {
    auto* st = static_cast<StreamState*>(stream->private_data);
    // Arrays already handed out are not affected: fill_array took a reference for each of them.
    st->result.shared->drop();
    delete st;
    stream->release = nullptr;
}

// ---------------------------------------------------------------- capsules

void schema_capsule_destructor(PyObject* capsule) {
    auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(capsule, "arrow_schema"));
    // A consumer that moved the structure out has set release to null, and then only the struct's
    // own memory is left to free. A capsule nobody consumed still has its content released here.
    if (schema && schema->release) schema->release(schema);
    std::free(schema);
}

void array_capsule_destructor(PyObject* capsule) {
    auto* array = static_cast<ArrowArray*>(PyCapsule_GetPointer(capsule, "arrow_array"));
    if (array && array->release) array->release(array);
    std::free(array);
}

void stream_capsule_destructor(PyObject* capsule) {
    auto* stream = static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, "arrow_array_stream"));
    if (stream && stream->release) stream->release(stream);
    std::free(stream);
}

// The structure inside a requested_schema capsule, or nullptr (with an exception
// set when the argument is neither None nor a schema capsule).
bool requested_schema(PyObject* arg, const ArrowSchema*& schema) noexcept {
    schema = nullptr;
    if (!arg || arg == Py_None) return true;
    if (!PyCapsule_IsValid(arg, "arrow_schema")) {
        PyErr_SetString(PyExc_TypeError, "requested_schema must be an 'arrow_schema' capsule or None");
        return false;
    }
    // The pointer is borrowed from the capsule: it is read during the call and not released.
    schema = static_cast<const ArrowSchema*>(PyCapsule_GetPointer(arg, "arrow_schema"));
    return schema != nullptr;
}

PyObject* schema_capsule(const Result& r, Shape shape, bool string) noexcept {
    auto* schema = static_cast<ArrowSchema*>(std::calloc(1, sizeof(ArrowSchema)));
    if (!schema || !fill_schema(schema, r.kind, shape, string)) {
        std::free(schema);
        return PyErr_NoMemory();
    }
    PyObject* capsule = PyCapsule_New(schema, "arrow_schema", schema_capsule_destructor);
    if (!capsule) {
        // Without a capsule no destructor will run, so the content and the struct are released by
        // hand.
        schema->release(schema);
        std::free(schema);
    }
    return capsule;
}

// ---------------------------------------------------------------- the type

ColumnObject* as_column(PyObject* self) noexcept { return reinterpret_cast<ColumnObject*>(self); }

PyObject* column_arrow_c_schema(PyObject* self, PyObject*) {
    const Result& r = as_column(self)->result;
    return schema_capsule(r, Shape::plain, is_string(r.kind));
}

// The one optional argument of the two exports, positional or by keyword.
bool export_argument(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* fname,
                     PyObject*& requested) noexcept {
    requested = nullptr;
    // In the fastcall convention nargs counts the positional arguments only, and the keyword
    // values follow them in args. With at most one argument in total, the value is at args[0]
    // either way.
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (nargs + nkw > 1) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most 1 argument (%zd given)", fname, nargs + nkw);
        return false;
    }
    if (nargs == 1) requested = args[0];
    if (nkw == 1) {
        if (PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "requested_schema") != 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fname,
                         PyTuple_GET_ITEM(kwnames, 0));
            return false;
        }
        requested = args[0];
    }
    return true;
}

PyObject* column_arrow_c_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg;
    const ArrowSchema* requested;
    if (!export_argument(args, nargs, kwnames, "__arrow_c_array__", arg)) return nullptr;
    if (!requested_schema(arg, requested)) return nullptr;
    const Result& r = as_column(self)->result;
    bool string;
    const Shape shape = shape_of(r, requested, string);
    // The same shape and `string` go into both halves of the pair; a schema built from other
    // values would describe buffers the array does not have.
    PyObject* schema = schema_capsule(r, shape, string);
    if (!schema) return nullptr;
    auto* array = static_cast<ArrowArray*>(std::calloc(1, sizeof(ArrowArray)));
    if (!array || !fill_array(array, r, shape)) {
        // A failed fill_array leaves the zeroed struct as it was, so there is nothing to release,
        // only memory to free.
        std::free(array);
        Py_DECREF(schema);
        return PyErr_NoMemory();
    }
    PyObject* capsule = PyCapsule_New(array, "arrow_array", array_capsule_destructor);
    if (!capsule) {
        array->release(array);
        std::free(array);
        Py_DECREF(schema);
        return nullptr;
    }
    PyObject* pair = PyTuple_Pack(2, schema, capsule);
    // The tuple has references of its own, so the local ones go whether or not it was made. If it
    // was not, this destroys both capsules and their destructors release the export.
    Py_DECREF(schema);
    Py_DECREF(capsule);
    return pair;
}

PyObject* column_arrow_c_stream(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* arg;
    const ArrowSchema* requested;
    if (!export_argument(args, nargs, kwnames, "__arrow_c_stream__", arg)) return nullptr;
    if (!requested_schema(arg, requested)) return nullptr;
    const Result& r = as_column(self)->result;
    auto* stream = static_cast<ArrowArrayStream*>(std::calloc(1, sizeof(ArrowArrayStream)));
    bool string;
    const Shape shape = shape_of(r, requested, string);
    auto* state = new (std::nothrow) StreamState{r, shape, string, false};
    if (!stream || !state) {
        std::free(stream);
        delete state;
        return PyErr_NoMemory();
    }
    // The state already holds a copy of the result; this makes the reference it needs real. It
    // comes after both allocations, so the error path above can delete the state without dropping
    // anything.
    r.shared->retain();
    *stream = ArrowArrayStream{stream_get_schema, stream_get_next, stream_last_error, stream_release, state};
    PyObject* capsule = PyCapsule_New(stream, "arrow_array_stream", stream_capsule_destructor);
    if (!capsule) {
        stream->release(stream);
        std::free(stream);
    }
    return capsule;
}

bool is_valid(const Result& r, std::int64_t i) noexcept {
    // Must come first, since finish() frees the bitmap and leaves a null pointer when no value is
    // null.
    if (!r.null_count) return true;
    const auto* bits = static_cast<const std::uint8_t*>(r.shared->validity);
    // Bits are numbered from the lowest in each byte, as in Arrow: value 10 is bit 2 of byte 1.
    return (bits[i >> 3] >> (i & 7)) & 1;
}

PyObject* column_to_pylist(PyObject* self, PyObject*) {
    const Result& r = as_column(self)->result;
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(r.length));
    if (!list) return nullptr;
    const auto* data = static_cast<const char*>(r.shared->data);
    for (std::int64_t i = 0; i < r.length; ++i) {
        PyObject* item;
        if (!is_valid(r, i)) {
            Py_INCREF(Py_None);
            item = Py_None;
        } else if (r.kind == Kind::uint32) {
            item = PyLong_FromUnsignedLong(static_cast<const std::uint32_t*>(r.shared->data)[i]);
        } else if (r.kind == Kind::uint16) {
            item = PyLong_FromUnsignedLong(static_cast<const std::uint16_t*>(r.shared->data)[i]);
        } else {
            const std::int64_t start = offset_at(r, i);
            const auto n = static_cast<Py_ssize_t>(offset_at(r, i + 1) - start);
            item = is_string(r.kind) ? PyUnicode_DecodeASCII(data + start, n, nullptr)
                                     : PyBytes_FromStringAndSize(data + start, n);
        }
        if (!item) {
            // Dropping the list also drops the items stored so far; slots not yet filled are null,
            // which a list's destructor allows.
            Py_DECREF(list);
            return nullptr;
        }
        // Takes over the reference to item, so there is no decref in the loop.
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

Py_ssize_t column_length(PyObject* self) { return static_cast<Py_ssize_t>(as_column(self)->result.length); }

PyObject* column_repr(PyObject* self) {
    const Result& r = as_column(self)->result;
    return PyUnicode_FromFormat("<morlix.Column of %lld values, Arrow format '%s', %lld null>",
                                static_cast<long long>(r.length), format_of(r.kind),
                                static_cast<long long>(r.null_count));
}

PyObject* column_get_format(PyObject* self, void*) { return PyUnicode_FromString(format_of(as_column(self)->result.kind)); }
PyObject* column_get_null_count(PyObject* self, void*) {
    return PyLong_FromLongLong(as_column(self)->result.null_count);
}

// Columns come from the column functions alone.
PyObject* column_new(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "cannot create 'morlix.Column' instances");
    return nullptr;
}

void column_dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // Relies on result.shared being set, which holds because new_column fills it in right after
    // the allocation and column_new makes no instances.
    as_column(self)->result.shared->drop();
    type->tp_free(self);
    // An instance of a heap type holds a reference to its type. The type is dropped last because
    // tp_free is read from it.
    Py_DECREF(type);
}

template <typename F>
constexpr PyCFunction as_cfunction(F function) noexcept {
    // Going through a generic function pointer avoids compiler warnings about mismatched
    // signatures. The interpreter calls the function by the method's flags, so METH_FASTCALL and
    // METH_KEYWORDS must stay in step with the real parameters.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef column_methods[] = {
    {"__arrow_c_schema__", column_arrow_c_schema, METH_NOARGS,
     "__arrow_c_schema__($self, /)\n--\n\nThe column's Arrow type, as an 'arrow_schema' capsule."},
    {"__arrow_c_array__",
     as_cfunction<PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)>(column_arrow_c_array),
     METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_array__($self, /, requested_schema=None)\n--\n\n"
     "The column as a pair of 'arrow_schema' and 'arrow_array' capsules. A requested\n"
     "large, small or view layout of the same binary or string type is honoured where it fits."},
    {"__arrow_c_stream__",
     as_cfunction<PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*)>(column_arrow_c_stream),
     METH_FASTCALL | METH_KEYWORDS,
     "__arrow_c_stream__($self, /, requested_schema=None)\n--\n\n"
     "The column as an 'arrow_array_stream' capsule of one chunk."},
    {"to_pylist", column_to_pylist, METH_NOARGS,
     "to_pylist($self, /)\n--\n\nThe values as a list: str for text, bytes for binary data, int for\n"
     "checksums, None for nulls."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef column_getset[] = {
    {"format", column_get_format, nullptr, "The Arrow format string of the column's type.", nullptr},
    {"null_count", column_get_null_count, nullptr, "The number of null values.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot column_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(column_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(column_dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(column_repr)},
    {Py_tp_methods, column_methods},
    {Py_tp_getset, column_getset},
    {Py_sq_length, reinterpret_cast<void*>(column_length)},
    {Py_mp_length, reinterpret_cast<void*>(column_length)},
    {Py_tp_doc, const_cast<char*>(
         "A column made by encode_column, decode_column or crc_column: Arrow data that\n"
         "pyarrow, Polars, DuckDB and other Arrow libraries take through the Arrow\n"
         "PyCapsule interface, without a copy.")},
    {0, nullptr},
};

// Without the base-type flag the class cannot be subclassed. It needs no garbage collector
// support, as a column refers to buffers and not to Python objects.
PyType_Spec column_spec = {
    "morlix.Column",
    sizeof(ColumnObject),
    0,
    Py_TPFLAGS_DEFAULT,
    column_slots,
};

}  // namespace

// Takes over the caller's reference in result.shared in any case: the new object keeps it, or it
// is dropped here on failure. The caller must not drop it again.
PyObject* new_column(PyObject* module, Result result) noexcept {
    ModuleState* state = state_of(module);
    auto* type = state ? reinterpret_cast<PyTypeObject*>(state->Column) : nullptr;
    PyObject* self = type ? type->tp_alloc(type, 0) : nullptr;
    if (!self) {
        result.shared->drop();
        return nullptr;
    }
    as_column(self)->result = result;
    return self;
}

int add_column_type(PyObject* module, PyObject*& field) noexcept {
    field = PyType_FromModuleAndSpec(module, &column_spec, nullptr);
    if (!field) return -1;
    // Two references are needed, one for `field` and one for the module. PyModule_AddObject takes
    // over the second only when it succeeds, so it is given back by hand on failure, while `field`
    // keeps its own.
    Py_INCREF(field);
    if (PyModule_AddObject(module, "Column", field) < 0) {
        Py_DECREF(field);
        return -1;
    }
    return 0;
}

}  // namespace morlix::arrow
