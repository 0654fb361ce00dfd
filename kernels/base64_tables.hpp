// Tables of the Base64 vector steps (kernels/base64_steps.hpp), each derived from
// the alphabet at compile time and checked there. They know no instruction set.
// Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>  // for the steps, which include nothing themselves

#include "core/base64.hpp"

namespace morlix::base64::tables {

// Encoding: a six-bit value v becomes the character v + shift[class(v)]. The classes
// are what three vector steps compute: a saturating subtraction of 51 (0 up to 51,
// then 1 to 12), plus one for every v above 25. That puts 0-25, 26-51, each of
// 52-61, 62 and 63 apart, and each class is a run of consecutive characters.
constexpr unsigned encode_class(unsigned v) noexcept { return (v > 51 ? v - 51 : 0) + (v > 25 ? 1 : 0); }

struct EncodeTable {
    std::int8_t shift[16];
    bool ok;  // every class has one shift
};

constexpr EncodeTable make_encode_table() noexcept {
    EncodeTable table{};
    bool seen[16] = {};
    table.ok = true;
    for (unsigned v = 0; v < 64; ++v) {
        const unsigned c = encode_class(v);
        const int shift = static_cast<unsigned char>(alphabet[v]) - static_cast<int>(v);
        if (seen[c] && table.shift[c] != shift) table.ok = false;
        seen[c] = true;
        table.shift[c] = static_cast<std::int8_t>(shift);
    }
    return table;
}

inline constexpr EncodeTable encode_table = make_encode_table();
static_assert(encode_table.ok);

// Decoding looks at a character's two nibbles. High nibbles that admit the same set
// of low nibbles share a class, which has one bit; admits[lo] holds the bit of every
// class whose set has lo, so a character is in the alphabet exactly when
// admits[lo] & class_bit[hi] is not 0 (bytes of 0x80 and above have classes that
// admit nothing). admits is looked up by the whole character: a lookup takes its
// low four bits and gives 0 for a byte of 0x80 and above, so the low nibble needs
// no mask of its own. The value is the character plus shift[hi], except for the one
// character whose shift differs from the others of its high nibble ("/"): it is
// recognised by comparison and takes shift[hi - 1], a slot whose own nibble has no
// alphabet character.
struct DecodeTable {
    std::uint8_t admits[16];
    std::uint8_t class_bit[16];
    std::int8_t shift[16];
    std::uint8_t odd;
    bool ok;
};

constexpr DecodeTable make_decode_table() noexcept {
    DecodeTable table{};
    table.ok = true;
    std::uint16_t admitted[16] = {};
    for (unsigned v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(alphabet[v]);
        admitted[c >> 4] |= static_cast<std::uint16_t>(1u << (c & 0x0F));
    }
    std::uint16_t sets[8] = {};
    unsigned classes = 0;
    for (unsigned hi = 0; hi < 16; ++hi) {
        unsigned k = 0;
        while (k < classes && sets[k] != admitted[hi]) ++k;
        if (k == classes) {
            if (classes == 8) {
                table.ok = false;
                return table;
            }
            sets[classes++] = admitted[hi];
        }
        table.class_bit[hi] = static_cast<std::uint8_t>(1u << k);
    }
    for (unsigned lo = 0; lo < 16; ++lo) {
        for (unsigned k = 0; k < classes; ++k) {
            if (sets[k] >> lo & 1) table.admits[lo] |= static_cast<std::uint8_t>(1u << k);
        }
    }
    bool seen[16] = {};
    for (unsigned v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(alphabet[v]);
        const unsigned hi = c >> 4;
        const int shift = static_cast<int>(v) - c;
        if (!seen[hi]) {
            seen[hi] = true;
            table.shift[hi] = static_cast<std::int8_t>(shift);
        } else if (table.shift[hi] != shift) {
            if (table.odd != 0 || hi == 0 || admitted[hi - 1] != 0) table.ok = false;
            table.odd = c;
            table.shift[hi - 1] = static_cast<std::int8_t>(shift);
        }
    }
    return table;
}

inline constexpr DecodeTable decode_table = make_decode_table();
static_assert(decode_table.ok);

// Bytes s0 s1 s2 of a group to the order s1 s0 s2 s1 in each 32-bit lane: the two
// 16-bit halves are then s0:s1 and s1:s2, each holding two of the six-bit values.
// spread_row(o) does that for the four groups that start at byte o of a lane.
struct Row {
    std::uint8_t bytes[16];
};

constexpr Row spread_row(unsigned o) noexcept {
    Row row{};
    constexpr std::uint8_t order[4] = {1, 0, 2, 1};
    for (unsigned g = 0; g < 4; ++g) {
        for (unsigned k = 0; k < 4; ++k) row.bytes[4 * g + k] = static_cast<std::uint8_t>(o + 3 * g + order[k]);
    }
    return row;
}

inline constexpr Row spread_at_0 = spread_row(0);
inline constexpr Row spread_at_4 = spread_row(4);

// The multiplications that take the four six-bit values out of a spread group (see
// indices() in kernels/base64_steps.hpp). In the low half s0:s1 the first value is
// bits 10-15 and the second bits 4-9; in the high half s1:s2 the third is bits 6-11
// and the fourth bits 0-5. A high multiplication by 2^6 and 2^10 moves the first
// and third down to bit 0, a low one by 2^4 and 2^8 the second and fourth up to
// bit 8.
inline constexpr std::uint32_t first_third_bits = 0x0FC0FC00;
inline constexpr std::uint32_t first_third_shift = 0x04000040;
inline constexpr std::uint32_t second_fourth_bits = 0x003F03F0;
inline constexpr std::uint32_t second_fourth_shift = 0x01000010;

// Values a b c d of each group to the 24 bits a:b:c:d in a 32-bit lane: a multiply-add
// of the bytes by 2^6 and 1 joins a:b and c:d in 16-bit words, one of the words by
// 2^12 and 1 joins the two. The lane's three low bytes, high first, are the group's
// bytes.
inline constexpr std::uint32_t join_pairs = 0x01400140;
inline constexpr std::uint32_t join_halves = 0x00011000;

// Zeros, then 0xFF: the bytes from `lanes_window + 64 - r` are 0xFF from the r-th on,
// a mask of the lanes from r for a vector of up to 64.
struct LanesWindow {
    alignas(64) std::uint8_t bytes[128];
};

constexpr LanesWindow make_lanes_window() noexcept {
    LanesWindow window{};
    for (unsigned k = 64; k < 128; ++k) window.bytes[k] = 0xFF;
    return window;
}

inline constexpr LanesWindow lanes_window = make_lanes_window();

}  // namespace morlix::base64::tables
