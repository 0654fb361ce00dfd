// CRC-32 (the zlib polynomial, reflected, with its running-value convention: start at
// 0, feed each result back), computed by the library the build links: libdeflate
// where it was found (MORLIX_CRC32_LIBDEFLATE=1), else zlib. Pure: no interpreter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#if defined(MORLIX_CRC32_LIBDEFLATE) && MORLIX_CRC32_LIBDEFLATE
#include <libdeflate.h>
#define MORLIX_CRC32_LIBRARY "libdeflate"
#else
#include <zlib.h>
#define MORLIX_CRC32_LIBRARY "zlib"
#endif

namespace morlix::crc32 {

// The name of the library, as __dispatch__ reports it.
inline constexpr const char library_name[] = MORLIX_CRC32_LIBRARY;

inline std::uint32_t library(std::span<const std::uint8_t> data, std::uint32_t crc) noexcept {
    // Both libraries answer 0, not crc, for a null address, which an empty buffer may have.
    if (data.empty()) return crc;
#if defined(MORLIX_CRC32_LIBDEFLATE) && MORLIX_CRC32_LIBDEFLATE
    return libdeflate_crc32(crc, data.data(), data.size());
#else
    // zlib takes a 32-bit length: feed it pieces of 0xFFFFFFFF bytes, then the rest.
    constexpr std::size_t piece = 0xFFFFFFFFu;
    const Bytef* p = data.data();
    std::size_t left = data.size();
    unsigned long value = crc;
    for (; left > piece; left -= piece, p += piece) value = ::crc32(value, p, static_cast<uInt>(piece));
    return static_cast<std::uint32_t>(::crc32(value, p, static_cast<uInt>(left)));
#endif
}

}  // namespace morlix::crc32
