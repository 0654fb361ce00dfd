// Line ends taken out of text at AVX-512: 64 bytes a block, the LF and the CR before
// each LF marked by two compares and a shift of the LF mask (the byte after the
// block for its last CR), the rest moved together by vpcompressb in a register and
// stored whole. The tail goes to the core. And the decoder of lines of one width
// (kernels/lines_decode.hpp) compiled for AVX2 and AVX-512, where a line is copied in
// two or three wide moves.
#pragma once

#include "kernels/cpu.hpp"

#if MORLIX_X86_KERNELS
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/stream/lines.hpp"
#include "kernels/lines_decode.hpp"
#include "kernels/x86/target.hpp"

namespace morlix::stream::x86 {

MORLIX_TARGET_REGION("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")
inline std::size_t strip_line_ends_avx512(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    const std::uint8_t* p = in.data();
    const std::size_t n = in.size();
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i cr = _mm512_set1_epi8('\r');
    std::uint8_t* o = out;
    std::size_t i = 0;
    for (; n - i > 64; i += 64) {
        const __m512i v = _mm512_loadu_si512(p + i);
        const __mmask64 lfs = _mm512_cmpeq_epi8_mask(v, lf);
        const __mmask64 crs = _mm512_cmpeq_epi8_mask(v, cr);
        const __mmask64 before_lf = lfs >> 1 | static_cast<__mmask64>(p[i + 64] == '\n') << 63;
        const __mmask64 keep = ~(lfs | (crs & before_lf));
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, v));
        o += _mm_popcnt_u64(keep);
    }
    return static_cast<std::size_t>(o - out) + strip_line_ends(in.subspan(i), o);
}
MORLIX_TARGET_END

MORLIX_TARGET_AVX2
inline LinesDone decode_lines_avx2(std::span<const std::uint8_t> in, LineShape shape, const GroupRun& groups,
                                   std::uint8_t* out, std::size_t capacity) noexcept {
    return lines::decode(in, shape, groups, out, capacity);
}
MORLIX_TARGET_END

MORLIX_TARGET_AVX512
inline LinesDone decode_lines_avx512(std::span<const std::uint8_t> in, LineShape shape, const GroupRun& groups,
                                     std::uint8_t* out, std::size_t capacity) noexcept {
    return lines::decode(in, shape, groups, out, capacity);
}
MORLIX_TARGET_END

}  // namespace morlix::stream::x86
#endif
