// Hexadecimal steps over a vector wrapper type V (kernels/x86/vec.hpp and its kin):
// written once, compiled once per level. No include guard: a level's kernel file
// includes this inside its target region, in a namespace of its own, and gets that
// level's copy of every step. It needs kernels/hex_blocks.hpp included before and
// uses nothing but the wrapper operations.

#include "kernels/digit_steps.hpp"

// The high and low digit of each byte of v, as two vectors of characters.
template <class V>
MORLIX_VEC_OP void digits(V v, V& high, V& low) noexcept {
    const V table = V::table(hex::blocks::digit_row);
    const V nibble = V::splat(0x0F);
    high = lookup16(table, shr16<4>(v) & nibble);
    low = lookup16(table, v & nibble);
}

// The digit values of the characters of v, and in `valid` the characters that are
// hexadecimal digits. The value is the smaller of the character minus "0" and the
// character with bit 5 set minus "a", plus 10: for a decimal digit the second wraps
// to 0xD9 or more, and for a letter the first is 0x11 or more. Other characters get
// values of no meaning.
template <class V>
MORLIX_VEC_OP V digit_values(V v, typename V::Mask& valid) noexcept {
    valid = hex_digits(v);
    return min_u8(sub8(v, V::splat('0')), add8(sub8(v | V::splat(0x20), V::splat('a')), V::splat(10)));
}

// Each pair of digit values (high, low) as high * 16 + low: one multiply-add of
// each pair of bytes by the weights 16 and 1 gives it in a 16-bit word.
inline constexpr std::uint16_t pair_weights = 0x0110;

template <class V>
struct Block {
    static constexpr std::size_t bytes = V::bytes;

    // `bytes` bytes to twice as many characters.
    static inline void encode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        V high, low, first, second;
        digits(zip_order(V::load(in)), high, low);
        zip(high, low, first, second);
        first.store(out);
        second.store(out + bytes);
    }

    // 2 * bytes characters to `bytes` bytes; false if any character is not a digit.
    static inline bool decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        typename V::Mask valid0, valid1;
        const V a = digit_values(V::load(in), valid0);
        const V b = digit_values(V::load(in + bytes), valid1);
        if (bits(valid0 & valid1) != hex::blocks::all_bits<bytes>) return false;
        const V weights = V::splat16(pair_weights);
        narrow16(maddubs(a, weights), maddubs(b, weights)).store(out);
        return true;
    }
};

// A block of whole groups of `width` bytes (1 to 8) that fits one 16-byte load,
// written with a separator after every group, as three vectors, each from the high
// digits, the low digits and the separator through one table each (see
// hex::blocks::grouped_blocks). Groups are short as a rule, so 16-byte vectors
// serve every level.
template <class V>
struct GroupedBlock {
    static_assert(V::bytes == 16);
    static inline void encode(const std::uint8_t* in, std::uint8_t* out, const hex::blocks::GroupedMasks& block,
                              std::uint8_t sep) noexcept {
        V high, low;
        digits(V::load(in), high, low);
        const V separator = V::splat(sep);
        for (int vec = 0; vec < 3; ++vec) {
            const auto* m = block.masks[vec];
            const V h = lookup16(high, V::load(m[0]));
            const V l = lookup16(low, V::load(m[1]));
            const V s = separator & V::load(m[2]);
            (h | l | s).store(out + 16 * vec);
        }
    }
};
