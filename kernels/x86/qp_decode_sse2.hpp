// The block loop of the fast quoted-printable decoder on SSE2, which is part of the
// x86-64 baseline. Each block of 16 bytes is stored as it stands (with "_" made a
// space in header mode) and the output moves on to the first "=" only; escapes that
// follow one another are then taken one by one.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/qp_decode.hpp"
#include "kernels/qp_decode_scan.hpp"

namespace morlix::qp_decode::x86 {

// Decodes from p while at least 16 bytes remain, and returns where it stopped. The
// output never runs ahead of the input (no step writes more than it reads), so with
// out holding as many bytes as the input, a whole block always fits.
template <bool header>
Progress decode_blocks(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                       const std::uint8_t* digit_values) noexcept {
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i underscore = _mm_set1_epi8('_');
    const __m128i space = _mm_set1_epi8(' ');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned escapes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, equals)));
        if constexpr (header) {
            const __m128i spaces = _mm_cmpeq_epi8(v, underscore);
            v = _mm_or_si128(_mm_andnot_si128(spaces, v), _mm_and_si128(spaces, space));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        if (escapes == 0) {
            p += 16;
            out += 16;
            continue;
        }
        const int plain = std::countr_zero(escapes);
        p += plain;
        out += plain;
        // Each step sees the two bytes after the "="; nearer the end the caller's
        // byte-at-a-time decoder takes over.
        while (end - p >= 3 && *p == '=') {
            const Escape escape = decode_escape(p, out, digit_values);
            p = escape.next;
            out = escape.out;
            if (escape.kept) break;
        }
        if (end - p < 3) break;
    }
    return {p, out};
}

}  // namespace morlix::qp_decode::x86

#endif
