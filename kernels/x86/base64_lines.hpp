// Base64 line encoders for x86-64 (the base64_encode_lines job): each line's groups
// encoded straight into their place in the output by the blocks of the level's
// one-shot encoder, its last characters and its line end put by one store, rather
// than the text coded into a scratch block and copied out line by line. Lines that
// do not start at a group (a wrap or a starting column not a multiple of 4) take the
// scratch copy of core/stream/base64_lines.hpp over the level's one-shot encoder.
// Byte-identical to stream::base64_encode_lines. Pure: no interpreter, no allocation.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base64.hpp"
#include "core/base64url.hpp"
#include "core/stream/base64_lines.hpp"
#include "core/stream/lines.hpp"
#include "kernels/x86/base64.hpp"
#include "kernels/x86/target.hpp"

namespace morlix::base64::x86 {

// Whether the lines of `layout` from `column` start at a group.
constexpr bool lines_at_groups(const stream::LineLayout& layout, std::size_t column) noexcept {
    return layout.wrap != 0 && layout.wrap % 4 == 0 && column % 4 == 0 && column <= layout.wrap;
}

// The line loops run on input that comes from memory rather more slowly than the
// one-shot encoders, with two blocks or more a line where those have 1.2: without
// help, the next input arrives late. Each line asks for the input 8 KiB ahead, which
// brought 76-column lines from 16 to 22-24 GB/s of input from memory (AVX-512) and
// costs nothing measurable on input in the caches. A prefetch past the end of the
// input does no harm.
inline constexpr std::size_t fetch_distance = 8192;

[[gnu::always_inline]] inline void fetch_ahead(const std::uint8_t* in) noexcept {
    _mm_prefetch(reinterpret_cast<const char*>(in + fetch_distance), _MM_HINT_T0);
}

// The groups of a line's end that no block takes, then its line end, by the core.
template <bool Url>
[[gnu::always_inline]] inline std::uint8_t* put_rest(const std::uint8_t* in, std::size_t groups, std::uint8_t* out,
                                                     std::size_t end_size, bool crlf) noexcept {
    if (groups) {
        if constexpr (Url) {
            base64::encode_url({in, 3 * groups}, out, false);
        } else {
            base64::encode({in, 3 * groups}, out, false);
        }
        out += 4 * groups;
    }
    if (end_size) {
        if (crlf) *out++ = '\r';
        *out++ = '\n';
    }
    return out;
}

// ------------------------------------------------------------------ SSSE3

MORLIX_TARGET_SSSE3
namespace ssse3_lines {

// Blocks of 4 groups (16 read); a last part of fewer takes a block too when there
// is room to read and write past it.
template <bool Url, const tables::EncodeTable& T>
struct Segment {
    [[gnu::always_inline]] static inline std::uint8_t* put(const std::uint8_t* in, std::size_t groups,
                                                           std::uint8_t* out, std::size_t end_size, bool crlf,
                                                           const std::uint8_t* in_end, std::uint8_t* out_end) noexcept {
        while (groups >= 4 && in_end - in >= 16) {
            encode12<T>(in, out);
            in += 12;
            out += 16;
            groups -= 4;
        }
        if (groups && groups < 4 && in_end - in >= 16 && out_end - out >= 16) {
            encode12<T>(in, out);
            out += 4 * groups;
            groups = 0;
        }
        return put_rest<Url>(in, groups, out, end_size, crlf);
    }

    static constexpr std::size_t before = 0;
    static constexpr std::size_t slack = 64;
    [[gnu::always_inline]] static inline void lines(const std::uint8_t*& in, std::uint8_t*& out, std::size_t count,
                                                    std::size_t line_groups, bool crlf) noexcept {
        const std::size_t blocks = (line_groups + 3) / 4;
        const std::size_t chars = 4 * line_groups;
        const std::uint8_t* p = in;
        std::uint8_t* o = out;
        for (; count; --count) {
            fetch_ahead(p);
            for (std::size_t b = 0; b < blocks; ++b) encode12<T>(p + 12 * b, o + 16 * b);
            o += chars;
            if (crlf) *o++ = '\r';
            *o++ = '\n';
            p += 3 * line_groups;
        }
        in = p;
        out = o;
    }
};

#include "kernels/base64_lines_steps.hpp"

}  // namespace ssse3_lines

inline std::size_t encode_lines_ssse3(std::span<const std::uint8_t> in, std::uint8_t* out, stream::LineLayout layout,
                                      std::size_t column, bool url) noexcept {
    if (!lines_at_groups(layout, column)) {
        return stream::base64_encode_lines_via(url ? encode_url_ssse3 : encode_ssse3, in, out, layout, column);
    }
    if (url) return ssse3_lines::encode_lines_in_place<ssse3_lines::Segment<true, tables::url_encode_table>>(
        in, out, layout, column);
    return ssse3_lines::encode_lines_in_place<ssse3_lines::Segment<false, tables::encode_table>>(in, out, layout,
                                                                                              column);
}

MORLIX_TARGET_END

// ------------------------------------------------------------------- AVX2

MORLIX_TARGET_AVX2
namespace avx2_lines {

// Blocks of 8 groups (28 read), then of 4, as the one-shot encoder's.
template <bool Url, const tables::EncodeTable& T>
struct Segment {
    [[gnu::always_inline]] static inline std::uint8_t* put(const std::uint8_t* in, std::size_t groups,
                                                           std::uint8_t* out, std::size_t end_size, bool crlf,
                                                           const std::uint8_t* in_end, std::uint8_t* out_end) noexcept {
        while (groups >= 8 && in_end - in >= 28) {
            encode24<T>(in, out);
            in += 24;
            out += 32;
            groups -= 8;
        }
        if (groups >= 4 && in_end - in >= 16) {
            encode12<T>(in, out);
            in += 12;
            out += 16;
            groups -= 4;
        }
        if (groups && groups < 4 && in_end - in >= 16 && out_end - out >= 16) {
            encode12<T>(in, out);
            out += 4 * groups;
            groups = 0;
        }
        return put_rest<Url>(in, groups, out, end_size, crlf);
    }

    static constexpr std::size_t pair_least = 32;
    static constexpr std::size_t before = 4;
    static constexpr std::size_t slack = 64;
    [[gnu::always_inline]] static inline void lines(const std::uint8_t*& in, std::uint8_t*& out, std::size_t count,
                                                    std::size_t line_groups, bool crlf) noexcept {
        const std::size_t wide = line_groups / 8;
        // The groups after the wide blocks in blocks of 4, the last one partly used.
        const std::size_t narrow = (line_groups % 8 + 3) / 4;
        const std::size_t chars = 4 * line_groups;
        const std::uint8_t* p = in;
        std::uint8_t* o = out;
        // Each wide block from one load 4 bytes before it, as the one-shot loop's.
        const Vec256 spread = {_mm256_inserti128_si256(Vec256::table(tables::spread_at_4.bytes).v,
                                                       Vec128::table(tables::spread_at_0.bytes).v, 1)};
        if (narrow == 1 && count >= pair_least) {
            // Two lines a round, the last groups of both (at most 4 each) coded in
            // one vector, a 128-bit lane each; each line's stores in its order, as
            // a lane's 16 bytes reach past its line into the next one. Only for
            // many lines: through the module, 1 KiB inputs (16 lines) ran 15%
            // slower this way, which C++ callers did not show.
            const std::size_t line_in = 3 * line_groups;
            const std::size_t line_out = chars + (crlf ? 2 : 1);
            const Vec256 spread_at_0 = Vec256::table(tables::spread_at_0.bytes);
            for (; count >= 2; count -= 2) {
                fetch_ahead(p);
                fetch_ahead(p + 64);
                const __m256i last = _mm256_inserti128_si256(
                    _mm256_castsi128_si256(Vec128::load(p + 24 * wide).v), Vec128::load(p + line_in + 24 * wide).v, 1);
                const Vec256 tails = avx2::encode_groups<Vec256, T>(Vec256{last}, spread_at_0);
                for (std::size_t line = 0; line < 2; ++line) {
                    const std::uint8_t* q = p + line * line_in;
                    std::uint8_t* w = o + line * line_out;
                    for (std::size_t b = 0; b < wide; ++b) {
                        avx2::encode_groups<Vec256, T>(Vec256::load(q + 24 * b - 4), spread).store(w + 32 * b);
                    }
                    const __m128i tail = line ? _mm256_extracti128_si256(tails.v, 1) : _mm256_castsi256_si128(tails.v);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 32 * wide), tail);
                    w += chars;
                    if (crlf) *w++ = '\r';
                    *w = '\n';
                }
                p += 2 * line_in;
                o += 2 * line_out;
            }
        }
        for (; count; --count) {
            fetch_ahead(p);
            for (std::size_t b = 0; b < wide; ++b) {
                avx2::encode_groups<Vec256, T>(Vec256::load(p + 24 * b - 4), spread).store(o + 32 * b);
            }
            for (std::size_t b = 0; b < narrow; ++b) encode12<T>(p + 24 * wide + 12 * b, o + 32 * wide + 16 * b);
            o += chars;
            if (crlf) *o++ = '\r';
            *o++ = '\n';
            p += 3 * line_groups;
        }
        in = p;
        out = o;
    }
};

#include "kernels/base64_lines_steps.hpp"

}  // namespace avx2_lines

inline std::size_t encode_lines_avx2(std::span<const std::uint8_t> in, std::uint8_t* out, stream::LineLayout layout,
                                     std::size_t column, bool url) noexcept {
    if (!lines_at_groups(layout, column)) {
        return stream::base64_encode_lines_via(url ? encode_url_avx2 : encode_avx2, in, out, layout, column);
    }
    if (url) return avx2_lines::encode_lines_in_place<avx2_lines::Segment<true, tables::url_encode_table>>(
        in, out, layout, column);
    return avx2_lines::encode_lines_in_place<avx2_lines::Segment<false, tables::encode_table>>(in, out, layout,
                                                                                            column);
}

MORLIX_TARGET_END

// ------------------------------------------------------------- AVX-512 VBMI

MORLIX_TARGET_AVX512
namespace avx512_lines {

// Blocks of 16 groups (48 bytes to 64 characters, as the one-shot encoder's); the
// last part of a line, fewer than 16 groups, takes one more block with the line
// end laid over the lanes after its characters: stored whole in the loop over
// whole lines, masked elsewhere. Loads are masked where fewer than 64 bytes are
// left to read.
template <const char* Chars>
struct Segment {
    [[gnu::always_inline]] static inline __m512i encode(const std::uint8_t* in, std::size_t bytes,
                                                        const std::uint8_t* in_end) noexcept {
        return chars_of(in_end - in >= 64 ? Vec512::load(in).v : _mm512_maskz_loadu_epi8(lanes_below(bytes), in));
    }
    [[gnu::always_inline]] static inline __m512i chars_of(__m512i data) noexcept {
        const __m512i groups = _mm512_maskz_permutexvar_epi8(every_lane, Vec512::load(wide_tables.spread).v, data);
        const __m512i indices =
            _mm512_maskz_multishift_epi64_epi8(every_lane, _mm512_set1_epi64(value_offsets), groups);
        return _mm512_maskz_permutexvar_epi8(every_lane, indices, Vec512::load(Chars).v);
    }
    [[gnu::always_inline]] static inline std::uint8_t* put(const std::uint8_t* in, std::size_t groups,
                                                           std::uint8_t* out, std::size_t end_size, bool crlf,
                                                           const std::uint8_t* in_end, std::uint8_t*) noexcept {
        while (groups > 16 || (groups == 16 && end_size == 0)) {
            _mm512_storeu_si512(out, encode(in, 48, in_end));
            in += 48;
            out += 64;
            groups -= 16;
        }
        if (groups == 16) {
            _mm512_storeu_si512(out, encode(in, 48, in_end));
            in += 48;
            out += 64;
            groups = 0;
        }
        if (groups == 0 && end_size == 0) return out;
        const std::size_t chars = 4 * groups;
        const std::size_t size = chars + end_size;
        // CR on the even lanes, LF on the odd: a line end starts at an even lane.
        const __m512i ends = crlf ? _mm512_set1_epi16(0x0A0D) : _mm512_set1_epi8('\n');
        const __m512i text =
            _mm512_mask_mov_epi8(encode(in, 3 * groups, in_end), lanes_below(size) & ~lanes_below(chars), ends);
        _mm512_mask_storeu_epi8(out, lanes_below(size), text);
        return out + size;
    }

    // What a line's last block writes past its line end, the next line overwrites.
    static constexpr std::size_t before = 0;
    static constexpr std::size_t slack = 64;
    [[gnu::always_inline]] static inline void lines(const std::uint8_t*& in, std::uint8_t*& out, std::size_t count,
                                                    std::size_t line_groups, bool crlf) noexcept {
        const std::size_t wide = (line_groups - 1) / 16;
        const std::size_t last = line_groups - 16 * wide;  // 1 to 16 groups
        const std::size_t chars = 4 * line_groups;
        const std::size_t line_out = chars + (crlf ? 2 : 1);
        const __m512i ends = crlf ? _mm512_set1_epi16(0x0A0D) : _mm512_set1_epi8('\n');
        const std::uint8_t* p = in;
        std::uint8_t* o = out;
        if (last < 16) {
            const __mmask64 end_lanes = lanes_below(4 * last + (crlf ? 2 : 1)) & ~lanes_below(4 * last);
            for (; count; --count) {
                fetch_ahead(p);
                for (std::size_t b = 0; b < wide; ++b) {
                    _mm512_storeu_si512(o + 64 * b, chars_of(Vec512::load(p + 48 * b).v));
                }
                const __m512i tail = chars_of(Vec512::load(p + 48 * wide).v);
                _mm512_storeu_si512(o + 64 * wide, _mm512_mask_mov_epi8(tail, end_lanes, ends));
                p += 3 * line_groups;
                o += line_out;
            }
        } else {
            for (; count; --count) {
                fetch_ahead(p);
                for (std::size_t b = 0; b <= wide; ++b) {
                    _mm512_storeu_si512(o + 64 * b, chars_of(Vec512::load(p + 48 * b).v));
                }
                o += chars;
                if (crlf) *o++ = '\r';
                *o++ = '\n';
                p += 3 * line_groups;
            }
        }
        in = p;
        out = o;
    }
};

#include "kernels/base64_lines_steps.hpp"

}  // namespace avx512_lines

inline std::size_t encode_lines_avx512(std::span<const std::uint8_t> in, std::uint8_t* out,
                                       stream::LineLayout layout, std::size_t column, bool url) noexcept {
    if (!lines_at_groups(layout, column)) {
        return stream::base64_encode_lines_via(url ? encode_url_avx512 : encode_avx512, in, out, layout, column);
    }
    if (url) return avx512_lines::encode_lines_in_place<avx512_lines::Segment<url_alphabet>>(in, out, layout, column);
    return avx512_lines::encode_lines_in_place<avx512_lines::Segment<alphabet>>(in, out, layout, column);
}

MORLIX_TARGET_END

}  // namespace morlix::base64::x86

#endif
