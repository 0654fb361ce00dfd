// The SSE2 scan of the quoted-printable encoder for runs of plain bytes, 16 at a
// time. SSE2 is part of the x86-64 baseline, so it needs no processor check.
#pragma once

#include "core/qp_encode.hpp"
#include "core/qp_tables.hpp"
#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace morlix::qp_encode::x86 {

inline __m128i load(const std::uint8_t* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The encoder's plain bytes: "!" to "~" except "=" (and "_" in header mode), with
// TAB unless quotetabs and space unless quotetabs or header. A byte that is not to be
// added is replaced by "!", which is plain already.
struct PlainSet {
    __m128i excluded;  // "_" in header mode, else "=" again
    __m128i tab;
    __m128i space;
};

inline PlainSet plain_set(bool quotetabs, bool header) noexcept {
    return {_mm_set1_epi8(header ? '_' : '='), _mm_set1_epi8(quotetabs ? '!' : '\t'),
            _mm_set1_epi8(quotetabs || header ? '!' : ' ')};
}

// Skips whole blocks of plain bytes from p: returns the first byte that is not plain,
// or the start of the last incomplete block.
inline const std::uint8_t* skip_plain_blocks(const std::uint8_t* p, const std::uint8_t* end,
                                             const PlainSet& set) noexcept {
    const __m128i bias = _mm_set1_epi8(33);
    const __m128i width = _mm_set1_epi8(126 - 33);
    const __m128i equals = _mm_set1_epi8('=');
    while (end - p >= 16) {
        const __m128i v = load(p);
        // b - 33 <= 93 unsigned: b is in "!" to "~".
        const __m128i shifted = _mm_sub_epi8(v, bias);
        const __m128i in_range = _mm_cmpeq_epi8(_mm_min_epu8(shifted, width), shifted);
        const __m128i excluded = _mm_or_si128(_mm_cmpeq_epi8(v, equals), _mm_cmpeq_epi8(v, set.excluded));
        const __m128i blanks = _mm_or_si128(_mm_cmpeq_epi8(v, set.tab), _mm_cmpeq_epi8(v, set.space));
        const __m128i plain = _mm_or_si128(_mm_andnot_si128(excluded, in_range), blanks);
        const unsigned other = static_cast<unsigned>(_mm_movemask_epi8(plain)) ^ 0xFFFFu;
        if (other) return p + std::countr_zero(other);
        p += 16;
    }
    return p;
}

// The block skip of the encoder's walk (qp_encode::runs::plain_run).
struct Sse2Scan {
    static const std::uint8_t* skip(const std::uint8_t* p, const std::uint8_t* end, Flags flags,
                                    const runs::ClassTable&) noexcept {
        return skip_plain_blocks(p, end, plain_set(flags.quotetabs, flags.header));
    }
};

}  // namespace morlix::qp_encode::x86

#endif
