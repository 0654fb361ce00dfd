// The checksums: each reference loop equals its bit-at-a-time definition, and the
// kernel of every level the processor runs (tables, carry-less folding of 128, 256 or
// 512 bits) equals the reference at any alignment of the data; checksumming in two
// pieces equals checksumming the whole.
//
// Input: bytes 0-3 are the start value (CRC-CCITT takes its low 16 bits), byte 4 the
// split, byte 5 the alignment, the rest is the data.
#include "core/crc.hpp"
#include "core/crc32_table.hpp"

#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

using namespace morlix;

namespace {

std::uint16_t bitwise_ccitt(fuzz::Bytes data, std::uint16_t crc) {
    for (std::uint8_t b : data) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int k = 0; k < 8; ++k) {
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// 0xEDB88320 is 0x04C11DB7 with its bits in reverse order.
std::uint32_t bitwise_crc32(fuzz::Bytes data, std::uint32_t crc) {
    crc = ~crc;
    for (std::uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint32_t start = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    const auto start16 = static_cast<std::uint16_t>(start);
    // The data copied to the end of a buffer at an offset of 0 to 63, so that every
    // alignment occurs and a read past the end is caught.
    const std::size_t offset = data[5] & 63;
    std::vector<std::uint8_t> storage(offset + size - 6);
    if (size > 6) std::memcpy(storage.data() + offset, data + 6, size - 6);
    const fuzz::Bytes in(storage.data() + offset, size - 6);
    const std::size_t cut = data[4] * 9u < in.size() ? data[4] * 9u : in.size();

    const std::uint16_t ccitt = crc::reference::ccitt(in, start16);
    FUZZ_CHECK(ccitt == bitwise_ccitt(in, start16));
    const std::uint32_t crc32 = crc::reference::crc32(in, start);
    FUZZ_CHECK(crc32 == bitwise_crc32(in, start));
    FUZZ_CHECK(fuzz::reference_kernels().crc32(in, start) == crc32);
    for (const Kernels* level : fuzz::fast_levels()) {
        FUZZ_CHECK(level->crc_ccitt(in, start16) == ccitt);
        FUZZ_CHECK(level->crc_ccitt(in.subspan(cut), level->crc_ccitt(in.first(cut), start16)) == ccitt);
        FUZZ_CHECK(level->crc32(in, start) == crc32);
        FUZZ_CHECK(level->crc32(in.subspan(cut), level->crc32(in.first(cut), start)) == crc32);
    }
    return 0;
}
