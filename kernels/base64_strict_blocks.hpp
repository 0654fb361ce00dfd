// Strict Base64 decoding by blocks: a vector kernel's Block (kernels/base64_blocks.hpp)
// takes whole blocks of alphabet characters, and at the first block with anything
// else the strict core of core/base64_strict.hpp takes over from that block's first
// group, which finds every fault and its offset as it does on its own. Strict text
// has nothing but alphabet characters before its last group, so only the last
// characters or a faulty block leave the vector loop; the last characters go
// through a zero-padded copy first, as in blocks::decode. Pure: no interpreter, no
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "kernels/base64_blocks.hpp"
#include "kernels/inlining.hpp"

namespace morlix::base64::blocks {

// The fewest last bytes that go through a padded copy.
inline constexpr std::size_t copied_least = 32;

// base64::decode_strict_from(in, 0, out, map, padding) with the blocks before the
// first one that holds a byte outside the Block's alphabet taken by the Block; `out`
// holds decoded_bound(in.size()) bytes. Two blocks a step while both fit, tested
// together where the Block is Paired.
template <class Block>
MORLIX_BLOCK_LOOP StrictResult decode_strict(std::span<const std::uint8_t> in, std::uint8_t* out, const DecodeMap& map,
                                             Padding padding) noexcept {
    constexpr std::size_t chars = Block::chars;
    constexpr std::size_t bytes = chars / 4 * 3;
    // Stores go straight to the output while the input left covers a whole store
    // (the output has room for three quarters of it), as in blocks::decode.
    constexpr std::size_t direct =
        ((4 * Block::stores + 2) / 3 > chars ? (4 * Block::stores + 2) / 3 : chars) + 4;
    const std::uint8_t* p = in.data();
    std::uint8_t* o = out;
    if (in.size() >= direct + chars) {
        const std::uint8_t* const last = in.data() + in.size() - direct - chars;
        while (p <= last) {
            if constexpr (Paired<Block>) {
                if (!Block::decode_pair(p, o)) break;
            } else {
                const std::uint64_t first = Block::decode(p, o);
                if ((first | Block::decode(p + chars, o + bytes)) != 0) break;
            }
            p += 2 * chars;
            o += 2 * bytes;
        }
    }
    if (in.size() >= direct) {
        const std::uint8_t* const last = in.data() + in.size() - direct;
        while (p <= last && Block::decode(p, o) == 0) {
            p += chars;
            o += bytes;
        }
        if (p <= last) return decode_strict_from(in, static_cast<std::size_t>(p - in.data()), out, map, padding);
    }
    // The groups of alphabet characters among the last bytes, through a padded copy
    // where there are enough of them for the copy to pay (a short call's few bytes
    // cost less in the strict core than the copy does).
    const std::uint8_t* const end = in.data() + in.size();
    if (static_cast<std::size_t>(end - p) >= copied_least) p = take_last_groups<Block>(p, end, o).in;
    return decode_strict_from(in, static_cast<std::size_t>(p - in.data()), out, map, padding);
}

// base64::decode_url by a Block of the URL-safe alphabet, and base64::decode_strict
// by one of the classic alphabet.
template <class Block>
MORLIX_BLOCK_LOOP StrictResult decode_url(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return decode_strict<Block>(in, out, url_decode_map, Padding::optional);
}

template <class Block>
MORLIX_BLOCK_LOOP StrictResult decode_canonical(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return decode_strict<Block>(in, out, decode_map, Padding::required);
}

}  // namespace morlix::base64::blocks
