// Base32 steps over a vector wrapper type V (kernels/x86/vec.hpp, kernels/arm/vec.hpp):
// written once, compiled once per level. No include guard: a level's kernel file
// includes this inside its target region, in a namespace of its own, and gets that
// level's copy of every step. Each 16-byte lane holds one group of five bytes when
// encoding, two groups of eight characters when decoding.

// A group's five bytes from byte 0 of each lane to its eight five-bit values, one
// per 16-bit word, in text order: each value's 16 bits around it, the earlier byte
// high, then shifted down by a multiplication (mulhi by 2^(16 - s) is a shift by s).
template <class V>
MORLIX_VEC_OP V fields(V bytes) noexcept {
    static constexpr std::uint8_t pairs[16] = {1, 0, 1, 0, 2, 1, 2, 1, 3, 2, 4, 3, 4, 3, 0x80, 4};
    // Shifts 11, 6, 9, 4, 7, 10, 5, 8, as 16-bit multipliers 32, 1024, ..., 256.
    static constexpr std::uint8_t multipliers[16] = {32, 0, 0, 4, 128, 0, 0, 16, 0, 2, 64, 0, 0, 8, 0, 1};
    return mulhi_u16(lookup16(bytes, V::table(pairs)), V::table(multipliers)) & V::splat16(0x1F);
}

// Five-bit values, one per byte, to the characters of the alphabet: the first
// `split` + 1 from `base` on, the others `delta` further (modulo 256).
struct Letters {
    std::uint8_t base, split, delta;
};

constexpr Letters letters_of(bool hex) noexcept {
    // A-Z then 2-7; 0-9 then A-V.
    return hex ? Letters{'0', 9, 'A' - 10 - '0'} : Letters{'A', 25, static_cast<std::uint8_t>('2' - 26 - 'A')};
}

template <class V>
MORLIX_VEC_OP V characters(V values, Letters l) noexcept {
    return add8(add8(values, V::splat(l.base)), gt_s8(values, V::splat(l.split)) & V::splat(l.delta));
}

// The ranges of characters that stand for values: the first character, the count,
// and what is added to the character to give its value. A range that stands for
// nothing maps NUL to 0x80.
struct Ranges {
    std::uint8_t first[3], count[3], shift[3];
};

constexpr Ranges ranges_of(bool hex, bool casefold) noexcept {
    if (hex) {
        return {{'0', 'A', static_cast<std::uint8_t>(casefold ? 'a' : 0)},
                {10, 22, static_cast<std::uint8_t>(casefold ? 22 : 1)},
                {static_cast<std::uint8_t>(-'0'), static_cast<std::uint8_t>(10 - 'A'),
                 static_cast<std::uint8_t>(casefold ? 10 - 'a' : 0x80)}};
    }
    return {{'A', '2', static_cast<std::uint8_t>(casefold ? 'a' : 0)},
            {26, 6, static_cast<std::uint8_t>(casefold ? 26 : 1)},
            {static_cast<std::uint8_t>(-'A'), static_cast<std::uint8_t>(26 - '2'),
             static_cast<std::uint8_t>(casefold ? -'a' : 0x80)}};
}

// The five-bit values of the characters of c; the top bit set for a character
// outside the alphabet.
template <class V>
MORLIX_VEC_OP V values_of(V c, const Ranges& r) noexcept {
    V v = V::splat(0x80);
    for (int k = 0; k < 3; ++k) {
        const auto in = le_u8_mask(sub8(c, V::splat(r.first[k])), V::splat(static_cast<std::uint8_t>(r.count[k] - 1)));
        v = select(in, v, add8(c, V::splat(r.shift[k])));
    }
    return v;
}

// The values of two groups per lane to their ten bytes at the front of the lane:
// pairs of values in 16 bits, fours in 32, each group's 40 bits at the bottom of
// its 64-bit lane, and its five bytes from the top one down.
template <class V>
MORLIX_VEC_OP V join(V values) noexcept {
    static constexpr std::uint8_t order[16] = {4, 3, 2, 1, 0, 12, 11, 10, 9, 8, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    const V quads = madd16(maddubs(values, V::splat16(0x0120)), V::splat32(0x00010400));
    return lookup16(shr64<24>(shl64<44>(quads)) | shr64<32>(quads), V::table(order));
}
