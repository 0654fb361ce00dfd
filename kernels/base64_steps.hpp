// Base64 steps over a vector wrapper type V (kernels/x86/vec.hpp and its kin):
// written once, compiled once per level. No include guard: a level's kernel file
// includes this inside its target region, in a namespace of its own, and gets that
// level's copy of every step. It needs kernels/base64_tables.hpp included before and
// uses nothing but the wrapper operations.

// Groups spread by tables::spread_row to the four six-bit values, one per byte, in
// text order.
template <class V>
MORLIX_VEC_OP V indices(V spread) noexcept {
    using namespace base64::tables;
    const V first_third = mulhi_u16(spread & V::splat32(first_third_bits), V::splat32(first_third_shift));
    const V second_fourth = mullo16(spread & V::splat32(second_fourth_bits), V::splat32(second_fourth_shift));
    return first_third | second_fourth;
}

// Six-bit values to their characters, by the classes of tables::encode_class; T
// gives the alphabet's shift of each class.
template <class V, const base64::tables::EncodeTable& T = base64::tables::encode_table>
MORLIX_VEC_OP V characters(V indices) noexcept {
    const V cls = sub8(subs_u8(indices, V::splat(51)), gt_s8(indices, V::splat(25)));
    return add8(indices, lookup16(V::table(T.shift), cls));
}

// Groups of three bytes at the starts that `spread` names (tables::spread_row, one
// row per lane) to their characters.
template <class V, const base64::tables::EncodeTable& T = base64::tables::encode_table>
MORLIX_VEC_OP V encode_groups(V bytes, V spread) noexcept {
    return characters<V, T>(indices(lookup16(bytes, spread)));
}

// The six-bit values of the characters of c in the alphabet of T; `ok` gets a byte
// that is 0 exactly for a character outside it.
template <class V, const base64::tables::DecodeTable& decode_table = base64::tables::decode_table>
MORLIX_VEC_OP V checked_values(V c, V& ok) noexcept {
    const V hi = shr32<4>(c) & V::splat(0x0F);
    const V admitted = lookup16(V::table(decode_table.admits), c);
    ok = admitted & lookup16(V::table(decode_table.class_bit), hi);
    return add8(c, lookup16(V::table(decode_table.shift), add8(hi, admitted)));
}

// The six-bit values of the characters of c in the alphabet of T; `dirty` gets a
// bit for each character outside it.
template <class V, const base64::tables::DecodeTable& T = base64::tables::decode_table>
MORLIX_VEC_OP V values(V c, std::uint64_t& dirty) noexcept {
    V ok;
    const V v = checked_values<V, T>(c, ok);
    dirty = mask(eq8(ok, V::zero()));
    return v;
}

// Values a b c d of each group to its three bytes, packed to the front.
template <class V>
MORLIX_VEC_OP V join_values(V values) noexcept {
    using namespace base64::tables;
    return pack24(madd16(maddubs(values, V::splat32(join_pairs)), V::splat32(join_halves)));
}

// Values a b c d of each group to its three bytes, stored at out (V::bytes / 4 * 3
// of them, and scratch up to V::bytes).
template <class V>
MORLIX_VEC_OP void store_joined(V values, std::uint8_t* out) noexcept {
    using namespace base64::tables;
    store_pack24(madd16(maddubs(values, V::splat32(join_pairs)), V::splat32(join_halves)), out);
}

// A decoding block for base64::blocks::decode.
template <class V, const base64::tables::DecodeTable& T = base64::tables::decode_table>
MORLIX_VEC_OP std::uint64_t decode_chars(V c, std::uint8_t* out) noexcept {
    std::uint64_t dirty;
    store_joined(values<V, T>(c, dirty), out);
    return dirty;
}

// The lanes from r on, as select takes them.
template <class V>
MORLIX_VEC_OP typename V::Mask lanes_from(std::size_t r) noexcept {
    static_assert(V::bytes <= 64);
    const V window = V::load(base64::tables::lanes_window.bytes + 64 - r);
    if constexpr (std::is_same_v<typename V::Mask, V>) {
        return window;
    } else {
        return eq_mask(window, V::splat(0xFF));
    }
}

// The V::bytes characters at in[0, r) and in[r + skip, V::bytes + skip), side by side.
template <class V>
MORLIX_VEC_OP V chars_across(const std::uint8_t* in, std::size_t r, std::size_t skip) noexcept {
    return select(lanes_from<V>(r), V::load(in), V::load(in + skip));
}

template <class V, const base64::tables::DecodeTable& T = base64::tables::decode_table>
struct DecodeBlock {
    static constexpr std::size_t chars = V::bytes;
    static constexpr std::size_t stores = V::bytes;
    static inline std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        return decode_chars<V, T>(V::load(in), out);
    }
    // Two blocks, with one test of both: whether neither has a byte outside the
    // alphabet.
    static inline bool decode_pair(const std::uint8_t* in, std::uint8_t* out) noexcept {
        V ok0, ok1;
        store_joined(checked_values<V, T>(V::load(in), ok0), out);
        store_joined(checked_values<V, T>(V::load(in + chars), ok1), out + chars / 4 * 3);
        return mask(eq8(min_u8(ok0, ok1), V::zero())) == 0;
    }
    static inline std::uint64_t decode_across(const std::uint8_t* in, std::size_t r, std::size_t skip,
                                              std::uint8_t* out) noexcept {
        return decode_chars<V, T>(chars_across<V>(in, r, skip), out);
    }
    static inline std::uint64_t dirty_at(const std::uint8_t* in) noexcept {
        std::uint64_t dirty;
        values<V, T>(V::load(in), dirty);
        return dirty;
    }
};
