// The interpreter-version layer: the only file pair that tests PY_VERSION_HEX.
//
// Where an interpreter's public headers declare one of the helpers below, it is
// called; where they do not, a replacement with the same conversions, results and
// errors stands in. Everything else in the module calls these names only.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>

#if PY_VERSION_HEX < 0x030D0000
#define MORLIX_HOST_ARG_HELPERS 1  // _PyArg_UnpackKeywords and friends
#else
#define MORLIX_HOST_ARG_HELPERS 0
#endif

namespace morlix::host {

// A bytes result allocated once at an upper bound and trimmed to what was written.
// Discarded on destruction unless finish() handed it over. The bytes object itself
// is made at the bound and shrunk at the end, in place as a rule: for the small
// results of most calls that costs less than the interpreter's bytes writer, which
// writes them to a stack buffer first and copies them out. Inline, as it is on the
// path of every call of the decoders.
class BytesWriter {
public:
    BytesWriter() noexcept = default;
    ~BytesWriter() { Py_XDECREF(bytes_); }
    BytesWriter(const BytesWriter&) = delete;
    BytesWriter& operator=(const BytesWriter&) = delete;

    // Room for `size` bytes, or nullptr with MemoryError set.
    std::uint8_t* allocate(Py_ssize_t size) noexcept {
        bytes_ = PyBytes_FromStringAndSize(nullptr, size);
        return bytes_ ? reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes_)) : nullptr;
    }
    // The bytes object holding everything up to `end`, or nullptr with an exception.
    PyObject* finish(std::uint8_t* end) noexcept {
        PyObject* result = bytes_;
        bytes_ = nullptr;
        const Py_ssize_t written = end - reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result));
        if (written != PyBytes_GET_SIZE(result) && _PyBytes_Resize(&result, written) < 0) return nullptr;
        return result;
    }

private:
    PyObject* bytes_ = nullptr;
};

// The static record of a keyword-taking function: its keyword list (null-terminated,
// "" for a positional-only parameter) and its name. The interpreter completes it on
// first use, under its lock.
class KeywordParser {
public:
    constexpr KeywordParser(const char* const* keywords, const char* fname) noexcept
#if MORLIX_HOST_ARG_HELPERS
        : record_{.keywords = keywords, .fname = fname}
#else
        : keywords_(keywords), fname_(fname)
#endif
    {
    }

    // Arranges positional and keyword arguments into one slot per keyword-list entry
    // (null where absent) in `slots`, or returns nullptr with the interpreter's
    // TypeError set.
    PyObject* const* unpack(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            int minpos, int maxpos, PyObject** slots) noexcept;

private:
#if MORLIX_HOST_ARG_HELPERS
    _PyArg_Parser record_;
#else
    const char* const* keywords_;
    const char* fname_;
#endif
};

// 1 when min <= nargs <= max, else 0 with TypeError set.
int check_positional(const char* fname, Py_ssize_t nargs, Py_ssize_t min, Py_ssize_t max) noexcept;

// TypeError "<fname>() <label> must be <expected>, not <type>".
void bad_argument(const char* fname, const char* label, const char* expected, PyObject* arg) noexcept;

// An int in C int range, or -1 with an exception set (check PyErr_Occurred).
int as_int(PyObject* obj) noexcept;

// Makes a str canonical where the interpreter still has non-canonical strings;
// negative with an exception set on failure.
int unicode_ready(PyObject* str) noexcept;

// The interpreter's hex formatter with a bytes result: two lowercase digits per byte,
// `sep` (str or bytes of length 1, or null) between groups of |bytes_per_sep| bytes
// counted from the right when positive and from the left when negative.
PyObject* strhex_bytes_with_sep(const char* data, Py_ssize_t length, PyObject* sep,
                                int bytes_per_sep) noexcept;

// The interpreter's digit-value table: 0-9 for "0"-"9", 10-35 for letters of
// either case, a larger value for everything else.
const std::uint8_t* digit_values() noexcept;

}  // namespace morlix::host
