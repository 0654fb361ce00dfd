// The block walk of the run-length encoder (kernels/rle_blocks.hpp), over a Block
// that makes the masks of 64 bytes and copies and writes 64 bytes at a time: written
// once, compiled once per level. No include guard: a level's kernel file includes
// this inside its target region, in a namespace of its own, after
// kernels/rle_blocks.hpp, and gets that level's copy of the walk.

// The walk over the blocks from q while blocks::walk_reach bytes are left from the
// block's start (at least that many at q), for a Block that supplies masks(p) of the
// 64 bytes at p, copy(out, p) of 64 bytes and escapes(out), 32 escapes of 0x90 (64
// bytes). Returns where it left the input; `out` moves on past what it wrote. Every
// step writes no more than twice what it takes, also if the input changes meanwhile,
// and at most 67 bytes past where it leaves `out`.
template <class Block>
[[gnu::always_inline]] inline const std::uint8_t* encode_blocks(const std::uint8_t* q, const std::uint8_t* end,
                                                                std::uint8_t*& out) noexcept {
    std::uint8_t* o = out;
    std::size_t from = 0;  // where the walk starts in the block at q
    blocks::Masks here = Block::masks(q), next = Block::masks(q + 64);
    while (end - q >= static_cast<std::ptrdiff_t>(blocks::walk_reach)) {
        // The length of a run from byte 0 of this block to the first end in the next.
        const std::size_t reach = 65 + static_cast<std::size_t>(std::countr_zero(next.ends));
        std::size_t j = from;
        for (;;) {
            const std::size_t s = j + static_cast<std::size_t>(std::countr_zero(here.stops >> j));
            Block::copy(o, q + j);
            if (s >= 64) {
                o += 64 - j;
                j = 64;
                break;
            }
            o += s - j;
            const std::uint8_t b = q[s];
            const bool is_marker = here.markers >> s & 1;
            const std::uint64_t ends = here.ends >> s;
            std::size_t length = ends ? static_cast<std::size_t>(std::countr_zero(ends)) + 1 : reach - s;
            if (!is_marker && !ends && !next.ends) [[unlikely]] {
                const std::uint8_t* e = q + 128;
                const std::uint8_t* const limit = end - (q + s) < static_cast<std::ptrdiff_t>(longest_run)
                                                      ? end
                                                      : q + s + longest_run;
                while (e < limit && *e == b) ++e;
                length = static_cast<std::size_t>(e - (q + s));
            }
            // A row of 0x90 may be cut anywhere, a run not. Measured from masks of
            // loads apart, a run is taken as at least 2 bytes, its 3 written bytes
            // no more than twice that, whatever the bytes were changed to meanwhile.
            const std::size_t escaped = length < 32 ? length : 32;
            const std::size_t taken = is_marker ? escaped : length > 2 ? length : 2;
            words::store(o, b | std::uint64_t{marker} << 8 | std::uint64_t{taken} << 16);
            Block::escapes(o + (is_marker ? 0 : 3));
            o += is_marker ? 2 * escaped : 3;
            j = s + taken;
            if (j >= 64) break;
        }
        if (j < 128) [[likely]] {
            q += 64;
            from = j - 64;
            here = next;
            next = Block::masks(q + 64);
        } else {
            // A run past the next block: the walk starts again after it, if there is
            // room for it.
            q += j;
            from = 0;
            if (end - q < static_cast<std::ptrdiff_t>(blocks::walk_reach)) break;
            here = Block::masks(q);
            next = Block::masks(q + 64);
        }
    }
    out = o;
    return q + from;
}

// The blocks while they fit, then the word-at-a-time encoder for the rest.
template <class Block>
[[gnu::always_inline]] inline std::size_t encode_with(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* const start = out;
    if (in.size() >= blocks::walk_reach) p = encode_blocks<Block>(p, end, out);
    return static_cast<std::size_t>(out - start) + portable::encode({p, static_cast<std::size_t>(end - p)}, out);
}

