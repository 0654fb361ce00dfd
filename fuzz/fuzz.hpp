// Helpers shared by the fuzz targets: a byte-span view of the input and a check
// that aborts (so libFuzzer records the input) when an invariant breaks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "core/digits.hpp"

namespace fuzz {

using Bytes = std::span<const std::uint8_t>;

#if defined(FUZZ_REPLAY)
// The replay driver (tests/cross/replay.cpp) counts a failed check against the input
// and goes on with the next one, so that one run reports every input that fails.
[[noreturn]] void check_failed(const char* file, int line, const char* condition);
#define FUZZ_FAILED(condition) fuzz::check_failed(__FILE__, __LINE__, #condition)
#else
#define FUZZ_FAILED(condition)                                                          \
    do {                                                                                \
        std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
        std::abort();                                                                   \
    } while (0)
#endif

#define FUZZ_CHECK(condition)                 \
    do {                                      \
        if (!(condition)) FUZZ_FAILED(condition); \
    } while (0)

// Output buffers are allocated at exactly the bound the binding would allocate, so
// AddressSanitizer reports any write past it.
inline std::vector<std::uint8_t> exact(std::size_t size) { return std::vector<std::uint8_t>(size); }

inline bool same(Bytes a, Bytes b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// The input copied to a buffer at `offset`, so the code under test sees every alignment.
struct Placed {
    std::vector<std::uint8_t> storage;
    Bytes bytes;
    Placed(Bytes in, std::size_t offset) : storage(offset + in.size()) {
        if (!in.empty()) std::memcpy(storage.data() + offset, in.data(), in.size());
        bytes = Bytes(storage.data() + offset, in.size());
    }
};

// An output buffer of exactly `size` bytes after `offset` bytes of slack, so that a
// write past its end still lands outside the allocation.
struct Output {
    std::vector<std::uint8_t> storage;
    std::uint8_t* data;
    Output(std::size_t size, std::size_t offset) : storage(offset + size), data(storage.data() + offset) {}
};

// The interpreter's digit-value table, as the hex and quoted-printable decoders see it.
inline constexpr const std::array<std::uint8_t, 256>& digit_values = morlix::digit_value_table;

}  // namespace fuzz
