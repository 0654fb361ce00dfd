// Base64 kernels for ARM64 with NEON, byte-identical to the scalar cores in
// core/base64.hpp (and core/base64url.hpp, core/base64_strict.hpp for the URL-safe
// alphabet and the strict decoders). The structure loads and stores of NEON do the work that shuffles
// do on x86: LD3 splits 48 bytes into the first, second and third byte of each group
// and ST4 interleaves the four characters back; decoding runs the other way with LD4
// and ST3. Characters come from the 64-byte alphabet by one four-register TBL, values
// from a 128-entry map by TBL and TBX. Both tables derive from the alphabet. Pure: no
// interpreter, no allocation.
#pragma once

#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/base64url.hpp"
#include "core/stream/base64_lines.hpp"
#include "kernels/base64_blocks.hpp"
#include "kernels/base64_strict_blocks.hpp"
#include "kernels/base64_tables.hpp"
#include "kernels/cpu.hpp"

#if MORLIX_ARM64

#include <arm_neon.h>

#include <array>

namespace morlix::base64::arm {

// The values of the characters 0 to 127, 0xFF for those outside the alphabet ("="
// included), as TBL and TBX take them: eight rows of 16.
using ValueMap = std::array<std::uint8_t, 128>;

constexpr ValueMap make_value_map(const DecodeMap& decode) noexcept {
    ValueMap map{};
    for (unsigned c = 0; c < 128; ++c) map[c] = decode[c] < 64 ? decode[c] : 0xFF;
    return map;
}

inline constexpr ValueMap value_map = make_value_map(decode_map);
inline constexpr ValueMap url_value_map = make_value_map(url_decode_map);

inline uint8x16x4_t load_table(const std::uint8_t* p) noexcept {
    return {{vld1q_u8(p), vld1q_u8(p + 16), vld1q_u8(p + 32), vld1q_u8(p + 48)}};
}

// 48 bytes to 64 characters.
inline void encode48(const std::uint8_t* in, std::uint8_t* out, const uint8x16x4_t& letters) noexcept {
    const uint8x16x3_t bytes = vld3q_u8(in);
    const uint8x16_t low6 = vdupq_n_u8(0x3F);
    const uint8x16_t a = vshrq_n_u8(bytes.val[0], 2);
    const uint8x16_t b = vandq_u8(vsliq_n_u8(vshrq_n_u8(bytes.val[1], 4), bytes.val[0], 4), low6);
    const uint8x16_t c = vandq_u8(vsliq_n_u8(vshrq_n_u8(bytes.val[2], 6), bytes.val[1], 2), low6);
    const uint8x16_t d = vandq_u8(bytes.val[2], low6);
    vst4q_u8(out, (uint8x16x4_t{{vqtbl4q_u8(letters, a), vqtbl4q_u8(letters, b), vqtbl4q_u8(letters, c),
                                 vqtbl4q_u8(letters, d)}}));
}

// Groups of three while 48 bytes are left, in the alphabet `chars`; returns the bytes
// taken.
inline std::size_t encode_run_neon(const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                                   const char* chars) noexcept {
    const uint8x16x4_t letters = load_table(reinterpret_cast<const std::uint8_t*>(chars));
    std::size_t i = 0;
    for (; n - i >= 48; i += 48, out += 64) encode48(in + i, out, letters);
    return i;
}

inline std::size_t encode_neon(std::span<const std::uint8_t> input, std::uint8_t* out, bool newline) noexcept {
    const std::size_t i = encode_run_neon(input.data(), input.size(), out, alphabet);
    return i / 3 * 4 + base64::encode(input.subspan(i), out + i / 3 * 4, newline);
}

inline std::size_t encode_url_neon(std::span<const std::uint8_t> input, std::uint8_t* out, bool padding) noexcept {
    const std::size_t i = encode_run_neon(input.data(), input.size(), out, url_alphabet);
    return i / 3 * 4 + base64::encode_url(input.subspan(i), out + i / 3 * 4, padding);
}

// 64 characters, one group of four in each lane of LD4's four registers. A group's
// flag is set when any of its characters is outside the alphabet: TBL leaves 0 for
// indices from 64 up and TBX keeps what it had for indices past its table, so a
// character from 128 up gets 0 from both and is caught by its own top bit. Map and
// Values are the alphabet's decode map and its first 128 entries as above.
template <const DecodeMap& Map, const ValueMap& Values>
struct NeonBlockOf {
    static constexpr std::size_t chars = 64;
    static constexpr std::size_t stores = 48;
    // Bits 4g to 4g + 3 of the mask are set when group g has a character outside the
    // alphabet: the lowest set bit, over 4, is the number of clean groups, which is
    // all the block loop asks of it.
    static std::uint64_t decode(const std::uint8_t* in, std::uint8_t* out) noexcept {
        return decode_split(vld4q_u8(in), out);
    }

    // As decode, for the characters at in[0, r) followed by those at
    // in[r + skip, 64 + skip), r < 64 (text in lines, kernels/base64_blocks.hpp):
    // the four 16-byte quarters are put together in memory order from two loads,
    // then split as LD4 splits them, by two rounds of unzipping.
    static std::uint64_t decode_across(const std::uint8_t* in, std::size_t r, std::size_t skip,
                                       std::uint8_t* out) noexcept {
        const std::uint8_t* const window = tables::lanes_window.bytes + 64 - r;
        uint8x16_t m[4];
        for (int j = 0; j < 4; ++j) {
            m[j] = vbslq_u8(vld1q_u8(window + 16 * j), vld1q_u8(in + skip + 16 * j), vld1q_u8(in + 16 * j));
        }
        const uint8x16_t even01 = vuzp1q_u8(m[0], m[1]);
        const uint8x16_t odd01 = vuzp2q_u8(m[0], m[1]);
        const uint8x16_t even23 = vuzp1q_u8(m[2], m[3]);
        const uint8x16_t odd23 = vuzp2q_u8(m[2], m[3]);
        return decode_split({{vuzp1q_u8(even01, even23), vuzp1q_u8(odd01, odd23), vuzp2q_u8(even01, even23),
                              vuzp2q_u8(odd01, odd23)}},
                            out);
    }

    // Bit k for the first byte outside the alphabet, where the loop for lines needs
    // its place exactly rather than its group's: only when it measures a line.
    static std::uint64_t dirty_at(const std::uint8_t* in) noexcept {
        for (std::size_t k = 0; k < chars; ++k) {
            if (Map[in[k]] >= 64) return std::uint64_t{1} << k;
        }
        return 0;
    }

    // The 64 characters, as LD4 splits them: character 4i + k is lane i of val[k].
    static std::uint64_t decode_split(const uint8x16x4_t& text, std::uint8_t* out) noexcept {
        const uint8x16x4_t low = load_table(Values.data());
        const uint8x16x4_t high = load_table(Values.data() + 64);
        uint8x16_t v[4];
        uint8x16_t bad = vdupq_n_u8(0);
        const uint8x16_t offset = vdupq_n_u8(64);
        for (int k = 0; k < 4; ++k) {
            const uint8x16_t c = text.val[k];
            v[k] = vqtbx4q_u8(vqtbl4q_u8(low, c), high, vsubq_u8(c, offset));
            bad = vorrq_u8(bad, vorrq_u8(v[k], c));
        }
        const uint8x16x3_t bytes = {{vsliq_n_u8(vshrq_n_u8(v[1], 4), v[0], 2),
                                     vsliq_n_u8(vshrq_n_u8(v[2], 2), v[1], 4),
                                     vsliq_n_u8(v[3], v[2], 6)}};
        vst3q_u8(out, bytes);
        // One nibble per group: the narrowing shift packs the 16 flags into 64 bits.
        const uint8x16_t flags = vtstq_u8(bad, vdupq_n_u8(0x80));
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(flags), 4)), 0);
    }
};

using NeonBlock = NeonBlockOf<decode_map, value_map>;

// Flattened, as the x86 decoders are (kernels/x86/base64.hpp): no block loop calls
// its step.
[[gnu::flatten]] inline DecodeResult decode_neon(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return blocks::decode<NeonBlock>(input, out);
}

[[gnu::flatten]] inline StrictResult decode_url_neon(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    return blocks::decode_url<NeonBlockOf<url_decode_map, url_value_map>>(input, out);
}

[[gnu::flatten]] inline StrictResult decode_strict_neon(std::span<const std::uint8_t> input,
                                                        std::uint8_t* out) noexcept {
    return blocks::decode_canonical<NeonBlock>(input, out);
}

// Lines through the scratch copy of the core over the NEON one-shot encoders.
inline std::size_t encode_lines_neon(std::span<const std::uint8_t> in, std::uint8_t* out, stream::LineLayout layout,
                                     std::size_t column, bool url) noexcept {
    return stream::base64_encode_lines_via(url ? encode_url_neon : encode_neon, in, out, layout, column);
}

}  // namespace morlix::base64::arm

#endif
