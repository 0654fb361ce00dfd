// Base64 text in lines: whole groups of three bytes encoded and wrapped at
// `layout.wrap` columns from a given column, the line ends (LF or CR LF) written
// between the lines, never after the last character. This is the reference the
// vector kernels of the same job are checked against, and the fallback they take
// for layouts they have no fast path for. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base64.hpp"
#include "core/base64url.hpp"
#include "core/stream/lines.hpp"

namespace morlix::stream {

// A one-shot encoder of whole groups: base64::encode (flag: newline, passed false)
// or base64::encode_url (flag: padding, irrelevant for whole groups).
using Base64Bulk = std::size_t (*)(std::span<const std::uint8_t>, std::uint8_t*, bool) noexcept;

// Encodes `in` (a multiple of three bytes) with `bulk` into a scratch block that
// stays in the first-level cache, a block at a time, and copies the block out line
// by line. Writes exactly layout.size(column, in.size() / 3 * 4) bytes; returns
// that count. Any wrap, any starting column.
inline std::size_t base64_encode_lines_via(Base64Bulk bulk, std::span<const std::uint8_t> in, std::uint8_t* out,
                                           LineLayout layout, std::size_t column) noexcept {
    std::uint8_t* o = out;
    const std::size_t groups = in.size() / 3;
    if (layout.wrap == 0) return bulk(in.first(groups * 3), out, false);
    constexpr std::size_t block_groups = 4096;
    // 16 bytes more, which the copy reads past the text.
    std::uint8_t scratch[block_groups * 4 + 16];
    std::uint8_t* const end = out + layout.size(column, groups * 4);
    for (std::size_t done = 0; done < groups;) {
        const std::size_t now = groups - done < block_groups ? groups - done : block_groups;
        bulk(in.subspan(3 * done, 3 * now), scratch, false);
        o = write_lines_block(layout, scratch, 4 * now, o, column, end);
        done += now;
    }
    return static_cast<std::size_t>(o - out);
}

inline std::size_t base64_encode_lines(std::span<const std::uint8_t> in, std::uint8_t* out, LineLayout layout,
                                       std::size_t column, bool url) noexcept {
    return base64_encode_lines_via(url ? base64::encode_url : base64::encode, in, out, layout, column);
}

}  // namespace morlix::stream
