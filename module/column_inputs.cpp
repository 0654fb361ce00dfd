// The import of the column functions' inputs (module/column_inputs.hpp): the Arrow
// C data interface read and checked, lists snapshotted, buffers viewed.
#include "module/column_inputs.hpp"

#include <climits>
#include <cstdio>
#include <cstring>

namespace morlix::columns {

namespace {

// What a chunk of zero values or zero bytes points at.
constexpr std::uint8_t empty_bytes[16] = {};
// Stands in for the missing offsets of a zero-length array: offsets[0] and offsets[length] are
// then the same entry and read 0, whether taken as 32-bit or 64-bit values.
constexpr std::int64_t zero_offsets[2] = {};

// Always returns false, so a caller can set the error and fail in one return statement. The long
// long parameters convert int64_t arguments to the type that %lld expects.
bool value_error(const char* format, long long a = 0, long long b = 0) {
    PyErr_Format(PyExc_ValueError, format, a, b);
    return false;
}

// The layout of an Arrow format string, or false with TypeError set.
bool layout_of_format(const char* format, const char* fname, Input& input) {
    if (!format) format = "";
    if (!std::strcmp(format, "z") || !std::strcmp(format, "u")) {
        input.layout = Layout::offsets32;
    } else if (!std::strcmp(format, "Z") || !std::strcmp(format, "U")) {
        input.layout = Layout::offsets64;
    } else if (!std::strcmp(format, "vz") || !std::strcmp(format, "vu")) {
        input.layout = Layout::views;
    } else if (format[0] == 'w' && format[1] == ':') {
        char* end = nullptr;
        const long long width = std::strtoll(format + 2, &end, 10);
        // Refuses "w:" (no digits), "w:16x" (trailing text) and negative widths. A number too
        // large for strtoll comes back as the largest long long and fails the INT32_MAX test.
        if (end == format + 2 || *end || width < 0 || width > INT32_MAX) {
            PyErr_Format(PyExc_TypeError, "%s() cannot read the Arrow type '%s'", fname, format);
            return false;
        }
        input.layout = Layout::fixed;
        input.width = static_cast<std::size_t>(width);
    } else {
        PyErr_Format(PyExc_TypeError,
                     "%s() takes binary or string values (Arrow formats z, Z, u, U, vz, vu, w:N), not Arrow type '%s'",
                     fname, format);
        return false;
    }
    return true;
}

// Checks one Arrow array against the input's layout and adds it as a chunk.
bool add_array(Input& input, const ArrowArray& a) {
    // The signs are tested first, so the subtraction cannot overflow. The extra 1 leaves room for
    // the closing offset, since length values have length + 1 offsets: with offset INT64_MAX even
    // a length of 0 is refused. A null_count of -1 means the producer has not counted.
    if (a.length < 0 || a.offset < 0 || a.length > INT64_MAX - a.offset - 1 || a.null_count < -1) {
        return value_error("Arrow array with length %lld and offset %lld", a.length, a.offset);
    }
    if (a.n_children != 0 || a.dictionary) return value_error("Arrow array of a binary type with %lld children", a.n_children);
    const auto length = static_cast<std::size_t>(a.length);
    const auto offset = static_cast<std::size_t>(a.offset);
    // Fixed width has validity and data; the offset layouts have validity, offsets and data. For
    // views 3 is only the minimum: validity, views and the sizes, with any number of data buffers
    // before the sizes.
    const std::int64_t need = input.layout == Layout::fixed ? 2 : 3;
    if (a.n_buffers < need || (input.layout != Layout::views && a.n_buffers != need) || !a.buffers) {
        return value_error("Arrow array with %lld buffers where its type has %lld", a.n_buffers, need);
    }
    Chunk chunk{};
    chunk.length = length;
    // A bitmap cannot be advanced by whole bytes to an arbitrary bit, so the offset travels beside
    // the pointer here, while the offsets, views and fixed data below move their pointers. An
    // unknown count (-1) keeps the bitmap too.
    if (a.null_count != 0 && a.buffers[0]) chunk.validity = {static_cast<const std::uint8_t*>(a.buffers[0]), offset};
    switch (input.layout) {
        case Layout::offsets32:
        case Layout::offsets64: {
            const bool wide = input.layout == Layout::offsets64;
            const void* offsets = a.buffers[1];
            if (!offsets) {
                if (length) return value_error("Arrow array of %lld values without offsets", a.length);
                offsets = zero_offsets;
            } else {
                // From here on index 0 is the first value of the slice: offset 3 skips 12 bytes of
                // 32-bit offsets or 24 bytes of 64-bit ones. The data pointer is not moved,
                // because offsets count from the start of the data buffer.
                offsets = static_cast<const std::uint8_t*>(offsets) + offset * (wide ? 8 : 4);
            }
            // A result equal to length means that the offsets passed; anything else is the index
            // of the value reported in the error.
            const std::size_t bad = wide ? column::check_offsets(static_cast<const std::int64_t*>(offsets), length)
                                         : column::check_offsets(static_cast<const std::int32_t*>(offsets), length);
            if (bad != length) {
                return value_error("Arrow array offsets out of order or negative at value %lld (of %lld)",
                                   static_cast<long long>(bad), a.length);
            }
            const std::int64_t last = wide ? static_cast<const std::int64_t*>(offsets)[length]
                                           : static_cast<const std::int32_t*>(offsets)[length];
            const std::int64_t first = wide ? static_cast<const std::int64_t*>(offsets)[0]
                                            : static_cast<const std::int32_t*>(offsets)[0];
            chunk.data = static_cast<const std::uint8_t*>(a.buffers[2]);
            if (!chunk.data) {
                // A missing data buffer is accepted only when the values hold no bytes at all:
                // offsets 5, 5, 5 pass, offsets 0, 4 fail as 4 bytes.
                if (last != first) return value_error("Arrow array of %lld bytes without a data buffer", last - first);
                chunk.data = empty_bytes;
            }
            chunk.offsets = offsets;
            break;
        }
        case Layout::views: {
            // Counts the data buffers between the views and the sizes. With n_buffers 5 there are
            // 2, at indexes 2 and 3, and their sizes are at index 4; with n_buffers 3 there are
            // none and the sizes pointer may be null.
            const std::int64_t count = a.n_buffers - 3;
            const auto* views = static_cast<const std::uint8_t*>(a.buffers[1]);
            const auto* sizes = static_cast<const std::int64_t*>(a.buffers[a.n_buffers - 1]);
            if (!views) {
                if (length) return value_error("Arrow view array of %lld values without views", a.length);
                views = empty_bytes;
            } else {
                // Each view takes 16 bytes.
                views += 16 * offset;
            }
            if (count && !sizes) return value_error("Arrow view array with %lld buffers and no sizes", count);
            // A null data buffer is tolerated when its size is 0. This loop reads sizes only if
            // count is positive, which the check above has covered.
            for (std::int64_t k = 0; k < count; ++k) {
                if (!a.buffers[2 + k] && sizes[k] != 0) return value_error("Arrow view array: buffer %lld is missing", k);
            }
            const std::size_t bad = column::check_views(views, length, sizes, static_cast<std::size_t>(count));
            if (bad != length) {
                return value_error("Arrow view of value %lld (of %lld) lies outside its buffers",
                                   static_cast<long long>(bad), a.length);
            }
            chunk.views = views;
            // The chunk borrows the producer's own pointer table, not the ArrowArray struct. That
            // is why add_piece can pass a local copy of a child, but the array that owns the table
            // has to outlive the chunk.
            chunk.buffers = reinterpret_cast<const std::uint8_t* const*>(a.buffers + 2);
            break;
        }
        case Layout::fixed: {
            chunk.data = static_cast<const std::uint8_t*>(a.buffers[1]);
            if (!chunk.data) {
                // Values of width 0 ("w:0") have no bytes, so any number of them may come without
                // a data buffer.
                if (length && input.width) return value_error("Arrow array of %lld values without data", a.length);
                chunk.data = empty_bytes;
            } else {
                chunk.data += offset * input.width;
            }
            break;
        }
        // layout_of_format never chooses this layout; import_sequence sets it and builds its chunk
        // itself.
        case Layout::spans:
            break;
    }
    if (!input.chunks.push(chunk)) {
        PyErr_NoMemory();
        return false;
    }
    // The total runs over all chunks, as a stream adds one for each array.
    input.length += length;
    return true;
}

// The layout of a schema: a binary or string type, or a record batch of one such
// column (a struct of one child, as DuckDB and data frames export tables).
bool read_schema(const ArrowSchema& schema, const char* fname, Input& input) {
    const ArrowSchema* column = &schema;
    // Only one level of struct is unwrapped: a struct inside the struct reaches layout_of_format
    // with "+s" and is refused there.
    if (schema.format && !std::strcmp(schema.format, "+s")) {
        if (schema.n_children != 1 || !schema.children || !schema.children[0]) {
            PyErr_Format(PyExc_TypeError, "%s() takes one column; the Arrow record batch has %lld", fname,
                         static_cast<long long>(schema.n_children));
            return false;
        }
        // Tells add_piece that each array is a batch whose single child holds the values.
        input.batches = true;
        column = schema.children[0];
    }
    // A dictionary-encoded column carries the format of its indexes, so without this test the
    // error would name an integer type instead of the real reason.
    if (column->dictionary) {
        PyErr_Format(PyExc_TypeError, "%s() takes binary or string values, not dictionary-encoded ones", fname);
        return false;
    }
    return layout_of_format(column->format, fname, input);
}

// One array of the stream or the capsule: the column itself, or the one column of
// a record batch, whose offset and length the batch's apply to.
bool add_piece(Input& input, const ArrowArray& a) {
    if (!input.batches) return add_array(input, a);
    if (a.n_children != 1 || !a.children || !a.children[0] || a.length < 0 || a.offset < 0) {
        return value_error("Arrow record batch of %lld columns and %lld rows", a.n_children, a.length);
    }
    // A null row of the batch is recorded only in the batch's bitmap, which add_array never sees,
    // so it would pass as a value. An uncounted batch (-1) with a bitmap is refused as well.
    if (a.null_count != 0 && a.n_buffers > 0 && a.buffers && a.buffers[0]) {
        return value_error("Arrow record batch with %lld null rows", a.null_count);
    }
    // A shallow copy, so the slice can be narrowed without changing the producer's struct. It owns
    // nothing and must not be released; the parent array does that.
    ArrowArray child = *a.children[0];
    // The order matters: a.offset is known to be at most child.length before the subtraction that
    // uses it.
    if (child.offset < 0 || child.length < 0 || a.offset > child.length || a.length > child.length - a.offset ||
        child.offset > INT64_MAX - a.offset) {
        return value_error("Arrow record batch of %lld rows over a column of %lld", a.length, child.length);
    }
    // The two offsets add up. A batch of offset 2 and length 3 over a child of offset 1 and length
    // 10 gives a child of offset 3 and length 3.
    child.offset += a.offset;
    child.length = a.length;
    if (child.null_count != 0) child.null_count = -1;  // the batch's slice may hold fewer
    return add_array(input, child);
}

// Moves the structure out of a capsule of the given name: the capsule keeps a
// released one, and the caller owns the copy.
template <typename T>
bool take_capsule(PyObject* capsule, const char* name, T& out) {
    if (!PyCapsule_IsValid(capsule, name)) {
        PyErr_Format(PyExc_TypeError, "expected a PyCapsule named '%s', got '%.100s'", name,
                     PyCapsule_CheckExact(capsule) ? PyCapsule_GetName(capsule) : Py_TYPE(capsule)->tp_name);
        return false;
    }
    auto* p = static_cast<T*>(PyCapsule_GetPointer(capsule, name));
    if (!p) return false;
    // In the Arrow C data interface a null release callback marks a structure as released or moved
    // away, so a capsule can be consumed only once.
    if (!p->release) {
        PyErr_Format(PyExc_ValueError, "the Arrow structure in the '%s' capsule is already released", name);
        return false;
    }
    // The copy has to come before the callback is cleared, as it must keep the callback. Clearing
    // it in the capsule leaves exactly one owner, and the capsule's destructor then has nothing to
    // release.
    out = *p;
    p->release = nullptr;
    return true;
}

// Moves both structures out of the capsules before the pair is dropped. The array is stored in
// input before it is read, because the chunks point into its buffers.
bool import_array(PyObject* values, const char* fname, Input& input) {
    PyObject* pair = PyObject_CallMethod(values, "__arrow_c_array__", nullptr);
    if (!pair) return false;
    bool ok = false;
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
        PyErr_SetString(PyExc_TypeError, "__arrow_c_array__() must return a pair of capsules");
    } else if (take_capsule(PyTuple_GET_ITEM(pair, 0), "arrow_schema", input.schema)) {
        ArrowArray array{};
        if (take_capsule(PyTuple_GET_ITEM(pair, 1), "arrow_array", array)) {
            // Until the push succeeds the local array is the only owner, so a failed push has to
            // release it here.
            if (!input.arrays.push(array)) {
                array.release(&array);
                PyErr_NoMemory();
            } else {
                ok = read_schema(input.schema, fname, input) && add_piece(input, input.arrays[0]);
            }
        }
    }
    Py_DECREF(pair);
    return ok;
}

// The message belongs to the stream, so it is formatted into the exception while the stream is
// still alive.
bool stream_error(ArrowArrayStream& stream, int code) {
    const char* message = stream.get_last_error ? stream.get_last_error(&stream) : nullptr;
    PyErr_Format(PyExc_RuntimeError, "the Arrow stream failed (error %d): %s", code, message ? message : "no message");
    return false;
}

bool import_stream(PyObject* values, const char* fname, Input& input) {
    PyObject* capsule = PyObject_CallMethod(values, "__arrow_c_stream__", nullptr);
    if (!capsule) return false;
    // The stream now lives in input, so the capsule can be dropped at once, whether or not the
    // move worked.
    const bool taken = take_capsule(capsule, "arrow_array_stream", input.stream);
    Py_DECREF(capsule);
    if (!taken) return false;
    ArrowArrayStream& stream = input.stream;
    if (const int code = stream.get_schema(&stream, &input.schema)) return stream_error(stream, code);
    if (!read_schema(input.schema, fname, input)) return false;
    for (;;) {
        // A fresh zeroed struct for each turn, so no release callback of the previous array can be
        // mistaken for a new one.
        ArrowArray array{};
        if (const int code = stream.get_next(&stream, &array)) return stream_error(stream, code);
        if (!array.release) break;  // the end of the stream
        if (!input.arrays.push(array)) {
            array.release(&array);
            PyErr_NoMemory();
            return false;
        }
        // The array just pushed is read in place, and earlier ones stay stored since their chunks
        // still point into their buffers. A failure midway leaves those already read in input.
        if (!add_piece(input, input.arrays[input.arrays.size() - 1])) return false;
    }
    return true;
}

// A list or tuple of bytes-like values, None for null; decoders take ASCII str too.
bool import_sequence(PyObject* values, bool text, Input& input) {
    input.origin = Origin::sequence;
    input.layout = Layout::spans;
    // For a list this is a new tuple with its own references, so changes to the list during or
    // after the import cannot alter or free the items that the spans point into.
    input.items = PySequence_Tuple(values);
    if (!input.items) return false;
    const auto n = static_cast<std::size_t>(PyTuple_GET_SIZE(input.items));
    if (!input.spans.resize(n ? n : 1) || !input.bits.resize(n / 8 + 1)) {
        PyErr_NoMemory();
        return false;
    }
    // All bits start as valid, and each None clears its own below.
    std::memset(input.bits.data(), 0xFF, input.bits.size());
    bool nulls = false;
    for (std::size_t i = 0; i < n; ++i) {
        PyObject* item = PyTuple_GET_ITEM(input.items, static_cast<Py_ssize_t>(i));
        Bytes& span = input.spans[i];
        if (item == Py_None) {
            column::clear_bit(input.bits.data(), i);
            nulls = true;
            span = {};
        } else if (PyBytes_CheckExact(item)) {
            // Exact bytes objects are immutable and kept alive by the tuple, so their storage is
            // used directly. A subclass of bytes goes through the buffer protocol further down.
            span = {reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(item)),
                    static_cast<std::size_t>(PyBytes_GET_SIZE(item))};
        } else if (PyUnicode_Check(item)) {
            if (!text) {
                PyErr_Format(PyExc_TypeError, "value %zd is a str: encoders take bytes-like values", Py_ssize_t(i));
                return false;
            }
            if (host::unicode_ready(item) < 0) return false;
            if (!PyUnicode_IS_ASCII(item)) {
                PyErr_Format(PyExc_ValueError, "value %zd: string argument should contain only ASCII characters",
                             Py_ssize_t(i));
                return false;
            }
            // An ASCII str is stored as one byte per character, so its length in characters is its
            // length in bytes.
            span = {static_cast<const std::uint8_t*>(PyUnicode_DATA(item)),
                    static_cast<std::size_t>(PyUnicode_GET_LENGTH(item))};
        } else {
            Py_buffer view;
            if (PyObject_GetBuffer(item, &view, PyBUF_SIMPLE) != 0) {
                // The exporter's own error is replaced by one that tells the position of the value
                // in the list.
                PyErr_Clear();
                PyErr_Format(PyExc_TypeError, "value %zd should be bytes-like%s or None, not '%.100s'", Py_ssize_t(i),
                             text ? ", an ASCII str" : "", Py_TYPE(item)->tp_name);
                return false;
            }
            // The view stays held in input while the span points into it; a bytearray, for one,
            // refuses to resize while it is exported. If it cannot be stored, it is released here.
            if (!input.views.push(view)) {
                PyBuffer_Release(&view);
                PyErr_NoMemory();
                return false;
            }
            span = {static_cast<const std::uint8_t*>(view.buf), static_cast<std::size_t>(view.len)};
        }
        if (!span.data()) span = {empty_bytes, span.size()};
    }
    Chunk chunk{};
    chunk.length = n;
    // Without a None the chunk carries no bitmap, like an Arrow array whose null count is 0.
    if (nulls) chunk.validity = {input.bits.data(), 0};
    chunk.spans = input.spans.data();
    input.length = n;
    if (!input.chunks.push(chunk)) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

// A C-contiguous buffer of fixed-width values: one dimension of "<n>s" items
// (NumPy's "S" arrays, whose short values end in NUL bytes) or two of bytes.
bool import_fixed(PyObject* values, const char* fname, Input& input) {
    input.origin = Origin::fixed;
    input.layout = Layout::fixed;
    Py_buffer& b = input.buffer;
    // Strided and read-only buffers are accepted at this point; a strided one is refused further
    // down with a message of its own.
    if (PyObject_GetBuffer(values, &b, PyBUF_RECORDS_RO) != 0) return false;
    const char* format = b.format ? b.format : "B";
    // Skips a byte order mark, so "<B" compares as "B". The test of *format is needed because
    // strchr also finds the terminating NUL, and the pointer would then step past the end of the
    // string.
    if (*format && std::strchr("@=<>|!", *format)) ++format;
    const std::size_t n = std::strlen(format);
    bool ok = false;
    if (b.ndim == 1 && n >= 1 && format[n - 1] == 's') {
        // The width comes from itemsize, not from the digits of the format: an array of "5s" items
        // has width 5.
        input.width = static_cast<std::size_t>(b.itemsize);
        input.strip_nuls = true;
        ok = true;
    } else if (b.ndim == 2 && b.itemsize == 1 && (!std::strcmp(format, "B") || !std::strcmp(format, "b") ||
                                                  !std::strcmp(format, "c"))) {
        // Each row is one value: a shape of (10, 32) gives 10 values of 32 bytes. NUL bytes are
        // data here, so strip_nuls is not set.
        input.width = static_cast<std::size_t>(b.shape[1]);
        input.two_dimensional = true;
        ok = true;
    }
    if (!ok) {
        PyErr_Format(PyExc_TypeError,
                     "%s() takes Arrow data, a list of values, or a fixed-width array (NumPy 'S' or 2-D uint8), "
                     "not '%.100s' of format '%s' in %d dimensions",
                     fname, Py_TYPE(values)->tp_name, b.format ? b.format : "B", b.ndim);
        return false;
    }
    // The chunk holds just a pointer, with the width in input and no stride, so values must lie
    // exactly width bytes apart. A slice such as a[::2] with more than one row does not.
    if (!PyBuffer_IsContiguous(&b, 'C')) {
        PyErr_Format(PyExc_TypeError, "%s() takes a C-contiguous array", fname);
        return false;
    }
    Chunk chunk{};
    chunk.length = static_cast<std::size_t>(b.shape[0]);
    chunk.data = b.buf ? static_cast<const std::uint8_t*>(b.buf) : empty_bytes;
    input.length = chunk.length;
    if (!input.chunks.push(chunk)) {
        PyErr_NoMemory();
        return false;
    }
    return true;
}

// Performs a real attribute lookup and clears whatever error it raises, so a property that fails
// counts as absent.
bool has_attribute(PyObject* obj, const char* name) {
    PyObject* attr = PyObject_GetAttrString(obj, name);
    if (attr) {
        Py_DECREF(attr);
        return true;
    }
    PyErr_Clear();
    return false;
}

}  // namespace

// Picks the reader by the kind of object; text matters only for lists and tuples. On false a
// Python exception is set, and input may already hold structures or buffers taken before the
// failure.
bool import_values(PyObject* values, const char* fname, bool text, Input& input) {
    if (PyList_Check(values) || PyTuple_Check(values)) return import_sequence(values, text, input);
    // A single bytes or bytearray supports the buffer protocol and would otherwise get as far as
    // import_fixed; it is one value, not a column, so it goes to the error below. Arrow is tried
    // before the plain buffer, and a single array before a stream, when an object offers several.
    if (!PyBytes_Check(values) && !PyByteArray_Check(values) && !PyUnicode_Check(values)) {
        if (has_attribute(values, "__arrow_c_array__")) return import_array(values, fname, input);
        if (has_attribute(values, "__arrow_c_stream__")) return import_stream(values, fname, input);
        if (PyObject_CheckBuffer(values)) return import_fixed(values, fname, input);
    }
    PyErr_Format(PyExc_TypeError,
                 "%s() takes Arrow data, a list of values, or a fixed-width array (NumPy 'S' or 2-D uint8), not '%.100s'",
                 fname, Py_TYPE(values)->tp_name);
    return false;
}


}  // namespace morlix::columns
