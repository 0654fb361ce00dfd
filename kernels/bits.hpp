// Bit tests that every compiler keeps as written. Pure: no interpreter, no state.
#pragma once

#include <cstdint>

namespace morlix {

// Whether x has at most one bit set. clang rewrites x & (x - 1) == 0 into a population
// count, which a level without POPCNT (SSSE3) computes in a dozen instructions; an
// empty assembly statement on x - 1 keeps the two instructions written.
[[gnu::always_inline]] inline bool at_most_one_bit(std::uint64_t x) noexcept {
    std::uint64_t below = x - 1;
#if defined(__clang__)
    __asm__("" : "+r"(below));
#endif
    return (x & below) == 0;
}

}  // namespace morlix
