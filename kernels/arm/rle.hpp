// BinHex run-length encoder for ARM64 with NEON, byte-identical to
// rle::reference::encode: the block walk of kernels/rle_walk.hpp over blocks whose
// masks come from byte compares, each set of four turned into 64 bits by the
// pairwise additions of block_bits (NEON has no movemask), copied and written by
// 16-byte stores. Pure: no interpreter, no allocation.
#pragma once

#include "kernels/cpu.hpp"
#include "kernels/arm/vec.hpp"

#if MORLIX_ARM64

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/rle.hpp"
#include "kernels/rle_blocks.hpp"

namespace morlix::rle::arm::neon {

using morlix::arm::Vec128;

struct Block {
    [[gnu::always_inline]] static blocks::Masks masks(const std::uint8_t* q) noexcept {
        const Vec128 m = Vec128::splat(marker);
        Vec128 equal[4], four[4], markers[4];
        for (int k = 0; k < 4; ++k) {
            const std::uint8_t* r = q + 16 * k;
            const Vec128 v = Vec128::load(r);
            equal[k] = eq8(v, Vec128::load(r + 1));
            four[k] = equal[k] & eq8(v, Vec128::load(r + 2)) & eq8(v, Vec128::load(r + 3));
            markers[k] = eq8(v, m);
        }
        const std::uint64_t at = block_bits(markers[0], markers[1], markers[2], markers[3]);
        return {block_bits(four[0], four[1], four[2], four[3]) | at,
                ~block_bits(equal[0], equal[1], equal[2], equal[3]), at};
    }
    [[gnu::always_inline]] static void copy(std::uint8_t* out, const std::uint8_t* p) noexcept {
        for (int k = 0; k < 4; ++k) Vec128::load(p + 16 * k).store(out + 16 * k);
    }
    [[gnu::always_inline]] static void escapes(std::uint8_t* out) noexcept {
        const Vec128 e = Vec128::load(blocks::escape_bytes.data());
        for (int k = 0; k < 4; ++k) e.store(out + 16 * k);
    }
};

#include "kernels/rle_walk.hpp"

}  // namespace morlix::rle::arm::neon

namespace morlix::rle::arm {

inline std::size_t encode_neon(std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
    return neon::encode_with<neon::Block>(in, out);
}

}  // namespace morlix::rle::arm

#endif
