// The block loop of the fast quoted-printable decoder on NEON, which every ARMv8-A
// processor has. Each block of 16 bytes is stored as it stands (with "_" made a
// space in header mode) and the output moves on to the first "=" only; escapes that
// follow one another are then taken one by one.
#pragma once

#if defined(__ARM_NEON) && defined(__aarch64__)

#include <arm_neon.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/qp_decode.hpp"
#include "kernels/arm/qp_scan_neon.hpp"

namespace morlix::qp_decode::neon {

struct Progress {
    const std::uint8_t* in;
    std::uint8_t* out;
};

// Decodes from p while at least 16 bytes remain, and returns where it stopped. The
// output never runs ahead of the input (no step writes more than it reads), so with
// out holding as many bytes as the input, a whole block always fits.
template <bool header>
Progress decode_blocks(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                       const std::uint8_t* digit_values) noexcept {
    const uint8x16_t equals = vdupq_n_u8('=');
    const uint8x16_t underscore = vdupq_n_u8('_');
    const uint8x16_t space = vdupq_n_u8(' ');
    while (end - p >= 16) {
        uint8x16_t v = vld1q_u8(p);
        const uint8x16_t escapes = vceqq_u8(v, equals);
        if constexpr (header) v = vbslq_u8(vceqq_u8(v, underscore), space, v);
        vst1q_u8(out, v);
        if (vmaxvq_u8(escapes) == 0) {
            p += 16;
            out += 16;
            continue;
        }
        const int plain = std::countr_zero(qp_scan::neon::nibble_mask(escapes)) / 4;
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

}  // namespace morlix::qp_decode::neon

#endif
