// The block walk of the quoted-printable encoder at one vector width. Included by
// kernels/x86/qp_encode.hpp once per level, with
//   MORLIX_QP_LEVEL   the namespace of the level
//   MORLIX_QP_TARGET  its target attribute
//   MORLIX_QP_WIDTH   bytes classified per block, 64
//   MORLIX_QP_AVX512 or MORLIX_QP_AVX2 for those instructions, neither for SSSE3
// so that the walk and everything it inlines are compiled for that level.
//
// A block is classified into the bytes written as "=XX" and the line ends. The bytes
// before the first line end form a segment of copied and encoded bytes only, whose
// soft line breaks follow from the line length by arithmetic: a segment of copied
// bytes has at most one (a block is shorter than a line), and so has each group of
// 16 bytes of a mixed segment (16 encoded bytes fill 48 columns). Line ends, a dot
// at the start of a line and a copied byte that would take a soft line break before
// an LF go through the reference step; the last 2 * width bytes of the input go
// through the portable walk, which knows the rules of the last byte.

namespace MORLIX_QP_LEVEL {

inline constexpr std::size_t width = MORLIX_QP_WIDTH;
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
    constexpr std::uint64_t all = width == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
    if (!sets.istext) return {~copied & all, 0};
    const std::uint64_t before_lf = (lf >> 1) | (p[width] == '\n' ? std::uint64_t{1} << (width - 1) : 0);
    const std::uint64_t line_ends = lf | (cr & before_lf);
    return {~(copied | cr | line_ends) & all, line_ends};
}

MORLIX_QP_TARGET inline BlockMasks classify(const std::uint8_t* p, const ByteSets& sets) noexcept {
#if MORLIX_QP_AVX512
    const __m512i v = _mm512_loadu_si512(p);
    const __mmask64 printable = _mm512_cmple_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8(33)),
                                                       _mm512_set1_epi8(126 - 33));
    const __mmask64 excluded = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('=')) |
                               _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(sets.excluded)));
    const __mmask64 blanks = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(sets.tab))) |
                             _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(sets.space)));
    const std::uint64_t lf = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n'));
    const std::uint64_t cr = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
    return with_line_ends(p, (printable & ~excluded) | blanks, lf, cr, sets);
#elif MORLIX_QP_AVX2
    // Each 32-byte half of the block.
    std::uint64_t copied_bits = 0, lf = 0, cr = 0;
    for (std::size_t half = 0; half < width; half += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
        const __m256i shifted = _mm256_sub_epi8(v, _mm256_set1_epi8(33));
        const __m256i printable = _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, _mm256_set1_epi8(126 - 33)), shifted);
        const __m256i excluded = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('=')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(sets.excluded))));
        const __m256i blanks = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(sets.tab))),
                                               _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(sets.space))));
        const __m256i copied = _mm256_or_si256(_mm256_andnot_si256(excluded, printable), blanks);
        copied_bits |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(copied))} << half;
        lf |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))))} << half;
        cr |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'))))} << half;
    }
    return with_line_ends(p, copied_bits, lf, cr, sets);
#else
    // Each 16-byte quarter of the block.
    std::uint64_t copied_bits = 0, lf = 0, cr = 0;
    for (std::size_t part = 0; part < width; part += 16) {
        const __m128i v = load16(p + part);
        const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(33));
        const __m128i printable = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(126 - 33)), shifted);
        const __m128i excluded = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('=')),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(sets.excluded))));
        const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(sets.tab))),
                                            _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(sets.space))));
        const __m128i copied = _mm_or_si128(_mm_andnot_si128(excluded, printable), blanks);
        copied_bits |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(copied))} << part;
        lf |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))))} << part;
        cr |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))))} << part;
    }
    return with_line_ends(p, copied_bits, lf, cr, sets);
#endif
}

// What decides whether a block without encoded bytes is its own encoding.
struct LineMasks {
    std::uint64_t lf;
    std::uint64_t cr;
    std::uint64_t blanks;  // copied as themselves
    std::uint64_t dots;
};

MORLIX_QP_TARGET inline LineMasks line_masks(const std::uint8_t* p, const ByteSets& sets) noexcept {
#if MORLIX_QP_AVX512
    const __m512i v = _mm512_loadu_si512(p);
    return {_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')), _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')),
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(sets.copied_tab))) |
                _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(sets.copied_space))),
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('.'))};
#elif MORLIX_QP_AVX2
    LineMasks m{0, 0, 0, 0};
    for (std::size_t half = 0; half < width; half += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
        const __m256i lf = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'));
        const __m256i cr = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r'));
        const __m256i blanks = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(sets.copied_tab))),
                                               _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(sets.copied_space))));
        const __m256i dots = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('.'));
        m.lf |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lf))} << half;
        m.cr |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(cr))} << half;
        m.blanks |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(blanks))} << half;
        m.dots |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(dots))} << half;
    }
    return m;
#else
    LineMasks m{0, 0, 0, 0};
    for (std::size_t part = 0; part < width; part += 16) {
        const __m128i v = load16(p + part);
        const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(sets.copied_tab))),
                                            _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(sets.copied_space))));
        m.lf |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))))} << part;
        m.cr |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))))} << part;
        m.blanks |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(blanks))} << part;
        m.dots |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))))} << part;
    }
    return m;
#endif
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

[[gnu::always_inline]] MORLIX_QP_TARGET inline Whole take_whole(const std::uint8_t* p, const ByteSets& sets, bool crlf,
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
    const std::size_t first = width == 64 ? static_cast<std::size_t>(std::countr_zero(starts))
                                          : static_cast<std::size_t>(std::countr_zero(starts | (std::uint64_t{1} << (width & 63))));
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
MORLIX_QP_TARGET inline void store_copied(const std::uint8_t* p, std::uint8_t* out, bool header) noexcept {
#if MORLIX_QP_AVX512
    __m512i v = _mm512_loadu_si512(p);
    if (header) v = _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')), v, _mm512_set1_epi8('_'));
    _mm512_storeu_si512(out, v);
#elif MORLIX_QP_AVX2
    for (std::size_t half = 0; half < width; half += 32) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
        if (header) {
            const __m256i spaces = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
            v = _mm256_blendv_epi8(v, _mm256_set1_epi8('_'), spaces);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + half), v);
    }
#else
    for (std::size_t part = 0; part < width; part += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + part), copied16(p + part, header));
    }
#endif
}

// A run of `size` copied bytes, with a soft line break before the byte at `cut`
// unless cut >= size.
MORLIX_QP_TARGET inline bool put_copied(runs::Counter& counter, const std::uint8_t*, std::size_t size,
                                        std::size_t cut, bool) noexcept {
    return counter.add(size + (cut < size ? 1 + counter.break_size() : 0));
}

MORLIX_QP_TARGET inline bool put_copied(runs::Writer& writer, const std::uint8_t* p, std::size_t size,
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
MORLIX_QP_TARGET inline bool put_whole(runs::Counter& counter, const std::uint8_t*, std::size_t cut,
                                       bool) noexcept {
    return counter.add(width + (cut < width ? 1 + counter.break_size() : 0));
}

[[gnu::always_inline]] MORLIX_QP_TARGET inline bool put_whole(runs::Writer& writer, const std::uint8_t* p, std::size_t cut,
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
    [[gnu::always_inline]] MORLIX_QP_TARGET void put(const std::uint8_t* p, std::size_t cut, bool header) noexcept {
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
// soft line break before the byte at `cut` unless cut >= size.
MORLIX_QP_TARGET inline bool put_group(runs::Counter& counter, const std::uint8_t*, std::size_t size,
                                       std::uint32_t encoded, std::size_t cut, bool) noexcept {
    return counter.add(size + 2 * static_cast<std::size_t>(std::popcount(encoded)) +
                       (cut < size ? 1 + counter.break_size() : 0));
}

MORLIX_QP_TARGET inline bool put_group(runs::Writer& writer, const std::uint8_t* p, std::size_t size,
                                       std::uint32_t encoded, std::size_t cut, bool header) noexcept {
    std::uint8_t*& out = writer.cursor();
    const std::size_t length = size + 2 * static_cast<std::size_t>(std::popcount(encoded));
    if (cut >= size) {
        expand16(p, encoded, header, out);
        out += length;
        return true;
    }
    // Expanded aside, then stored in two pieces around the soft line break.
    alignas(16) std::uint8_t expanded[112];
    expand16(p, encoded, header, expanded);
    const std::size_t head = cut + 2 * static_cast<std::size_t>(std::popcount(encoded & ((1u << cut) - 1)));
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
[[gnu::always_inline]] MORLIX_QP_TARGET inline Segment segment(const std::uint8_t* p, std::size_t size, std::uint64_t encoded, bool header,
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
            const std::size_t columns = group + 2 * static_cast<std::size_t>(std::popcount(bits));
            if (s.line_length + columns < line_limit) {
                if (!put_group(sink, p + offset, group, bits, group, header)) return {0, false};
                s.line_length += columns;
                continue;
            }
            const std::size_t cut = first_reaching(bits, line_limit - s.line_length);
            const std::size_t before = cut + 2 * static_cast<std::size_t>(std::popcount(bits & ((1u << cut) - 1)));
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
MORLIX_QP_TARGET bool block_walk(std::span<const std::uint8_t> in, Mode mode, Sink& sink) noexcept {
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
    return runs::walk_from<Sse2Scan>(in, mode, sink, s);
}

// Same contract as qp_encode::measure.
MORLIX_QP_TARGET inline Measure measure(std::span<const std::uint8_t> in, Mode mode, std::size_t limit) noexcept {
    runs::Counter counter(mode, limit);
    const bool fits = is_usual(mode.flags) ? MORLIX_QP_LEVEL::block_walk<true>(in, mode, counter)
                                           : MORLIX_QP_LEVEL::block_walk<false>(in, mode, counter);
    return {counter.count(), fits};
}

// Same contract as qp_encode::encode. A block is taken only with room for all it
// may store, so the writes stay inside the capacity whatever the input holds by now.
MORLIX_QP_TARGET inline Measure encode(std::span<const std::uint8_t> in, Mode mode, std::uint8_t* out,
                                       std::size_t capacity) noexcept {
    runs::Writer writer(mode, out, capacity);
    const bool fits = is_usual(mode.flags) ? MORLIX_QP_LEVEL::block_walk<true>(in, mode, writer)
                                           : MORLIX_QP_LEVEL::block_walk<false>(in, mode, writer);
    return {writer.written(), fits};
}

}  // namespace MORLIX_QP_LEVEL
