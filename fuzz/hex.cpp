// Hex core: decoding the encoding gives the input back; grouped output has exactly
// the computed size and ungroups to the plain encoding; decoding arbitrary input
// either fails or re-encodes to the lowercased input.
#include "core/hex.hpp"

#include "fuzz/fuzz.hpp"

using namespace morlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto group = static_cast<long long>(static_cast<std::int8_t>(data[0]));
    const fuzz::Bytes in(data + 1, size - 1);

    auto plain = fuzz::exact(2 * in.size());
    hex::encode(in, plain.data());
    auto back = fuzz::exact(in.size());
    FUZZ_CHECK(hex::decode(plain, back.data(), fuzz::digit_values.data()) == hex::DecodeStatus::ok);
    FUZZ_CHECK(fuzz::same(back, in));

    if (group != 0) {
        const std::size_t width = static_cast<std::size_t>(group < 0 ? -group : group);
        auto grouped = fuzz::exact(2 * in.size() + hex::separator_count(in.size(), width));
        hex::encode_grouped(in, grouped.data(), ':', group);
        std::vector<std::uint8_t> digits;
        for (std::uint8_t c : grouped) {
            if (c != ':') digits.push_back(c);
        }
        FUZZ_CHECK(fuzz::same(digits, plain));
        // Separators stand after every |group| bytes counted from the chosen side.
        for (std::size_t k = 0, pairs = 0; k < grouped.size(); ++k) {
            if (grouped[k] == ':') {
                const std::size_t bytes_before = pairs / 2;
                const std::size_t counted = group > 0 ? in.size() - bytes_before : bytes_before;
                FUZZ_CHECK(counted % width == 0);
            } else {
                ++pairs;
            }
        }
    }

    auto decoded = fuzz::exact(in.size() / 2);
    const auto status = hex::decode(in, decoded.data(), fuzz::digit_values.data());
    if (in.size() % 2 != 0) {
        FUZZ_CHECK(status == hex::DecodeStatus::odd_length);
    } else if (status == hex::DecodeStatus::ok) {
        auto again = fuzz::exact(in.size());
        hex::encode(decoded, again.data());
        for (std::size_t k = 0; k < in.size(); ++k) {
            const std::uint8_t c = in[k];
            FUZZ_CHECK(again[k] == ((c >= 'A' && c <= 'F') ? c + 32 : c));
        }
    } else {
        bool bad = false;
        for (std::uint8_t c : in) bad |= fuzz::digit_values[c] > 15;
        FUZZ_CHECK(bad);
    }
    return 0;
}
