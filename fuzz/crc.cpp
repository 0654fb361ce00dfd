// CRC-CCITT core: the table-driven CRC equals the bit-at-a-time definition, and
// checksumming in two pieces equals checksumming the whole.
#include "checksums/crc.hpp"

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
    if (size < 3) return 0;
    const auto start = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const fuzz::Bytes in(data + 3, size - 3);
    const std::size_t cut = data[2] < in.size() ? data[2] : in.size();

    const std::uint16_t whole = crc::ccitt(in, start);
    FUZZ_CHECK(whole == bitwise(in, start));
    FUZZ_CHECK(crc::ccitt(in.subspan(cut), crc::ccitt(in.first(cut), start)) == whole);
    return 0;
}
