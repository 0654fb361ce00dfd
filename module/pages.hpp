// Huge pages for large results.
//
// A result of many megabytes lands in memory fresh from the kernel (the allocator
// maps a new region for it), and the first write to each 4 KiB page of it faults:
// past a few MiB those faults, not the conversion, set the speed. Asking for
// transparent huge pages on the result's 2 MiB-aligned interior before a core
// writes it turns 512 faults into one. Only speed changes; the bytes are the same.
#pragma once

#include <cstddef>

namespace morlix::pages {

// Results at least this long are advised. Below it the aligned interior is mostly
// empty, and the allocator usually hands back memory that is already mapped.
inline constexpr std::size_t advice_threshold = std::size_t{4} << 20;

// Reads MORLIX_HUGEPAGES ("0" turns the advice off) and the kernel's huge-page size.
// The first module execution in a process decides; later ones keep its reading.
void configure() noexcept;

// Advises huge pages for the aligned interior of [data, data + size); a no-op
// where the advice is off, unavailable or refused.
void advise_interior(void* data, std::size_t size) noexcept;

// For a buffer a core is about to write.
inline void prepare(void* data, std::size_t size) noexcept {
    if (size >= advice_threshold) advise_interior(data, size);
}

// Blocks of memory for results that outlive the call (the buffers of column
// results, which an Arrow consumer may free on any thread, without the lock).
// Fresh memory costs its page faults and the kernel's zeroing of every page, as
// much as the conversion itself for a column of small values; a block freed in
// the last ten seconds is kept and handed to the next request it fits, warm, as
// the allocators of the Arrow engines keep theirs (jemalloc its pages for as
// long). At most eight blocks and 1 GiB are kept, the older ones dropped at the
// next request or release; MORLIX_HUGEPAGES=0 keeps none.
//
// acquire() gives at least `size` bytes (the block's own size in `capacity`), or
// nullptr; release() takes a block back with that capacity.
void* acquire(std::size_t size, std::size_t& capacity) noexcept;
void release(void* block, std::size_t capacity) noexcept;

}  // namespace morlix::pages
