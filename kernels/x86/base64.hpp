// Base64 kernels for x86-64 with SSSE3, AVX2 and AVX-512 VBMI, byte-identical to the
// scalar cores in core/base64.hpp (and, for the URL-safe alphabet and the strict
// decoders, core/base64url.hpp and core/base64_strict.hpp): the steps of kernels/base64_steps.hpp compiled for
// each level, decoding run by the loop of kernels/base64_blocks.hpp. Pure: no
// interpreter, no allocation.
#pragma once

#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/base64url.hpp"
#include "kernels/base64_blocks.hpp"
#include "kernels/base64_strict_blocks.hpp"
#include "kernels/base64_tables.hpp"
#include "kernels/cpu.hpp"
#include "kernels/x86/vec.hpp"

#if MORLIX_X86_KERNELS

MORLIX_TARGET_SSSE3
namespace morlix::base64::x86::ssse3 {
using morlix::x86::Vec128;
#include "kernels/base64_steps.hpp"
}  // namespace morlix::base64::x86::ssse3
MORLIX_TARGET_END

MORLIX_TARGET_AVX2
namespace morlix::base64::x86::avx2 {
using morlix::x86::Vec256;
#include "kernels/base64_steps.hpp"
}  // namespace morlix::base64::x86::avx2
MORLIX_TARGET_END

MORLIX_TARGET_AVX512
namespace morlix::base64::x86::avx512 {
using morlix::x86::Vec512;
#include "kernels/base64_steps.hpp"
}  // namespace morlix::base64::x86::avx512
MORLIX_TARGET_END

namespace morlix::base64::x86 {

// From large_result_from on, the input and its result no longer fit the core's own
// caches together but still fit the shared one, and the AVX-512 loops write results
// their own way (each a few percent slower where everything stays in the core's
// caches, hence the threshold):
// - a result is written line by line as it is fetched, and each store waits for its
//   line: the encoder first touches the line `touch_distance` bytes ahead, so that
//   it arrives while the lines before it are written (at 1 MiB about a tenth faster);
// - the decoder stores only the 48 bytes of each block rather than 64 that the next
//   block's store overwrites: fewer stores that straddle two lines, each of which
//   costs two (at 1 MiB about 5% faster, clean or in 76-character lines).
// From large_result_below on, input and result come from and go to memory, whose
// prefetchers run ahead anyway, and both only cost (at 16 MiB the touches made the
// encoder a fifth slower, the short stores 76-character lines a seventh).
inline constexpr std::size_t large_result_from = 512 * 1024;
inline constexpr std::size_t large_result_below = 4 << 20;
inline constexpr std::size_t touch_distance = 2048;

[[gnu::always_inline]] inline void touch_ahead(const std::uint8_t* out) noexcept {
    _mm_prefetch(reinterpret_cast<const char*>(out + touch_distance), _MM_HINT_T0);
}

using morlix::x86::Vec128;
using morlix::x86::Vec256;
using morlix::x86::Vec512;

// ------------------------------------------------------------------ SSSE3

MORLIX_TARGET_SSSE3

// The encoders of each level are written once for both alphabets: T is the table
// of the classic or the URL-safe one (tables::encode_table, tables::url_encode_table).
using tables::EncodeTable;

// 12 bytes (16 read) to 16 characters.
template <const EncodeTable& T = tables::encode_table>
inline void encode12(const std::uint8_t* in, std::uint8_t* out) noexcept {
    const Vec128 spread = Vec128::table(tables::spread_at_0.bytes);
    ssse3::encode_groups<Vec128, T>(Vec128::load(in), spread).store(out);
}

// Encodes groups of three while 16 bytes can be read; returns the bytes taken.
template <const EncodeTable& T = tables::encode_table>
inline std::size_t encode_run_ssse3(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
    std::size_t i = 0;
    // Two blocks an iteration: clang's loop of one ran at 0.87x of GCC's for the same
    // instructions; unrolled, both run a few percent faster than GCC's did.
#pragma GCC unroll 2
    for (; n - i >= 16; i += 12, out += 16) encode12<T>(in + i, out);
    return i;
}

inline std::size_t encode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out, bool newline) noexcept {
    const std::size_t taken = encode_run_ssse3(input.data(), input.size(), out);
    return taken / 3 * 4 + base64::encode(input.subspan(taken), out + taken / 3 * 4, newline);
}

inline std::size_t encode_url_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out, bool padding) noexcept {
    const std::size_t taken = encode_run_ssse3<tables::url_encode_table>(input.data(), input.size(), out);
    return taken / 3 * 4 + base64::encode_url(input.subspan(taken), out + taken / 3 * 4, padding);
}

// The decoders are flattened: their block loops (clean text, lines, the end) are
// large enough for the compiler's own measure to leave a block's step as a call in
// some of them, one call per block, which costs a quarter of the speed or more.
[[gnu::flatten]] inline DecodeResult decode_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return blocks::decode<ssse3::DecodeBlock<Vec128>>(input, out);
}

[[gnu::flatten]] inline StrictResult decode_url_ssse3(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return blocks::decode_url<ssse3::DecodeBlock<Vec128, tables::url_decode_table>>(input, out);
}

[[gnu::flatten]] inline StrictResult decode_strict_ssse3(std::span<const std::uint8_t> input,
                                                         std::uint8_t* out) noexcept {
    return blocks::decode_canonical<ssse3::DecodeBlock<Vec128>>(input, out);
}

MORLIX_TARGET_END

// ------------------------------------------------------------------- AVX2

MORLIX_TARGET_AVX2

// 24 bytes to 32 characters, one 128-bit lane per 12 bytes, loaded apart (28 read).
template <const EncodeTable& T = tables::encode_table>
inline void encode24(const std::uint8_t* in, std::uint8_t* out) noexcept {
    const Vec256 bytes = {_mm256_inserti128_si256(_mm256_castsi128_si256(Vec128::load(in).v),
                                                  Vec128::load(in + 12).v, 1)};
    avx2::encode_groups<Vec256, T>(bytes, Vec256::table(tables::spread_at_0.bytes)).store(out);
}

// Encodes groups of three while 28 bytes can be read; returns the bytes taken. After
// the first block, each loads 32 bytes from 4 before it, which puts the low lane's
// 12 bytes at offset 4 and the high lane's at 0.
template <const EncodeTable& T = tables::encode_table>
inline std::size_t encode_run_avx2(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
    if (n < 28) return 0;
    encode24<T>(in, out);
    const Vec256 spread = {_mm256_inserti128_si256(Vec256::table(tables::spread_at_4.bytes).v,
                                                   Vec128::table(tables::spread_at_0.bytes).v, 1)};
    std::size_t i = 24;
    out += 32;
    for (; n - i >= 28; i += 24, out += 32) {
        avx2::encode_groups<Vec256, T>(Vec256::load(in + i - 4), spread).store(out);
    }
    return i;
}

// The groups the AVX2 and SSSE3 runs take; returns the bytes taken.
template <const EncodeTable& T = tables::encode_table>
inline std::size_t encode_runs_avx2(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
    const std::size_t taken = encode_run_avx2<T>(in, n, out);
    return taken + encode_run_ssse3<T>(in + taken, n - taken, out + taken / 3 * 4);
}

inline std::size_t encode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out, bool newline) noexcept {
    const std::size_t taken = encode_runs_avx2(input.data(), input.size(), out);
    return taken / 3 * 4 + base64::encode(input.subspan(taken), out + taken / 3 * 4, newline);
}

inline std::size_t encode_url_avx2(std::span<const std::uint8_t> input, std::uint8_t* out, bool padding) noexcept {
    const std::size_t taken = encode_runs_avx2<tables::url_encode_table>(input.data(), input.size(), out);
    return taken / 3 * 4 + base64::encode_url(input.subspan(taken), out + taken / 3 * 4, padding);
}

[[gnu::flatten]] inline DecodeResult decode_avx2(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return blocks::decode<avx2::DecodeBlock<Vec256>>(input, out);
}

[[gnu::flatten]] inline StrictResult decode_url_avx2(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return blocks::decode_url<avx2::DecodeBlock<Vec256, tables::url_decode_table>>(input, out);
}

[[gnu::flatten]] inline StrictResult decode_strict_avx2(std::span<const std::uint8_t> input,
                                                        std::uint8_t* out) noexcept {
    return blocks::decode_canonical<avx2::DecodeBlock<Vec256>>(input, out);
}

MORLIX_TARGET_END

// ------------------------------------------------------------- AVX-512 VBMI

MORLIX_TARGET_AVX512

// With byte permutations across the whole register, AVX-512 VBMI does both
// directions with fewer steps than the nibble tables: encoding by a multishift and
// a permutation through the alphabet, decoding by one permutation through a table
// of all 128 ASCII values. These two steps are this level's own.
struct WideTables {
    std::uint8_t spread[64];     // bytes of 16 groups, spread as tables::spread_row
    std::uint8_t values[2][64];  // the decode map for 0-127, 0x80 for a byte outside the alphabet
};

constexpr WideTables make_wide_tables(const DecodeMap& map = decode_map) noexcept {
    WideTables t{};
    for (unsigned g = 0; g < 16; ++g) {
        const auto at = static_cast<std::uint8_t>(3 * g);
        const std::uint8_t order[4] = {1, 0, 2, 1};
        for (unsigned k = 0; k < 4; ++k) t.spread[4 * g + k] = static_cast<std::uint8_t>(at + order[k]);
    }
    for (unsigned c = 0; c < 128; ++c) t.values[c / 64][c % 64] = map[c] < 64 ? map[c] : 0x80;
    return t;
}

inline constexpr WideTables wide_tables = make_wide_tables();
inline constexpr WideTables url_wide_tables = make_wide_tables(url_decode_map);

using morlix::x86::every_lane;

// The four six-bit values of each spread group (see avx512::indices) as 8-bit fields
// at bit offsets 10, 4, 22 and 16 of its 32-bit lane, taken by one multishift; the
// two bits above each value are ignored by the alphabet permutation that follows.
inline constexpr long long value_offsets = 0x3036242A1016040ALL;

// Groups of three while 64 bytes can be read: 48 bytes to 64 characters in a spread,
// a multishift and a permutation through the alphabet `chars`. Returns the bytes
// taken.
template <const char* Chars = alphabet>
inline std::size_t encode_run_avx512(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
    const __m512i spread = Vec512::load(wide_tables.spread).v;
    const __m512i offsets = _mm512_set1_epi64(value_offsets);
    const __m512i characters = Vec512::load(Chars).v;
    const auto step = [&](const std::uint8_t* from, std::uint8_t* to) __attribute__((always_inline)) {
        const __m512i groups = _mm512_maskz_permutexvar_epi8(every_lane, spread, Vec512::load(from).v);
        const __m512i indices = _mm512_maskz_multishift_epi64_epi8(every_lane, offsets, groups);
        _mm512_storeu_si512(to, _mm512_maskz_permutexvar_epi8(every_lane, indices, characters));
    };
    std::size_t i = 0;
    if (n >= large_result_from && n < large_result_below) {
        for (; n - i >= 64; i += 48, out += 64) {
            touch_ahead(out);
            step(in + i, out);
        }
    }
    for (; n - i >= 64; i += 48, out += 64) step(in + i, out);
    return i;
}

// Groups of three at each width, the widest first, in the alphabet `Chars` whose
// table is T; returns the bytes taken.
template <const char* Chars = alphabet, const EncodeTable& T = tables::encode_table>
inline std::size_t encode_runs_avx512(const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
    std::size_t taken = 0;
    // A 64-byte store that straddles two cache lines costs about two; a bytes
    // object's data is 16-byte aligned but usually not 64. Blocks of 16 and 32
    // characters first, until the output is aligned.
    while (n - taken >= 28 && (reinterpret_cast<std::uintptr_t>(out) & 15) == 0 &&
           (reinterpret_cast<std::uintptr_t>(out) & 63) != 0) {
        if ((reinterpret_cast<std::uintptr_t>(out) & 63) == 32) {
            encode24<T>(in + taken, out);
            taken += 24;
            out += 32;
        } else {
            encode12<T>(in + taken, out);
            taken += 12;
            out += 16;
        }
    }
    const std::size_t wide = encode_run_avx512<Chars>(in + taken, n - taken, out);
    taken += wide;
    out += wide / 3 * 4;
    return taken + encode_runs_avx2<T>(in + taken, n - taken, out);
}

// The lanes below n, n at most 64.
[[gnu::always_inline]] inline __mmask64 lanes_below(std::size_t n) noexcept {
    return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

// At most 48 bytes, as column values and short one-shot inputs are: one masked
// load, the spread, multishift and permutation of the block loop, "=" laid over
// the padding's lanes, one masked store. The block loop needs 64 readable bytes
// and hands anything shorter to the scalar core, at several times the cost.
template <const char* Chars>
[[gnu::always_inline]] inline std::size_t encode_short_avx512(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                              bool pad) noexcept {
    const std::size_t n = input.size();
    const __m512i bytes = _mm512_maskz_loadu_epi8(lanes_below(n), input.data());
    const __m512i groups = _mm512_maskz_permutexvar_epi8(every_lane, Vec512::load(wide_tables.spread).v, bytes);
    const __m512i indices = _mm512_maskz_multishift_epi64_epi8(every_lane, _mm512_set1_epi64(value_offsets), groups);
    __m512i text = _mm512_maskz_permutexvar_epi8(every_lane, indices, Vec512::load(Chars).v);
    const std::size_t rest = n % 3;
    const std::size_t chars = n / 3 * 4 + (rest ? rest + 1 : 0);
    const std::size_t total = pad && rest ? n / 3 * 4 + 4 : chars;
    text = _mm512_mask_mov_epi8(text, lanes_below(total) & ~lanes_below(chars), _mm512_set1_epi8('='));
    _mm512_mask_storeu_epi8(out, lanes_below(total), text);
    return total;
}

inline std::size_t encode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out, bool newline) noexcept {
    if (input.size() <= 48) {
        std::size_t written = encode_short_avx512<alphabet>(input, out, true);
        if (newline) out[written++] = '\n';
        return written;
    }
    const std::size_t taken = encode_runs_avx512(input.data(), input.size(), out);
    return taken / 3 * 4 + base64::encode(input.subspan(taken), out + taken / 3 * 4, newline);
}

inline std::size_t encode_url_avx512(std::span<const std::uint8_t> input, std::uint8_t* out, bool padding) noexcept {
    if (input.size() <= 48) return encode_short_avx512<url_alphabet>(input, out, padding);
    const std::size_t taken =
        encode_runs_avx512<url_alphabet, tables::url_encode_table>(input.data(), input.size(), out);
    return taken / 3 * 4 + base64::encode_url(input.subspan(taken), out + taken / 3 * 4, padding);
}

// 64 characters: a two-table permutation on their low seven bits gives the values,
// with the top bit set for a character outside the alphabet, and the characters'
// own top bit marks the bytes of 0x80 and above. W holds the alphabet's values.
template <const WideTables& W>
struct Avx512BlockOf {
    static constexpr std::size_t chars = 64;
    static constexpr std::size_t stores = 64;

    struct Chars {
        __m512i text;
        Vec512 values;
        std::uint64_t dirty;
    };

    [[gnu::always_inline]] static inline __m512i values_of(__m512i& c) noexcept {
        // Kept in a register: the permutation takes the register of its index, and
        // the compiler would read the characters again for the test below, a second
        // load that costs twice when it straddles two cache lines.
        __asm__("" : "+v"(c));
        return _mm512_permutex2var_epi8(Vec512::load(W.values[0]).v, c, Vec512::load(W.values[1]).v);
    }
    [[gnu::always_inline]] static inline Chars read_vec(__m512i c) noexcept {
        const __m512i values = values_of(c);
        return {c, {values}, _mm512_movepi8_mask(_mm512_or_si512(values, c))};
    }
    static inline Chars read(const std::uint8_t* in) noexcept { return read_vec(Vec512::load(in).v); }
    static inline std::uint64_t dirty(const Chars& block) noexcept { return block.dirty; }
    static inline void store(const Chars& block, std::uint8_t* out) noexcept {
        avx512::join_values(block.values).store(out);
    }
    static inline std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        const Chars block = read(in);
        store(block, out);
        return block.dirty;
    }
    // A masked load puts the characters after the skipped bytes in their lanes.
    static inline std::uint64_t decode_across(const std::uint8_t* in, std::size_t r, std::size_t skip,
                                              std::uint8_t* out) noexcept {
        const __mmask64 after = ~__mmask64{0} << r;
        const Chars block = read_vec(_mm512_mask_loadu_epi8(Vec512::load(in).v, after, in + skip));
        store(block, out);
        return block.dirty;
    }
    static inline std::uint64_t dirty_at(const std::uint8_t* in) noexcept { return read(in).dirty; }
    // The loop for lines out of line (blocks::OutOfLines): 64-byte vectors leave no
    // registers for the loops for lines beside the others.
    [[gnu::noinline]] static blocks::LinesTaken lines(const std::uint8_t* p, unsigned k, const std::uint8_t* last,
                                                      const std::uint8_t* end, std::uint8_t* o) noexcept {
        return blocks::try_lines<Avx512BlockOf>(p, k, last, end, o);
    }
};

using Avx512Block = Avx512BlockOf<wide_tables>;

[[gnu::flatten]] inline DecodeResult decode_avx512_plain(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return blocks::decode<Avx512Block>(input, out);
}

// Avx512BlockOf for large results (large_result_from): each block stores its 48
// bytes alone.
template <const WideTables& W>
struct Avx512ExactBlockOf : Avx512BlockOf<W> {
    static constexpr std::size_t stores = 48;
    static inline std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        const auto block = Avx512BlockOf<W>::read(in);
        _mm512_mask_storeu_epi8(out, 0xFFFFFFFFFFFF, avx512::join_values(block.values).v);
        return block.dirty;
    }
};

// At most 64 characters in their canonical form (alphabet characters, then the
// padding the last group needs, or with optional padding none, and zero bits after
// the last byte): one masked load, the permutation, the join and a masked store,
// the padding and trailing bits checked on the side. Anything else is false and
// left to the block decoder, which finds the fault and its offset; `written` is
// set on success only.
template <const WideTables& W>
[[gnu::always_inline]] inline bool decode_short_avx512(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                       const DecodeMap& map, Padding padding,
                                                       std::size_t& written) noexcept {
    const std::size_t n = input.size();
    std::size_t pads = 0;
    while (pads < 2 && pads < n && input[n - 1 - pads] == '=') ++pads;
    const std::size_t m = n - pads;
    const std::size_t rest = m % 4;
    if (rest == 1) return false;
    if ((pads || padding == Padding::required) && n % 4) return false;
    if (pads && rest != 4 - pads) return false;
    const __mmask64 lanes = lanes_below(m);
    __m512i c = _mm512_maskz_loadu_epi8(lanes, input.data());
    const __m512i values = Avx512BlockOf<W>::values_of(c);
    if (_mm512_movepi8_mask(_mm512_or_si512(values, c)) & lanes) return false;
    // The last character's bits below the last byte.
    if (rest && (map[input[m - 1]] & (rest == 2 ? 0x0F : 0x03))) return false;
    written = m / 4 * 3 + (rest ? rest - 1 : 0);
    // The lanes past the text hold values of NUL (not in the alphabet), which the
    // join would carry into the last group's bytes: zeros there.
    const __m512i joined = avx512::join_values(Vec512{_mm512_maskz_mov_epi8(lanes, values)}).v;
    _mm512_mask_storeu_epi8(out, lanes_below(written), joined);
    return true;
}

// Strict text is alphabet characters up to its last group: the plain block does, or
// for large results the one that stores 48 bytes.
template <const WideTables& W>
[[gnu::flatten]] inline StrictResult decode_strict_avx512_of(std::span<const std::uint8_t> input, std::uint8_t* out,
                                                             const DecodeMap& map, Padding padding) noexcept {
    if (input.size() <= 64) {
        std::size_t written;
        if (decode_short_avx512<W>(input, out, map, padding, written)) return {written, StrictStatus::ok, 0, 0};
    }
    if (input.size() >= large_result_from) {
        return blocks::decode_strict<Avx512ExactBlockOf<W>>(input, out, map, padding);
    }
    return blocks::decode_strict<Avx512BlockOf<W>>(input, out, map, padding);
}

inline StrictResult decode_url_avx512(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return decode_strict_avx512_of<url_wide_tables>(input, out, url_decode_map, Padding::optional);
}

inline StrictResult decode_strict_avx512(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return decode_strict_avx512_of<wide_tables>(input, out, decode_map, Padding::required);
}

MORLIX_TARGET_END

MORLIX_TARGET_AVX512_VBMI2

// Avx512Block, Compacting (vpcompressb moves the values of a block's alphabet
// characters together) and Scheduled.
struct Avx512Vbmi2Block : Avx512Block {
    static inline std::uint64_t equals(const Chars& block) noexcept {
        return _mm512_cmpeq_epi8_mask(block.text, _mm512_set1_epi8('='));
    }
    static inline std::size_t stage(const Chars& block, std::uint64_t keep, std::uint8_t* dst) noexcept {
        compress(block.values, keep).store(dst);
        return static_cast<std::size_t>(std::popcount(keep));
    }
    static inline void join(const std::uint8_t* values, std::uint8_t* out) noexcept {
        avx512::join_values(Vec512::load(values)).store(out);
    }
    // Scheduled (here only: the plain kernel's inputs are too short for periods of
    // lines to pay): the part of a vector before or after its line end that is at
    // most 16 or 32 bytes comes from a load of that size, broadcast to every lane (it
    // straddles two cache lines a quarter or half as often as a 64-byte load). The
    // top bits of characters and values are gathered by OR and tested once, in a
    // struct: a bare vector type may not cross the generic loop's functions, which
    // have no target of their own.
    struct Dirt {
        __m512i bits;
    };
    static inline Dirt clean() noexcept { return {_mm512_setzero_si512()}; }
    static inline std::uint64_t dirty_of(const Dirt& dirt) noexcept { return _mm512_movepi8_mask(dirt.bits); }
    // 16 bytes, to be broadcast to all four 128-bit lanes; 32 bytes in both halves.
    // Members rather than lambdas, which would not take the target of this region.
    [[gnu::always_inline]] static inline __m128i x4(const std::uint8_t* at) noexcept {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    [[gnu::always_inline]] static inline __m512i x2(const std::uint8_t* at) noexcept {
        return _mm512_maskz_broadcast_i64x4(0xFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
    }
    template <std::size_t R, std::size_t S>
    [[gnu::always_inline]] static inline __m512i split_chars(const std::uint8_t* in) noexcept {
        static_assert(R < 64 && R % 4 == 0);
        // Masks of 32-bit lanes: R is a multiple of 4, as line ends fall between groups.
        constexpr __mmask16 before = static_cast<__mmask16>((1u << (R / 4)) - 1);
        __m512i c;
        if constexpr (R == 0) {
            c = Vec512::load(in).v;
        } else if constexpr (R <= 16) {
            c = _mm512_mask_broadcast_i32x4(Vec512::load(in + S).v, before, x4(in));
        } else if constexpr (R <= 32) {
            c = _mm512_mask_blend_epi32(before, Vec512::load(in + S).v, x2(in));
        } else if constexpr (R >= 48) {
            c = _mm512_mask_broadcast_i32x4(Vec512::load(in).v, static_cast<__mmask16>(~before), x4(in + S + 48));
        } else {
            c = _mm512_mask_blend_epi32(before, x2(in + S + 32), Vec512::load(in).v);
        }
        return c;
    }
    template <std::size_t R, std::size_t S>
    static inline Dirt decode_split(const std::uint8_t* in, std::uint8_t* out, const Dirt& dirt) noexcept {
        __m512i c = split_chars<R, S>(in);
        const __m512i values = values_of(c);
        avx512::join_values(Vec512{values}).store(out);
        return {_mm512_ternarylogic_epi32(dirt.bits, values, c, 0xFE)};  // dirt | values | c
    }

    [[gnu::noinline]] static blocks::LinesTaken lines(const std::uint8_t* p, unsigned k, const std::uint8_t* last,
                                                      const std::uint8_t* end, std::uint8_t* o) noexcept {
        return blocks::try_lines<Avx512Vbmi2Block>(p, k, last, end, o);
    }
    [[gnu::noinline]] static blocks::Resumed staged(const std::uint8_t* p, const std::uint8_t* last,
                                                    const std::uint8_t* end, std::uint8_t* o,
                                                    DecodeState state) noexcept {
        return blocks::decode_staged<Avx512Vbmi2Block>(p, last, end, o, state);
    }
};

// Avx512Vbmi2Block for large results: clean blocks and the vectors of 76-character
// lines store their 48 bytes alone.
struct Avx512Vbmi2ExactBlock : Avx512Vbmi2Block {
    [[gnu::always_inline]] static inline void put(Vec512 values, std::uint8_t* out) noexcept {
        _mm512_mask_storeu_epi8(out, 0xFFFFFFFFFFFF, avx512::join_values(values).v);
    }
    static inline void store(const Chars& block, std::uint8_t* out) noexcept { put(block.values, out); }
    template <std::size_t R, std::size_t S>
    static inline Dirt decode_split(const std::uint8_t* in, std::uint8_t* out, const Dirt& dirt) noexcept {
        __m512i c = split_chars<R, S>(in);
        const __m512i values = values_of(c);
        put(Vec512{values}, out);
        return {_mm512_ternarylogic_epi32(dirt.bits, values, c, 0xFE)};  // dirt | values | c
    }
    [[gnu::noinline]] static blocks::LinesTaken lines(const std::uint8_t* p, unsigned k, const std::uint8_t* last,
                                                      const std::uint8_t* end, std::uint8_t* o) noexcept {
        return blocks::try_lines<Avx512Vbmi2ExactBlock>(p, k, last, end, o);
    }
};

[[gnu::flatten]] inline DecodeResult decode_avx512_vbmi2(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return blocks::decode<Avx512Vbmi2Block>(input, out);
}

[[gnu::flatten]] inline DecodeResult decode_avx512_large(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return blocks::decode<Avx512Vbmi2ExactBlock>(input, out);
}

MORLIX_TARGET_END

MORLIX_TARGET_AVX512_VBMI2

// The avx512 level requires VBMI2, so vpcompressb is always there. Inputs too short
// for the loop for lines ever to start take the plain kernel, whose loop has less to
// do per block.
inline DecodeResult decode_avx512(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    // Canonical text decodes the same by every rule: nothing in it to skip.
    if (input.size() <= 64) {
        std::size_t written;
        if (decode_short_avx512<wide_tables>(input, out, decode_map, Padding::required, written)) {
            return {written, DecodeStatus::ok, 0};
        }
    }
    if (input.size() >= large_result_from && input.size() < large_result_below) {
        return decode_avx512_large(input, out);
    }
    if (input.size() > blocks::staged_least + 2 * Avx512Block::chars) return decode_avx512_vbmi2(input, out);
    return decode_avx512_plain(input, out);
}

MORLIX_TARGET_END

}  // namespace morlix::base64::x86

#endif
