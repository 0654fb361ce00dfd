// The quoted-printable encoder's size bound over a vector wrapper type V
// (kernels/x86/vec.hpp and its kin): written once, compiled once per level. No
// include guard: a level's kernel file includes this inside its target region, in a
// namespace of its own.

// qp_encode::bound: the wide bytes counted a block at a time, the rest of the input
// by the reference.
template <class V>
inline std::size_t bound_blocks(std::span<const std::uint8_t> in, Mode mode) noexcept {
    constexpr std::size_t width = V::bytes;
    const Flags flags = mode.flags;
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    const WideTables& tables = wide_tables_by_flags[runs::flag_index(flags)];
    const V low_table = V::table(tables.by_low);
    const V high_table = V::table(tables.by_high);
    const V nibble = V::splat(0x0F);
    const V one = V::splat(1);
    std::size_t wide = 0;
    while (static_cast<std::size_t>(end - p) >= width) {
        // Counted per byte lane, up to 255 blocks before the lanes are added up.
        const std::size_t blocks = std::min<std::size_t>(static_cast<std::size_t>(end - p) / width, 255);
        V counts = V::zero();
        for (std::size_t k = 0; k < blocks; ++k, p += width) {
            const V v = V::load(p);
            const V found = lookup16(low_table, v & nibble) & lookup16(high_table, shr16<4>(v) & nibble);
            counts = add8(counts, min_u8(found, one));
        }
        alignas(64) std::uint8_t lanes[width];
        counts.store(lanes);
        for (const std::uint8_t lane : lanes) wide += lane;
    }
    for (; p != end; ++p) wide += is_wide(*p, flags);
    return size_bound(in.size(), wide, mode);
}
