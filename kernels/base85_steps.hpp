// Base85 steps and loops over a vector wrapper type V (kernels/x86/vec.hpp,
// kernels/arm/vec.hpp): written once, compiled once per level. No include guard: a
// level's kernel file includes this inside its target region, in a namespace of its
// own, and gets that level's copy. It needs kernels/base85_tables.hpp included before.
//
// Each 16-byte lane holds three groups: their 12 bytes, big-endian 32-bit values in
// the lane's first three 32-bit words, or their 15 digits, one per byte, in text
// order. The loops take runs of such blocks and leave everything else to the scalar
// core: the last few groups, and for Ascii85 the abbreviations, lines too short for a
// block and whatever else does not fit the shape, after which they go on in blocks.
//
// A Block gives the loops a level's loads and stores (LaneBlock below for one lane):
//
//   using Vector = V;
//   static constexpr std::size_t groups;   // 3 per lane
//   static constexpr std::size_t reads;    // bytes load_bytes reads, at least 4 * groups + 4
//   static constexpr std::size_t stores;   // bytes store_bytes writes, at most 4 * groups + 4
//   static V load_bytes(const std::uint8_t* in);         // lane l: in[12l, 12l + 12) at bytes 0-11
//   static void store_text(V, std::uint8_t* out);        // lane l's bytes 0-14 at out + 15l; writes 5 * groups + 1
//   static V load_text(const std::uint8_t* in);          // lane l: in[15l, 15l + 16)
//   // As load_text of the characters at in[0, r) followed by those from in + r + skip;
//   // reads below in + 5 * groups + 1 + skip.
//   static V load_text_across(const std::uint8_t* in, std::size_t r, std::size_t skip);
//   static void store_bytes(V, std::uint8_t* out);       // lane l's bytes 0-11 at out + 12l

// Bytes 0-11 of each lane to the three groups' values.
template <class V>
MORLIX_VEC_OP V group_values(V bytes) noexcept {
    static constexpr std::uint8_t order[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 0x80, 0x80, 0x80, 0x80};
    return pick(bytes, V::table(order));
}

// The digits (0-84) of the values in the 32-bit words of N registers, before they are
// put in text order: in `v`, each word's bytes d3 d4 d1 d2; in `first`, d0 in the
// word's low byte (its other bytes 0). A value v is high * 85^2 + low with high = (v *
// 0x9121B243) >> 44, exact for every 32-bit v, and high (below 594451) is d0 * 85^2 +
// middle with d0 = (high * 297230) >> 31, exact below 692285. low and middle, both below 85^2 and so known from
// their low 16 bits, split into two digits each by one 16-bit division: x / 85 is
// (x * 12337) >> 20 for every x below 15196.
//
// The steps go over N registers side by side: one block's chain of steps is long
// (some 45 cycles), and with two or three of them interleaved the processor overlaps
// them where its scheduler would hold too few of one block's steps to overlap blocks.
template <class V, std::size_t N>
MORLIX_VEC_OP void digit_parts(V (&v)[N], V (&first)[N]) noexcept {
    V high[N], low[N], pair[N], q[N];
    for (std::size_t k = 0; k < N; ++k) high[k] = shr32<12>(mulhi_u32(v[k], V::splat32(0x9121B243)));
    for (std::size_t k = 0; k < N; ++k) low[k] = sub16(v[k], mullo16(high[k], V::splat32(7225)));
    for (std::size_t k = 0; k < N; ++k) {
        first[k] = mulhi31(high[k], V::splat32(594460 / 2));
    }
    for (std::size_t k = 0; k < N; ++k) {
        const V middle = sub16(high[k], mullo16(first[k], V::splat32(7225)));
        pair[k] = low_words(low[k], middle);
    }
    for (std::size_t k = 0; k < N; ++k) q[k] = shr16<5>(mulhi15(pair[k], V::splat16(12337)));
    for (std::size_t k = 0; k < N; ++k) {
        // Each 16 bits q + ((x - 85q) << 8), which is (x << 8) - q * (85 * 256 - 1).
        v[k] = sub16(shl16<8>(pair[k]), mullo16(q[k], hidden(V::splat16(85 * 256 - 1))));
    }
}

// The 15 digits of each lane's three values, at bytes 0-14 in text order; byte 15 is 0.
template <class V, std::size_t N>
MORLIX_VEC_OP void digits(V (&v)[N]) noexcept {
    V d0[N];
    digit_parts(v, d0);
    static constexpr std::uint8_t from_four[16] = {0x80, 2, 3, 0, 1, 0x80, 6, 7, 4, 5, 0x80, 10, 11, 8, 9, 0x80};
    static constexpr std::uint8_t from_d0[16] = {0,    0x80, 0x80, 0x80, 0x80, 4,    0x80, 0x80,
                                                 0x80, 0x80, 8,    0x80, 0x80, 0x80, 0x80, 0x80};
    for (std::size_t k = 0; k < N; ++k) v[k] = pick(v[k], V::table(from_four)) | pick(d0[k], V::table(from_d0));
}

template <class V>
MORLIX_VEC_OP V digits(V v) noexcept {
    V one[1] = {v};
    digits(one);
    return one[0];
}

// Entry `index` (below 96) of a table of the alphabet: with 16-entry lookups the
// exclusive or of the lookups in the six rows of `rows`, the index less 16 for each
// row after the first (kernels/base85_tables.hpp), spelled out one by one so that
// each row stays a constant of the code; with 64-entry lookups two of them in the
// `plain` rows.
template <class V, const base85::tables::Alphabet& A, auto rows, auto plain>
MORLIX_VEC_OP V lookup96(V index) noexcept {
    if constexpr (V::wide_lookup) {
        const auto& t = A.*plain;
        return lookup64(V::table(t[0]), V::table(t[1]), V::table(t[2]), V::table(t[3]), index) |
               lookup32(V::table(t[4]), V::table(t[5]), sub8(index, V::splat(64)));
    } else {
        const V sixteen = V::splat(16);
        V x = lookup16(V::table((A.*rows)[0]), index);
        index = sub8(index, sixteen);
        x = x ^ lookup16(V::table((A.*rows)[1]), index);
        index = sub8(index, sixteen);
        x = x ^ lookup16(V::table((A.*rows)[2]), index);
        index = sub8(index, sixteen);
        x = x ^ lookup16(V::table((A.*rows)[3]), index);
        index = sub8(index, sixteen);
        x = x ^ lookup16(V::table((A.*rows)[4]), index);
        index = sub8(index, sixteen);
        return x ^ lookup16(V::table((A.*rows)[5]), index);
    }
}

// Digits to the characters of alphabet A.
template <class V, const base85::tables::Alphabet& A>
MORLIX_VEC_OP V characters(V d) noexcept {
    if constexpr (!V::wide_lookup && A.in_runs) {
        // The class: 0 below 62, d - 61 from there, plus one past each run's end (the
        // comparisons give -1 where they hold).
        const V runs = sub8(sub8(subs_u8(d, V::splat(61)), gt_s8(d, V::splat(9))), gt_s8(d, V::splat(35)));
        const V offset =
            lookup16(V::table(A.offsets[0]), runs) ^ lookup16(V::table(A.offsets[1]), sub8(runs, V::splat(16)));
        return add8(d, offset);
    } else {
        return lookup96<V, A, &base85::tables::Alphabet::chars, &base85::tables::Alphabet::plain_chars>(d);
    }
}

// The digits of the characters of alphabet A; `bad` gets a byte with its top bit set
// for each character outside it.
template <class V, const base85::tables::Alphabet& A>
MORLIX_VEC_OP V values_of(V c, V& bad) noexcept {
    const V from_space = sub8(c, V::splat(0x20));
    const V v = lookup96<V, A, &base85::tables::Alphabet::values, &base85::tables::Alphabet::plain_values>(from_space);
    // Below 0x20 the index, from 0x80 the character has its top bit set.
    bad = v | c | from_space;
    return v;
}

// The Ascii85 digits of c ("!" to "u"); `bad` gets 0xFF for each other byte.
template <class V>
MORLIX_VEC_OP V ascii85_digits(V c, V& bad) noexcept {
    // "!" to "u" to -128 to -44 as signed bytes, every other byte above.
    const V shifted = add8(c, V::splat(static_cast<std::uint8_t>(0x80 - ascii85_zero)));
    bad = gt_s8(shifted, V::splat(0x80 + 84));
    return add8(shifted, V::splat(0x80));
}

// Each lane's 15 digits to its three groups' bytes at bytes 0-11 (zeros after them),
// and `overflow` all ones in the 32-bit word of each group worth more than 2^32 - 1.
// With P = d0 * 85 + d1 and M = d2 * 85 + d3 (one multiply-add of bytes), the value is
// P * 85^3 + M * 85 + d4, and 85^3 = 9 * 2^16 + 24301: so it is low + (9P << 16) with
// low = P * 24301 + M * 85 + d4 below 2^31, and its top 16 bits are 9P + (low >> 16).
template <class V>
MORLIX_VEC_OP V join(V d, V& overflow) noexcept {
    static constexpr std::uint8_t leading[16] = {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 0x80, 0x80, 0x80, 0x80};
    static constexpr std::uint8_t last[16] = {4,    0x80, 0x80, 0x80, 9,    0x80, 0x80, 0x80,
                                              14,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    static constexpr std::uint8_t order[16] = {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 0x80, 0x80, 0x80, 0x80};
    const V pairs = maddubs(pick(d, V::table(leading)), V::splat16(0x0155));
    const V low = add32(madd16(pairs, V::splat32(85u << 16 | 24301)), pick(d, V::table(last)));
    const V nine = madd16(pairs, V::splat32(9));
    overflow = gt_s32(add32(nine, shr32<16>(low)), V::splat32(0xFFFF));
    return pick(add32(low, shl32<16>(nine)), V::table(order));
}

// The characters at in[0, r) then from in + r + skip, 16 of them: two loads and a
// select.
template <class V>
MORLIX_VEC_OP V chars_across(const std::uint8_t* in, std::size_t r, std::size_t skip) noexcept {
    return select(V::load(base85::tables::window.from + 32 - r), V::load(in), V::load(in + skip));
}

// The Block of one lane: every load and store is the vector's own.
template <class V>
struct LaneBlock {
    static_assert(V::bytes == 16);
    using Vector = V;
    static constexpr std::size_t groups = 3;
    static constexpr std::size_t reads = 16;
    static constexpr std::size_t stores = 16;
    MORLIX_VEC_OP static V load_bytes(const std::uint8_t* in) noexcept { return V::load(in); }
    MORLIX_VEC_OP static void store_text(V text, std::uint8_t* out) noexcept { text.store(out); }
    MORLIX_VEC_OP static V load_text(const std::uint8_t* in) noexcept { return V::load(in); }
    MORLIX_VEC_OP static V load_text_across(const std::uint8_t* in, std::size_t r, std::size_t skip) noexcept {
        return chars_across<V>(in, r, skip);
    }
    MORLIX_VEC_OP static void store_bytes(V bytes, std::uint8_t* out) noexcept { bytes.store(out); }
};

// ------------------------------------------------------------------ loops

// Encodes whole blocks of groups into the characters of A while B::reads bytes can be
// read (so that at least one group follows, whose characters the store's extra byte
// lies under), three blocks at a time (two left the loop waiting on the multiplies'
// latency); returns the bytes taken, a multiple of 4.
template <class B, const base85::tables::Alphabet& A>
MORLIX_VEC_OP std::size_t encode_run(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    using V = typename B::Vector;
    constexpr std::size_t bytes = 4 * B::groups;
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    std::size_t i = 0;
    constexpr std::size_t U = 3;
    for (; n - i >= B::reads + (U - 1) * bytes; i += U * bytes, out += 5 * U * B::groups) {
        V v[U];
        for (std::size_t k = 0; k < U; ++k) v[k] = group_values(B::load_bytes(in + i + k * bytes));
        digits(v);
        for (std::size_t k = 0; k < U; ++k) B::store_text(characters<V, A>(v[k]), out + 5 * k * B::groups);
    }
    for (; n - i >= B::reads; i += bytes, out += 5 * B::groups) {
        B::store_text(characters<V, A>(digits(group_values(B::load_bytes(in + i)))), out);
    }
    return i;
}

// Encodes rounds of Q::bytes while they can be read: registers of four groups a lane,
// denser for the arithmetic than the blocks' three; the digits of each pair of lanes
// (eight groups) go to their 40 characters by picks from three registers. Q gives the
// loads and stores:
//
//   using Vector = V;
//   static constexpr std::size_t pairs;   // register pairs a round, even
//   static constexpr std::size_t bytes;   // taken a round, 32 * pairs a lane
//   static V load(const std::uint8_t* in, std::size_t k);   // register k of 2 * pairs
//   // The characters of register pair h in three registers, the last with 8.
//   static void store(V first, V second, V third, std::uint8_t* out, std::size_t h);
//
// Returns the bytes taken, a multiple of Q::bytes.
template <class Q, const base85::tables::Alphabet& A>
MORLIX_VEC_OP std::size_t encode_eights(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    using V = typename Q::Vector;
    const auto& t = base85::tables::eights;
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    std::size_t i = 0;
    for (; n - i >= Q::bytes; i += Q::bytes, out += Q::bytes / 4 * 5) {
        // Many registers in flight: fewer leave the loop waiting on the multiplications'
        // latency (at 1 MiB, four pairs a round ran 11-16% faster than two).
        V v[2 * Q::pairs], first[2 * Q::pairs];
        for (std::size_t k = 0; k < 2 * Q::pairs; ++k) v[k] = pick(Q::load(in + i, k), V::table(t.swap));
        digit_parts(v, first);
        // The first digits of two pairs share one register, turned into characters once.
        for (std::size_t h = 0; h < Q::pairs; h += 2) {
            const V d = characters<V, A>(first[2 * h] | shl32<8>(first[2 * h + 1]) | shl32<16>(first[2 * h + 2]) |
                                         shl32<24>(first[2 * h + 3]));
            for (std::size_t u = 0; u < 2; ++u) {
                const V a = characters<V, A>(v[2 * (h + u)]);
                const V b = characters<V, A>(v[2 * (h + u) + 1]);
                const auto firsts = [&](std::size_t j) {
                    return pick(d, u ? V::table(t.upper[j]) : V::table(t.from[j][2]));
                };
                Q::store(pick(a, V::table(t.from[0][0])) | firsts(0),
                         pick(a, V::table(t.from[1][0])) | pick(b, V::table(t.from[1][1])) | firsts(1),
                         pick(b, V::table(t.from[2][1])) | firsts(2), out, h + u);
            }
        }
    }
    return i;
}

// Decodes whole blocks of characters of A while a group follows them (under the
// store's extra bytes); stops before a block with a character outside A or a group
// over 2^32 - 1. Returns the characters taken, a multiple of 5; `out` moves on.
template <class B, const base85::tables::Alphabet& A>
MORLIX_VEC_OP std::size_t decode_run(std::span<const std::uint8_t> input, std::uint8_t*& out) noexcept {
    using V = typename B::Vector;
    constexpr std::size_t chars = 5 * B::groups;
    static constexpr std::uint8_t text_bytes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const V text = V::table(text_bytes);
    std::size_t i = 0;
    for (; n - i >= chars + 5; i += chars, out += 4 * B::groups) {
        V bad, overflow;
        const V bytes = join(values_of<V, A>(B::load_text(in + i), bad), overflow);
        if (any_top((bad & text) | overflow)) break;
        B::store_bytes(bytes, out);
    }
    return i;
}

// Where an Ascii85 block's characters go: straight to the output where they fit on
// the line, through Lines where they do not.
template <class B>
MORLIX_VEC_OP void put_text(typename B::Vector text, Lines& lines, std::size_t wrap) noexcept {
    constexpr std::size_t chars = 5 * B::groups;
    if (!wrap) {
        B::store_text(text, lines.out);
        lines.out += chars;
    } else if (lines.column + chars <= wrap) {
        B::store_text(text, lines.out);
        lines.out += chars;
        lines.column += chars;
    } else {
        std::uint8_t block[chars + 1];
        B::store_text(text, block);
        lines.put(block, chars);
    }
}

// The Ascii85 encoder's blocks while B::reads bytes can be read from `i`, two at a
// time where it can: a pair with a group that "z" or "y" stands for is the core's
// up to the second block.
template <class B>
MORLIX_VEC_OP std::size_t ascii85_encode_run(const std::uint8_t* in, std::size_t n, std::size_t i, Lines& lines,
                                             const Ascii85Options& options) noexcept {
    using V = typename B::Vector;
    constexpr std::size_t bytes = 4 * B::groups;
    static constexpr std::uint8_t group_bytes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0};
    const V groups = V::table(group_bytes);
    const V spaces = V::splat32(0x20202020);
    const V zero = V::splat(ascii85_zero);
    for (; n - i >= B::reads; i += bytes) {
        const bool two = n - i >= B::reads + bytes;
        V v[2] = {group_values(B::load_bytes(in + i)), group_values(B::load_bytes(in + i + (two ? bytes : 0)))};
        V abbreviated = eq32(v[0], V::zero()) | eq32(v[1], V::zero());
        if (options.fold_spaces) abbreviated = abbreviated | eq32(v[0], spaces) | eq32(v[1], spaces);
        if (any(abbreviated & groups)) {
            ascii85_encode_groups(in + i, bytes, options.fold_spaces, lines);
            continue;
        }
        digits(v);
        put_text<B>(add8(v[0], zero), lines, options.wrap);
        if (two) {
            put_text<B>(add8(v[1], zero), lines, options.wrap);
            i += bytes;
        }
    }
    return i;
}

// The Ascii85 encoder over blocks of B, then of the smaller S, then the core.
template <class B, class S = B>
MORLIX_VEC_OP std::size_t ascii85_encode_blocks(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                Ascii85Options options) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    Lines lines{out, options.wrap};
    if (options.adobe) {
        *lines.out++ = '<';
        *lines.out++ = '~';
        lines.column = 2;
    }
    std::size_t i = ascii85_encode_run<B>(in, n, 0, lines, options);
    if constexpr (!std::is_same_v<B, S>) i = ascii85_encode_run<S>(in, n, i, lines, options);
    const std::size_t whole = (n - i) / 4 * 4;
    ascii85_encode_groups(in + i, whole, options.fold_spaces, lines);
    return static_cast<std::size_t>(ascii85_encode_end(in + i + whole, n - i - whole, options, lines) - out);
}

// The bit of the first text byte that `bits` (of a mask over a block) marks: the
// lanes hold 15 characters each in 16 bytes.
MORLIX_VEC_OP std::size_t first_in_text(std::uint64_t bits) noexcept {
    const auto b = static_cast<std::size_t>(std::countr_zero(bits));
    return b - b / 16;
}

// The mask bits of the 32-bit words of the first `count` groups.
template <class B>
MORLIX_VEC_OP std::uint64_t group_bits(std::size_t count) noexcept {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < count; ++k) bits |= std::uint64_t{0xF} << (16 * (k / 3) + 4 * (k % 3));
    return bits;
}

// is_white_space without branches: where a line end falls in a block varies from line
// to line, and branches on it would be mispredicted.
MORLIX_VEC_OP std::size_t white(std::uint8_t c) noexcept {
    // NUL, TAB, LF, FF, CR and SP.
    constexpr std::uint64_t spaces = 1 | 1 << 9 | 1 << 10 | 1 << 12 | 1 << 13 | std::uint64_t{1} << 32;
    return (spaces >> (c & 63)) & (c <= 32);
}

// The block of digits at in[i, i + r) and from in + i + r + skip, past a line end of
// `skip` white-space bytes: true, the block taken, unless there is anything but digits
// or a group over 2^32 - 1.
template <class B, std::size_t skip>
MORLIX_VEC_OP bool ascii85_across(const std::uint8_t* in, std::size_t& i, std::size_t r,
                                  Ascii85State& state) noexcept {
    using V = typename B::Vector;
    static constexpr std::uint8_t text_bytes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    V bad, overflow;
    const V d = ascii85_digits(B::load_text_across(in + i, r, skip), bad);
    if (any(bad & V::table(text_bytes))) return false;
    const V bytes = join(d, overflow);
    if (any(overflow)) return false;
    B::store_bytes(bytes, state.out);
    state.out += 4 * B::groups;
    i += 5 * B::groups + skip;
    return true;
}

// One step of the Ascii85 decoder at the start of a group, B::groups groups: a block
// of digits; a block of digits with one line end (one or two white-space bytes) among
// them, read around it; or the whole groups before anything else. True when it took a
// block, false when the core is to go on from `i` (which the step may have moved on
// by whole groups). The input holds at least 5 * B::groups + 3 bytes from i, and the
// output B::stores.
template <class B>
MORLIX_VEC_OP bool ascii85_block(const std::uint8_t* in, std::size_t& i, Ascii85State& state) noexcept {
    using V = typename B::Vector;
    constexpr std::size_t chars = 5 * B::groups;
    static constexpr std::uint8_t text_bytes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    const V text = V::table(text_bytes);
    V bad, overflow;
    const V d = ascii85_digits(B::load_text(in + i), bad);
    bad = bad & text;
    if (!any(bad)) {
        const V bytes = join(d, overflow);
        if (any(overflow)) return false;
        B::store_bytes(bytes, state.out);
        state.out += 4 * B::groups;
        i += chars;
        return true;
    }
    const std::size_t r = first_in_text(bits(bad));
    // Which of the two runs: the next block's place then depends on a branch the
    // processor predicts, not on loads of this block's bytes.
    if (white(in[i + r])) {
        if (white(in[i + r + 1]) ? ascii85_across<B, 2>(in, i, r, state) : ascii85_across<B, 1>(in, i, r, state)) {
            return true;
        }
    }
    if (const std::size_t g = r / 5) {
        const V bytes = join(d, overflow);
        if (!(bits(overflow) & group_bits<B>(g))) {
            B::store_bytes(bytes, state.out);
            state.out += 4 * g;
            i += 5 * g;
        }
    }
    return false;
}

// The Ascii85 decoder over blocks of B, and of the smaller S where fewer characters
// are left: block steps while they take blocks, the core up to the start of the next
// group where they do not.
template <class B, class S = B>
MORLIX_VEC_OP DecodeResult ascii85_decode_blocks(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                 std::size_t capacity, bool adobe) noexcept {
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    std::size_t i = 0;
    if (adobe && !ascii85_start(input, i)) return {0, DecodeStatus::missing_start, i};
    Ascii85State state{out, out + capacity};
    bool ended = false;
    while (!ended && i < n) {
        const auto room = static_cast<std::size_t>(state.limit - state.out);
        if (n - i >= 5 * B::groups + 3 && room >= B::stores) {
            if (ascii85_block<B>(in, i, state)) continue;
        } else if (n - i >= 5 * S::groups + 3 && room >= S::stores) {
            if (ascii85_block<S>(in, i, state)) continue;
        }
        const DecodeStatus status = ascii85_feed(input, i, state, ended, true);
        if (status != DecodeStatus::ok) return ascii85_error(status, i, state, out);
    }
    return ascii85_finish(input, i, state, out, ended, adobe);
}

// The count of "z" and "y" in in[i, n) by vectors of V, one at a time, at most 255
// before the byte-wide sums are added up; returns it, `i` moved on.
template <class V>
MORLIX_VEC_OP std::size_t ascii85_abbreviations_run(const std::uint8_t* in, std::size_t n, std::size_t& i) noexcept {
    const V z = V::splat('z');
    const V y = V::splat('y');
    V sums = V::zero();
    for (int k = 0; k < 255 && n - i >= V::bytes; ++k, i += V::bytes) {
        const V c = V::load(in + i);
        sums = sub8(sums, eq8(c, z) | eq8(c, y));
    }
    return sum_u8(sums);
}

// The count of "z" and "y": the matches of four vectors at a time summed in byte
// lanes, at most 63 rounds (252 matches a byte) before the bytes are added up; then
// single vectors.
template <class V>
MORLIX_VEC_OP std::size_t ascii85_abbreviations_blocks(std::span<const std::uint8_t> input) noexcept {
    constexpr std::size_t step = 4 * V::bytes;
    const std::uint8_t* in = input.data();
    const std::size_t n = input.size();
    const V z = V::splat('z');
    const V y = V::splat('y');
    std::size_t count = 0, i = 0;
    while (n - i >= step) {
        V sums = V::zero();
        for (int k = 0; k < 63 && n - i >= step; ++k, i += step) {
            V c[4];
            for (std::size_t j = 0; j < 4; ++j) c[j] = V::load(in + i + j * V::bytes);
            const V first = add8(eq8(c[0], z) | eq8(c[0], y), eq8(c[1], z) | eq8(c[1], y));
            const V second = add8(eq8(c[2], z) | eq8(c[2], y), eq8(c[3], z) | eq8(c[3], y));
            // Each match is 0xFF, -1: four of them at most take 4 from a byte.
            sums = sub8(sums, add8(first, second));
        }
        count += sum_u8(sums);
    }
    // Fewer than four vectors are left.
    count += ascii85_abbreviations_run<V>(in, n, i);
    return count + ascii85_abbreviations(input.subspan(i));
}
