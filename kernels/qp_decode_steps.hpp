// Quoted-printable decoding blocks over a vector wrapper type V (kernels/x86/vec.hpp
// and its kin): written once, compiled once per level. No include guard: a level's
// kernel file includes this inside its target region, in a namespace of its own,
// with Progress, Escapes, plan, take_other and at_most_one_bit (kernels/bits.hpp)
// visible from the enclosing namespace.

#include "kernels/digit_steps.hpp"

// The values of the hexadecimal digits of v: the low four bits, plus 9 for the
// letters (high four bits 4 or 6). Other bytes give values that are never used.
inline constexpr std::uint8_t letter_offsets[16] = {0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0};

template <class V>
MORLIX_VEC_OP V digit_values(V v) noexcept {
    const V nibble = V::splat(0x0F);
    return add8(v & nibble, lookup16(V::table(letter_offsets), shr16<4>(v) & nibble));
}

// Decodes from p while a whole block and the 2 bytes after it remain, and returns
// where it stopped. The output never runs ahead of the input, so with out holding
// as many bytes as the input, every store fits.
template <class V, bool header>
inline Progress decode_blocks(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                              const std::uint8_t* digit_table) noexcept {
    constexpr std::size_t width = V::bytes;
    // A lone "=" costs less taken by the reference rule. At 64 bytes, where the
    // compaction is one instruction, only one that starts no escape (as in text
    // that is not quoted-printable at all) goes there.
    constexpr bool lone_escapes_in_block = width == 64;
    const V equals = V::splat('=');
    const V lf = V::splat('\n');
    const V cr = V::splat('\r');
    std::uint64_t skip = 0;
    while (end - p >= static_cast<std::ptrdiff_t>(width + 2)) {
        // The input is fetched 4 KiB ahead. The hardware prefetcher alone fell behind
        // when the output went to a small buffer that stays in cache, as a stream's
        // reused buffer does: the AVX-512 blocks ran 13% slower there than into a large
        // output. A prefetch never faults, past the end of the input too (the address
        // is made as an integer: no pointer is formed past the end).
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 4096));
        V v = V::load(p);
        const auto eq = eq_mask(v, equals);
        if constexpr (header) v = select(eq_mask(v, V::splat('_')), v, V::splat(' '));
        // Tested before the bit mask is made: where a byte mask takes several
        // instructions, "none at all" takes fewer.
        if (!any(eq) && skip == 0) [[likely]] {
            v.store(out);
            p += width;
            out += width;
            continue;
        }
        const std::uint64_t equal_bits = bits(eq);
        const auto first = static_cast<std::size_t>(std::countr_zero(equal_bits));
        // One branch for both tests: skip is as often 0 as not in dense escapes, and a
        // branch on it alone (as clang made of &&) is mispredicted every other block.
        if (((skip == 0) & at_most_one_bit(equal_bits)) &&
            (!lone_escapes_in_block || (digit_table[p[first + 1]] | digit_table[p[first + 2]]) > 15)) {
            v.store(out);
            const Progress next = take_other(p + first, out + first, digit_table);
            p = next.in;
            out = next.out;
            continue;
        }
        const V v1 = V::load(p + 1);
        const V v2 = V::load(p + 2);
        // Pairs of digits and CR LF pairs are joined before their bit masks are made:
        // three masks instead of five, made together.
        const auto digit_pairs = hex_digits(v1) & hex_digits(v2);
        const auto [pair_bits, lf_bits, crlf_bits] =
            bits(digit_pairs, eq_mask(v1, lf), eq_mask(v1, cr) & eq_mask(v2, lf));
        const Escapes escapes = escapes_of(equal_bits, pair_bits, lf_bits, crlf_bits);
        const Plan block = plan<width>(escapes, skip);
        // The word shift moves the top of byte k into byte k + 1. Where byte k + 1
        // starts an escape, byte k of v1 is its "=", of value 13: nothing moves in.
        const V value = shl16<4>(digit_values(v1)) | digit_values(v2);
        v = select(eq & digit_pairs, v, value);
        out = compact(v, block.keep, out);
        p += block.advance;
        skip = block.skip;
        if (block.other) {
            const Progress next = take_other(p, out, digit_table);
            p = next.in;
            out = next.out;
        }
    }
    return {p + std::popcount(skip), out};
}
