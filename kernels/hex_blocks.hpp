// Hexadecimal encoding and decoding by blocks: the loops that run a level's blocks
// (kernels/hex_steps.hpp) over an input, widest first, and leave what no block fills
// to the scalar core of core/hex.hpp. They know no instruction set. Pure: no
// interpreter, no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/hex.hpp"

namespace morlix::hex::blocks {

inline constexpr std::uint8_t digit_row[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
static_assert(digit_row[15] == lower_digits[15]);

// A mask with one bit for each of n bytes.
template <std::size_t n>
inline constexpr std::uint64_t all_bits = n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;

// Two digits per byte value, for the short runs that a vector does not fill.
inline constexpr std::array<char, 512> digit_pairs = [] {
    std::array<char, 512> pairs{};
    for (int b = 0; b < 256; ++b) {
        pairs[2 * b] = lower_digits[b >> 4];
        pairs[2 * b + 1] = lower_digits[b & 0x0F];
    }
    return pairs;
}();

inline void encode_short(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
    for (std::size_t i = 0; i < n; ++i) std::memcpy(out + 2 * i, &digit_pairs[2 * in[i]], 2);
}

// A Block encodes `bytes` bytes to 2 * bytes characters, and decodes 2 * bytes
// characters to `bytes` bytes or returns false if one is not a digit:
//
//   static constexpr std::size_t bytes;
//   static void encode(const std::uint8_t* in, std::uint8_t* out) noexcept;
//   static bool decode(const std::uint8_t* in, std::uint8_t* out) noexcept;

// One run of bytes in digits: every Block in turn while it fills, the widest first,
// then pairs from the table; returns the end of its output.
template <class Block, class... Narrower>
[[gnu::always_inline]] inline std::uint8_t* encode_run(const std::uint8_t* in, std::size_t n,
                                                       std::uint8_t* out) noexcept {
    // One index for both sides, the output's scaled by two in the address: stepping
    // the input, the output and the count apart (as clang otherwise does) costs the
    // 16-byte loop an eighth of its speed in instructions issued.
    const std::size_t whole = n - n % Block::bytes;
    for (std::size_t i = 0; i < whole; i += Block::bytes) Block::encode(in + i, out + 2 * i);
    in += whole;
    out += 2 * whole;
    n -= whole;
    if constexpr (sizeof...(Narrower) > 0) {
        return encode_run<Narrower...>(in, n, out);
    } else {
        encode_short(in, n, out);
        return out + 2 * n;
    }
}

// As hex::decode: every Block in turn while it fills, then the scalar core. After
// a failure the output holds whatever was written; the caller discards it.
template <class Block, class... Narrower>
[[gnu::always_inline]] inline DecodeStatus decode_run(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                                      const std::uint8_t* digit_values) noexcept {
    for (; n >= 2 * Block::bytes; n -= 2 * Block::bytes, in += 2 * Block::bytes, out += Block::bytes) {
        if (!Block::decode(in, out)) return DecodeStatus::non_hex_digit;
    }
    if constexpr (sizeof...(Narrower) > 0) {
        return decode_run<Narrower...>(in, n, out, digit_values);
    } else {
        return hex::decode({in, n}, out, digit_values);
    }
}

template <class... Blocks>
[[gnu::always_inline]] inline DecodeStatus decode(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                  const std::uint8_t* digit_values) noexcept {
    if (input.size() % 2 != 0) return DecodeStatus::odd_length;
    return decode_run<Blocks...>(input.data(), input.size(), out, digit_values);
}

// A block of whole groups of `width` bytes (1 to 8) that fits one 16-byte load,
// written with a separator after every group: at most 48 characters, built as
// three vectors, each from the high digits, the low digits and the separator
// through one shuffle each (index 0x80 yields zero; the separator row is an and-mask).
struct GroupedMasks {
    std::uint8_t in_bytes;
    std::uint8_t out_bytes;
    alignas(16) std::uint8_t masks[3][3][16];  // per vector: high, low, separator
};

inline constexpr std::size_t widest_block_group = 8;

inline constexpr auto grouped_blocks = [] {
    std::array<GroupedMasks, widest_block_group + 1> blocks{};
    for (std::size_t width = 1; width <= widest_block_group; ++width) {
        GroupedMasks& block = blocks[width];
        const std::size_t groups = 16 / width;
        block.in_bytes = static_cast<std::uint8_t>(groups * width);
        block.out_bytes = static_cast<std::uint8_t>(groups * (2 * width + 1));
        for (std::size_t p = 0; p < 48; ++p) {
            auto& high = block.masks[p / 16][0][p % 16];
            auto& low = block.masks[p / 16][1][p % 16];
            auto& sep = block.masks[p / 16][2][p % 16];
            high = low = 0x80;
            sep = 0;
            if (p >= block.out_bytes) continue;
            const std::size_t at = p % (2 * width + 1);
            const auto byte = static_cast<std::uint8_t>(p / (2 * width + 1) * width + at / 2);
            if (at == 2 * width) {
                sep = 0xFF;
            } else if (at % 2 == 0) {
                high = byte;
            } else {
                low = byte;
            }
        }
    }
    return blocks;
}();

// As hex::encode_grouped: `sep` between groups of |group| bytes, counted from the
// right when group > 0 and from the left when group < 0. group must not be 0.
// Grouped runs whole groups through GroupedBlock (16 bytes read); Run encodes a
// run of bytes without separators.
template <class Grouped, class Run>
[[gnu::always_inline]] inline void encode_grouped(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                  std::uint8_t sep, long long group) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const std::size_t width = group < 0 ? static_cast<std::size_t>(-group) : static_cast<std::size_t>(group);
    if (width >= n) {
        Run::run(in, n, out);
        return;
    }
    std::uint8_t* const end = out + 2 * n + separator_count(n, width);
    // Counting from the right leaves the short group first; from the left, last.
    std::size_t take = group > 0 ? n % width : width;
    if (take == 0) take = width;
    std::size_t i = 0;
    if (width <= widest_block_group) {
        if (take < width) {
            out = Run::run(in, take, out);
            *out++ = sep;
            i = take;
        }
        // From here every group is whole; a block is taken while a byte follows it
        // (so its last separator is due) and its three stores stay inside the output.
        const GroupedMasks& block = grouped_blocks[width];
        while (i + 16 < n && out + 48 <= end) {
            Grouped::encode(in + i, out, block, sep);
            i += block.in_bytes;
            out += block.out_bytes;
        }
        take = n - i < width ? n - i : width;
    }
    while (true) {
        out = Run::run(in + i, take, out);
        i += take;
        if (i == n) return;
        *out++ = sep;
        take = n - i < width ? n - i : width;  // counted from the left, the last group is short
    }
}

}  // namespace morlix::hex::blocks
