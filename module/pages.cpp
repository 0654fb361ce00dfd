#include "module/pages.hpp"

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

#if defined(__linux__) && defined(MADV_HUGEPAGE)

// 0: not read yet; 1: off; else the huge-page size to align to. Relaxed accesses
// suffice: every value written is complete in itself.
std::atomic<std::size_t> setting{0};

constexpr std::size_t off = 1;

bool switched_off(const char* value) noexcept { return value && std::strcmp(value, "0") == 0; }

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

void configure() noexcept {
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
