// Hex kernels against the reference core: for every level the processor runs,
// encoding (plain and grouped) and decoding give the reference core's bytes and status,
// with output buffers of exactly the bound, at any alignment of the input.
//
// Input: byte 0 is the group (signed), byte 1 picks the separator and the input's
// alignment, the rest is the data. For decoding, the data is also mapped onto mostly
// hexadecimal digits, so that long clean stretches with a few bad bytes are common.
#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

using namespace morlix;

namespace {

constexpr char digits[] = "0123456789abcdefABCDEF";

void check_level(const Kernels& scalar, const Kernels& level, fuzz::Bytes in, std::uint8_t sep,
                 long long group) {
    auto expected = fuzz::exact(2 * in.size());
    auto actual = fuzz::exact(2 * in.size());
    scalar.hex_encode(in, expected.data());
    level.hex_encode(in, actual.data());
    FUZZ_CHECK(fuzz::same(expected, actual));

    if (group != 0) {
        const std::size_t width = static_cast<std::size_t>(group < 0 ? -group : group);
        const std::size_t size = 2 * in.size() + hex::separator_count(in.size(), width);
        auto grouped_expected = fuzz::exact(size);
        auto grouped_actual = fuzz::exact(size);
        scalar.hex_encode_grouped(in, grouped_expected.data(), sep, group);
        level.hex_encode_grouped(in, grouped_actual.data(), sep, group);
        FUZZ_CHECK(fuzz::same(grouped_expected, grouped_actual));
    }

    for (bool mapped : {false, true}) {
        std::vector<std::uint8_t> text(in.begin(), in.end());
        if (mapped) {
            for (auto& c : text) c = c < 0xF8 ? static_cast<std::uint8_t>(digits[c % 22]) : c;
        }
        auto decoded_expected = fuzz::exact(text.size() / 2);
        auto decoded_actual = fuzz::exact(text.size() / 2);
        const auto status_expected = scalar.hex_decode(text, decoded_expected.data(), fuzz::digit_values.data());
        const auto status_actual = level.hex_decode(text, decoded_actual.data(), fuzz::digit_values.data());
        FUZZ_CHECK(status_expected == status_actual);
        if (status_expected == hex::DecodeStatus::ok) FUZZ_CHECK(fuzz::same(decoded_expected, decoded_actual));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto group = static_cast<long long>(static_cast<std::int8_t>(data[0]));
    const std::uint8_t sep = (data[1] & 0x80) ? 0xE9 : ':';
    const fuzz::Placed in(fuzz::Bytes(data + 2, size - 2), data[1] & 31);

    for (const Kernels* level : fuzz::fast_levels()) {
        check_level(fuzz::reference_kernels(), *level, in.bytes, sep, group);
    }
    return 0;
}
