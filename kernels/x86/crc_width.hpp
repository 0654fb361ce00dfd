// The folding engine and the entry points of one register width, included by
// kernels/x86/crc.hpp once for each width, inside the target region of its level,
// with these defined:
//   MORLIX_CRC_LEVEL         the namespace of the width's functions
//   MORLIX_CRC_LANES         its Lanes type
//   MORLIX_CRC_ACCUMULATORS  registers folded side by side
// Every function that takes or returns vectors of a width needs that width's target
// (clang refuses the call otherwise, even when it is inlined), and a template cannot
// be given one per instantiation: each inclusion is the width's own copy.

namespace MORLIX_CRC_LEVEL {

// The blocks of a register of Lanes L at p in the layout of the model: byte-reversed
// unless reflected.
template <class L, bool reflected>
inline typename L::V blocks(const std::uint8_t* p) noexcept {
    if constexpr (reflected) {
        return L::load(p);
    } else {
        return L::reverse_blocks(L::load(p));
    }
}

// The register of the CRC after `n` >= 16 bytes at `p`, from register `reg`.
template <fold::Model M>
inline std::uint64_t fold_register(const std::uint8_t* p, std::size_t n,
                                                     std::uint64_t reg) noexcept {
    using L = MORLIX_CRC_LANES;
    constexpr std::size_t A = MORLIX_CRC_ACCUMULATORS;
    using C = Constants<M>;
    using V = typename L::V;
    constexpr std::size_t stride = A * L::bytes;
    // From this size 512-bit strides start on a 64-byte boundary, so that no load
    // spans two cache lines: a few percent once the data is beyond L2. The narrower
    // widths fold slower than any cache delivers, and skip the steps.
    constexpr std::size_t align_from = L::bytes == 64 ? 8 * stride : SIZE_MAX;
    const std::uint8_t* const end = p + n;
    const __m128i by_block = Lanes128::broadcast(C::template by<128>);
    __m128i x = Lanes128::add(blocks<Lanes128, M.reflected>(p), Lanes128::broadcast(fold::start_block(M, reg)));
    p += 16;
    if (n >= align_from) {
        if (const std::size_t r = -reinterpret_cast<std::uintptr_t>(p) & 15) {
            x = join<M>(x, r, blocks<Lanes128, M.reflected>(p + r - 16));
            p += r;
        }
        for (; reinterpret_cast<std::uintptr_t>(p) & 63; p += 16) {
            x = Lanes128::fold(x, by_block, blocks<Lanes128, M.reflected>(p));
        }
    }
    if (static_cast<std::size_t>(end - p) >= stride) {
        V acc[A];
#pragma GCC unroll 8
        for (std::size_t k = 0; k < A; ++k) acc[k] = blocks<L, M.reflected>(p + k * L::bytes);
        // The bytes so far stand one block before the first.
        acc[0] = L::add(acc[0], L::widen(Lanes128::fold(x, by_block, _mm_setzero_si128())));
        p += stride;
        const V by_stride = L::broadcast(C::template by<8 * stride>);
        for (; static_cast<std::size_t>(end - p) >= stride; p += stride) {
#pragma GCC unroll 8
            for (std::size_t k = 0; k < A; ++k) {
                acc[k] = L::fold(acc[k], by_stride, blocks<L, M.reflected>(p + k * L::bytes));
            }
        }
        const V by_register = L::broadcast(C::template by<8 * L::bytes>);
        V sum = acc[0];
#pragma GCC unroll 8
        for (std::size_t k = 1; k < A; ++k) sum = L::fold(sum, by_register, acc[k]);
        for (; static_cast<std::size_t>(end - p) >= L::bytes; p += L::bytes) {
            sum = L::fold(sum, by_register, blocks<L, M.reflected>(p));
        }
        x = L::narrow(sum, C{});
    }
    for (; end - p >= 16; p += 16) x = Lanes128::fold(x, by_block, blocks<Lanes128, M.reflected>(p));
    if (const auto r = static_cast<std::size_t>(end - p)) x = join<M>(x, r, blocks<Lanes128, M.reflected>(end - 16));
    return reduce<M>(x);
}

inline std::uint16_t ccitt(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
    if (data.size() < fold_from) return portable::ccitt(data, crc);
    return static_cast<std::uint16_t>(fold_register<fold::ccitt_model>(data.data(), data.size(), crc));
}

inline std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc) noexcept {
    if (data.size() < fold_from) return ~portable::crc32_register(data, ~crc);
    return ~static_cast<std::uint32_t>(fold_register<fold::crc32_model>(data.data(), data.size(), ~crc));
}

}  // namespace MORLIX_CRC_LEVEL
