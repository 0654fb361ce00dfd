// CRC-CCITT paths: the reference loop equals the bit-at-a-time definition; the
// slicing path and every carry-less kernel the processor runs equal the reference,
// at any alignment of the data, and checksumming in two pieces equals checksumming
// the whole.
//
// Input: bytes 0-1 are the start value, byte 2 the split, byte 3 the alignment, the
// rest is the data.
#include "kernels/table.hpp"

#include "fuzz/fuzz.hpp"

using namespace morlix;

namespace {

std::uint16_t bitwise(fuzz::Bytes data, std::uint16_t crc) {
    for (std::uint8_t b : data) {
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int k = 0; k < 8; ++k) {
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const auto start = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    // The data copied to a buffer at an offset of 0 to 31, so that every alignment occurs.
    const std::size_t offset = data[3] & 31;
    std::vector<std::uint8_t> storage(offset + size - 4);
    if (size > 4) std::memcpy(storage.data() + offset, data + 4, size - 4);
    const fuzz::Bytes in(storage.data() + offset, size - 4);
    const std::size_t cut = data[2] * 16u < in.size() ? data[2] * 16u : in.size();

    const std::uint16_t whole = crc::reference::ccitt(in, start);
    FUZZ_CHECK(whole == bitwise(in, start));
    FUZZ_CHECK(crc::ccitt(in, start) == whole);
    static const Isa best = best_isa(detect_cpu());
    const auto check_level = [&](const Kernels& level) {
        FUZZ_CHECK(level.crc_ccitt(in, start) == whole);
        FUZZ_CHECK(level.crc_ccitt(in.subspan(cut), level.crc_ccitt(in.first(cut), start)) == whole);
    };
    check_level(kernels_for(Isa::scalar));
    for (Isa isa : vector_levels) {
        if (isa > best) break;
        check_level(kernels_for(isa));
    }
    return 0;
}
