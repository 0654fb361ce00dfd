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

#include "module/pages.hpp"

#if PY_VERSION_HEX < 0x030D0000
#define MORLIX_HOST_ARG_HELPERS 1  // _PyArg_CheckPositional and friends, _PyBytesWriter
#else
#define MORLIX_HOST_ARG_HELPERS 0
#endif

// The interpreter's keyword parser records (_PyArg_Parser) cache objects made by
// whichever interpreter completes them first. From 3.12 on, interpreters may each
// have their own allocator, so such a record in static storage would hand one
// interpreter's objects to another: there the module matches keywords itself.
#if PY_VERSION_HEX < 0x030C0000
#define MORLIX_HOST_KEYWORD_RECORDS 1
#else
#define MORLIX_HOST_KEYWORD_RECORDS 0
#endif

namespace morlix::host {

// A new bytes object of `size` bytes for a core to fill, or nullptr with MemoryError
// set. Every result made at its exact size comes from here, so that a large one is
// prepared for huge pages (module/pages.hpp) before it is written.
inline PyObject* new_bytes(Py_ssize_t size) noexcept {
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, size);
    if (bytes) pages::prepare(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(size));
    return bytes;
}

// A bytes object from new_bytes(), of which the first `written` bytes are the result:
// that result, or nullptr with MemoryError set (the object then released). For a
// bound that is at most a few bytes over, where a writer's small buffer and copy
// would cost more than the call's work.
PyObject* trimmed(PyObject* bytes, Py_ssize_t written) noexcept;

// A bytes result allocated once at an upper bound and trimmed to what was written,
// prepared for huge pages like new_bytes(). Discarded on destruction unless
// finish() handed it over.
class BytesWriter {
public:
    BytesWriter() noexcept;
    ~BytesWriter();
    BytesWriter(const BytesWriter&) = delete;
    BytesWriter& operator=(const BytesWriter&) = delete;

    // Room for `size` bytes, or nullptr with MemoryError set.
    std::uint8_t* allocate(Py_ssize_t size) noexcept;
    // Room for `size` bytes in all, more than allocate() gave; the bytes before
    // `position` are kept. Returns `position` in the grown buffer, or nullptr with
    // MemoryError set, the writer then holding nothing.
    std::uint8_t* grow(std::uint8_t* position, Py_ssize_t size) noexcept;
    // The bytes object holding everything up to `end`, or nullptr with an exception.
    PyObject* finish(std::uint8_t* end) noexcept;

private:
#if MORLIX_HOST_ARG_HELPERS
    _PyBytesWriter writer_;
    bool live_ = true;
#else
    PyObject* bytes_ = nullptr;
#endif
};

// The static record of a keyword-taking function: its keyword list (null-terminated,
// "" for a positional-only parameter) and its name. Where the interpreter's records
// are used, it completes one on first use, under its lock; elsewhere the record holds
// nothing but these two constants.
class KeywordParser {
public:
    constexpr KeywordParser(const char* const* keywords, const char* fname) noexcept
#if MORLIX_HOST_KEYWORD_RECORDS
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
#if MORLIX_HOST_KEYWORD_RECORDS
    _PyArg_Parser record_;
#else
    const char* const* keywords_;
    const char* fname_;
#endif
};

// The module definition's slot that declares support for sub-interpreters with their
// own lock, where interpreters have one; elsewhere an end-of-list entry, so that it
// may stand last in the slot list before the usual terminator. A macro: the slot's
// value is a pointer made from an integer, which no constant expression may hold.
#if PY_VERSION_HEX >= 0x030C0000
#define MORLIX_HOST_INTERPRETERS_SLOT {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED}
#else
#define MORLIX_HOST_INTERPRETERS_SLOT {0, nullptr}
#endif

// The type flag that forbids setting attributes on a type from Python, where the
// interpreter has it (3.10); earlier ones make heap types without it.
#if PY_VERSION_HEX >= 0x030A0000
inline constexpr unsigned long immutable_type_flag = Py_TPFLAGS_IMMUTABLETYPE;
#else
inline constexpr unsigned long immutable_type_flag = 0;
#endif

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

// The exception being raised, taken out (a new reference, the indicator then
// clear), or nullptr when none is.
inline PyObject* take_exception() noexcept {
#if PY_VERSION_HEX >= 0x030C0000  // 3.12 keeps one exception object; Fetch is deprecated
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return nullptr;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && traceback) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

// Keeps the exception being raised, if any, aside for its lifetime, so that code
// which may run Python (a foreign release callback) neither sees nor loses it.
class SavedError {
public:
    SavedError() noexcept {
#if PY_VERSION_HEX >= 0x030C0000  // 3.12 keeps one exception object; Fetch is deprecated
        exception_ = PyErr_GetRaisedException();
#else
        PyErr_Fetch(&type_, &exception_, &traceback_);
#endif
    }
    ~SavedError() {
#if PY_VERSION_HEX >= 0x030C0000
        if (exception_) PyErr_SetRaisedException(exception_);
#else
        if (type_) PyErr_Restore(type_, exception_, traceback_);
#endif
    }
    SavedError(const SavedError&) = delete;
    SavedError& operator=(const SavedError&) = delete;

private:
#if PY_VERSION_HEX < 0x030C0000
    PyObject* type_ = nullptr;
    PyObject* traceback_ = nullptr;
#endif
    PyObject* exception_ = nullptr;
};

// Threads for work that touches no Python object, started through the interpreter's
// own thread library: it is linked to the system's threads as the interpreter was
// built, so the module takes no thread symbol of a C library newer than the oldest
// its wheels admit (glibc 2.34 moved pthread_create into libc under a new version).
// Each thread runs fn(arg); join(), and the destructor, wait for all of them.
class Workers {
public:
    static constexpr std::size_t capacity = 256;

    Workers() noexcept = default;
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() { join(); }

    // Starts one more thread; false if none could be started, and then fn(arg) has
    // not run (the caller does that share itself).
    bool start(void (*fn)(void*), void* arg) noexcept;
    void join() noexcept;

private:
    struct Slot {
        void (*fn)(void*);
        void* arg;
        void* done;  // a PyThread_type_lock, held until fn returns
    };
    Slot slots_[capacity];
    std::size_t started_ = 0;
};

}  // namespace morlix::host
