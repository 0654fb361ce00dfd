// Base85 kernels for ARM64 with NEON, byte-identical to the cores in core/base85.hpp:
// the steps and loops of kernels/base85_steps.hpp over the NEON wrapper, three groups
// to a register, as the SSSE3 level runs them. Pure: no interpreter, no allocation.
#pragma once

#include "core/base85.hpp"
#include "kernels/base85_tables.hpp"
#include "kernels/cpu.hpp"
#include "kernels/arm/vec.hpp"

#if MORLIX_ARM64

#include <arm_neon.h>

#include <bit>
#include <type_traits>

namespace morlix::base85::arm::neon {
using morlix::arm::Vec128;
#include "kernels/base85_steps.hpp"
}  // namespace morlix::base85::arm::neon

namespace morlix::base85::arm {

using morlix::arm::Vec128;
using Lane128 = neon::LaneBlock<Vec128>;

// The tail restarts at a computed place, so the run has to stop on a whole 4-byte group: with 24
// bytes taken, the core continues at out + 30.
inline void z85_encode_neon(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    const std::size_t taken = neon::encode_run<Lane128, tables::z85>(input, out);
    z85_encode(input.subspan(taken), out + taken / 4 * 5);
}

inline DecodeResult z85_decode_neon(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    // Z85 has no partial groups, so a length such as 7 is refused here, before anything is
    // written.
    if (input.size() % 5) return {0, DecodeStatus::bad_length, input.size()};
    // A second pointer, so that out still marks the start of the output when both go to the rest.
    std::uint8_t* cursor = out;
    const std::size_t taken = neon::decode_run<Lane128, tables::z85>(input, cursor);
    return z85_decode_rest(input, taken, out, cursor);
}

// Only the core gets pad, since only the tail can hold a group shorter than 4 bytes.
inline void base85_encode_neon(std::span<const std::uint8_t> input, std::uint8_t* out, bool pad) noexcept {
    const std::size_t taken = neon::encode_run<Lane128, tables::base85>(input, out);
    base85_encode(input.subspan(taken), out + taken / 4 * 5, pad);
}

// Unlike the Z85 decoder, this has no length check up front: a last group of under 5 characters is
// left to base85_decode_rest.
inline DecodeResult base85_decode_neon(std::span<const std::uint8_t> input, std::uint8_t* out) noexcept {
    std::uint8_t* cursor = out;
    const std::size_t taken = neon::decode_run<Lane128, tables::base85>(input, cursor);
    return base85_decode_rest(input, taken, out, cursor);
}

// No tail call follows as above: a zero group can shorten to "z", so the output position cannot be
// worked out from the bytes taken.
inline std::size_t ascii85_encode_neon(std::span<const std::uint8_t> input, std::uint8_t* out,
                                       Ascii85Options options) noexcept {
    return neon::ascii85_encode_blocks<Lane128>(input, out, options);
}

// The room is passed in because "z" stands for four bytes: "zzzzz" gives 20, where five ordinary
// characters give 4.
inline DecodeResult ascii85_decode_neon(std::span<const std::uint8_t> input, std::uint8_t* out,
                                        std::size_t capacity, bool adobe) noexcept {
    return neon::ascii85_decode_blocks<Lane128>(input, out, capacity, adobe);
}

inline std::size_t ascii85_abbreviations_neon(std::span<const std::uint8_t> input) noexcept {
    return neon::ascii85_abbreviations_blocks<Vec128>(input);
}

}  // namespace morlix::base85::arm

#endif
