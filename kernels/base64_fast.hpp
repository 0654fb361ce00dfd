// Base64 decoding a group at a time without vector instructions, for the portable
// level: each character is looked up in a table that holds its six bits already at
// their place among the group's 24, so that a group is four lookups joined by OR,
// and a byte outside the alphabet ("=" among them) sets the top bit in every table,
// so that one test covers a block of groups. The block loop of
// kernels/base64_blocks.hpp runs it, and everything else goes to the scalar state
// machine as at the vector levels. Bytes are read and written one at a time: the
// same on either byte order. Pure: no interpreter, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/base64url.hpp"
#include "kernels/base64_blocks.hpp"
#include "kernels/base64_strict_blocks.hpp"

namespace morlix::base64::portable {

// at[k][c]: the value of c shifted to its place as the k-th character of a group,
// or the top bit alone for a byte outside the alphabet.
struct PlacedValues {
    std::uint32_t at[4][256];
};

constexpr PlacedValues make_placed_values(const std::array<std::uint8_t, 256>& map) noexcept {
    PlacedValues t{};
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned c = 0; c < 256; ++c) {
            t.at[k][c] = map[c] < 64 ? std::uint32_t{map[c]} << (18 - 6 * k) : std::uint32_t{1} << 31;
        }
    }
    return t;
}

inline constexpr PlacedValues placed_values = make_placed_values(decode_map);
inline constexpr PlacedValues url_placed_values = make_placed_values(url_decode_map);

// Four groups. The mask has, for each group with a byte outside the alphabet, the
// bit of the group's first character: the block loop counts whole clean groups only
// (this Block takes no lines, where the exact place would count). T holds the
// alphabet's values.
template <const PlacedValues& T>
struct GroupBlockOf {
    static constexpr std::size_t chars = 16;
    static constexpr std::size_t stores = 12;
    static inline std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        const auto& at = T.at;
        std::uint64_t dirty = 0;
        for (unsigned g = 0; g < 4; ++g) {
            const std::uint8_t* c = in + 4 * g;
            const std::uint32_t group = at[0][c[0]] | at[1][c[1]] | at[2][c[2]] | at[3][c[3]];
            out[3 * g] = static_cast<std::uint8_t>(group >> 16);
            out[3 * g + 1] = static_cast<std::uint8_t>(group >> 8);
            out[3 * g + 2] = static_cast<std::uint8_t>(group);
            dirty |= std::uint64_t{group >> 31} << (4 * g);
        }
        return dirty;
    }
};

using GroupBlock = GroupBlockOf<placed_values>;

[[gnu::flatten]] inline DecodeResult decode(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return blocks::decode<GroupBlock>(in, out);
}

// The strict decoders take clean blocks the same way (kernels/base64_strict_blocks.hpp).
[[gnu::flatten]] inline StrictResult decode_url(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return blocks::decode_url<GroupBlockOf<url_placed_values>>(in, out);
}

[[gnu::flatten]] inline StrictResult decode_strict(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return blocks::decode_canonical<GroupBlock>(in, out);
}

}  // namespace morlix::base64::portable
