// Helpers shared by the quoted-printable fuzz targets: the encoder's flags from the
// low bits of a byte, and the reference encoding with its own checks.
#pragma once

#include <cstdint>
#include <vector>

#include "core/qp_encode.hpp"

#include "fuzz/fuzz.hpp"

namespace fuzz {

inline morlix::qp_encode::Flags qp_flags(unsigned bits) {
    return {.quotetabs = (bits & 1) != 0, .istext = (bits & 2) != 0, .header = (bits & 4) != 0};
}

// The reference core's encoding, in a buffer of exactly the size its counting pass
// gives, which the writing pass must fill to the byte.
inline std::vector<std::uint8_t> qp_reference_encoding(Bytes in, morlix::qp_encode::Mode mode) {
    const auto measured = morlix::qp_encode::measure(in, mode, SIZE_MAX);
    FUZZ_CHECK(measured.fits);
    auto out = exact(measured.count);
    const auto encoded = morlix::qp_encode::encode(in, mode, out.data(), measured.count);
    FUZZ_CHECK(encoded.fits && encoded.count == measured.count);
    return out;
}

}  // namespace fuzz
