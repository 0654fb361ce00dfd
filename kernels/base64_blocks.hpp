// Base64 decoding by blocks: the loop that lets a vector kernel take whole groups of
// alphabet characters and leaves every other byte to the scalar state machine of
// core/base64.hpp, so that the bytes, the verdict and its count are the scalar
// core's for every input. It knows no instruction set: a kernel supplies a Block.
// Pure: no interpreter, no allocation.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <span>
#include <utility>

#include "core/base64.hpp"
#include "kernels/inlining.hpp"

namespace morlix::base64::blocks {

// A Block decodes `chars` characters at once:
//
//   static constexpr std::size_t chars;   // characters read, a multiple of 4
//   static constexpr std::size_t stores;  // bytes stored, at least chars / 4 * 3
//   static std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept;
//
// decode() reads chars bytes at `in`, stores `stores` bytes at `out` and returns a
// mask with bit k set when in[k] is not an alphabet character ("=" included). The
// three bytes of every group of four characters before the first set bit are
// right; the rest of the store is scratch that later stores overwrite. A Block that
// takes no lines (below) may instead set, for each group with such a byte, the bit
// of the group's first character: without lines the loop only counts the whole
// groups before the first set bit.
//
// A Block that can also move the alphabet characters of a block together (a
// Compacting block) splits decode() into steps over a value of its own type Chars,
// the characters of one block read once:
//
//   static Chars read(const std::uint8_t* in) noexcept;
//   static std::uint64_t dirty(const Chars&) noexcept;            // as decode() returns
//   static void store(const Chars&, std::uint8_t* out) noexcept;  // as decode() stores
//   static std::uint64_t equals(const Chars&) noexcept;           // bit k: in[k] is "="
//   // The six-bit values of the characters that `keep` marks (alphabet characters
//   // only), side by side at `dst`, and their number; may write chars bytes there.
//   static std::size_t stage(const Chars&, std::uint64_t keep, std::uint8_t* dst) noexcept;
//   // chars six-bit values at `values` to their bytes, `stores` bytes at `out`.
//   static void join(const std::uint8_t* values, std::uint8_t* out) noexcept;

//
// It also supplies the loop that runs on them, made by decode_staged below in its own
// target region and out of line, so that its staging buffer is no cost to calls
// that never reach it:
//
//   static Resumed staged(const std::uint8_t* p, const std::uint8_t* last,
//                         const std::uint8_t* end, std::uint8_t* o, DecodeState state) noexcept;
//
// (Pointers and state go in and come back by value: were their addresses taken, the
// loop that calls it would keep them in memory.)

struct Resumed {
    const std::uint8_t* in;
    std::uint8_t* out;
    DecodeState state;
};

// A Block that can decode two blocks at once with one test for both (a Paired
// block) takes clean text two blocks at a time:
//
//   // As decode() at in and at in + chars; true when both masks would be 0.
//   static bool decode_pair(const std::uint8_t* in, std::uint8_t* out) noexcept;
template <class Block>
concept Paired = requires(const std::uint8_t* in, std::uint8_t* out) {
    { Block::decode_pair(in, out) } -> std::same_as<bool>;
};

template <class Block>
concept Compacting = requires(const typename Block::Chars& block, std::uint8_t* out) {
    Block::stage(block, 0, out);
};

// A Block that can also decode a vector of characters put together from two places
// (a Lines block) takes text in lines of one length with one line end, the shape of
// mail and PEM, in a loop that never compacts: each vector of characters comes from
// two loads, the one at the cursor and the one a line end further on, which is all
// a vector of no more characters than a line can need.
//
//   // As decode(), for the characters at in[0, r) followed by those at
//   // in[r + skip, chars + skip); r < chars, skip <= 2.
//   static std::uint64_t decode_across(const std::uint8_t* in, std::size_t r, std::size_t skip,
//                                      std::uint8_t* out) noexcept;
//   static std::uint64_t dirty_at(const std::uint8_t* in) noexcept;  // decode()'s mask only
template <class Block>
concept Lines = requires(const std::uint8_t* in, std::uint8_t* out) {
    Block::decode_across(in, 0, 0, out);
    Block::dirty_at(in);
};

// A Lines block that can also take vectors whose line end lies at a place known at
// compile time (a Scheduled block) gives each part of such a vector a load no wider
// than the part: a load that straddles two cache lines costs about two, and most
// 64-byte loads do. The bytes outside the alphabet of a run of vectors gather in a
// value of its own type, tested once for the run:
//
//   static Dirt clean() noexcept;                    // nothing outside the alphabet
//   static std::uint64_t dirty_of(const Dirt&) noexcept;  // nonzero if anything was
//   // As decode_across(in, R, S, out), or decode(in, out) for R == 0, the bytes
//   // outside the alphabet added to `dirt`.
//   template <std::size_t R, std::size_t S>
//   static Dirt decode_split(const std::uint8_t* in, std::uint8_t* out, const Dirt& dirt) noexcept;
template <class Block>
concept Scheduled = Lines<Block> && requires(const std::uint8_t* in, std::uint8_t* out) {
    Block::dirty_of(Block::template decode_split<4, 1>(in, out, Block::clean()));
};

// The shape of text in lines, as the loop for lines follows it.
struct LineShape {
    std::size_t length;      // alphabet characters per line
    std::size_t end_length;  // bytes of the line end, 1 or 2
    std::uint16_t end;       // the line end's bytes as they lie in memory (a 16-bit load)
    std::uint16_t end_mask;  // the bits of `end` that a 16-bit load compares
    std::uint8_t end_byte;   // the first byte of the line end
};

// Longest line the loop for lines looks for: a longer one costs more to measure
// than the few line ends it has save.
inline constexpr std::size_t longest_line = 1024;

// The shape of the lines after a line end at q, or a length of 0 when the text there
// is not in lines the loop can follow: the line end is one or two bytes outside the
// alphabet other than "=", the next line at least `chars` characters long and ended
// the same way. Reads only below `limit`, which is at least q + chars + 2.
template <class Block>
MORLIX_BLOCK_LOOP LineShape line_shape(const std::uint8_t* q, const std::uint8_t* limit) noexcept {
    constexpr std::size_t chars = Block::chars;
    const auto skipped = [](std::uint8_t c) { return c != '=' && decode_map[c] >= 64; };
    LineShape shape{0, 0, 0, 0, 0};
    if (!skipped(q[0])) return shape;
    std::size_t t = 1;
    if (skipped(q[1])) {
        if (skipped(q[2]) || q[2] == '=') return shape;
        t = 2;
    } else if (q[1] == '=') {
        return shape;
    }
    const std::uint8_t* const start = q + t;
    const std::uint8_t* s = start;
    std::uint64_t dirty = 0;
    while (true) {
        if (s + chars + 2 > limit || static_cast<std::size_t>(s - start) > longest_line) return shape;
        dirty = Block::dirty_at(s);
        if (dirty) break;
        s += chars;
    }
    s += std::countr_zero(dirty);
    const auto length = static_cast<std::size_t>(s - start);
    if (length < chars || s[0] != q[0] || (t == 2 && s[1] != q[1])) return shape;
    const std::uint8_t bytes[2] = {q[0], t == 2 ? q[1] : std::uint8_t{0}};
    const std::uint8_t mask[2] = {0xFF, t == 2 ? std::uint8_t{0xFF} : std::uint8_t{0}};
    std::memcpy(&shape.end, bytes, 2);
    std::memcpy(&shape.end_mask, mask, 2);
    shape.length = length;
    shape.end_length = t;
    shape.end_byte = q[0];
    return shape;
}

struct LinesTaken {
    const std::uint8_t* in;
    std::uint8_t* out;
};

// The line length that a Scheduled block takes a period at a time, by a schedule
// fixed at compile time: that of mail. Other lengths take the loop that works out
// each vector's place as it goes.
inline constexpr std::size_t scheduled_line = 76;

// A period of lines of L characters ended by T bytes: the fewest whole lines that
// hold a whole number of vectors of C characters, read from a line end. No vector
// holds two line ends, as L > C.
template <std::size_t C, std::size_t L, std::size_t T>
struct Period {
    static_assert(L > C && L % 4 == 0);
    static constexpr std::size_t vectors = std::lcm(L, C) / C;
    static constexpr std::size_t lines = std::lcm(L, C) / L;
    static constexpr std::size_t bytes = lines * (L + T);
    // Where character c of the period lies, from the line end before the first.
    static constexpr std::size_t at(std::size_t c) noexcept { return T + c / L * (L + T) + c % L; }
    // Where vector v's first character lies, and the lane at which a line end cuts
    // it (0: none does, or it starts one past a line end).
    static constexpr std::size_t start(std::size_t v) noexcept { return at(v * C); }
    static constexpr std::size_t split(std::size_t v) noexcept {
        const std::size_t next = (v * C / L + 1) * L;  // the first character of the next line
        return next < (v + 1) * C ? next - v * C : 0;
    }
};

// Decodes one period from a line end at p, its line ends compared and its vectors
// taken at their places, every place and split a constant: one test for the whole
// period, where the loop that works places out has one per vector. Nonzero when
// anything differs from the shape; the bytes stored are then scratch.
template <class Block, std::size_t L, std::size_t T, std::size_t... V>
MORLIX_BLOCK_LOOP std::uint64_t decode_period(const std::uint8_t* p, std::uint16_t end, std::uint8_t* o,
                                              std::index_sequence<V...>) noexcept {
    using P = Period<Block::chars, L, T>;
    constexpr std::size_t stride = Block::chars / 4 * 3;
    auto dirt = Block::clean();
    ((dirt = Block::template decode_split<P::split(V), T>(p + P::start(V), o + V * stride, dirt)), ...);
    std::uint64_t mismatch = 0;
    for (std::size_t j = 0; j < P::lines; ++j) {
        if constexpr (T == 1) {
            mismatch |= static_cast<std::uint8_t>(p[j * (L + T)] ^ end);
        } else {
            std::uint16_t here;
            std::memcpy(&here, p + j * (L + T), 2);
            mismatch |= static_cast<std::uint16_t>(here ^ end);
        }
    }
    return mismatch | Block::dirty_of(dirt);
}

// Decodes from p, at position 0 with `left` (fewer than chars) characters before the
// line end, while the text keeps the shape and p stays at or below `last`. Each
// vector takes chars alphabet characters: those left on the line from p, then,
// where the line ends among them, the rest from the same lanes one line end further
// on, the line end's bytes compared apart. It stops before the first vector with
// anything else (a byte outside the alphabet, "=", another line end, a line of
// another length), with everything before taken, at position 0; the caller goes on
// from there.
// T is the line end's length, a constant of each loop; L the line length where it is
// scheduled_line and the Block is Scheduled (0 otherwise).
template <class Block, std::size_t T, std::size_t L = 0>
MORLIX_BLOCK_LOOP LinesTaken decode_lines(const std::uint8_t* p, std::size_t left, LineShape shape,
                                          const std::uint8_t* last, std::uint8_t* o) noexcept {
    constexpr std::size_t chars = Block::chars;
    constexpr std::size_t t = T;
    while (p <= last) {
        if constexpr (L != 0) {
            // At a line end: whole periods while they fit; the vectors of one that
            // does not go on below. Where lines start at a group's first character,
            // as they do in mail, the vectors below come to a line end once a period.
            using P = Period<chars, L, T>;
            if (left == 0) {
                const std::uint16_t end = T == 1 ? shape.end_byte : shape.end;
                while (p + P::start(P::vectors - 1) <= last &&
                       decode_period<Block, L, T>(p, end, o, std::make_index_sequence<P::vectors>{}) == 0) {
                    p += P::bytes;
                    o += P::vectors * (chars / 4 * 3);
                }
                if (p > last) break;
            }
        }
        if (left >= chars) {
            // A vector within the line.
            if (Block::decode(p, o) != 0) break;
            p += chars;
            left -= chars;
        } else {
            std::uint16_t mismatch;
            if constexpr (T == 1) {
                mismatch = static_cast<std::uint16_t>(p[left] ^ shape.end_byte);
            } else {
                std::uint16_t end;
                std::memcpy(&end, p + left, 2);
                mismatch = static_cast<std::uint16_t>(end ^ shape.end);
            }
            const std::uint64_t dirty = Block::decode_across(p, left, t, o);
            if ((dirty | mismatch) != 0) break;
            p += chars + t;
            left += shape.length - chars;
        }
        o += chars / 4 * 3;
    }
    return {p, o};
}

// As decode_lines for lines of a multiple of chars characters, from p at a line end:
// no vector spans two lines, each line is its vectors and a compared line end. Stops
// at the start of the line whose vectors would pass `last` or that has anything
// else, or at a line end that is another. N is the number of vectors a line holds,
// when known at compile time (0 otherwise), so that the common lengths get a loop
// with no inner one.
template <class Block, std::size_t N>
MORLIX_BLOCK_LOOP LinesTaken decode_whole_lines(const std::uint8_t* p, LineShape shape,
                                                const std::uint8_t* last, std::uint8_t* o) noexcept {
    constexpr std::size_t chars = Block::chars;
    const std::size_t t = shape.end_length;
    const std::size_t vectors = N != 0 ? N : shape.length / chars;
    const std::size_t period = shape.length + t;
    // Two lines at a time while they fit: one test for both.
    while (p + period + t + shape.length - chars <= last) {
        std::uint16_t end[2];
        std::memcpy(&end[0], p, 2);
        std::memcpy(&end[1], p + period, 2);
        const std::uint8_t* const line = p + t;
        std::uint64_t dirty = static_cast<std::uint16_t>(((end[0] & shape.end_mask) ^ shape.end) |
                                                         ((end[1] & shape.end_mask) ^ shape.end));
        for (std::size_t k = 0; k < vectors; ++k) {
            dirty |= Block::decode(line + k * chars, o + k * (chars / 4 * 3));
        }
        for (std::size_t k = 0; k < vectors; ++k) {
            dirty |= Block::decode(line + period + k * chars, o + (vectors + k) * (chars / 4 * 3));
        }
        if (dirty != 0) break;
        p += 2 * period;
        o += 2 * vectors * (chars / 4 * 3);
    }
    while (true) {
        std::uint16_t end;
        std::memcpy(&end, p, 2);
        const std::uint8_t* const line = p + t;
        if (((end & shape.end_mask) ^ shape.end) != 0 || line + shape.length - chars > last) break;
        std::uint64_t dirty = 0;
        for (std::size_t k = 0; k < vectors; ++k) dirty |= Block::decode(line + k * chars, o + k * (chars / 4 * 3));
        if (dirty != 0) {
            // Take the vectors before the one with the byte, as the caller's loop
            // needs the start of one; line is then where that vector was.
            p = line;
            for (; Block::decode(p, o) == 0; p += chars, o += chars / 4 * 3) {
            }
            return {p, o};
        }
        p = line + shape.length;
        o += vectors * (chars / 4 * 3);
    }
    return {p, o};
}

// Tries the loop for lines at a block (at p, position 0, its decoded bytes stored at
// o) whose first byte outside the alphabet is its k-th: returns where it stopped, p
// itself when it took nothing. Where the line end is at a group boundary and the
// lines hold whole vectors, the groups before it are taken from the block, which puts
// the loop at a line end.
template <class Block>
[[gnu::always_inline]] inline LinesTaken try_lines(const std::uint8_t* p, unsigned k, const std::uint8_t* last,
                                                   const std::uint8_t* end, std::uint8_t* o) noexcept {
    const LineShape shape = line_shape<Block>(p + k, end);
    if (shape.length == 0) return {p, o};
    if (k % 4 == 0 && shape.length % Block::chars == 0) {
        switch (shape.length / Block::chars) {
            case 1:
                return decode_whole_lines<Block, 1>(p + k, shape, last, o + k / 4 * 3);
            case 2:
                return decode_whole_lines<Block, 2>(p + k, shape, last, o + k / 4 * 3);
            case 4:
                return decode_whole_lines<Block, 4>(p + k, shape, last, o + k / 4 * 3);
            default:
                return decode_whole_lines<Block, 0>(p + k, shape, last, o + k / 4 * 3);
        }
    }
    if constexpr (Scheduled<Block>) {
        if (shape.length == scheduled_line) {
            if (shape.end_length == 1) return decode_lines<Block, 1, scheduled_line>(p, k, shape, last, o);
            return decode_lines<Block, 2, scheduled_line>(p, k, shape, last, o);
        }
    }
    if (shape.end_length == 1) return decode_lines<Block, 1>(p, k, shape, last, o);
    return decode_lines<Block, 2>(p, k, shape, last, o);
}

// A Lines block may also supply try_lines out of line, compiled in its own target
// region (an OutOfLines block):
//
//   static LinesTaken lines(const std::uint8_t* p, unsigned k, const std::uint8_t* last,
//                           const std::uint8_t* end, std::uint8_t* o) noexcept;
//
// Inlined, the loops for lines bring their vector constants into the decoding loop,
// more of them than there are registers, and a compiler may then keep some of the
// constants of the loops it runs most in memory (clang did, a load per vector). A call
// per run of lines costs nothing that shows.
template <class Block>
concept OutOfLines = Lines<Block> && requires(const std::uint8_t* p, const std::uint8_t* last, std::uint8_t* o) {
    { Block::lines(p, 0u, last, last, o) } -> std::same_as<LinesTaken>;
};

// try_lines at the block at p whose mask is `dirty` for a Lines block; for any other
// Block, p itself (nothing taken). Pointers go in and come back by value: the loops
// that call it keep them in registers only so.
template <class Block>
[[gnu::always_inline]] inline LinesTaken lines_at(const std::uint8_t* p, std::uint64_t dirty, const std::uint8_t* last,
                                                  const std::uint8_t* end, std::uint8_t* o) noexcept {
    if constexpr (OutOfLines<Block>) {
        return Block::lines(p, static_cast<unsigned>(std::countr_zero(dirty)), last, end, o);
    } else if constexpr (Lines<Block>) {
        return try_lines<Block>(p, static_cast<unsigned>(std::countr_zero(dirty)), last, end, o);
    } else {
        return {p, o};
    }
}

// Below this much input left, a block with bytes outside the alphabet goes to feed()
// as for a block that cannot compact: staging pays for itself over longer stretches.
inline constexpr std::size_t staged_least = 4096;

// Moves p and o past `clean` groups (fewer than N). A branch per count rather than
// arithmetic on it: lines of one length repeat the count, so the processor predicts
// it and can load the next block before this one's mask is known.
template <std::size_t N>
[[gnu::always_inline]] inline void advance(unsigned clean, const std::uint8_t*& p,
                                           std::uint8_t*& o) noexcept {
    if constexpr (N > 1) {
        if (clean == N - 1) {
            p += 4 * (N - 1);
            o += 3 * (N - 1);
            return;
        }
        advance<N - 1>(clean, p, o);
    }
}

struct Taken {
    const std::uint8_t* in;
    std::uint8_t* out;
};

// The groups of alphabet characters that start at `p`, for fewer characters than a
// direct store needs: they go through a copy padded with zeros, which are outside the
// alphabet and so end the run where the input ends. Out of line: it runs at the end
// of the input only.
template <class Block>
[[gnu::noinline]] Taken take_last_groups(const std::uint8_t* p, const std::uint8_t* end,
                                         std::uint8_t* o) noexcept {
    constexpr std::size_t chars = Block::chars;
    const auto left = static_cast<std::size_t>(end - p);
    std::uint8_t text[2 * chars] = {};
    std::uint8_t bytes[Block::stores];
    std::memcpy(text, p, left);
    for (const std::uint8_t* q = text;; q += chars) {
        const std::uint64_t dirty = Block::decode(q, bytes);
        const std::size_t clean =
            dirty ? static_cast<std::size_t>(std::countr_zero(dirty)) / 4 : chars / 4;
        if (clean == 0) break;  // an empty output may have no address to copy to
        std::memcpy(o, bytes, 3 * clean);
        o += 3 * clean;
        p += 4 * clean;
        if (dirty) break;
    }
    return {p, o};
}

// Feeds bytes to the state machine one at a time, at least one, until a group starts
// at position 0 with an alphabet character or the input ends.
[[gnu::always_inline]] inline const std::uint8_t* feed_to_group(const std::uint8_t* p,
                                                                const std::uint8_t* end, std::uint8_t*& o,
                                                                DecodeState& state) noexcept {
    do {
        o = feed(state, {p, 1}, o);
        ++p;
    } while (p != end && (state.position != 0 || decode_map[*p] >= 64));
    return p;
}

// Six-bit values (fewer than a block) through the state machine, as their
// characters, so that the state and its count are feed()'s own.
[[gnu::noinline]] inline std::uint8_t* feed_values(const std::uint8_t* values, std::size_t n, std::uint8_t* o,
                                                   DecodeState& state) noexcept {
    std::uint8_t text[64];
    for (std::size_t k = 0; k < n; ++k) text[k] = static_cast<std::uint8_t>(alphabet[values[k]]);
    return feed(state, {text, n}, o);
}

// The vector loop of a Compacting block from the first block with bytes outside the
// alphabet (at p) on. Every block is staged whatever it holds: the
// values of its alphabet characters are put side by side after those of the blocks
// before, and each time a block's worth has been staged it is joined into bytes.
// The loop thus reads the input in steps of a whole block, which keeps the next
// load independent of what this block holds. It ends at a block with "=" (the
// characters before it are staged, all that is staged is decoded or fed to the
// state machine, and feed() takes over at the "="), after a long run of blocks
// without such bytes, or where fewer than `direct` bytes are left. Returns where
// the input stands, with everything before it taken, and as the caller's loop
// needs it: at a group's first character or at the end.
//
// Values are joined `lag` bytes after they are staged: a load of bytes that several
// recent stores wrote waits until those stores are done, which holds each block up
// by most of the pipeline if it reads what the block before has just written.
// Counters and pointers are locals that stay in registers; as members of a struct
// they would be reloaded after every byte store, which may alias them.
template <class Block>
MORLIX_BLOCK_LOOP Resumed decode_staged(const std::uint8_t* p, const std::uint8_t* last,
                                        const std::uint8_t* end, std::uint8_t* o,
                                        DecodeState state) noexcept {
    auto block = Block::read(p);
    constexpr std::size_t chars = Block::chars;
    constexpr std::size_t lag = 24 * chars;
    // Staged values move back to the front once `read` passes this.
    constexpr std::size_t rewind = 64 * chars;
    constexpr std::uint64_t every_char = ~std::uint64_t{0} >> (64 - chars);
    alignas(64) std::uint8_t values[rewind + lag + 3 * chars];
    std::size_t read = 0;
    std::size_t write = 0;
    const std::uint8_t* equals_at = nullptr;
    constexpr unsigned clean_return = 64;
    unsigned clean_run = 0;
    while (true) {
        std::uint64_t keep = ~Block::dirty(block) & every_char;
        const std::uint64_t equals = Block::equals(block);
        if (equals != 0) {
            keep &= (equals & (0 - equals)) - 1;  // before the first "="
            equals_at = p + std::countr_zero(equals);
        }
        write += Block::stage(block, keep, values + write);
        if (equals_at) break;
        // A long run of clean blocks goes back to the plain loop, which is faster
        // where line ends are far apart.
        clean_run = keep == every_char ? clean_run + 1 : 0;
        if (clean_run == clean_return) {
            p += chars;
            break;
        }
        if (write - read >= lag + chars) {  // a stage adds at most one block's worth
            Block::join(values + read, o);
            read += chars;
            o += chars / 4 * 3;
            if (read >= rewind) {
                std::memcpy(values, values + read, write - read);
                write -= read;
                read = 0;
            }
        }
        p += chars;
        if (p > last) break;
        block = Block::read(p);
    }
    for (; write - read >= chars; read += chars, o += chars / 4 * 3) Block::join(values + read, o);
    o = feed_values(values + read, write - read, o, state);
    // The caller's loop starts a block at a group of alphabet characters.
    if (equals_at) {
        p = feed_to_group(equals_at, end, o, state);
    } else if (p != end && (state.position != 0 || decode_map[*p] >= 64)) {
        p = feed_to_group(p, end, o, state);
    }
    return {p, o, state};
}

// base64::decode with the block kernel doing the groups that start at position 0 with
// an alphabet character. Everything else (bytes outside the alphabet, "=", a group
// broken by them, the last characters) goes through feed() a byte at a time until
// such a group starts again. A group taken by the kernel leaves the state as feed()
// would: position 0, nothing left over, no "=" counted since.
//
// A Compacting block also takes the blocks that hold bytes outside the alphabet but
// no "=" (decode_staged), so that line ends, spaces and other such bytes never
// leave the vector loop; only "=" and the end of the input go to feed().
template <class Block>
MORLIX_BLOCK_LOOP DecodeResult decode(std::span<const std::uint8_t> in,
                                      std::uint8_t* out) noexcept {
    constexpr std::size_t chars = Block::chars;
    constexpr std::size_t groups = chars / 4;
    // The output has room for three quarters of the input left (rounded down), as the
    // output bound counts every input byte as an alphabet character; stores go
    // straight to it while that covers a whole store, and a few bytes more for the
    // rounding of that bound.
    constexpr std::size_t direct =
        ((4 * Block::stores + 2) / 3 > chars ? (4 * Block::stores + 2) / 3 : chars) + 4;
    static_assert(chars % 4 == 0 && Block::stores >= groups * 3 && direct < 2 * chars);

    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* o = out;
    DecodeState state;
    if (p != end && decode_map[*p] >= 64) p = feed_to_group(p, end, o, state);
    // At the top of each loop below p is at position 0, and either its character is
    // in the alphabet, and is taken next by a block or by feed(), or the last one
    // taken was: either way no "=" seen so far counts any more.
    if (in.size() >= direct) {
        const std::uint8_t* const last = end - direct;
        if constexpr (Compacting<Block>) {
            // Where the last block with bytes outside the alphabet began: staging
            // starts at the second of two such blocks less than one and a half blocks
            // apart, as in text in lines of up to some 90 characters. With line ends
            // further apart the plain loop is faster.
            std::ptrdiff_t dirty_at = -(std::ptrdiff_t{1} << 20);
            while (p <= last) {
                state.pads = 0;
                const auto block = Block::read(p);
                Block::store(block, o);
                const std::uint64_t dirty = Block::dirty(block);
                // Likely: so marked, clang keeps this loop's constants in registers
                // rather than in memory for the calls on the other paths.
                if (dirty == 0) [[likely]] {
                    p += chars;
                    o += 3 * groups;
                    continue;
                }
                if (const LinesTaken taken = lines_at<Block>(p, dirty, last, end, o); taken.in != p) {
                    p = taken.in;
                    o = taken.out;
                    continue;
                }
                if ((p - in.data()) - dirty_at <= static_cast<std::ptrdiff_t>(chars + chars / 2) &&
                           static_cast<std::size_t>(last - p) >= staged_least) {
                    const Resumed resumed = Block::staged(p, last, end, o, state);
                    p = resumed.in;
                    o = resumed.out;
                    state = resumed.state;
                } else {
                    dirty_at = p - in.data();
                    advance<groups>(static_cast<unsigned>(std::countr_zero(dirty)) / 4, p, o);
                    p = feed_to_group(p, end, o, state);
                }
            }
            if (p != end && (state.position != 0 || decode_map[*p] >= 64)) p = feed_to_group(p, end, o, state);
        } else {
            while (p <= last) {
                state.pads = 0;
                if constexpr (Paired<Block>) {
                    while (p + chars <= last && Block::decode_pair(p, o)) {
                        p += 2 * chars;
                        o += 6 * groups;
                    }
                    if (p > last) break;
                }
                const std::uint64_t dirty = Block::decode(p, o);
                if (dirty == 0) {
                    p += chars;
                    o += 3 * groups;
                    continue;
                }
                if (const LinesTaken taken = lines_at<Block>(p, dirty, last, end, o); taken.in != p) {
                    p = taken.in;
                    o = taken.out;
                    continue;
                }
                advance<groups>(static_cast<unsigned>(std::countr_zero(dirty)) / 4, p, o);
                p = feed_to_group(p, end, o, state);
            }
        }
    }
    while (p != end) {
        state.pads = 0;
        const Taken taken = take_last_groups<Block>(p, end, o);
        p = taken.in;
        o = taken.out;
        if (p != end) p = feed_to_group(p, end, o, state);
    }
    return finish(state, static_cast<std::size_t>(o - out));
}

}  // namespace morlix::base64::blocks
