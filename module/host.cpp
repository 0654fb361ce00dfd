/*
 * Gives the bindings one interface to interpreter services that differ between Python versions:
 * building bytes results, matching arguments, formatting hex and starting threads. Preprocessor
 * switches select either the interpreter's private functions or local equivalents with the same
 * signatures, so callers need not know the version. A BytesWriter is allocated, grown if needed
 * and finished, and finishing hands its object to the caller, usually through trimmed. Workers
 * start native functions on new threads, and join waits for them before their slots are used
 * again.
 */
#include "module/host.hpp"

#include <cstdlib>

#include "core/digits.hpp"
#include "core/hex.hpp"

#if PY_VERSION_HEX < 0x030B0000
// The version number 0x030B0000 stands for 3.11.0, so this branch serves interpreters before 3.11.
#define MORLIX_HOST_STRHEX 1  // _Py_strhex_bytes_with_sep and _PyLong_DigitValue
#include <pystrhex.h>
#else
#define MORLIX_HOST_STRHEX 0
#endif

namespace morlix::host {

// ---------------------------------------------------------------- bytes writer

// Hands over `bytes`, allocated at a bound, holding `written` bytes. Shrinking a
// block with realloc has glibc lower its mmap threshold to the shrunk size, so that
// every later call's bound-sized block is mapped afresh and faulted in page by page
// (a 1 MiB b2a_qp of prose took 4.7 times as long). So a slack of up to half the
// result stays in the block, the object only reporting the shorter size; a larger
// one, where a loose bound would hold memory to no use, is given back by realloc.
PyObject* trimmed(PyObject* bytes, Py_ssize_t written) noexcept {
    // The caller must not have written past the block, so slack is never negative. With 1000 bytes
    // written into 1500, the slack of 500 just stays; with 900 written, 600 exceeds 450 and the
    // block is resized.
    const Py_ssize_t slack = PyBytes_GET_SIZE(bytes) - written;
    if (slack == 0) return bytes;
    if (slack <= written / 2) {
        Py_SET_SIZE(bytes, written);
        // A bytes object must have a null byte right after its reported end, and the old one sits
        // at the former size.
        PyBytes_AS_STRING(bytes)[written] = '\0';
        return bytes;
    }
    // On failure the call releases the object, sets the pointer to null and raises MemoryError, so
    // nothing is left to free here. On success the block may have moved, hence the address of the
    // pointer.
    if (_PyBytes_Resize(&bytes, written) < 0) return nullptr;
    return bytes;
}

#if MORLIX_HOST_ARG_HELPERS

BytesWriter::BytesWriter() noexcept { _PyBytesWriter_Init(&writer_); }

// Frees the buffer of a writer abandoned before finish, as on an error return; finish clears live_
// to prevent a second release.
BytesWriter::~BytesWriter() {
    if (live_) _PyBytesWriter_Dealloc(&writer_);
}

std::uint8_t* BytesWriter::allocate(Py_ssize_t size) noexcept {
    auto* out = static_cast<std::uint8_t*>(_PyBytesWriter_Alloc(&writer_, size));
    if (out) pages::prepare(out, static_cast<std::size_t>(size));
    return out;
}

std::uint8_t* BytesWriter::grow(std::uint8_t* position, Py_ssize_t size) noexcept {
    // Enough room leaves the position as it is. Otherwise the buffer may move, so callers must go
    // on with the returned pointer, which keeps the same offset.
    if (size <= writer_.allocated) return position;
    auto* out = static_cast<std::uint8_t*>(_PyBytesWriter_Resize(&writer_, position, size));
    // Past its stack buffer the writer keeps a bytes object of the new size.
    if (out && !writer_.use_small_buffer) {
        // The block's start is taken from the buffer because out points at the write position,
        // somewhere inside it.
        pages::prepare(PyBytes_AS_STRING(writer_.buffer), static_cast<std::size_t>(size));
    }
    return out;
}

PyObject* BytesWriter::finish(std::uint8_t* end) noexcept {
    // Cleared before either way out, since both give up the buffer even when they fail.
    live_ = false;
    // Results up to the writer's small buffer are copied out of it at their size.
    if (writer_.use_small_buffer) return _PyBytesWriter_Finish(&writer_, end);
    PyObject* result = writer_.buffer;
    writer_.buffer = nullptr;
    return trimmed(result, end - reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result)));
}

#else

BytesWriter::BytesWriter() noexcept = default;

// The null-tolerant release covers a writer that was never allocated, one whose resize failed and
// one already finished.
BytesWriter::~BytesWriter() { Py_XDECREF(bytes_); }

std::uint8_t* BytesWriter::allocate(Py_ssize_t size) noexcept {
    // Meant to be called once per writer: a second call would overwrite the pointer and leak the
    // first object.
    bytes_ = new_bytes(size);
    return bytes_ ? reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes_)) : nullptr;
}

std::uint8_t* BytesWriter::grow(std::uint8_t* position, Py_ssize_t size) noexcept {
    if (size <= PyBytes_GET_SIZE(bytes_)) return position;
    // The offset has to be computed before the resize, which may move the block and leave position
    // dangling.
    const Py_ssize_t used = position - reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes_));
    if (_PyBytes_Resize(&bytes_, size) < 0) return nullptr;  // bytes_ is null now
    pages::prepare(PyBytes_AS_STRING(bytes_), static_cast<std::size_t>(size));
    return reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(bytes_)) + used;
}

PyObject* BytesWriter::finish(std::uint8_t* end) noexcept {
    PyObject* result = bytes_;
    // Ownership leaves the writer before trimmed runs, because trimmed may release the object and
    // the destructor must not do so again.
    bytes_ = nullptr;
    return trimmed(result, end - reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result)));
}

#endif

// ------------------------------------------------------------ argument helpers

#if MORLIX_HOST_KEYWORD_RECORDS

PyObject* const* KeywordParser::unpack(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                       int minpos, int maxpos, PyObject** slots) noexcept {
    // A typed null: the interpreter's macro of this name compares it with NULL.
    PyObject* const no_kwargs = nullptr;
    // The 0 says that no keyword-only argument is required. The interpreter may return args itself
    // when no keywords are given, so callers must read through the returned pointer and not
    // through slots.
    return _PyArg_UnpackKeywords(args, nargs, no_kwargs, kwnames, &record_, minpos, maxpos, 0, slots);
}

#else

namespace {

// Keyword names are str objects; the module's own names are ASCII.
bool same_name(PyObject* name, const char* keyword) {
#if PY_VERSION_HEX >= 0x030D0000
    return PyUnicode_EqualToUTF8(name, keyword);
#else
    return PyUnicode_CompareWithASCIIString(name, keyword) == 0;
#endif
}

// Names and values run in parallel, so the index of the name picks the value. The result is a
// borrowed reference, or null without an exception when the name is absent.
PyObject* find_keyword(PyObject* kwnames, PyObject* const* kwvalues, const char* name) {
    const Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < count; ++k) {
        if (same_name(PyTuple_GET_ITEM(kwnames, k), name)) return kwvalues[k];
    }
    return nullptr;
}

bool is_keyword(const char* const* keywords, int first, PyObject* name) {
    for (int k = first; keywords[k]; ++k) {
        if (same_name(name, keywords[k])) return true;
    }
    return false;
}

}  // namespace

// The keyword unpacking of earlier interpreters: positional arguments first, then each
// named parameter looked up among the keywords; the same refusals, in the same order.
PyObject* const* KeywordParser::unpack(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                       int minpos, int maxpos, PyObject** slots) noexcept {
    // Empty names at the front mark positional-only parameters. A list of "", "data", nullptr
    // gives posonly 1 and total 2.
    int posonly = 0;
    while (keywords_[posonly] && keywords_[posonly][0] == '\0') ++posonly;
    int total = posonly;
    while (keywords_[total]) ++total;
    Py_ssize_t nkwargs = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    // In the vectorcall convention the keyword values follow the positional ones directly in the
    // same array.
    PyObject* const* kwvalues = args + nargs;

    if (nargs + nkwargs > total) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes at most %d %sargument%s (%zd given)", fname_,
                     total, nargs == 0 ? "keyword " : "", total == 1 ? "" : "s", nargs + nkwargs);
        return nullptr;
    }
    if (nargs > maxpos) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes %s %d positional argument%s (%zd given)",
                     fname_, minpos < maxpos ? "at most" : "exactly", maxpos,
                     maxpos == 1 ? "" : "s", nargs);
        return nullptr;
    }
    // At this point a shortage is certain just for positional-only parameters, as the others may
    // still come by keyword. With no such parameters minposonly is 0, and a call without arguments
    // is refused in the loop below, which names the missing one.
    const int minposonly = posonly < minpos ? posonly : minpos;
    if (nargs < minposonly) {
        PyErr_Format(PyExc_TypeError, "%.200s() takes %s %d positional argument%s (%zd given)",
                     fname_, minposonly < maxpos ? "at least" : "exactly", minposonly,
                     minposonly == 1 ? "" : "s", nargs);
        return nullptr;
    }
    for (Py_ssize_t k = 0; k < nargs; ++k) slots[k] = args[k];
    // Starts after the parameters filled by position and after the positional-only ones, which
    // cannot be named. Optional parameters that are not found get a null slot.
    for (int k = static_cast<int>(nargs) > posonly ? static_cast<int>(nargs) : posonly; k < total; ++k) {
        PyObject* value = nkwargs ? find_keyword(kwnames, kwvalues, keywords_[k]) : nullptr;
        slots[k] = value;
        if (value) {
            // Counts down to the keywords that matched no open parameter; any remainder is a
            // duplicate or an unknown name.
            --nkwargs;
        } else if (k < minpos) {
            PyErr_Format(PyExc_TypeError, "%.200s() missing required argument '%s' (pos %d)",
                         fname_, keywords_[k], k + 1);
            return nullptr;
        }
    }
    if (nkwargs > 0) {
        // For b2a_hex(b'x', data=b'y') the lookup above began at slot 1, so data is still
        // uncounted. It is found here at k = 0 and reported as given by name and position 1.
        for (int k = posonly; k < nargs; ++k) {
            if (find_keyword(kwnames, kwvalues, keywords_[k])) {
                PyErr_Format(PyExc_TypeError,
                             "argument for %.200s() given by name ('%s') and position (%d)",
                             fname_, keywords_[k], k + 1);
                return nullptr;
            }
        }
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
            PyObject* name = PyTuple_GET_ITEM(kwnames, k);
            if (!is_keyword(keywords_, posonly, name)) {
                PyErr_Format(PyExc_TypeError, "'%S' is an invalid keyword argument for %.200s()",
                             name, fname_);
                return nullptr;
            }
        }
    }
    return slots;
}

#endif

#if MORLIX_HOST_ARG_HELPERS

int check_positional(const char* fname, Py_ssize_t nargs, Py_ssize_t min, Py_ssize_t max) noexcept {
    return _PyArg_CheckPositional(fname, nargs, min, max);
}

void bad_argument(const char* fname, const char* label, const char* expected, PyObject* arg) noexcept {
    _PyArg_BadArgument(fname, label, expected, arg);
}

int as_int(PyObject* obj) noexcept { return _PyLong_AsInt(obj); }

#else

// Returns 1 for an acceptable count, or 0 with a TypeError set. Equal bounds drop the qualifier:
// one argument where two are due reads "expected 2 arguments, got 1", while bounds of 1 and 2 with
// none given read "expected at least 1 argument, got 0".
int check_positional(const char* fname, Py_ssize_t nargs, Py_ssize_t min, Py_ssize_t max) noexcept {
    if (nargs < min) {
        PyErr_Format(PyExc_TypeError, "%.200s expected %s%zd argument%s, got %zd", fname,
                     min == max ? "" : "at least ", min, min == 1 ? "" : "s", nargs);
        return 0;
    }
    if (nargs > max) {
        PyErr_Format(PyExc_TypeError, "%.200s expected %s%zd argument%s, got %zd", fname,
                     min == max ? "" : "at most ", max, max == 1 ? "" : "s", nargs);
        return 0;
    }
    return 1;
}

void bad_argument(const char* fname, const char* label, const char* expected, PyObject* arg) noexcept {
    // None is spelled out because its type name would read NoneType.
    PyErr_Format(PyExc_TypeError, "%.200s() %.200s must be %.50s, not %.50s", fname, label,
                 expected, arg == Py_None ? "None" : Py_TYPE(arg)->tp_name);
}

// A result of -1 can be a real value or a failure, so callers must ask whether an exception is
// set.
int as_int(PyObject* obj) noexcept { return PyLong_AsInt(obj); }

#endif

int unicode_ready(PyObject* str) noexcept {
#if PY_VERSION_HEX < 0x030C0000
    // Builds the canonical form of a legacy str if it has none yet; -1 with an exception set on
    // failure.
    return PyUnicode_READY(str);
#else
    (void)str;  // every str is canonical from creation on
    return 0;
#endif
}

// --------------------------------------------------- hex formatter, digit table

#if MORLIX_HOST_STRHEX

PyObject* strhex_bytes_with_sep(const char* data, Py_ssize_t length, PyObject* sep,
                                int bytes_per_sep) noexcept {
    return _Py_strhex_bytes_with_sep(data, length, sep, bytes_per_sep);
}

const std::uint8_t* digit_values() noexcept { return _PyLong_DigitValue; }

#else

// The formatter of earlier interpreters, with its checks in its order: the length of
// sep first, then its type; a str separator must be one character of one byte.
PyObject* strhex_bytes_with_sep(const char* data, Py_ssize_t length, PyObject* sep,
                                int bytes_per_sep) noexcept {
    std::uint8_t sep_char = 0;
    long long group = bytes_per_sep;
    if (sep) {
        // Asking any object for its length first decides which error wins: an int fails here for
        // having no length, an empty str gets the ValueError, and a list of one item reaches the
        // TypeError below.
        const Py_ssize_t seplen = PyObject_Length(sep);
        if (seplen < 0) return nullptr;
        if (seplen != 1) {
            PyErr_SetString(PyExc_ValueError, "sep must be length 1.");
            return nullptr;
        }
        if (PyUnicode_Check(sep)) {
            if (PyUnicode_KIND(sep) != PyUnicode_1BYTE_KIND) {
                PyErr_SetString(PyExc_ValueError, "sep must be ASCII.");
                return nullptr;
            }
            sep_char = static_cast<std::uint8_t>(PyUnicode_READ_CHAR(sep, 0));
        } else if (PyBytes_Check(sep)) {
            sep_char = static_cast<std::uint8_t>(PyBytes_AS_STRING(sep)[0]);
        } else {
            PyErr_SetString(PyExc_TypeError, "sep must be str or bytes.");
            return nullptr;
        }
    } else {
        // Without a separator the group size is dropped, so width and separators become 0.
        group = 0;
    }
    const auto n = static_cast<std::size_t>(length);
    // Negating in long long keeps INT_MIN valid: its width becomes 2147483648.
    const std::size_t width = static_cast<std::size_t>(group < 0 ? -group : group);
    const std::size_t separators = width ? hex::separator_count(n, width) : 0;
    // Tested before the size is computed, so that 2 * length + separators stays below
    // PY_SSIZE_T_MAX.
    if (length >= PY_SSIZE_T_MAX / 2 - static_cast<Py_ssize_t>(separators)) return PyErr_NoMemory();

    PyObject* result = new_bytes(2 * length + static_cast<Py_ssize_t>(separators));
    if (!result) return nullptr;
    auto* out = reinterpret_cast<std::uint8_t*>(PyBytes_AS_STRING(result));
    const std::span<const std::uint8_t> in(reinterpret_cast<const std::uint8_t*>(data), n);
    if (width == 0) {
        hex::encode(in, out);
    } else {
        hex::encode_grouped(in, out, sep_char, group);
    }
    return result;
}

const std::uint8_t* digit_values() noexcept { return digit_value_table.data(); }

#endif

// Runs fn(arg) on a new thread. False means that it will not run, because the slots are full or a
// lock or thread could not be had, and the caller keeps the work.
bool Workers::start(void (*fn)(void*), void* arg) noexcept {
    if (started_ == capacity) return false;
    PyThread_type_lock done = PyThread_allocate_lock();
    if (!done) return false;
    // Taken before the thread exists, so that join blocks on it until the thread releases it.
    PyThread_acquire_lock(done, WAIT_LOCK);
    // The thread receives this slot's address, so the Workers object must stay in place until join
    // has returned.
    Slot& slot = slots_[started_];
    slot = {fn, arg, done};
    // Capturing nothing lets the lambda convert to the plain function pointer that the thread call
    // expects. The new thread has no Python thread state, so fn must not use the Python API
    // without acquiring one.
    const auto run = [](void* raw) {
        auto& s = *static_cast<Slot*>(raw);
        s.fn(s.arg);
        // The release comes last because join may free the lock and reuse the slot as soon as it
        // gets through.
        PyThread_release_lock(static_cast<PyThread_type_lock>(s.done));
    };
    if (PyThread_start_new_thread(run, &slot) == PYTHREAD_INVALID_THREAD_ID) {
        PyThread_free_lock(done);
        return false;
    }
    // Counted after the thread has started, so join never waits for one that failed to start, and
    // the next start reuses that slot.
    ++started_;
    return true;
}

void Workers::join() noexcept {
    for (std::size_t k = 0; k < started_; ++k) {
        auto done = static_cast<PyThread_type_lock>(slots_[k].done);
        // Blocks until the worker's release, or passes at once if it has already finished. The
        // lock is then released again before it is freed.
        PyThread_acquire_lock(done, WAIT_LOCK);
        PyThread_release_lock(done);
        PyThread_free_lock(done);
    }
    // All slots are free again, so the same object can start another batch; a second join finds
    // nothing to wait for.
    started_ = 0;
}

}  // namespace morlix::host
