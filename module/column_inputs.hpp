// The inputs of the column functions: Arrow data moved out of its capsules (one
// array, or every chunk of a stream), a list or tuple of values, or a fixed-width
// buffer, each checked whole with the lock held, so that the loops can read every
// value without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/column.hpp"
#include "module/arrow.hpp"
#include "module/host.hpp"

namespace morlix::columns {

using column::Bytes;
using column::Validity;

// ---------------------------------------------------------------- small arrays

// A growable array of trivially copyable values in malloc'd memory; push() is false
// when memory runs out.
template <typename T>
class Pod {
public:
    Pod() noexcept = default;
    ~Pod() { std::free(items_); }
    Pod(const Pod&) = delete;
    Pod& operator=(const Pod&) = delete;

    bool reserve(std::size_t n) noexcept {
        if (n <= capacity_) return true;
        if (n > SIZE_MAX / sizeof(T)) return false;
        void* grown = std::realloc(items_, n * sizeof(T));
        if (!grown) return false;
        items_ = static_cast<T*>(grown);
        capacity_ = n;
        return true;
    }
    bool push(const T& item) noexcept {
        if (size_ == capacity_ && !reserve(capacity_ ? 2 * capacity_ : 8)) return false;
        items_[size_++] = item;
        return true;
    }
    bool resize(std::size_t n) noexcept {
        if (!reserve(n)) return false;
        size_ = n;
        return true;
    }
    T* data() noexcept { return items_; }
    const T* data() const noexcept { return items_; }
    std::size_t size() const noexcept { return size_; }
    T& operator[](std::size_t i) noexcept { return items_[i]; }
    const T& operator[](std::size_t i) const noexcept { return items_[i]; }

private:
    T* items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

enum class Layout : std::uint8_t { offsets32, offsets64, views, fixed, spans };

// One piece of input, checked: every offset and view lies inside its buffers.
struct Chunk {
    std::size_t length;
    Validity validity;
    const void* offsets;
    const std::uint8_t* data;
    const std::uint8_t* views;
    const std::uint8_t* const* buffers;
    const Bytes* spans;
};

enum class Origin : std::uint8_t { arrow, sequence, fixed };

struct Input {
    Origin origin = Origin::arrow;
    Layout layout = Layout::spans;
    std::size_t width = 0;  // fixed layout
    bool strip_nuls = false;
    bool two_dimensional = false;
    bool batches = false;  // record batches of one column
    Pod<Chunk> chunks;
    std::size_t length = 0;
    // Arrow: the structures moved out of their capsules, released at the end.
    ArrowSchema schema{};
    ArrowArrayStream stream{};
    Pod<ArrowArray> arrays;
    // A sequence: its snapshot, the views of its non-bytes values, the spans and the
    // validity bits made of it.
    PyObject* items = nullptr;
    Pod<Py_buffer> views;
    Pod<Bytes> spans;
    Pod<std::uint8_t> bits;
    // A fixed-width buffer.
    Py_buffer buffer{};

    Input() noexcept = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() {
        const host::SavedError saved;
        for (std::size_t k = 0; k < arrays.size(); ++k) {
            if (arrays[k].release) arrays[k].release(&arrays[k]);
        }
        if (schema.release) schema.release(&schema);
        if (stream.release) stream.release(&stream);
        for (std::size_t k = 0; k < views.size(); ++k) PyBuffer_Release(&views[k]);
        Py_XDECREF(items);
        if (buffer.obj) PyBuffer_Release(&buffer);
    }
};

// Reads `values` into `input`: false with an exception set when they are none of
// the forms above, or malformed. Decoders (`text`) take ASCII str values as well.
bool import_values(PyObject* values, const char* fname, bool text, Input& input);

}  // namespace morlix::columns
