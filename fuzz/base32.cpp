// Base32 kernels against the reference core, and the reference core against itself:
// for every level the processor runs, encoding gives the reference's characters and
// decoding its bytes, verdict and offset, with output buffers of exactly the bound,
// at any alignment of the input; what is encoded decodes back.
//
// Input: byte 0 picks the alphabet, casefold and the input's alignment; the rest is
// the data, which decoding sees as it is, and mapped onto mostly alphabet characters
// (with "=", a lower-case letter or another byte now and then) of a length that is a
// multiple of 8, ending in the padding of the data's own length more often than not.
#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

using namespace morlix;

namespace {

std::vector<std::uint8_t> mostly_alphabet(fuzz::Bytes in, bool hex) {
    static constexpr std::uint8_t dirt[] = {'=', 'a', 'z', '1', '\n', 0x80, 0xFF, 0};
    const char* chars = base32::alphabet_of(hex);
    std::vector<std::uint8_t> text;
    for (std::uint8_t c : in) text.push_back(c < 0xF0 ? static_cast<std::uint8_t>(chars[c % 32]) : dirt[c % 8]);
    while (text.size() % 8) text.push_back('=');
    return text;
}

void check_decode(const Kernels& reference, const Kernels& level, fuzz::Bytes text, bool hex, bool casefold) {
    const std::size_t bound = base32::decoded_bound(text.size());
    auto expected = fuzz::exact(bound);
    auto got = fuzz::exact(bound);
    const auto r = reference.base32_decode(text, expected.data(), hex, casefold);
    const auto g = level.base32_decode(text, got.data(), hex, casefold);
    FUZZ_CHECK(r.status == g.status && r.offset == g.offset);
    if (r.status == base32::DecodeStatus::ok) {
        FUZZ_CHECK(r.written == g.written && fuzz::same({expected.data(), r.written}, {got.data(), g.written}));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool hex = data[0] & 0x80;
    const bool casefold = data[0] & 0x40;
    const fuzz::Placed in(fuzz::Bytes(data + 1, size - 1), data[0] & 63);
    const Kernels& reference = fuzz::reference_kernels();

    const std::size_t encoded = base32::encoded_size(in.bytes.size());
    auto expected = fuzz::exact(encoded);
    reference.base32_encode(in.bytes, expected.data(), hex);
    auto back = fuzz::exact(base32::decoded_bound(encoded));
    const auto decoded = reference.base32_decode({expected.data(), encoded}, back.data(), hex, false);
    FUZZ_CHECK(decoded.status == base32::DecodeStatus::ok && fuzz::same({back.data(), decoded.written}, in.bytes));

    const auto text = mostly_alphabet(in.bytes, hex);
    for (const Kernels* level : fuzz::fast_levels()) {
        auto got = fuzz::exact(encoded);
        level->base32_encode(in.bytes, got.data(), hex);
        FUZZ_CHECK(fuzz::same(got, expected));
        check_decode(reference, *level, {expected.data(), encoded}, hex, casefold);
        check_decode(reference, *level, in.bytes, hex, casefold);
        check_decode(reference, *level, text, hex, casefold);
    }
    return 0;
}
