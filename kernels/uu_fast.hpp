// Portable uuencoded full lines (uu::encode_lines and uu::decode_lines, the
// reference): encoding by pairs of characters from a table of 12-bit values,
// decoding eight characters a word at a time (uu::decode_sixty). The same bytes and the same stops as
// the reference.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/uu.hpp"

namespace morlix::uu::portable {

// The two characters of each 12-bit value, as they lie in memory, for a line's
// groups two lookups at a time; one table with spaces for zero, one with grave
// accents.
inline constexpr auto character_pairs = [] {
    std::array<std::array<std::array<std::uint8_t, 2>, 4096>, 2> pairs{};
    for (unsigned v = 0; v < 4096; ++v) {
        for (int backtick = 0; backtick < 2; ++backtick) {
            pairs[backtick][v] = {character(v >> 6, backtick), character(v & 63, backtick)};
        }
    }
    return pairs;
}();

inline std::size_t encode_lines(std::span<const std::uint8_t> in, std::uint8_t* out, bool backtick,
                                bool crlf) noexcept {
    const auto& pairs = character_pairs[backtick];
    std::uint8_t* o = out;
    for (std::size_t i = 0; in.size() - i >= full_line_bytes; i += full_line_bytes) {
        const std::uint8_t* p = in.data() + i;
        *o++ = 'M';
        for (int k = 0; k < 15; ++k, p += 3, o += 4) {
            const std::uint32_t group = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
            std::memcpy(o, pairs[group >> 12].data(), 2);
            std::memcpy(o + 2, pairs[group & 0xFFF].data(), 2);
        }
        if (crlf) *o++ = '\r';
        *o++ = '\n';
    }
    return static_cast<std::size_t>(o - out);
}

inline LinesResult decode_lines(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    if constexpr (std::endian::native != std::endian::little) {
        return uu::decode_lines(in, out);
    } else {
        std::size_t i = 0;
        std::uint8_t* o = out;
        for (;;) {
            const std::size_t size = full_line_frame(in, i);
            if (size == 0 || !decode_sixty(in.data() + i + 1, o)) break;
            i += size;
            o += full_line_bytes;
        }
        return {i, static_cast<std::size_t>(o - out)};
    }
}

}  // namespace morlix::uu::portable
