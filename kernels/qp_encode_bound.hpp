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
    // A byte is wide when it is outside "!" to "~" or one of "=", "." and
    // `excluded`, but for the blanks that are copied: those are replaced by a
    // letter first (under quotetabs nothing is, a letter by a letter).
    const V bias = V::splat(33);
    const V last_printable = V::splat(126 - 33);
    const V equals = V::splat('=');
    const V dot = V::splat('.');
    const V excluded = V::splat(flags.header ? '_' : '=');
    const V letter = V::splat('a');
    const V tab = V::splat(flags.quotetabs ? 'a' : '\t');
    const V space = V::splat(flags.quotetabs ? 'a' : ' ');
    const V zero = V::zero();
    const V one = V::splat(1);
    std::size_t wide = 0;
    while (static_cast<std::size_t>(end - p) >= width) {
        // Counted per byte lane, up to 255 blocks before the lanes are added up.
        const std::size_t blocks = std::min<std::size_t>(static_cast<std::size_t>(end - p) / width, 255);
        V counts = zero;
        for (std::size_t k = 0; k < blocks; ++k, p += width) {
            const V loaded = V::load(p);
            const V v = select(eq_mask(loaded, tab) | eq_mask(loaded, space), loaded, letter);
            const auto found = le_u8_mask(sub8(v, bias), last_printable);
            const auto tested = eq_mask(v, equals) | eq_mask(v, dot) | eq_mask(v, excluded);
            // 1 where not printable, and 1 where tested.
            counts = add8(counts, select(tested, select(found, one, zero), one));
        }
        alignas(64) std::uint8_t lanes[width];
        counts.store(lanes);
        for (const std::uint8_t lane : lanes) wide += lane;
    }
    for (; p != end; ++p) wide += is_wide(*p, flags);
    return size_bound(in.size(), wide, mode);
}
