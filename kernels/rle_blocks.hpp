// What the block walks of the BinHex run-length encoder share (kernels/rle_walk.hpp,
// compiled per level by kernels/x86/rle.hpp and kernels/arm/rle.hpp).
//
// The input goes in blocks of 64 bytes, each first turned into three bit masks by
// vector compares: its 0x90 bytes, the first bytes of four equal ones (which, but for
// 0x90, start a coded run), and the last bytes of runs (the next byte differs). A
// walk over the masks then writes the block: the bytes up to the next 0x90 or run
// are copied 64 at a time, a run is measured by the first run end after it, and a
// row of 0x90 bytes is written 32 escapes at a time. Every step of the walk depends
// on the one before only through a shift and a bit count, where the word-at-a-time
// encoder waits for loads and compares of the bytes at the position it reaches: on
// input rich in short runs, where neither encoder can guess which item comes next,
// that chain is what the time goes to. The masks of the next block, already made,
// measure a run that reaches past this one; the rare run past both is measured on
// byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/rle.hpp"

namespace morlix::rle::blocks {

struct Masks {
    std::uint64_t stops;    // bit k: byte k is 0x90, or the first of four equal bytes
    std::uint64_t ends;     // bit k: byte k + 1 differs from byte k
    std::uint64_t markers;  // bit k: byte k is 0x90
};

// The masks of the 64 bytes at p read the 3 after them too.
inline constexpr std::size_t mask_reach = 64 + 3;
// How far past a block's start the walk reads while it is in that block and goes on
// to the next: the masks of the block after that.
inline constexpr std::size_t walk_reach = 2 * 64 + mask_reach;

// 32 escapes of 0x90: 0x90 0x00 each.
inline constexpr auto escape_bytes = [] {
    std::array<std::uint8_t, 64> bytes{};
    for (std::size_t k = 0; k < bytes.size(); k += 2) bytes[k] = marker;
    return bytes;
}();

}  // namespace morlix::rle::blocks
