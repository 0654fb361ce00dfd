// The block walk of the quoted-printable encoder, written once over a vector
// wrapper type. No include guard: a level's kernel file includes it inside its target
// region, in a namespace of the level, after naming
//   Vec       the wrapper a block of 64 bytes is classified in (64 / Vec::bytes vectors)
//   Narrow    the 16-byte wrapper of the level, for the expansion into "=XX"
//   TailScan  the run scan of the portable walk that takes the last bytes
// so that the walk and everything it inlines are compiled for that level.
//
// A block is classified into the bytes written as "=XX" and the line ends. The bytes
// before the first line end form a segment of copied and encoded bytes only, whose
// soft line breaks follow from the line length by arithmetic: a segment of copied
// bytes has at most one (a block is shorter than a line), and so has each group of
// 16 bytes of a mixed segment (16 encoded bytes fill 48 columns). Line ends, a dot
// at the start of a line and a copied byte that would take a soft line break before
// an LF go through the reference step; the last 2 * width bytes of the input go
// through the portable walk, which knows the rules of the last byte. Groups of 16
// bytes that mix copied and encoded bytes are expanded by shuffles of 16 bytes at
// every level. Byte-identical to qp_encode::measure and qp_encode::encode, which stay
// the reference.

using blocks::ByteSets;
using blocks::byte_sets;
using blocks::is_usual;

// 16 bytes as copied: a space as "_" in header mode.
[[gnu::always_inline]] inline Narrow copied16(const std::uint8_t* p, bool header) noexcept {
    const Narrow v = Narrow::load(p);
    if (!header) return v;
    return select(eq_mask(v, Narrow::splat(' ')), v, Narrow::splat('_'));
}

[[gnu::always_inline]] inline void copy48(const std::uint8_t* from, std::uint8_t* out) noexcept {
    Narrow::load(from).store(out);
    Narrow::load(from + 16).store(out + 16);
    Narrow::load(from + 32).store(out + 32);
}

[[gnu::always_inline]] inline std::uint8_t* expand8(Narrow from_bytes, Narrow from_low, unsigned mask,
                                                    std::uint8_t* out) noexcept {
    const blocks::Expansion& e = blocks::expansions[mask];
    (lookup16(from_bytes, Narrow::load(e.from_bytes.data())) | lookup16(from_low, Narrow::load(e.from_low.data())))
        .store(out);
    (lookup16(from_bytes, Narrow::load(e.from_bytes.data() + 16)) |
     lookup16(from_low, Narrow::load(e.from_low.data() + 16)))
        .store(out + 16);
    return out + 8 + 2 * Vec::count_bits16(mask);
}

// Writes the 16 bytes at p, those of the bits of `encoded` as "=XX", the others as
// copied; stores up to 56 bytes from out.
[[gnu::always_inline]] inline void expand16(const std::uint8_t* p, std::uint32_t encoded, bool header,
                                            std::uint8_t* out) noexcept {
    const Narrow digits = Narrow::table(blocks::digit_row);
    const Narrow nibble = Narrow::splat(0x0F);
    const Narrow v = Narrow::load(p);
    const Narrow high = lookup16(digits, shr16<4>(v) & nibble);
    const Narrow low = lookup16(digits, v & nibble);
    const Narrow copied = copied16(p, header);
    const Narrow equals = Narrow::splat('=');
    out = expand8(low_halves(copied, high), low_halves(low, equals), encoded & 0xFF, out);
    expand8(high_halves(copied, high), high_halves(low, equals), (encoded >> 8) & 0xFF, out);
}

// The first byte of a group (bits of `encoded` 3 columns wide, the others 1) at
// which the columns from the group's start reach `columns`; the group must reach it.
// Each byte's columns, summed from the group's start in four doubling steps.
[[gnu::always_inline]] inline std::size_t first_reaching(std::uint32_t encoded, std::size_t columns) noexcept {
    static constexpr std::uint8_t bit_of_byte[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    static constexpr std::uint8_t byte_of_mask[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    const Narrow bit = Narrow::table(bit_of_byte);
    const Narrow spread = lookup16(Narrow::scalar32(encoded), Narrow::table(byte_of_mask));
    const Narrow set = eq8(spread & bit, bit);
    Narrow sum = add8(Narrow::splat(1), set & Narrow::splat(2));
    sum = add8(sum, shift_up<1>(sum));
    sum = add8(sum, shift_up<2>(sum));
    sum = add8(sum, shift_up<4>(sum));
    sum = add8(sum, shift_up<8>(sum));
    // Sums are at most 48 and columns at most 76, so the signed comparison holds.
    return first_set(gt_s8(sum, Narrow::splat(static_cast<std::uint8_t>(columns - 1))));
}

// Every level classifies 64 bytes a block, in `count` vectors: a block as long as
// AVX-512's halves the per-block work of the narrower levels, which is most of the
// cost on text, and one 64-bit mask holds all of a block.
inline constexpr std::size_t width = 64;
inline constexpr std::size_t count = width / Vec::bytes;
using Mask = typename Vec::Mask;
// The most a block writes: 4 bytes for each input byte (an LF after a blank in CR LF
// mode), a soft line break per 16 bytes, and the vector stores past the end of what
// it writes.
inline constexpr std::size_t block_room = 4 * width + 3 * (width / 16) + 64;

struct BlockMasks {
    std::uint64_t encoded;    // written as "=XX"
    std::uint64_t line_ends;  // CR and LF in text mode
};

// The masks of a block from its copied bytes, LFs and CRs. In text mode the line
// ends are the LFs and the CRs right before an LF (also one in the byte after the
// block); any other CR is copied. Outside text mode both are encoded.
inline BlockMasks with_line_ends(const std::uint8_t* p, std::uint64_t copied, std::uint64_t lf, std::uint64_t cr,
                                 const ByteSets& sets) noexcept {
    if (!sets.istext) return {~copied, 0};
    const std::uint64_t before_lf = (lf >> 1) | (p[width] == '\n' ? std::uint64_t{1} << (width - 1) : 0);
    // Every CR and LF is kept out of `encoded`, whether a line end or not, so the
    // test of `encoded` does not wait for the byte after the block.
    return {~(copied | cr | lf), lf | (cr & before_lf)};
}

// The bit masks of a block from its `count` comparison masks, the first vector's
// first.
template <std::size_t n>
[[gnu::always_inline]] inline std::uint64_t block_bits_of(const std::array<Mask, n>& m) noexcept {
    if constexpr (n == 1) {
        return bits(m[0]);
    } else if constexpr (n == 2) {
        return block_bits(m[0], m[1]);
    } else {
        return block_bits(m[0], m[1], m[2], m[3]);
    }
}

[[gnu::always_inline]] inline BlockMasks classify(const std::uint8_t* p, const ByteSets& sets) noexcept {
    // b - 33 <= 93 unsigned: b is in "!" to "~".
    const Vec bias = Vec::splat('!');
    const Vec span = Vec::splat('~' - '!');
    const Vec equals = Vec::splat('=');
    const Vec excluded = Vec::splat(sets.excluded);
    const Vec tab = Vec::splat(sets.tab);
    const Vec space = Vec::splat(sets.space);
    const Vec lf = Vec::splat('\n');
    const Vec cr = Vec::splat('\r');
    std::array<Mask, count> copied, lfs, crs;
    for (std::size_t k = 0; k < count; ++k) {
        const Vec v = Vec::load(p + k * Vec::bytes);
        const Mask printable = le_u8_mask(sub8(v, bias), span);
        const Mask other = eq_mask(v, equals) | eq_mask(v, excluded);
        copied[k] = and_not(printable, other) | eq_mask(v, tab) | eq_mask(v, space);
        lfs[k] = eq_mask(v, lf);
        crs[k] = eq_mask(v, cr);
    }
    return with_line_ends(p, block_bits_of(copied), block_bits_of(lfs), block_bits_of(crs), sets);
}

// What decides whether a block without encoded bytes is its own encoding.
struct LineMasks {
    std::uint64_t lf;
    std::uint64_t cr;
    std::uint64_t blanks;  // copied as themselves
    std::uint64_t dots;
};

[[gnu::always_inline]] inline LineMasks line_masks(const std::uint8_t* p, const ByteSets& sets) noexcept {
    const Vec lf = Vec::splat('\n');
    const Vec cr = Vec::splat('\r');
    const Vec tab = Vec::splat(sets.copied_tab);
    const Vec space = Vec::splat(sets.copied_space);
    const Vec dot = Vec::splat('.');
    std::array<Mask, count> lfs, crs, blanks, dots;
    for (std::size_t k = 0; k < count; ++k) {
        const Vec v = Vec::load(p + k * Vec::bytes);
        lfs[k] = eq_mask(v, lf);
        crs[k] = eq_mask(v, cr);
        blanks[k] = eq_mask(v, tab) | eq_mask(v, space);
        dots[k] = eq_mask(v, dot);
    }
    return {block_bits_of(lfs), block_bits_of(crs), block_bits_of(blanks), block_bits_of(dots)};
}

// Whether a block without encoded bytes comes out as it stands but for at most one
// soft line break: its line ends are already the line break (and so stay as they
// are), no blank stands before one, no dot starts a line, and only its first line
// reaches the limit. Then the walk takes the block whole (with the LF after it
// when its last byte is the CR of a CR LF) and moves its state past it.
struct Whole {
    std::size_t cut;  // where the soft line break goes, width for none
    bool taken;
    bool lf_after;    // the LF after the block belongs to it
};

[[gnu::always_inline]] inline Whole take_whole(const std::uint8_t* p, const ByteSets& sets, bool crlf,
                                         runs::WalkState& s) noexcept {
    const LineMasks m = line_masks(p, sets);
    constexpr std::uint64_t last = std::uint64_t{1} << (width - 1);
    std::uint64_t starts = 0;  // where each line end begins
    std::uint64_t irregular = 0;
    bool lf_after = false;
    if (sets.istext) {
        if (crlf) {
            starts = m.cr;
            lf_after = (m.cr & last) && p[width] == '\n';
            // An LF without its CR before it, a CR without its LF after it.
            irregular = (m.lf & ~(m.cr << 1)) | (m.cr & ~((m.lf >> 1) | (lf_after ? last : 0)));
        } else {
            starts = m.lf;
            irregular = m.cr;
        }
        irregular |= (m.blanks & (starts >> 1)) | (m.dots & (m.lf << 1));
        if (s.blank_written_last && (starts & 1)) return {0, false, false};
    }
    if (irregular) return {0, false, false};
    // The first line end, or width for none.
    const std::size_t first = static_cast<std::size_t>(std::countr_zero(starts));
    // The byte that reaches the limit takes the soft line break, unless an LF follows
    // it; the rest of the line is shorter than a block. Worked out without branches:
    // whether a block breaks follows the text, which no predictor learns.
    const std::size_t line_length = s.line_length;
    // A line already past the limit that ends at once.
    if ((line_length > runs::copied_limit) & starts) return {0, false, false};
    const std::size_t reach = runs::copied_limit - std::min(line_length, runs::copied_limit);
    const bool reaches = line_length + first > runs::copied_limit;
    // The byte after the one that reaches, inside the block or the one after it.
    const bool before_lf = p[reaches ? reach + 1 : 0] == '\n';
    const bool breaks = reaches & !before_lf;
    const std::size_t cut = breaks ? reach : width;
    if (lf_after) {
        s.line_length = 0;
        s.blank_written_last = false;
        s.i += width + 1;
        return {cut, true, true};
    }
    const std::size_t after_last_lf = width - 1 - static_cast<std::size_t>(63 - std::countl_zero(m.lf | 1));
    const std::size_t unbroken = breaks ? width - reach : line_length + width;
    s.line_length = starts ? after_last_lf : unbroken;
    s.blank_written_last = (m.blanks >> (width - 1)) & 1;
    s.i += width;
    return {cut, true, false};
}

// Stores the block at p as copied bytes (a space as "_" in header mode); all width
// bytes are stored, the caller keeps as many as it takes.
inline void store_copied(const std::uint8_t* p, std::uint8_t* out, bool header) noexcept {
    for (std::size_t k = 0; k < count; ++k) {
        Vec v = Vec::load(p + k * Vec::bytes);
        if (header) v = select(eq_mask(v, Vec::splat(' ')), v, Vec::splat('_'));
        v.store(out + k * Vec::bytes);
    }
}

// A run of `size` copied bytes, with a soft line break before the byte at `cut`
// unless cut >= size.
inline bool put_copied(runs::Counter& counter, const std::uint8_t*, std::size_t size,
                                        std::size_t cut, bool) noexcept {
    return counter.add(size + (cut < size ? 1 + counter.break_size() : 0));
}

inline bool put_copied(runs::Writer& writer, const std::uint8_t* p, std::size_t size,
                                        std::size_t cut, bool header) noexcept {
    std::uint8_t*& out = writer.cursor();
    store_copied(p, out, header);
    if (cut >= size) {
        out += size;
        return true;
    }
    out += cut;
    writer.soft_break();
    store_copied(p + cut, out, header);
    out += size - cut;
    return true;
}

// A whole block of copied bytes, with a soft line break before the byte at `cut`
// unless cut == width. The writer stores the block, the break and the block from
// `cut` on unconditionally; without a break the last two land past the block's end,
// where the next block overwrites them.
inline bool put_whole(runs::Counter& counter, const std::uint8_t*, std::size_t cut,
                                       bool) noexcept {
    return counter.add(width + (cut < width ? 1 + counter.break_size() : 0));
}

[[gnu::always_inline]] inline bool put_whole(runs::Writer& writer, const std::uint8_t* p, std::size_t cut,
                                       bool header) noexcept {
    std::uint8_t*& out = writer.cursor();
    const std::size_t break_size = 1 + (writer.crlf() ? 2 : 1);
    static constexpr std::uint8_t breaks[2][4] = {{'=', '\n', 0, 0}, {'=', '\r', '\n', 0}};
    store_copied(p, out, header);
    std::memcpy(out + cut, breaks[writer.crlf()], 4);
    store_copied(p + cut, out + cut + break_size, header);
    out += width + (cut < width ? break_size : 0);
    return true;
}

// The sinks of the loop over whole blocks: the writer's cursor or the counter's
// count as a value, put back when the loop ends.
struct WriteCursor {
    std::uint8_t* out;
    std::uint8_t* end;
    std::size_t break_size;
    bool fits() const noexcept { return static_cast<std::size_t>(end - out) >= block_room; }
    [[gnu::always_inline]] void put(const std::uint8_t* p, std::size_t cut, bool header) noexcept {
        static constexpr std::uint8_t breaks[2][4] = {{'=', '\n', 0, 0}, {'=', '\r', '\n', 0}};
        store_copied(p, out, header);
        std::memcpy(out + cut, breaks[break_size - 2], 4);
        store_copied(p + cut, out + cut + break_size, header);
        out += width + (cut < width ? break_size : 0);
    }
    void commit(runs::Writer& writer) const noexcept { writer.cursor() = out; }
};

struct CountCursor {
    std::size_t count;
    std::size_t limit;
    std::size_t break_size;
    bool fits() const noexcept { return limit - count >= block_room; }
    void put(const std::uint8_t*, std::size_t cut, bool) noexcept { count += width + (cut < width ? break_size : 0); }
    void commit(runs::Counter& counter) const noexcept { counter.set_count(count); }
};

inline WriteCursor fast_cursor(runs::Writer& writer) noexcept {
    return {writer.cursor(), writer.end(), std::size_t{1} + (writer.crlf() ? 2 : 1)};
}

inline CountCursor fast_cursor(runs::Counter& counter) noexcept {
    return {counter.count(), counter.limit(), 1 + counter.break_size()};
}

// A group of `size` <= 16 bytes whose encoded ones are the bits of `encoded`, with a
// soft line break before the byte at `cut` unless cut >= size. Inlined into the
// walk: as a call (clang made one of the writer's), every vector constant of the
// walk is reloaded after it.
[[gnu::always_inline]] inline bool put_group(runs::Counter& counter, const std::uint8_t*, std::size_t size,
                                             std::uint32_t encoded, std::size_t cut, bool) noexcept {
    return counter.add(size + 2 * static_cast<std::size_t>(Vec::count_bits16(encoded)) +
                       (cut < size ? 1 + counter.break_size() : 0));
}

[[gnu::always_inline]] inline bool put_group(runs::Writer& writer, const std::uint8_t* p, std::size_t size,
                                             std::uint32_t encoded, std::size_t cut, bool header) noexcept {
    std::uint8_t*& out = writer.cursor();
    const std::size_t length = size + 2 * static_cast<std::size_t>(Vec::count_bits16(encoded));
    if (cut >= size) {
        expand16(p, encoded, header, out);
        out += length;
        return true;
    }
    // Expanded aside, then stored in two pieces around the soft line break.
    alignas(16) std::uint8_t expanded[112];
    expand16(p, encoded, header, expanded);
    const std::size_t head = cut + 2 * static_cast<std::size_t>(Vec::count_bits16(encoded & ((1u << cut) - 1)));
    copy48(expanded, out);
    out += head;
    writer.soft_break();
    copy48(expanded + head, out);
    out += length - head;
    return true;
}

struct Segment {
    std::size_t taken;  // bytes taken; fewer than the segment's when the next needs the reference step
    bool ok;            // false when the sink ended the walk
};

// The `size` bytes at p, copied or encoded (the bits of `encoded`), none a line end.
template <typename Sink>
[[gnu::always_inline]] inline Segment segment(const std::uint8_t* p, std::size_t size, std::uint64_t encoded, bool header,
                                        runs::WalkState& s, Sink& sink) noexcept {
    std::size_t taken = size;
    if (encoded == 0) {
        // The byte at `cut` is the first to reach the limit.
        std::size_t cut = s.line_length >= runs::copied_limit ? 0 : runs::copied_limit - s.line_length;
        if (cut < size && p[cut + 1] == '\n') {
            // A copied byte before an LF gets no soft line break.
            taken = cut;
            cut = size;
        }
        if (taken != 0 && !put_copied(sink, p, taken, cut, header)) return {0, false};
        s.line_length = cut < taken ? taken - cut : s.line_length + taken;
    } else {
        for (std::size_t offset = 0; offset < size; offset += 16) {
            const std::size_t group = size - offset < 16 ? size - offset : 16;
            const auto bits = static_cast<std::uint32_t>((encoded >> offset) & 0xFFFF);
            const std::size_t columns = group + 2 * static_cast<std::size_t>(Vec::count_bits16(bits));
            if (s.line_length + columns < line_limit) {
                if (!put_group(sink, p + offset, group, bits, group, header)) return {0, false};
                s.line_length += columns;
                continue;
            }
            const std::size_t cut = first_reaching(bits, line_limit - s.line_length);
            const std::size_t before = cut + 2 * static_cast<std::size_t>(Vec::count_bits16(bits & ((1u << cut) - 1)));
            if (!((bits >> cut) & 1) && p[offset + cut + 1] == '\n') {
                // A copied byte before an LF gets no soft line break.
                if (cut != 0 && !put_group(sink, p + offset, cut, bits & ((1u << cut) - 1), cut, header))
                    return {0, false};
                s.line_length += before;
                taken = offset + cut;
                break;
            }
            if (!put_group(sink, p + offset, group, bits, cut, header)) return {0, false};
            s.line_length = columns - before;
        }
    }
    if (taken != 0) {
        const std::uint8_t last = p[taken - 1];
        s.blank_written_last = !((encoded >> (taken - 1)) & 1) && (last == '\t' || (last == ' ' && !header));
    }
    return {taken, true};
}

// The walk of qp_encode::walk with blocks; same results for every input.
// `usual` compiles the walk for the default flags, whose byte sets are then constants
// the loop holds in registers rather than sets up again for every block.
template <bool usual, typename Sink>
bool block_walk(std::span<const std::uint8_t> in, Mode mode, Sink& sink) noexcept {
    const std::size_t n = in.size();
    const std::uint8_t* const data = in.data();
    const Flags flags = usual ? Flags{} : mode.flags;
    const ByteSets sets = byte_sets(flags);
    runs::WalkState s;
    while (s.i + 2 * width <= n && sink.room(block_room)) {
        {
            // Whole blocks of text in a row, with the walk's state and the sink's
            // cursor in registers: below, where they are passed on, they stay in
            // memory, and each block would wait for them there.
            runs::WalkState t = s;
            auto cursor = fast_cursor(sink);
            while (t.i + 2 * width <= n && cursor.fits()) {
                const std::uint8_t* const q = data + t.i;
                if ((t.line_length == 0 && q[0] == '.') || classify(q, sets).encoded != 0) break;
                runs::WalkState next = t;
                const Whole whole = take_whole(q, sets, mode.crlf, next);
                if (!whole.taken || whole.lf_after) break;
                cursor.put(q, whole.cut, flags.header);
                t = next;
            }
            cursor.commit(sink);
            s = t;
            if (s.i + 2 * width > n || !sink.room(block_room)) break;
        }
        const std::uint8_t* const p = data + s.i;
        // A dot that may have to be encoded.
        if (s.line_length == 0 && p[0] == '.') {
            if (!qp_encode::step(in, flags, s.i, s.line_length, s.blank_written_last, sink)) return false;
            continue;
        }
        const BlockMasks masks = classify(p, sets);
        if (masks.encoded == 0) {
            const Whole whole = take_whole(p, sets, mode.crlf, s);
            if (whole.taken) {
                if (whole.lf_after) {
                    if (!put_copied(sink, p, width, whole.cut, flags.header) || !sink.copied('\n')) return false;
                } else if (!put_whole(sink, p, whole.cut, flags.header)) {
                    return false;
                }
                continue;
            }
        }
        // The block's segments and the line ends between them, until the block ends
        // or something needs the reference step.
        std::size_t at = 0;
        bool reference = false;
        for (;;) {
            const std::uint64_t ends = masks.line_ends >> at;
            const std::size_t size = ends ? static_cast<std::size_t>(std::countr_zero(ends)) : width - at;
            const std::uint64_t encoded =
                (masks.encoded >> at) & (size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1);
            const Segment done = segment(p + at, size, encoded, flags.header, s, sink);
            if (!done.ok) return false;
            at += done.taken;
            if (done.taken != size) {
                reference = true;
                break;
            }
            if (at == width) break;
            // A CR without an LF after it is copied, by the reference step.
            const bool pair = p[at] == '\r';
            if (pair && p[at + 1] != '\n') {
                reference = true;
                break;
            }
            if (!sink.line_end(s.blank_written_last)) return false;
            s.line_length = 0;
            s.blank_written_last = false;
            at += pair ? 2 : 1;
            break;
        }
        s.i += at;
        if (reference && !qp_encode::step(in, flags, s.i, s.line_length, s.blank_written_last, sink)) return false;
    }
    return runs::walk_from<TailScan>(in, mode, sink, s);
}

// Same contract as qp_encode::measure.
inline Measure measure(std::span<const std::uint8_t> in, Mode mode, std::size_t limit) noexcept {
    runs::Counter counter(mode, limit);
    const bool fits = is_usual(mode.flags) ? block_walk<true>(in, mode, counter)
                                           : block_walk<false>(in, mode, counter);
    return {counter.count(), fits};
}

// Same contract as qp_encode::encode. A block is taken only with room for all it
// may store, so the writes stay inside the capacity whatever the input holds by now.
inline Measure encode(std::span<const std::uint8_t> in, Mode mode, std::uint8_t* out,
                                       std::size_t capacity) noexcept {
    runs::Writer writer(mode, out, capacity);
    const bool fits = is_usual(mode.flags) ? block_walk<true>(in, mode, writer)
                                           : block_walk<false>(in, mode, writer);
    return {writer.written(), fits};
}

