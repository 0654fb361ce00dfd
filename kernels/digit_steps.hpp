// Hexadecimal digits over a vector wrapper type V, for the hex and quoted-printable
// steps (kernels/hex_steps.hpp, kernels/qp_decode_steps.hpp). No include guard: each
// of those includes it, and so gets a copy in its own namespace and target region.

// Which bytes of v are hexadecimal digits: "0"-"9" minus "0" is at most 9; "A"-"F"
// and "a"-"f" with bit 5 set, minus "a", at most 5.
template <class V>
MORLIX_VEC_OP typename V::Mask hex_digits(V v) noexcept {
    return le_u8_mask(sub8(v, V::splat('0')), V::splat(9)) |
           le_u8_mask(sub8(v | V::splat(0x20), V::splat('a')), V::splat(5));
}
