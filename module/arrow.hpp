// The Arrow C data interface: the three structures by which Arrow implementations
// hand each other columns in one process (a stable ABI, so declared here rather
// than taken from any Arrow library), and the column results of the module that
// export them.
#pragma once

#include "module/host.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {

struct ArrowSchema {
    const char* format;
    const char* name;
    const char* metadata;
    std::int64_t flags;
    std::int64_t n_children;
    ArrowSchema** children;
    ArrowSchema* dictionary;
    void (*release)(ArrowSchema*);
    void* private_data;
};

struct ArrowArray {
    std::int64_t length;
    std::int64_t null_count;
    std::int64_t offset;
    std::int64_t n_buffers;
    std::int64_t n_children;
    const void** buffers;
    ArrowArray** children;
    ArrowArray* dictionary;
    void (*release)(ArrowArray*);
    void* private_data;
};

struct ArrowArrayStream {
    int (*get_schema)(ArrowArrayStream*, ArrowSchema* out);
    int (*get_next)(ArrowArrayStream*, ArrowArray* out);
    const char* (*get_last_error)(ArrowArrayStream*);
    void (*release)(ArrowArrayStream*);
    void* private_data;
};

}  // extern "C"

namespace morlix::arrow {

inline constexpr std::int64_t flag_nullable = 2;

// The buffers of one column result: from pages::acquire, not the interpreter's
// allocator (an export's release may run on any thread, without the lock) and freed when the result and
// every export of it are gone.
struct Shared {
    std::atomic<long> references{1};
    void* validity = nullptr;
    void* offsets = nullptr;
    void* data = nullptr;
    // Each from pages::acquire, with the capacity it gave.
    std::size_t validity_capacity = 0;
    std::size_t offsets_capacity = 0;
    std::size_t data_capacity = 0;

    void retain() noexcept { references.fetch_add(1, std::memory_order_relaxed); }
    void drop() noexcept;
};

// What a result holds: the Arrow type, the value count and the buffers.
enum class Kind : std::uint8_t { string, large_string, binary, large_binary, uint32, uint16 };

struct Result {
    Kind kind;
    std::int64_t length;
    std::int64_t null_count;
    Shared* shared;  // owned: one reference
};

// A new morlix.Column over `result`, taking its reference; nullptr with an exception
// set (the reference then dropped).
PyObject* new_column(PyObject* module, Result result) noexcept;

// Creates the morlix.Column type of a module object and publishes it; -1 with an
// exception set.
int add_column_type(PyObject* module, PyObject*& type) noexcept;

}  // namespace morlix::arrow
