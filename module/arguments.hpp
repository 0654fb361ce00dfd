// Argument conversion shared by every function: the byte view, the four argument
// kinds and the matching of positional and keyword arguments.
#pragma once

#include "module/host.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace morlix {

// One read-only view of the caller's bytes, released exactly once if it is held.
// A view over an ASCII str or an exact bytes object points at the object's own
// storage and holds nothing.
class ByteView {
public:
    ByteView() noexcept = default;
    ~ByteView() {
        if (buffer_.obj) PyBuffer_Release(&buffer_);
    }
    ByteView(const ByteView&) = delete;
    ByteView& operator=(const ByteView&) = delete;

    std::span<const std::uint8_t> bytes() const noexcept {
        return {static_cast<const std::uint8_t*>(buffer_.buf), static_cast<std::size_t>(buffer_.len)};
    }
    const char* data() const noexcept { return static_cast<const char*>(buffer_.buf); }
    Py_ssize_t size() const noexcept { return buffer_.len; }

private:
    friend bool ascii_data_converter(PyObject*, ByteView&) noexcept;
    friend bool buffer_argument(PyObject*, ByteView&, const char*, const char*) noexcept;
    Py_buffer buffer_{};
};

// Text decoders: an ASCII-only str read in place, or any C-contiguous buffer.
bool ascii_data_converter(PyObject* obj, ByteView& view) noexcept;

// Encoders, the run-length decoder and the checksums: a C-contiguous buffer, never a
// str. `fname` and `label` name the argument when the buffer is not contiguous.
bool buffer_argument(PyObject* obj, ByteView& view, const char* fname, const char* label) noexcept;

// Flags and bytes_per_sep: a C int; floats are refused.
bool int_flag_argument(PyObject* obj, int& value) noexcept;

// Checksum start values: the integer's low 32 bits; floats are refused.
bool crc_value_argument(PyObject* obj, std::uint32_t& value) noexcept;

// The arguments of a keyword-taking function, one slot per keyword-list entry in list
// order, null where the parameter was not given.
template <int N>
struct Slots {
    PyObject* slot[N] = {};
    PyObject* operator[](int k) const noexcept { return slot[k]; }
};

// Matches the arguments of a METH_FASTCALL | METH_KEYWORDS call. Positional-only
// calls within [minpos, maxpos] are taken as they are; anything else goes through
// the interpreter's keyword unpacking. False with the interpreter's TypeError set.
template <int N>
bool match_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     host::KeywordParser& parser, int minpos, int maxpos, Slots<N>& out) noexcept {
    if (!kwnames && minpos <= nargs && nargs <= maxpos && args) {
        for (Py_ssize_t k = 0; k < nargs; ++k) out.slot[k] = args[k];
        return true;
    }
    PyObject* unpacked[N] = {};
    PyObject* const* given = parser.unpack(args, nargs, kwnames, minpos, maxpos, unpacked);
    if (!given) return false;
    const Py_ssize_t count = nargs + (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
    // Read no further than the arguments given: the unpacker may hand back `args` itself.
    for (int k = 0, seen = 0; k < N && seen < count; ++k) {
        out.slot[k] = given[k];
        if (given[k]) ++seen;
    }
    return true;
}

}  // namespace morlix
