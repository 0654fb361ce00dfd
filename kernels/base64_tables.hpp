// Tables of the Base64 vector steps (kernels/base64_steps.hpp), each derived from
// the alphabet at compile time and checked there. They know no instruction set.
// Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>  // for the steps, which include nothing themselves

#include "core/base64.hpp"
#include "core/base64url.hpp"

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

constexpr EncodeTable make_encode_table(const char* chars = alphabet) noexcept {
    EncodeTable table{};
    bool seen[16] = {};
    table.ok = true;
    for (unsigned v = 0; v < 64; ++v) {
        const unsigned c = encode_class(v);
        const int shift = static_cast<unsigned char>(chars[v]) - static_cast<int>(v);
        if (seen[c] && table.shift[c] != shift) table.ok = false;
        seen[c] = true;
        table.shift[c] = static_cast<std::int8_t>(shift);
    }
    return table;
}

inline constexpr EncodeTable encode_table = make_encode_table();
static_assert(encode_table.ok);
inline constexpr EncodeTable url_encode_table = make_encode_table(url_alphabet);
static_assert(url_encode_table.ok);

// Decoding looks at a character's two nibbles. The characters of one high nibble
// and one shift (value minus character) form a part; parts with the same set of low
// nibbles share a class, which has one bit. admits[lo] holds the bit of every class
// whose set has lo and class_bit[hi] the bits of the classes of hi's parts, so
// admits[lo] & class_bit[hi] is the bit of the part that holds the character, or 0
// for a byte outside the alphabet (bytes of 0x80 and above have no parts). admits
// is looked up by the whole character: a lookup takes its low four bits and gives 0
// for a byte of 0x80 and above, so the low nibble needs no mask of its own.
//
// The value is the character plus shift[hi + admits[lo]] (the lookup reads the low
// four bits of the sum): the slot waits on two steps after the load, not on the
// alphabet test. Class bits of 16, 32 and 64 leave the slot where it is; those of
// 1, 2, 4 and 8 move it, which puts a character whose shift differs from the rest
// of its high nibble ("/", and "_" in the URL-safe alphabet) in a slot of its own. The bits come from a search for an
// assignment under which no two characters of different shifts share a slot;
// decodes_like() checks the result on every byte.
struct DecodeTable {
    std::uint8_t admits[16];
    std::uint8_t class_bit[16];
    std::int8_t shift[16];
    bool ok;
};

namespace detail {

struct Parts {
    unsigned count = 0;
    unsigned hi[64] = {};
    int shift[64] = {};
    unsigned set[64] = {};  // the index of the part's set of low nibbles in `sets`
    unsigned sets_count = 0;
    std::uint16_t sets[64] = {};
};

constexpr Parts parts_of(const char (&letters)[65]) noexcept {
    Parts parts;
    std::uint16_t lows[64] = {};
    for (unsigned v = 0; v < 64; ++v) {
        const auto c = static_cast<unsigned char>(letters[v]);
        const unsigned hi = c >> 4;
        const int shift = static_cast<int>(v) - c;
        unsigned p = 0;
        while (p < parts.count && !(parts.hi[p] == hi && parts.shift[p] == shift)) ++p;
        if (p == parts.count) {
            parts.hi[p] = hi;
            parts.shift[p] = shift;
            ++parts.count;
        }
        lows[p] |= static_cast<std::uint16_t>(1u << (c & 0x0F));
    }
    for (unsigned p = 0; p < parts.count; ++p) {
        unsigned k = 0;
        while (k < parts.sets_count && parts.sets[k] != lows[p]) ++k;
        if (k == parts.sets_count) parts.sets[parts.sets_count++] = lows[p];
        parts.set[p] = k;
    }
    return parts;
}

// admits under the class bits `bits` (one bit index per set).
constexpr void admits_of(const Parts& parts, const unsigned* bits, std::uint8_t* admits) noexcept {
    for (unsigned lo = 0; lo < 16; ++lo) {
        admits[lo] = 0;
        for (unsigned k = 0; k < parts.sets_count; ++k) {
            if (parts.sets[k] >> lo & 1) admits[lo] |= static_cast<std::uint8_t>(1u << bits[k]);
        }
    }
}

// Whether the class bits `bits` give every character a slot that no character of
// another shift shares, with no sum reaching 0x80 (a lookup would give 0).
constexpr bool slots_apart(const Parts& parts, const unsigned* bits) noexcept {
    std::uint8_t admits[16] = {};
    admits_of(parts, bits, admits);
    bool taken[16] = {};
    int shift[16] = {};
    for (unsigned p = 0; p < parts.count; ++p) {
        for (unsigned lo = 0; lo < 16; ++lo) {
            if (!(parts.sets[parts.set[p]] >> lo & 1)) continue;
            const unsigned sum = parts.hi[p] + admits[lo];
            const unsigned slot = sum & 0x0F;
            if (sum >= 0x80 || (taken[slot] && shift[slot] != parts.shift[p])) return false;
            taken[slot] = true;
            shift[slot] = parts.shift[p];
        }
    }
    return true;
}

// Distinct bit indices 0 to 6 for the sets from k on, the high ones tried first;
// true once an assignment keeps slots apart.
constexpr bool assign_bits(const Parts& parts, unsigned k, unsigned used, unsigned* bits) noexcept {
    if (k == parts.sets_count) return slots_apart(parts, bits);
    for (unsigned b = 7; b-- > 0;) {
        if (used >> b & 1) continue;
        bits[k] = b;
        if (assign_bits(parts, k + 1, used | 1u << b, bits)) return true;
    }
    return false;
}

}  // namespace detail

constexpr DecodeTable make_decode_table(const char (&letters)[65]) noexcept {
    DecodeTable table{};
    const detail::Parts parts = detail::parts_of(letters);
    unsigned bits[64] = {};
    table.ok = parts.sets_count <= 7 && detail::assign_bits(parts, 0, 0, bits);
    if (!table.ok) return table;
    detail::admits_of(parts, bits, table.admits);
    for (unsigned p = 0; p < parts.count; ++p) {
        table.class_bit[parts.hi[p]] |= static_cast<std::uint8_t>(1u << bits[parts.set[p]]);
        for (unsigned lo = 0; lo < 16; ++lo) {
            if (parts.sets[parts.set[p]] >> lo & 1) {
                table.shift[(parts.hi[p] + table.admits[lo]) & 0x0F] = static_cast<std::int8_t>(parts.shift[p]);
            }
        }
    }
    return table;
}

// The vector steps' reading of every byte under `table`, a lookup giving 0 for an
// index of 0x80 and above as the vector one does: outside the alphabet exactly
// where `map` says so, and otherwise the value `map` gives.
constexpr bool decodes_like(const DecodeTable& table, const std::array<std::uint8_t, 256>& map) noexcept {
    const auto lookup = [](const auto& row, unsigned index) -> unsigned { return index & 0x80 ? 0 : row[index & 0x0F]; };
    for (unsigned c = 0; c < 256; ++c) {
        const unsigned hi = c >> 4;
        const unsigned admitted = lookup(table.admits, c);
        const bool in_alphabet = (admitted & lookup(table.class_bit, hi)) != 0;
        if (in_alphabet != (map[c] < 64)) return false;
        if (in_alphabet && ((c + lookup(table.shift, (hi + admitted) & 0xFF)) & 0xFF) != map[c]) return false;
    }
    return true;
}

inline constexpr DecodeTable decode_table = make_decode_table(alphabet);
static_assert(decode_table.ok && decodes_like(decode_table, decode_map));
inline constexpr DecodeTable url_decode_table = make_decode_table(url_alphabet);
static_assert(url_decode_table.ok && decodes_like(url_decode_table, url_decode_map));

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
