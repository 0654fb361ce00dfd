// Bindings of the column functions: encode_column, decode_column, crc_column.
//
// A column comes in as Arrow data (the PyCapsule interface, one array or a stream
// of chunks), a list or tuple of values, or a fixed-width buffer (NumPy "S" and
// 2-D uint8 arrays); it is checked whole with the lock held, then converted
// without it by the loops of core/column.hpp, on `threads` threads: a sizing pass,
// one allocation of every result buffer, and the run. The result takes the form
// of the input: a morlix.Column for Arrow data, a list for a list, an array of the
// same kind for a NumPy array.

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/column.hpp"
#include "kernels/column_codecs.hpp"
#include "module/arrow.hpp"
#include "module/column_inputs.hpp"
#include "module/codecs.hpp"
#include "module/dispatch.hpp"
#include "module/errors.hpp"
#include "module/methods.hpp"
#include "module/state.hpp"
#include "module/unlocked.hpp"

namespace morlix {

namespace {

using column::Bytes;
using column::OnError;
using column::Validity;
using columns::Chunk;
using columns::Input;
using columns::Layout;
using columns::Origin;
using columns::Pod;
using columns::import_values;

// Columns from this many values or input bytes on are converted without the lock.
constexpr std::size_t unlock_values = 1024;
// Either limit is enough: 100 values of 700 bytes are few, but their 70,000 bytes exceed these
// 65,536. See worth_unlocking.
constexpr std::size_t unlock_bytes = 64 * 1024;
// A range of a thread has at least this many input bytes.
constexpr std::size_t bytes_per_thread = 64 * 1024;
// Also the size of the boundary array in plan_tasks, so a thread count must have passed
// threads_value before it gets there.
constexpr long max_threads = 256;
// parallel() starts one worker fewer than its thread count, so this bound keeps it within what
// Workers can hold.
static_assert(max_threads <= static_cast<long>(host::Workers::capacity));

// ---------------------------------------------------------------- threads

// Runs work(k) for every k in [0, count) on up to `threads` threads, the caller's
// among them; where a thread cannot be started, the others do its share.
template <typename Work>
void parallel(std::size_t count, std::size_t threads, Work& work) noexcept {
    // More threads than items would find nothing to do. A count of 0 brings this to 0 and the loop
    // below runs no work.
    if (threads > count) threads = count;
    if (threads <= 1) {
        for (std::size_t k = 0; k < count; ++k) work(k);
        return;
    }
    struct Shared {
        Work* work;
        std::size_t count;
        std::atomic<std::size_t> next{0};
        void drain() noexcept {
            // Each index is handed out once, by whichever thread asks next, so slow items do not
            // hold up a fixed share. Relaxed order is enough for the counter, as it carries no
            // data between threads. It may end above count, since each thread makes one last
            // request that fails.
            for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;) (*work)(k);
        }
    } shared{&work, count};
    host::Workers workers;
    for (std::size_t t = 1; t < threads; ++t) {
        const auto entry = [](void* arg) { static_cast<Shared*>(arg)->drain(); };
        // A failed start is not an error: the threads already running and the caller take all the
        // indexes between them.
        if (!workers.start(entry, &shared)) break;
    }
    shared.drain();
    // Has to come before the return, because the workers use `shared` and `work`, which live on
    // the stack.
    workers.join();
}

// ---------------------------------------------------------------- the engine

// The values of one chunk in the loops' terms.
template <typename Values>
Values values_of(const Input& input, const Chunk& c) noexcept;

// The offsets pointer has no type of its own, so the Values type must match input.layout.
// convert_any and checksum_any make that choice; any other pairing would read the buffers wrongly.
template <>
column::OffsetValues<std::int32_t> values_of(const Input&, const Chunk& c) noexcept {
    return {static_cast<const std::int32_t*>(c.offsets), c.data};
}
template <>
column::OffsetValues<std::int64_t> values_of(const Input&, const Chunk& c) noexcept {
    return {static_cast<const std::int64_t*>(c.offsets), c.data};
}
template <>
column::ViewValues values_of(const Input&, const Chunk& c) noexcept {
    return {c.views, c.buffers};
}
template <>
column::FixedValues values_of(const Input& input, const Chunk& c) noexcept {
    // Width and NUL stripping hold for the column as a whole, so they come from the input and not
    // from the chunk.
    return {c.data, input.width, input.strip_nuls};
}
template <>
column::SpanValues values_of(const Input&, const Chunk& c) noexcept {
    return {c.spans};
}

// A range of one chunk: its values, output index (`shift`, of the chunk's first
// value) and base in the result, its sizes and scratch buffer.
struct Task {
    // An index into input.chunks. The range's begin and end count from the start of this chunk,
    // not from the start of the column.
    std::size_t chunk;
    column::Range range;
    column::Sizes sizes;
    // Allocated between the two passes of convert and freed by the destructor of Tasks.
    std::uint8_t* scratch;
};

// What a conversion came to.
struct Outcome {
    // `fault` is a value that cannot be converted and `changed` is input that changed during the
    // conversion; both come with an index. The other failures concern the column as a whole.
    enum class Status : std::uint8_t { ok, fault, changed, no_memory, too_large } status = Status::ok;
    // Counted over the whole column, across its chunks.
    std::size_t fault_index = 0;
    column::Outcome fault{};
    // One reference, which finish() or failed() takes over. It may be set along with a failure,
    // and then the buffers can be incomplete.
    arrow::Shared* shared = nullptr;
    // Tells which type the offsets buffer has: 64-bit when true, else 32-bit.
    bool large = false;
    std::size_t null_count = 0;
    std::size_t data_size = 0;
};

// Pod frees its array but knows nothing of what the items own, so the scratch buffers are freed
// here. That covers the early returns of convert as well.
struct Tasks {
    Pod<Task> items;
    ~Tasks() {
        for (std::size_t k = 0; k < items.size(); ++k) std::free(items[k].scratch);
    }
};

// The ranges of every chunk: one per chunk on one thread, else up to `threads` per
// chunk by input bytes, none smaller than bytes_per_thread.
template <typename Values>
bool plan_tasks(const Input& input, std::size_t threads, Tasks& tasks) noexcept {
    std::size_t shift = 0;
    // One boundary more than the highest number of parts, as k ranges have k + 1 ends.
    std::size_t starts[max_threads + 1];
    for (std::size_t c = 0; c < input.chunks.size(); ++c) {
        const Chunk& chunk = input.chunks[c];
        const Values values = values_of<Values>(input, chunk);
        std::size_t parts = threads;
        if (parts > 1) {
            const std::size_t bytes = values.bytes_before(chunk.length);
            // With 8 threads, a chunk of 200,000 bytes is cut into 200,000 / 65,536 = 3 parts, and
            // one of 50,000 bytes gives 0, which is raised to 1. Small chunks thus stay whole
            // however many threads there are.
            if (bytes / bytes_per_thread < parts) parts = bytes / bytes_per_thread ? bytes / bytes_per_thread : 1;
        }
        const std::size_t count = column::split(values, chunk.length, parts, starts);
        for (std::size_t k = 0; k < count; ++k) {
            // The base is 0 for now; convert sets it when the sizes of the ranges are known.
            // Ranges are added in column order, which the sums and the search for the first fault
            // rely on.
            if (!tasks.items.push(Task{c, {starts[k], starts[k + 1], shift, 0, {}}, {}, nullptr})) return false;
        }
        // The next chunk's values follow in the result, so two chunks of 5 and 4 values have the
        // shifts 0 and 5.
        shift += chunk.length;
    }
    return true;
}

// A size of 0 is raised to 1, so a null result means failure and not an empty column. The capacity
// must be kept, as pages::release needs it.
void* allocate(std::size_t size, std::size_t& capacity) noexcept { return pages::acquire(size ? size : 1, capacity); }

// Sizes, allocates and runs a column; no Python object is touched.
template <typename Codec, typename Values>
void convert(const Codec& codec, const Input& input, std::size_t threads, OnError on_error, Outcome& out) noexcept {
    Tasks tasks;
    if (!plan_tasks<Values>(input, threads, tasks)) {
        out.status = Outcome::Status::no_memory;
        return;
    }
    Task* items = tasks.items.data();
    const std::size_t count = tasks.items.size();
    // Decides how the results are placed: ranges run at the same time each write to a reserved
    // place and are joined afterwards, while ranges run in turn write one behind the other and
    // leave no gaps.
    const bool at_once = threads > 1 && count > 1;
    auto size_task = [&](std::size_t k) noexcept {
        Task& t = items[k];
        const Chunk& chunk = input.chunks[t.chunk];
        t.sizes = column::size_range(codec, values_of<Values>(input, chunk), chunk.validity, t.range.begin, t.range.end,
                                     at_once);
    };
    parallel(count, threads, size_task);
    std::size_t total = 0;
    bool nulls = on_error == OnError::null;
    for (std::size_t k = 0; k < count; ++k) {
        Task& t = items[k];
        // Comparing with what is left under the limit, and not with the sum, keeps the test itself
        // from wrapping around.
        if (t.sizes.overflow || t.sizes.total > SIZE_MAX / 2 - total) {
            out.status = Outcome::Status::too_large;
            return;
        }
        // Sizes of 100, 40 and 60 bytes give the bases 0, 100 and 140 and a total of 200.
        t.range.base = total;
        total += t.sizes.total;
        // A chunk with a bitmap may have nulls, and with errors='null' any value may become one.
        // The bitmap is then allocated even if no null turns up; finish() frees it in that case.
        if (input.chunks[t.chunk].validity.bits) nulls = true;
        // Scratch memory is allocated here, before anything is converted, so running out of it is
        // reported before the run starts.
        if (t.sizes.scratch && !(t.scratch = static_cast<std::uint8_t*>(std::malloc(t.sizes.scratch)))) {
            out.status = Outcome::Status::no_memory;
            return;
        }
    }
    if (total > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
        out.status = Outcome::Status::too_large;
        return;
    }
    const std::size_t n = input.length;
    // Taken from the sizes of the first pass. Results that turn out shorter keep 64-bit offsets
    // even if 32 bits would have done.
    const bool large = total > static_cast<std::size_t>(INT32_MAX);
    auto* shared = new (std::nothrow) arrow::Shared;
    if (!shared) {
        out.status = Outcome::Status::no_memory;
        return;
    }
    // Handed to `out` before the buffers are acquired, so that failed() frees whatever part of
    // them exists when one is missing.
    out.shared = shared;
    shared->data = allocate(total, shared->data_capacity);
    // One offset more than values: 3 values need 4 offsets, which is 16 bytes, or 32 when large.
    shared->offsets = allocate((n + 1) * (large ? 8 : 4), shared->offsets_capacity);
    // Enough for n bits, rounded up, and never 0 bytes: 10 values take 2 bytes, and 8 values also
    // take 2, the last one spare.
    if (nulls) shared->validity = allocate(n / 8 + 1, shared->validity_capacity);
    if (!shared->data || !shared->offsets || (nulls && !shared->validity)) {
        out.status = Outcome::Status::no_memory;
        return;
    }
    // All values start out as valid, so only the nulls have to be marked.
    if (nulls) std::memset(shared->validity, 0xFF, n / 8 + 1);
    out.large = large;
    // The argument is a null pointer that only carries the offset type; it is not read. One body
    // thus serves both widths, and `large` picks the type below to match the buffer's size.
    auto run = [&]<typename Offset>(Offset*) noexcept {
        const column::Output<Offset> output{static_cast<std::uint8_t*>(shared->data),
                                            static_cast<Offset*>(shared->offsets),
                                            static_cast<std::uint8_t*>(shared->validity)};
        // Written once here, as it belongs to no value. For an empty column it is the only offset.
        output.offsets[0] = 0;
        if (!at_once) {
            // One after another, each range from where the one before ended.
            std::size_t position = 0;
            for (std::size_t k = 0; k < count; ++k) {
                column::Range& r = items[k].range;
                const Chunk& chunk = input.chunks[items[k].chunk];
                r.result = column::run_range(codec, values_of<Values>(input, chunk), chunk.validity, r.begin, r.end,
                                             r.shift, output, position, total, items[k].scratch,
                                             items[k].sizes.scratch, on_error);
                position = r.result.end;
                // The ranges are in column order, so this is the first fault of the column, and
                // the ranges after it need not run.
                if (r.result.fault_index != SIZE_MAX) return position;
            }
            return position;
        }
        auto run_task = [&](std::size_t k) noexcept {
            column::Range& r = items[k].range;
            const Chunk& chunk = input.chunks[items[k].chunk];
            // The range may write from its base up to its own reserved size, which ends where the
            // next range begins. That is what lets the threads share one buffer without locks.
            r.result = column::run_range(codec, values_of<Values>(input, chunk), chunk.validity, r.begin, r.end,
                                         r.shift, output, r.base, r.base + items[k].sizes.total, items[k].scratch,
                                         items[k].sizes.scratch, on_error);
        };
        parallel(count, threads, run_task);
        // Runs after the threads are joined, because it moves the results of one range towards
        // those of another and corrects the offsets to match. It gives back the size of the joined
        // data.
        return column::close_gaps(output.data, output.offsets, count,
                                  [items](std::size_t k) -> const column::Range& { return items[k].range; });
    };
    out.data_size = large ? run(static_cast<std::int64_t*>(nullptr)) : run(static_cast<std::int32_t*>(nullptr));
    // Looks at the ranges in column order and stops at the first with a fault, so the value
    // reported is the lowest one, whichever thread was quicker.
    for (std::size_t k = 0; k < count; ++k) {
        const column::Range& r = items[k].range;
        out.null_count += r.result.nulls;
        if (r.result.fault_index != SIZE_MAX) {
            out.status = r.result.changed ? Outcome::Status::changed : Outcome::Status::fault;
            // The index in the result counts within the chunk: value 7 of a chunk that starts at
            // 1000 is reported as 1007.
            out.fault_index = r.shift + r.result.fault_index;
            out.fault = r.result.fault;
            return;
        }
    }
}

template <typename Checksum, typename Values, typename Result>
void checksum(const Checksum& sum, const Input& input, std::size_t threads, Outcome& out) noexcept {
    // There is no sizing pass: each result takes sizeof(Result) bytes, so the place of value i is
    // known beforehand. No offsets are made, and there is no fault to report, only a lack of
    // memory.
    Tasks tasks;
    if (!plan_tasks<Values>(input, threads, tasks)) {
        out.status = Outcome::Status::no_memory;
        return;
    }
    const std::size_t n = input.length;
    auto* shared = new (std::nothrow) arrow::Shared;
    if (!shared) {
        out.status = Outcome::Status::no_memory;
        return;
    }
    out.shared = shared;
    bool nulls = false;
    for (std::size_t c = 0; c < input.chunks.size(); ++c) nulls = nulls || input.chunks[c].validity.bits;
    // One slot for each value, nulls included, so that slot numbers and value numbers agree.
    shared->data = allocate(n * sizeof(Result), shared->data_capacity);
    if (nulls) shared->validity = allocate(n / 8 + 1, shared->validity_capacity);
    if (!shared->data || (nulls && !shared->validity)) {
        out.status = Outcome::Status::no_memory;
        return;
    }
    auto* results = static_cast<Result*>(shared->data);
    Task* items = tasks.items.data();
    auto run_task = [&](std::size_t k) noexcept {
        const column::Range& r = items[k].range;
        const Chunk& chunk = input.chunks[items[k].chunk];
        column::checksum_range(sum, values_of<Values>(input, chunk), chunk.validity, r.begin, r.end, r.shift, results);
    };
    parallel(tasks.items.size(), threads, run_task);
    // The bitmap is filled after the threads are joined, by this thread alone, since values of
    // neighbouring ranges can share a byte of it.
    if (nulls) {
        auto* bits = static_cast<std::uint8_t*>(shared->validity);
        std::memset(bits, 0xFF, n / 8 + 1);
        std::size_t shift = 0;
        for (std::size_t c = 0; c < input.chunks.size(); ++c) {
            const Chunk& chunk = input.chunks[c];
            for (std::size_t i = 0; i < chunk.length; ++i) {
                if (!chunk.validity.valid(i)) {
                    // The bit is numbered over the column, not the chunk: value 2 of a second
                    // chunk that follows 5 values clears bit 7.
                    column::clear_bit(bits, shift + i);
                    ++out.null_count;
                }
            }
            shift += chunk.length;
        }
    }
}

template <typename Codec>
void convert_any(const Codec& codec, const Input& input, std::size_t threads, OnError on_error, Outcome& out) noexcept {
    // The layout is tested once per column and not once per value; each case compiles the loops
    // for its own way of finding a value.
    switch (input.layout) {
        case Layout::offsets32: return convert<Codec, column::OffsetValues<std::int32_t>>(codec, input, threads, on_error, out);
        case Layout::offsets64: return convert<Codec, column::OffsetValues<std::int64_t>>(codec, input, threads, on_error, out);
        case Layout::views: return convert<Codec, column::ViewValues>(codec, input, threads, on_error, out);
        case Layout::fixed: return convert<Codec, column::FixedValues>(codec, input, threads, on_error, out);
        case Layout::spans: return convert<Codec, column::SpanValues>(codec, input, threads, on_error, out);
    }
}

template <typename Checksum, typename Result>
void checksum_any(const Checksum& sum, const Input& input, std::size_t threads, Outcome& out) noexcept {
    // The layout picks the type of the input values, while Result was fixed by the checksum and
    // must match the integer kind passed to finish().
    switch (input.layout) {
        case Layout::offsets32: return checksum<Checksum, column::OffsetValues<std::int32_t>, Result>(sum, input, threads, out);
        case Layout::offsets64: return checksum<Checksum, column::OffsetValues<std::int64_t>, Result>(sum, input, threads, out);
        case Layout::views: return checksum<Checksum, column::ViewValues, Result>(sum, input, threads, out);
        case Layout::fixed: return checksum<Checksum, column::FixedValues, Result>(sum, input, threads, out);
        case Layout::spans: return checksum<Checksum, column::SpanValues, Result>(sum, input, threads, out);
    }
}

// ---------------------------------------------------------------- formats and options

enum class Format : std::uint8_t { hex, base64, base64url, base64_strict, base32, base32hex, ascii85, z85 };

// In the order of the Format enumerators: format_argument turns a position here into a Format, and
// keyword_options does the reverse for its message. A new format has to be added at the same place
// in both.
constexpr const char* format_names[] = {"hex", "base64", "base64url", "base64_strict",
                                        "base32", "base32hex", "ascii85", "z85"};

// An option that does not belong to the chosen format and direction keeps its default, because
// keyword_options refuses it. The codecs can therefore be built without checking for odd
// combinations.
struct Options {
    Format format = Format::hex;
    bool encode = true;
    OnError on_error = OnError::stop;
    std::size_t threads = 1;
    // hex
    std::uint8_t sep = 0;
    // Stays 0 as long as no separator is given, which is what whole_of tests for.
    long long group = 0;
    // base64
    bool newline = false;
    // base64url
    bool padding = false;
    // base32
    bool casefold = false;
    // ascii85
    bool fold_spaces = false;
    bool adobe = false;
    std::size_t wrap = 0;
};

bool format_argument(PyObject* arg, const char* fname, bool encode, Format& format) {
    if (PyUnicode_Check(arg)) {
        for (unsigned k = 0; k < sizeof format_names / sizeof *format_names; ++k) {
            if (PyUnicode_CompareWithASCIIString(arg, format_names[k]) == 0) {
                format = static_cast<Format>(k);
                // The strict form differs only in what it accepts, so there is nothing for an
                // encoder to do with it.
                if (encode && format == Format::base64_strict) {
                    PyErr_Format(PyExc_ValueError,
                                 "%s(): 'base64_strict' is a decoding format; encode with 'base64'", fname);
                    return false;
                }
                return true;
            }
        }
    }
    // Also reached when the argument is not a str at all. The strict format is listed only for
    // decoding, where it can be used.
    PyErr_Format(PyExc_ValueError,
                 "%s(): unknown format %R; the formats are 'hex', 'base64', 'base64url', %s'base32', "
                 "'base32hex', 'ascii85' and 'z85'",
                 fname, arg, encode ? "" : "'base64_strict', ");
    return false;
}

bool flag_value(PyObject* value, bool& flag) {
    const int truth = PyObject_IsTrue(value);
    // The truth test runs the object's own code and can raise; that exception is then passed on.
    if (truth < 0) return false;
    flag = truth != 0;
    return true;
}

bool threads_value(PyObject* value, std::size_t& threads) {
    // Refused up front, so that a float gets a plain TypeError and is not converted to an int.
    if (PyFloat_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "threads must be an int");
        return false;
    }
    const long n = PyLong_AsLong(value);
    // -1 is both the error mark and a possible value. A real -1 has no exception set and goes on
    // to the range check.
    if (n == -1 && PyErr_Occurred()) return false;
    if (n < 1 || n > max_threads) {
        PyErr_Format(PyExc_ValueError, "threads must be from 1 to %ld, not %ld", max_threads, n);
        return false;
    }
    threads = static_cast<std::size_t>(n);
    return true;
}

bool errors_value(PyObject* value, OnError& on_error) {
    if (PyUnicode_Check(value) && PyUnicode_CompareWithASCIIString(value, "raise") == 0) {
        on_error = OnError::stop;
        return true;
    }
    if (PyUnicode_Check(value) && PyUnicode_CompareWithASCIIString(value, "null") == 0) {
        on_error = OnError::null;
        return true;
    }
    PyErr_Format(PyExc_ValueError, "errors must be 'raise' or 'null', not %R", value);
    return false;
}

bool separator_value(PyObject* value, std::uint8_t& sep) {
    if (PyBytes_Check(value) && PyBytes_GET_SIZE(value) == 1) {
        sep = static_cast<std::uint8_t>(PyBytes_AS_STRING(value)[0]);
        return true;
    }
    if (PyUnicode_Check(value) && host::unicode_ready(value) == 0 && PyUnicode_GET_LENGTH(value) == 1 &&
        PyUnicode_IS_ASCII(value)) {
        sep = PyUnicode_1BYTE_DATA(value)[0];
        return true;
    }
    // If preparing the str failed, an exception is already set and is kept; otherwise this one
    // names the rule.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "sep must be one ASCII character (str or bytes)");
    return false;
}

// The keyword arguments of a conversion, each checked against its format.
bool keyword_options(PyObject* const* kwvalues, PyObject* kwnames, const char* fname, Options& o) {
    if (!kwnames) return true;
    // Both are only remembered in the loop, since keywords may come in either order and the group
    // size counts only along with a separator. The references are borrowed from the call.
    PyObject* sep = nullptr;
    PyObject* bytes_per_sep = nullptr;
    for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
        PyObject* name = PyTuple_GET_ITEM(kwnames, k);
        PyObject* value = kwvalues[k];
        const auto is = [name](const char* s) { return PyUnicode_CompareWithASCIIString(name, s) == 0; };
        bool ok = true, known = true;
        // Each option is tested together with the format and the direction it belongs to. A valid
        // name with the wrong format, such as padding with hex, falls through to the unknown case.
        if (is("threads")) ok = threads_value(value, o.threads);
        else if (is("errors")) ok = errors_value(value, o.on_error);
        else if (o.encode && o.format == Format::hex && is("sep")) sep = value;
        else if (o.encode && o.format == Format::hex && is("bytes_per_sep")) bytes_per_sep = value;
        else if (o.encode && o.format == Format::base64 && is("newline")) ok = flag_value(value, o.newline);
        else if (o.encode && o.format == Format::base64url && is("padding")) ok = flag_value(value, o.padding);
        else if (!o.encode && (o.format == Format::base32 || o.format == Format::base32hex) && is("casefold"))
            ok = flag_value(value, o.casefold);
        else if (o.format == Format::ascii85 && is("adobe")) ok = flag_value(value, o.adobe);
        else if (o.encode && o.format == Format::ascii85 && is("fold_spaces")) ok = flag_value(value, o.fold_spaces);
        else if (o.encode && o.format == Format::ascii85 && is("wrap")) {
            const long wrap = PyFloat_Check(value) ? -2 : PyLong_AsLong(value);
            if (wrap == -1 && PyErr_Occurred()) return false;
            if (wrap < 0) {
                PyErr_SetString(wrap == -2 ? PyExc_TypeError : PyExc_ValueError,
                                wrap == -2 ? "wrap must be an int" : "wrap must not be negative");
                return false;
            }
            o.wrap = static_cast<std::size_t>(wrap);
        } else {
            known = false;
        }
        if (!known) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument %R for format '%s'", fname, name,
                         format_names[static_cast<unsigned>(o.format)]);
            return false;
        }
        // The helper that refused the value has already set the exception.
        if (!ok) return false;
    }
    if (sep) {
        if (!separator_value(sep, o.sep)) return false;
        // A separator without bytes_per_sep goes after each byte.
        int group = 1;
        if (bytes_per_sep) {
            group = host::as_int(bytes_per_sep);
            if (group == -1 && PyErr_Occurred()) return false;
        }
        // A size of 0 has the same effect as no separator when whole_of chooses the fast path.
        o.group = group;
    }
    return true;
}

// ---------------------------------------------------------------- faults

// Raises what the one-value function raises for a value with this fault, through
// the codec's own description (module/codecs.hpp), where the messages live.
void raise_one_value_fault(PyObject* module, const Options& o, const column::Outcome& f) {
    const auto count = static_cast<std::size_t>(f.count);
    // The faults of an encoder come down to the size of the value, so its count is all that is
    // passed on.
    if (o.encode) {
        switch (o.format) {
            case Format::hex: break;
            case Format::base64: codec::Base64Encode::accept(module, count); return;
            case Format::base64url: codec::Base64urlEncode::accept(module, count); return;
            case Format::base32:
            case Format::base32hex: codec::Base32Encode::accept(module, count); return;
            case Format::ascii85: codec::Ascii85Encode::accept(module, count); return;
            case Format::z85: codec::Z85Encode::accept(module, count); return;
            case Format::base64_strict: break;
        }
        raise_error(module, "Too much data");
        return;
    }
    // f.status is a bare number whose meaning depends on the codec, so it is cast back to the
    // status type of the format. The options must be the ones the conversion ran with.
    switch (o.format) {
        case Format::hex:
            // The 1 is simply an odd length, passed to get the error that accept() raises for one.
            if (f.status == unsigned(hex::DecodeStatus::odd_length)) codec::HexDecode::accept(module, 1);
            else codec::HexDecode::raise(module, hex::DecodeStatus::non_hex_digit);
            return;
        case Format::base64:
            codec::Base64Decode::raise(module, {f.written, base64::DecodeStatus(f.status), count});
            return;
        case Format::base64url:
        // Both formats share the strict decoder's errors, which can name an offset and a
        // character.
        case Format::base64_strict:
            codec::raise_strict_error(module, {f.written, base64::StrictStatus(f.status),
                                               static_cast<std::size_t>(f.offset), f.character});
            return;
        case Format::base32:
        case Format::base32hex:
            codec::Base32Decode::raise(module, {f.written, base32::DecodeStatus(f.status),
                                                static_cast<std::size_t>(f.offset)});
            return;
        case Format::ascii85:
        case Format::z85:
            codec::raise_base85_error(module, {f.written, base85::DecodeStatus(f.status),
                                               static_cast<std::size_t>(f.offset)});
            return;
    }
}

// Raises the module's Error for the value at `index` in place of the exception
// being raised (the one-value function's for that value): "value <index>: <its
// message>", with the value's index as the exception's `index` attribute. Any
// other exception (a BufferError for input that changed) stays as it is.
PyObject* raise_value_error(PyObject* module, std::size_t index) {
    ModuleState* state = state_of(module);
    // Leaves the current exception in place unless it is the module's own Error. As the result is
    // nullptr on each path, callers can return it directly.
    if (!state || !PyErr_ExceptionMatches(state->Error)) return nullptr;
    // Takes the exception out of the interpreter's error state, as running str() on it with an
    // error still set would not be allowed.
    PyObject* reason = host::take_exception();
    PyObject* text = reason ? PyObject_Str(reason) : nullptr;
    Py_XDECREF(reason);
    if (!text) return nullptr;
    PyObject* message = PyUnicode_FromFormat("value %zd: %U", static_cast<Py_ssize_t>(index), text);
    Py_DECREF(text);
    if (!message) return nullptr;
    PyObject* exc = PyObject_CallOneArg(state->Error, message);
    Py_DECREF(message);
    if (!exc) return nullptr;
    PyObject* where = PyLong_FromSize_t(index);
    // If the index cannot be made or attached, the exception from that attempt stays set instead,
    // so the caller still returns with an error.
    if (where && PyObject_SetAttrString(exc, "index", where) == 0) PyErr_SetObject(state->Error, exc);
    Py_XDECREF(where);
    Py_DECREF(exc);
    return nullptr;
}

// ---------------------------------------------------------------- results

// The input's kind of result from a finished conversion (its buffers then handed
// over), or nullptr with an exception set.
PyObject* finish(PyObject* module, PyObject* values, const Input& input, const Options& o, Outcome& out,
                 arrow::Kind kind) {
    arrow::Shared* shared = out.shared;
    // The reference now belongs to this function. Clearing the field keeps it from being dropped a
    // second time through `out`.
    out.shared = nullptr;
    const auto n = static_cast<std::int64_t>(input.length);
    // A null bitmap means that all values are valid, both for valid() below and for a Column. Here
    // the buffer was allocated in case of nulls, and none came up.
    if (!out.null_count && shared->validity) {
        pages::release(shared->validity, shared->validity_capacity);
        shared->validity = nullptr;
    }
    const bool variable = kind != arrow::Kind::uint32 && kind != arrow::Kind::uint16;
    // The kind must agree with the width of the offsets buffer, because a Column reads its offsets
    // by kind alone.
    if (variable && out.large) kind = kind == arrow::Kind::string ? arrow::Kind::large_string : arrow::Kind::large_binary;
    // Has to come before the guard below: new_column takes over the reference even when it fails,
    // and a guard would drop it again.
    if (input.origin == Origin::arrow) {
        return arrow::new_column(module, {kind, n, static_cast<std::int64_t>(out.null_count), shared});
    }
    // From here on the results are copied into Python objects, so the buffers are dropped on each
    // way out.
    struct Drop {
        arrow::Shared* s;
        ~Drop() { s->drop(); }
    } drop{shared};
    const auto* bits = static_cast<const std::uint8_t*>(shared->validity);
    const auto valid = [bits](std::int64_t i) { return !bits || ((bits[i >> 3] >> (i & 7)) & 1); };
    const auto offset = [&](std::int64_t i) -> std::int64_t {
        return out.large ? static_cast<const std::int64_t*>(shared->offsets)[i]
                         : static_cast<const std::int32_t*>(shared->offsets)[i];
    };
    const auto* data = static_cast<const char*>(shared->data);
    if (input.origin == Origin::sequence) {
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
        if (!list) return nullptr;
        for (std::int64_t i = 0; i < n; ++i) {
            PyObject* item;
            if (!valid(i)) {
                Py_INCREF(Py_None);
                item = Py_None;
            } else if (kind == arrow::Kind::uint32) {
                item = PyLong_FromUnsignedLong(static_cast<const std::uint32_t*>(shared->data)[i]);
            } else if (kind == arrow::Kind::uint16) {
                item = PyLong_FromUnsignedLong(static_cast<const std::uint16_t*>(shared->data)[i]);
            } else {
                // A list gets bytes for encoded text too, unlike to_pylist() of a Column, which
                // gives str.
                item = PyBytes_FromStringAndSize(data + offset(i), static_cast<Py_ssize_t>(offset(i + 1) - offset(i)));
            }
            if (!item) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
        }
        return list;
    }
    // A fixed-width array: values of one length, or for "S" arrays, of the longest,
    // shorter ones padded with NUL bytes; checksums as a 1-D array of integers.
    std::size_t width = 0;
    // May point into dtype, so that array has to stay in scope until the constructor is called
    // below.
    const char* item_format;
    char dtype[32];
    if (!variable) {
        width = kind == arrow::Kind::uint32 ? 4 : 2;
        item_format = kind == arrow::Kind::uint32 ? "u4" : "u2";
    } else {
        bool uniform = true;
        for (std::int64_t i = 0; i < n; ++i) {
            const auto w = static_cast<std::size_t>(offset(i + 1) - offset(i));
            // The first value sets the width and later ones are compared with the longest so far.
            // Lengths of 4, 4 and 6 end with uniform false and a width of 6.
            if (i && w != width) uniform = false;
            if (w > width) width = w;
        }
        // A 2-D array has no way to mark where a shorter row ends, while "S" arrays show it by
        // their NUL padding.
        if (input.two_dimensional && !uniform) {
            PyErr_SetString(PyExc_ValueError,
                            "the results differ in length and cannot form a 2-D array: pass a NumPy 'S' array, "
                            "a list or Arrow data");
            return nullptr;
        }
        // If all results are empty, the "S" items still get one byte, which holds a NUL and reads
        // back as empty.
        if (!input.two_dimensional && width == 0) width = 1;
        std::snprintf(dtype, sizeof dtype, "S%zu", width);
        item_format = input.two_dimensional ? "u1" : dtype;
    }
    // Makes sure that n * width fits a Python size. The width can be 0 for 2-D input, hence the
    // guard against dividing by it.
    if (static_cast<std::size_t>(n) > static_cast<std::size_t>(PY_SSIZE_T_MAX) / (width ? width : 1)) {
        return PyErr_NoMemory();
    }
    // The new bytes are uninitialised, so the code below has to write each slot to its full width.
    PyObject* storage = PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n * width));
    if (!storage) return nullptr;
    char* slots = PyByteArray_AS_STRING(storage);
    if (!variable) {
        if (n) std::memcpy(slots, shared->data, static_cast<std::size_t>(n) * width);
    } else {
        for (std::int64_t i = 0; i < n; ++i) {
            const auto w = static_cast<std::size_t>(offset(i + 1) - offset(i));
            char* slot = slots + static_cast<std::size_t>(i) * width;
            if (w) std::memcpy(slot, data + offset(i), w);
            // A result of 4 bytes in a slot of 6 is followed by 2 NULs; one that fills its slot
            // gets none.
            std::memset(slot + w, 0, width - w);
        }
    }
    PyObject* result = nullptr;
    // An array of the input's own type, over the new storage: NumPy's constructor
    // takes (shape, dtype, buffer) without this module importing NumPy.
    if (std::strcmp(Py_TYPE(values)->tp_name, "numpy.ndarray") == 0) {
        // Converted 2-D input stays 2-D, one row for each value. Checksums are one integer per
        // value and so are 1-D for either kind of array.
        PyObject* shape = input.two_dimensional && variable ? Py_BuildValue("(nn)", Py_ssize_t(n), Py_ssize_t(width))
                                                            : Py_BuildValue("(n)", Py_ssize_t(n));
        if (shape) {
            result = PyObject_CallFunction(reinterpret_cast<PyObject*>(Py_TYPE(values)), "OsO", shape, item_format,
                                           storage);
            Py_DECREF(shape);
        }
    } else {
        // Any other exporter of fixed-width buffers gets a memoryview of the bytes.
        result = PyMemoryView_FromObject(storage);
    }
    // The array or memoryview keeps its own reference to the storage, so the bytes live as long as
    // the result does.
    Py_DECREF(storage);
    (void)o;
    return result;
}

PyObject* failed(PyObject* module, const Options& o, Outcome& out) {
    // A failed conversion may have left buffers, complete or not; they go first, whatever the
    // reason for the failure.
    if (out.shared) out.shared->drop();
    out.shared = nullptr;
    switch (out.status) {
        case Outcome::Status::no_memory:
            return PyErr_NoMemory();
        case Outcome::Status::too_large:
            return raise_error(module, "Too much data for one column");
        case Outcome::Status::changed:
            return raise_changed_input();
        case Outcome::Status::fault:
            // First raises the error the one-value function would give, then replaces it with one
            // that names the value's index.
            raise_one_value_fault(module, o, out.fault);
            return raise_value_error(module, out.fault_index);
        case Outcome::Status::ok:
            break;
    }
    return nullptr;
}

// Estimates the work from what is cheap to read, without visiting the values. Small columns keep
// the lock, since giving it up and taking it back would cost more than it gains.
bool worth_unlocking(const Input& input) noexcept {
    if (input.length >= unlock_values) return true;
    std::size_t bytes = 0;
    for (std::size_t c = 0; c < input.chunks.size(); ++c) {
        const Chunk& chunk = input.chunks[c];
        if (input.layout == Layout::offsets32) {
            const auto* o = static_cast<const std::int32_t*>(chunk.offsets);
            // The difference of the two ends is the chunk's byte count. The first offset is
            // subtracted because a slice of a larger array need not start at 0.
            bytes += static_cast<std::size_t>(o[chunk.length] - o[0]);
        } else if (input.layout == Layout::offsets64) {
            const auto* o = static_cast<const std::int64_t*>(chunk.offsets);
            bytes += static_cast<std::size_t>(o[chunk.length] - o[0]);
        } else if (input.layout == Layout::fixed) {
            bytes += chunk.length * input.width;
        } else {
            // Adding up their lengths would mean reading each value, so any chunk of these layouts
            // counts as enough.
            return true;  // views and spans: values may be long
        }
    }
    return bytes >= unlock_bytes;
}

// ---------------------------------------------------------------- whole buffers

// Fixed-width values whose results do not depend on where a value ends: the whole
// buffer (each thread's share of it) in one kernel call, each result `width` long.
// The job says false for a value it cannot convert; the loops then find which.
struct Whole {
    std::size_t width;  // of each result
    // A plain function pointer, so the lambdas below capture nothing and get the kernels and
    // options as arguments.
    bool (*job)(const Kernels&, const Options&, Bytes in, std::uint8_t* out) noexcept;
};

Whole whole_of(const Options& o, std::size_t w) noexcept {
    using F = Format;
    if (o.encode) {
        // Each byte gives two digits at a fixed place, so any width will do. Separators depend on
        // where a value starts and are left to the loops.
        if (o.format == F::hex && !o.group) {
            return {2 * w, [](const Kernels& k, const Options&, Bytes in, std::uint8_t* out) noexcept {
                        k.hex_encode(in, out);
                        return true;
                    }};
        }
        // Only widths in whole groups of 3 bytes can be joined: values of 6 bytes give 8
        // characters each, with no padding between them. With 4 bytes each value would need its
        // own padding, and a newline would also add a byte per value.
        if (o.format == F::base64 && !o.newline && w % 3 == 0) {
            return {w / 3 * 4, [](const Kernels& k, const Options&, Bytes in, std::uint8_t* out) noexcept {
                        k.base64_encode(in, out, false);
                        return true;
                    }};
        }
        // The padding option can be ignored here, since a multiple of 3 bytes needs none.
        if (o.format == F::base64url && w % 3 == 0) {
            return {w / 3 * 4, [](const Kernels& k, const Options&, Bytes in, std::uint8_t* out) noexcept {
                        k.base64url_encode(in, out, false);
                        return true;
                    }};
        }
        // The group is 5 bytes for 8 characters, so values of 10 bytes give 16.
        if ((o.format == F::base32 || o.format == F::base32hex) && w % 5 == 0) {
            return {w / 5 * 8, [](const Kernels& k, const Options& o, Bytes in, std::uint8_t* out) noexcept {
                        k.base32_encode(in, out, o.format == F::base32hex);
                        return true;
                    }};
        }
        // The group is 4 bytes for 5 characters, so values of 8 bytes give 10.
        if (o.format == F::z85 && w % 4 == 0) {
            return {w / 4 * 5, [](const Kernels& k, const Options&, Bytes in, std::uint8_t* out) noexcept {
                        k.z85_encode(in, out);
                        return true;
                    }};
        }
        return {0, nullptr};
    }
    // An odd width would make digits of neighbouring values pair up; the loops handle it and
    // report the length.
    if (o.format == F::hex && w % 2 == 0) {
        return {w / 2, [](const Kernels& k, const Options&, Bytes in, std::uint8_t* out) noexcept {
                    return k.hex_decode(in, out, host::digit_values()) == hex::DecodeStatus::ok;
                }};
    }
    // The reverse of the encoding: 5 characters give 4 bytes, so a width of 10 gives 8.
    if (o.format == F::z85 && w % 5 == 0) {
        return {w / 5 * 4, [](const Kernels& k, const Options&, Bytes in, std::uint8_t* out) noexcept {
                    return k.z85_decode(in, out).status == base85::DecodeStatus::ok;
                }};
    }
    return {0, nullptr};
}

// True when the column was converted whole into `out`; false leaves `out` empty
// for the loops (a value the job refused, or values that are not whole slots).
bool convert_whole(const Kernels& k, const Options& o, const Input& input, Outcome& out) noexcept {
    // With errors='null' each bad value has to be known by itself, which one call over the whole
    // buffer cannot tell.
    if (input.layout != Layout::fixed || input.width == 0 || o.on_error == OnError::null) return false;
    const Whole whole = whole_of(o, input.width);
    if (!whole.job) return false;
    const std::size_t n = input.length, w = input.width;
    // "S" values shorter than their slot end in NUL bytes: those are not whole.
    if (input.strip_nuls) {
        for (std::size_t c = 0; c < input.chunks.size(); ++c) {
            const Chunk& chunk = input.chunks[c];
            for (std::size_t i = 0; i < chunk.length; ++i) {
                // Looking at the last byte of a slot is enough, since a value shorter than its
                // slot is padded with NULs to the end. One such value sends the whole column to
                // the loops.
                if (chunk.data[i * w + w - 1] == 0) return false;
            }
        }
    }
    // The 8 extra bytes per value stand for a 64-bit offset, so this one test covers the sizes of
    // both the data and the offsets buffer.
    if (n > (static_cast<std::size_t>(PY_SSIZE_T_MAX) - 1) / (whole.width + 8)) return false;
    const std::size_t total = n * whole.width;
    const bool large = total > static_cast<std::size_t>(INT32_MAX);
    bool nulls = false;
    for (std::size_t c = 0; c < input.chunks.size(); ++c) nulls = nulls || input.chunks[c].validity.bits;
    auto* shared = new (std::nothrow) arrow::Shared;
    // Running out of memory is not reported here: `out` is still untouched, and the loops try
    // again and set the status if they fail too.
    if (!shared) return false;
    shared->data = allocate(total, shared->data_capacity);
    shared->offsets = allocate((n + 1) * (large ? 8 : 4), shared->offsets_capacity);
    if (nulls) shared->validity = allocate(n / 8 + 1, shared->validity_capacity);
    if (!shared->data || !shared->offsets || (nulls && !shared->validity)) {
        shared->drop();
        return false;
    }
    // Ranges of about 256 KiB of input, at multiples of 8 values.
    struct Piece {
        std::size_t chunk, begin, end, shift;
    };
    Pod<Piece> pieces;
    // Rounds up to a multiple of 8 that is at least 8, so the loop below moves on even for huge
    // values. A width of 16 gives 16,384 + 8 = 16,392 values, and a width of 300,000 gives 0 + 8 =
    // 8.
    const std::size_t per_piece = ((std::size_t{256} << 10) / w + 8) & ~std::size_t{7};
    std::size_t shift = 0;
    for (std::size_t c = 0; c < input.chunks.size(); ++c) {
        const std::size_t length = input.chunks[c].length;
        for (std::size_t b = 0; b < length; b += per_piece) {
            // The last piece of a chunk is cut off at the chunk's end, so no piece spans two
            // chunks, whose data lies in separate buffers.
            if (!pieces.push({c, b, b + per_piece < length ? b + per_piece : length, shift})) {
                shared->drop();
                return false;
            }
        }
        shift += length;
    }
    std::atomic<bool> refused{false};
    auto* data = static_cast<std::uint8_t*>(shared->data);
    auto run_piece = [&](std::size_t p) noexcept {
        const Piece& piece = pieces[p];
        const Chunk& chunk = input.chunks[piece.chunk];
        const Bytes in{chunk.data + piece.begin * w, (piece.end - piece.begin) * w};
        // The place follows from the value's number alone: with a shift of 1000, a begin of 8 and
        // results 8 bytes wide, the piece writes from byte 8,064. Null slots are converted as
        // well, so their bytes can also cause a refusal.
        if (!whole.job(k, o, in, data + (piece.shift + piece.begin) * whole.width)) {
            refused.store(true, std::memory_order_relaxed);
        }
        for (std::size_t i = piece.begin; i < piece.end; ++i) {
            // Each piece writes the end offset of its own values, so no two pieces touch the same
            // entry. Value 9 with results 8 bytes wide sets offset 10 to 80.
            const std::size_t at = (piece.shift + i + 1) * whole.width;
            if (large) static_cast<std::int64_t*>(shared->offsets)[piece.shift + i + 1] = static_cast<std::int64_t>(at);
            else static_cast<std::int32_t*>(shared->offsets)[piece.shift + i + 1] = static_cast<std::int32_t>(at);
        }
    };
    parallel(pieces.size(), o.threads, run_piece);
    // Read after the threads are joined, so relaxed order is enough. The flag does not say which
    // value was refused; all results are dropped and the loops convert the column again to find
    // it.
    if (refused.load(std::memory_order_relaxed)) {
        shared->drop();
        return false;
    }
    // The pieces start at offset 1, so the first entry is written here, also for an empty column.
    if (large) static_cast<std::int64_t*>(shared->offsets)[0] = 0;
    else static_cast<std::int32_t*>(shared->offsets)[0] = 0;
    // Nulls are marked after the run by one thread, because pieces of different chunks can share a
    // byte of the bitmap. A null keeps the full width of its slot in the data.
    if (nulls) {
        auto* bits = static_cast<std::uint8_t*>(shared->validity);
        std::memset(bits, 0xFF, n / 8 + 1);
        std::size_t at = 0;
        for (std::size_t c = 0; c < input.chunks.size(); ++c) {
            const Chunk& chunk = input.chunks[c];
            for (std::size_t i = 0; i < chunk.length; ++i, ++at) {
                if (!chunk.validity.valid(i)) {
                    column::clear_bit(bits, at);
                    ++out.null_count;
                }
            }
        }
    }
    // `out` is handed the buffers only at the end, which is what lets a false return leave it
    // ready for the loops.
    out.shared = shared;
    out.large = large;
    out.data_size = total;
    return true;
}

void run_codec(const Kernels& k, const Options& o, const Input& input, Outcome& out) {
    // Tries the fast path first. A false return says nothing about errors: the loops below then do
    // the whole column and report what is wrong with it.
    if (convert_whole(k, o, input, out)) return;
    const std::size_t t = o.threads;
    const OnError e = o.on_error;
    if (o.encode) {
        switch (o.format) {
            case Format::hex: return convert_any(column::HexEncode{&k, o.sep, o.group}, input, t, e, out);
            case Format::base64: return convert_any(column::Base64Encode{&k, o.newline}, input, t, e, out);
            case Format::base64url: return convert_any(column::Base64UrlEncode{&k, o.padding}, input, t, e, out);
            case Format::base32: return convert_any(column::Base32Encode{&k, false}, input, t, e, out);
            case Format::base32hex: return convert_any(column::Base32Encode{&k, true}, input, t, e, out);
            case Format::ascii85:
                return convert_any(column::Ascii85Encode{&k, {o.fold_spaces, o.adobe, o.wrap}}, input, t, e, out);
            case Format::z85: return convert_any(column::Z85Encode{&k}, input, t, e, out);
            // Not reached, as format_argument refuses this format for encoding; the case keeps the
            // switch complete.
            case Format::base64_strict: break;
        }
        return;
    }
    switch (o.format) {
        case Format::hex: return convert_any(column::HexDecode{&k, host::digit_values()}, input, t, e, out);
        case Format::base64: return convert_any(column::Base64Decode{&k}, input, t, e, out);
        case Format::base64url: return convert_any(column::Base64UrlDecode{&k}, input, t, e, out);
        case Format::base64_strict: return convert_any(column::Base64StrictDecode{&k}, input, t, e, out);
        case Format::base32: return convert_any(column::Base32Decode{&k, false, o.casefold}, input, t, e, out);
        case Format::base32hex: return convert_any(column::Base32Decode{&k, true, o.casefold}, input, t, e, out);
        case Format::ascii85: return convert_any(column::Ascii85Decode{&k, o.adobe}, input, t, e, out);
        case Format::z85: return convert_any(column::Z85Decode{&k}, input, t, e, out);
    }
}

// Checks the arguments, imports the values, converts them and builds the result. The Input must
// outlive the unlocked block, both because the loops read its buffers and because its destructor
// releases Python objects and so needs the lock.
PyObject* convert_column(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, bool encode) {
    const char* fname = encode ? "encode_column" : "decode_column";
    if (!host::check_positional(fname, nargs, 2, 2)) return nullptr;
    Options o;
    o.encode = encode;
    // Comes before the keywords, because which of them are allowed depends on the format and the
    // direction.
    if (!format_argument(args[1], fname, encode, o.format)) return nullptr;
    // The keyword values lie right behind the positional ones in args, in the order of kwnames.
    if (!keyword_options(args + nargs, kwnames, fname, o)) return nullptr;
    Input input;
    // Done after the options, so that a wrong option is reported before any data is read or moved
    // out of its capsule. Only decoding passes true for `text`, which lets str values in.
    if (!import_values(args[0], fname, !encode, input)) return nullptr;
    if (input.origin == Origin::fixed && o.on_error == OnError::null) {
        PyErr_Format(PyExc_ValueError, "%s(): errors='null' needs a result that can hold nulls: pass a list or Arrow data",
                     fname);
        return nullptr;
    }
    // Looked up while the lock is still held, as it goes through the module object.
    const Kernels& kernels = kernels_of(module);
    Outcome out;
    {
        // The lock is back when this block ends, before failed() or finish() touch Python objects.
        // Nothing inside the block may do so.
        const Unlocked unlocked(worth_unlocking(input));
        run_codec(kernels, o, input, out);
    }
    if (out.status != Outcome::Status::ok) return failed(module, o, out);
    return finish(module, args[0], input, o, out, encode ? arrow::Kind::string : arrow::Kind::binary);
}

}  // namespace

PyObject* morlix_encode_column(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return convert_column(module, args, nargs, kwnames, true);
}

PyObject* morlix_decode_column(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return convert_column(module, args, nargs, kwnames, false);
}

PyObject* morlix_crc_column(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!host::check_positional("crc_column", nargs, 2, 2)) return nullptr;
    bool hqx;
    if (PyUnicode_Check(args[1]) && PyUnicode_CompareWithASCIIString(args[1], "crc32") == 0) {
        hqx = false;
    } else if (PyUnicode_Check(args[1]) && PyUnicode_CompareWithASCIIString(args[1], "crc_hqx") == 0) {
        hqx = true;
    } else {
        PyErr_Format(PyExc_ValueError, "crc_column(): unknown checksum %R; the checksums are 'crc32' and 'crc_hqx'",
                     args[1]);
        return nullptr;
    }
    std::size_t threads = 1;
    std::uint32_t start = 0;
    // Handled here and not by keyword_options, since `crc` belongs to checksums alone and `errors`
    // has no meaning for them.
    if (kwnames) {
        for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(kwnames); ++k) {
            PyObject* name = PyTuple_GET_ITEM(kwnames, k);
            PyObject* value = args[nargs + k];
            if (PyUnicode_CompareWithASCIIString(name, "threads") == 0) {
                if (!threads_value(value, threads)) return nullptr;
            } else if (PyUnicode_CompareWithASCIIString(name, "crc") == 0) {
                if (PyFloat_Check(value)) {
                    PyErr_SetString(PyExc_TypeError, "integer argument expected, got float");
                    return nullptr;
                }
                // Keeps the low 32 bits, so negative and oversized start values are taken as well:
                // -1 becomes 0xFFFFFFFF and 2**32 + 5 becomes 5.
                const auto v = static_cast<std::uint32_t>(PyLong_AsUnsignedLongMask(value));
                // The error mark is also a valid start value, so only a set exception tells them
                // apart.
                if (v == 0xFFFFFFFFu && PyErr_Occurred()) return nullptr;
                start = v;
            } else {
                PyErr_Format(PyExc_TypeError, "crc_column() got an unexpected keyword argument %R", name);
                return nullptr;
            }
        }
    }
    Input input;
    // Passes false for `text`: checksums are of bytes, and str values are not taken.
    if (!import_values(args[0], "crc_column", false, input)) return nullptr;
    const Kernels& kernels = kernels_of(module);
    Outcome out;
    {
        const Unlocked unlocked(worth_unlocking(input));
        if (hqx) {
            // The 16-bit checksum uses only the low half of the start value, so 0x12345 starts it
            // from 0x2345.
            checksum_any<column::CrcHqx, std::uint16_t>({&kernels, static_cast<std::uint16_t>(start)}, input, threads, out);
        } else {
            checksum_any<column::Crc32, std::uint32_t>({&kernels, start}, input, threads, out);
        }
    }
    // The defaults will do: the options matter to failed() only for a faulty value, and checksum()
    // reports nothing but a lack of memory.
    Options o;
    if (out.status != Outcome::Status::ok) return failed(module, o, out);
    // The kind has to match the Result type used above, as it sets the width at which the data
    // buffer is read.
    return finish(module, args[0], input, o, out, hqx ? arrow::Kind::uint16 : arrow::Kind::uint32);
}

// CPython takes the first line, up to the "--" and the blank line after it, as the function's
// signature for help() and inspect. That layout has to be kept when the text is edited; the same
// goes for the two strings below.
const char encode_column_doc[] =
    "encode_column($module, values, format, /, *, errors='raise', threads=1, **options)\n--\n\n"
    "Encode every value of a column in one call.\n\n"
    "values is Arrow data of a binary or string type (anything with __arrow_c_array__\n"
    "or __arrow_c_stream__), a list or tuple of bytes-like values and None, or a\n"
    "NumPy 'S' or 2-D uint8 array. The result is a morlix.Column (Arrow string data)\n"
    "for Arrow data, a list of bytes for a list, an array of the same kind for an\n"
    "array. Nulls stay null.\n\n"
    "format is 'hex', 'base64', 'base64url', 'base32', 'base32hex', 'ascii85' or 'z85';\n"
    "the options are those of the one-value encoder: sep and bytes_per_sep (hex),\n"
    "newline (base64, default False: no line end), padding (base64url), fold_spaces,\n"
    "wrap and adobe (ascii85).\n\n"
    "  errors\n    'raise': Error naming the first value that cannot be encoded; 'null':\n"
    "    null for such values.\n"
    "  threads\n    Split the values into this many ranges of equal bytes, run at once.";

const char decode_column_doc[] =
    "decode_column($module, values, format, /, *, errors='raise', threads=1, **options)\n--\n\n"
    "Decode every value of a column in one call.\n\n"
    "values as for encode_column; a list may hold ASCII str as well. The result is a\n"
    "morlix.Column (Arrow binary data) for Arrow data, a list of bytes for a list, an\n"
    "array of the same kind for an array. Nulls stay null.\n\n"
    "format is 'hex', 'base64', 'base64url', 'base64_strict', 'base32', 'base32hex',\n"
    "'ascii85' or 'z85', each decoded by the rules of its one-value decoder; the\n"
    "options are casefold (base32, base32hex) and adobe (ascii85).\n\n"
    "  errors\n    'raise': Error naming the first bad value by its index (also the\n"
    "    exception's index attribute) and the reason; 'null': null for bad values.\n"
    "  threads\n    Split the values into this many ranges of equal bytes, run at once.";

const char crc_column_doc[] =
    "crc_column($module, values, checksum, /, *, crc=0, threads=1)\n--\n\n"
    "The checksum of every value of a column: 'crc32' (an Arrow uint32 column) or\n"
    "'crc_hqx' (uint16), each from the start value crc. values as for\n"
    "encode_column; nulls stay null.";

}  // namespace morlix
