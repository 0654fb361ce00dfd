// The NEON scan of the quoted-printable encoder for runs of plain bytes, 16 at a
// time. NEON is part of every ARMv8-A processor, so it needs no processor check.
#pragma once

#if defined(__ARM_NEON) && defined(__aarch64__)

#include <arm_neon.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace morlix::qp_scan::neon {

// The encoder's plain bytes: "!" to "~" except "=" (and "_" in header mode), with
// TAB unless quotetabs and space unless quotetabs or header. A byte that is not to be
// added is replaced by "!", which is plain already.
struct PlainSet {
    uint8x16_t excluded;  // "_" in header mode, else "=" again
    uint8x16_t tab;
    uint8x16_t space;
};

inline PlainSet plain_set(bool quotetabs, bool header) noexcept {
    return {vdupq_n_u8(header ? '_' : '='), vdupq_n_u8(quotetabs ? '!' : '\t'),
            vdupq_n_u8(quotetabs || header ? '!' : ' ')};
}

// Four bits per byte of a comparison result, in byte order: the narrowing shift that
// stands in for x86's byte mask.
inline std::uint64_t nibble_mask(uint8x16_t flags) noexcept {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(flags), 4)), 0);
}

// Skips whole blocks of plain bytes from p: returns the first byte that is not plain,
// or the start of the last incomplete block.
inline const std::uint8_t* skip_plain_blocks(const std::uint8_t* p, const std::uint8_t* end,
                                             const PlainSet& set) noexcept {
    const uint8x16_t bias = vdupq_n_u8(33);
    const uint8x16_t width = vdupq_n_u8(126 - 33);
    const uint8x16_t equals = vdupq_n_u8('=');
    while (end - p >= 16) {
        const uint8x16_t v = vld1q_u8(p);
        // b - 33 <= 93 unsigned: b is in "!" to "~".
        const uint8x16_t in_range = vcleq_u8(vsubq_u8(v, bias), width);
        const uint8x16_t excluded = vorrq_u8(vceqq_u8(v, equals), vceqq_u8(v, set.excluded));
        const uint8x16_t blanks = vorrq_u8(vceqq_u8(v, set.tab), vceqq_u8(v, set.space));
        const uint8x16_t plain = vorrq_u8(vbicq_u8(in_range, excluded), blanks);
        // Most blocks of text are all plain: one reduction decides, the mask only then.
        if (vminvq_u8(plain) != 0xFF) return p + std::countr_zero(nibble_mask(vmvnq_u8(plain))) / 4;
        p += 16;
    }
    return p;
}

}  // namespace morlix::qp_scan::neon

#endif
