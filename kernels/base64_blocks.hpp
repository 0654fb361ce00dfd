// Base64 decoding by blocks: the loop that lets a vector kernel take whole groups of
// alphabet characters and leaves every other byte to the scalar state machine of
// core/base64.hpp, so that the bytes, the verdict and its count are the scalar
// core's for every input. It knows no instruction set: a kernel supplies a Block.
// Pure: no interpreter, no allocation.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/base64.hpp"

namespace morlix::base64::blocks {

// A Block decodes `chars` characters at once:
//
//   static constexpr std::size_t chars;   // characters read, a multiple of 4
//   static constexpr std::size_t stores;  // bytes stored, at least chars / 4 * 3
//   static std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept;
//
// decode() reads chars bytes at `in`, stores `stores` bytes at `out` and returns a
// mask with bit k set when in[k] is not an alphabet character ("=" included). The
// three bytes of every group of four characters before the first set bit are
// right; the rest of the store is scratch that later stores overwrite.

// Moves p and o past `clean` groups (fewer than N). A branch per count rather than
// arithmetic on it: lines of one length repeat the count, so the processor predicts
// it and can load the next block before this one's mask is known.
template <std::size_t N>
[[gnu::always_inline]] inline void advance(unsigned clean, const std::uint8_t*& p,
                                           std::uint8_t*& o) noexcept {
    if constexpr (N > 1) {
        if (clean == N - 1) {
            p += 4 * (N - 1);
            o += 3 * (N - 1);
            return;
        }
        advance<N - 1>(clean, p, o);
    }
}

struct Taken {
    const std::uint8_t* in;
    std::uint8_t* out;
};

// The groups of alphabet characters that start at `p`, for fewer characters than a
// direct store needs: they go through a copy padded with zeros, which are outside the
// alphabet and so end the run where the input ends. Out of line: it runs at the end
// of the input only.
template <class Block>
[[gnu::noinline]] Taken take_last_groups(const std::uint8_t* p, const std::uint8_t* end,
                                         std::uint8_t* o) noexcept {
    constexpr std::size_t chars = Block::chars;
    const auto left = static_cast<std::size_t>(end - p);
    std::uint8_t text[2 * chars] = {};
    std::uint8_t bytes[Block::stores];
    std::memcpy(text, p, left);
    for (const std::uint8_t* q = text;; q += chars) {
        const std::uint64_t dirty = Block::decode(q, bytes);
        const std::size_t clean =
            dirty ? static_cast<std::size_t>(std::countr_zero(dirty)) / 4 : chars / 4;
        if (clean == 0) break;  // an empty output may have no address to copy to
        std::memcpy(o, bytes, 3 * clean);
        o += 3 * clean;
        p += 4 * clean;
        if (dirty) break;
    }
    return {p, o};
}

// Feeds bytes to the state machine one at a time, at least one, until a group starts
// at position 0 with an alphabet character or the input ends.
[[gnu::always_inline]] inline const std::uint8_t* feed_to_group(const std::uint8_t* p,
                                                                const std::uint8_t* end, std::uint8_t*& o,
                                                                DecodeState& state) noexcept {
    do {
        o = feed(state, {p, 1}, o);
        ++p;
    } while (p != end && (state.position != 0 || decode_map[*p] >= 64));
    return p;
}

// base64::decode with the block kernel doing the groups that start at position 0 with
// an alphabet character. Everything else (bytes outside the alphabet, "=", a group
// broken by them, the last characters) goes through feed() a byte at a time until
// such a group starts again. A group taken by the kernel leaves the state as feed()
// would: position 0, nothing left over, no "=" counted since.
template <class Block>
[[gnu::always_inline]] inline DecodeResult decode(std::span<const std::uint8_t> in,
                                                  std::uint8_t* out) noexcept {
    constexpr std::size_t chars = Block::chars;
    constexpr std::size_t groups = chars / 4;
    // The output has room for three quarters of the input left (rounded down), as the
    // output bound counts every input byte as an alphabet character; stores go
    // straight to it while that covers a whole store.
    constexpr std::size_t direct = (4 * Block::stores + 2) / 3 > chars ? (4 * Block::stores + 2) / 3 : chars;
    static_assert(chars % 4 == 0 && Block::stores >= groups * 3 && direct < 2 * chars);

    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* o = out;
    DecodeState state;
    if (p != end && decode_map[*p] >= 64) p = feed_to_group(p, end, o, state);
    // At the top of each loop below p is at position 0, and either its character is
    // in the alphabet, and is taken next by a block or by feed(), or the last one
    // taken was: either way no "=" seen so far counts any more.
    if (in.size() >= direct) {
        const std::uint8_t* const last = end - direct;
        while (p <= last) {
            state.pads = 0;
            const std::uint64_t dirty = Block::decode(p, o);
            if (dirty == 0) {
                p += chars;
                o += 3 * groups;
                continue;
            }
            advance<groups>(static_cast<unsigned>(std::countr_zero(dirty)) / 4, p, o);
            p = feed_to_group(p, end, o, state);
        }
    }
    while (p != end) {
        state.pads = 0;
        const Taken taken = take_last_groups<Block>(p, end, o);
        p = taken.in;
        o = taken.out;
        if (p != end) p = feed_to_group(p, end, o, state);
    }
    return finish(state, static_cast<std::size_t>(o - out));
}

}  // namespace morlix::base64::blocks
