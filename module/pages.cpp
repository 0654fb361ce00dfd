#include "module/pages.hpp"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace morlix::pages {

namespace {

bool switched_off(const char* value) noexcept { return value && std::strcmp(value, "0") == 0; }

#if defined(__linux__) && defined(MADV_HUGEPAGE)

// 0: not read yet; 1: off; else the huge-page size to align to. Relaxed accesses
// suffice: every value written is complete in itself.
std::atomic<std::size_t> setting{0};

constexpr std::size_t off = 1;


// The huge-page size to align to, where the kernel's transparent-huge-page mode
// takes advice (is not "never"); 0 where it does not or cannot be read.
std::size_t kernel_huge_page_size() noexcept {
    char mode[128] = {};
    if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r")) {
        const std::size_t got = std::fread(mode, 1, sizeof mode - 1, f);
        std::fclose(f);
        mode[got] = '\0';
    }
    if (!mode[0] || std::strstr(mode, "[never]")) return 0;
    unsigned long long size = 0;
    if (std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size", "r")) {
        if (std::fscanf(f, "%llu", &size) != 1) size = 0;
        std::fclose(f);
    }
    if (size == 0) size = std::size_t{2} << 20;  // kernels before 4.13 lack the file
    // 2 MiB on x86-64, up to 512 MiB on kernels with 64 KiB base pages; anything
    // else is not a page size to align to.
    if ((size & (size - 1)) != 0 || size > (std::size_t{1} << 30)) return 0;
    return static_cast<std::size_t>(size);
}

#endif

}  // namespace

namespace {

// Blocks below this size come from malloc alone: the allocator keeps those warm itself.
constexpr std::size_t kept_from = std::size_t{1} << 20;
constexpr std::size_t kept_bytes = std::size_t{1} << 30;
// jemalloc's default time for dirty pages, which Polars' allocator keeps.
constexpr std::uint64_t kept_nanoseconds = 10000000000;
constexpr int kept_count = 8;

struct Kept {
    void* block;
    std::size_t capacity;
    std::uint64_t since;
};

pthread_mutex_t kept_lock = PTHREAD_MUTEX_INITIALIZER;
Kept kept[kept_count];
int kept_blocks = 0;
std::size_t kept_total = 0;

std::uint64_t now() noexcept {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

// Cleared by MORLIX_HUGEPAGES=0, when configure() reads it.
std::atomic<bool> keeping{true};

// Takes out the blocks kept too long into `stale`; with the lock held.
int take_stale(std::uint64_t at, void** stale) noexcept {
    int count = 0;
    for (int k = 0; k < kept_blocks;) {
        if (at - kept[k].since > kept_nanoseconds) {
            stale[count++] = kept[k].block;
            kept_total -= kept[k].capacity;
            kept[k] = kept[--kept_blocks];
        } else {
            ++k;
        }
    }
    return count;
}

}  // namespace

void configure() noexcept {
    if (switched_off(std::getenv("MORLIX_HUGEPAGES"))) keeping.store(false, std::memory_order_relaxed);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (setting.load(std::memory_order_relaxed) != 0) return;
    std::size_t chosen = off;
    if (!switched_off(std::getenv("MORLIX_HUGEPAGES"))) {
        if (const std::size_t size = kernel_huge_page_size()) chosen = size;
    }
    std::size_t unread = 0;
    setting.compare_exchange_strong(unread, chosen, std::memory_order_relaxed);
#endif
}


void* acquire(std::size_t size, std::size_t& capacity) noexcept {
    if (size < kept_from) {
        capacity = size;
        return std::malloc(size ? size : 1);
    }
    void* stale[kept_count];
    void* found = nullptr;
    pthread_mutex_lock(&kept_lock);
    const int dropped = take_stale(now(), stale);
    // The smallest block that fits, and wastes less than a quarter of itself.
    int best = -1;
    for (int k = 0; k < kept_blocks; ++k) {
        if (kept[k].capacity >= size && kept[k].capacity - size <= kept[k].capacity / 4 &&
            (best < 0 || kept[k].capacity < kept[best].capacity))
            best = k;
    }
    if (best >= 0) {
        found = kept[best].block;
        capacity = kept[best].capacity;
        kept_total -= capacity;
        kept[best] = kept[--kept_blocks];
    }
    pthread_mutex_unlock(&kept_lock);
    for (int k = 0; k < dropped; ++k) std::free(stale[k]);
    if (found) return found;
    capacity = size;
    void* block = std::malloc(size);
    if (block) prepare(block, size);
    return block;
}

void release(void* block, std::size_t capacity) noexcept {
    if (!block) return;
    if (capacity < kept_from || capacity > kept_bytes || !keeping.load(std::memory_order_relaxed)) {
        std::free(block);
        return;
    }
    void* stale[kept_count + 1];
    const std::uint64_t at = now();
    pthread_mutex_lock(&kept_lock);
    int dropped = take_stale(at, stale);
    // Room is made by dropping the oldest blocks.
    while (kept_blocks && (kept_blocks == kept_count || kept_total + capacity > kept_bytes)) {
        int oldest = 0;
        for (int k = 1; k < kept_blocks; ++k) {
            if (kept[k].since < kept[oldest].since) oldest = k;
        }
        stale[dropped++] = kept[oldest].block;
        kept_total -= kept[oldest].capacity;
        kept[oldest] = kept[--kept_blocks];
    }
    kept[kept_blocks++] = {block, capacity, at};
    kept_total += capacity;
    pthread_mutex_unlock(&kept_lock);
    for (int k = 0; k < dropped; ++k) std::free(stale[k]);
}

void advise_interior(void* data, std::size_t size) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::size_t page = setting.load(std::memory_order_relaxed);
    if (page <= off) return;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + size) & ~(page - 1);
    if (last <= first) return;
    // A kernel built without transparent huge pages refuses with EINVAL: stop asking.
    if (madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE) != 0 && errno == EINVAL) {
        setting.store(off, std::memory_order_relaxed);
    }
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace morlix::pages
