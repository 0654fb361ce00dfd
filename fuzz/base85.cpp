// Ascii85, Z85 and Base85 kernels against the reference cores, and the cores
// against themselves: for every level the processor runs, encoding gives the
// reference's characters and decoding its bytes, verdict and offset, with output
// buffers of exactly the bound, at any alignment of the input; what is encoded
// decodes back.
//
// Input: byte 0 picks fold_spaces (and Base85's pad), adobe and the input's
// alignment, byte 1 the wrap (0 for none); the rest is the data, which the encoders
// see with zero and space groups put in where the data has 0x00 or 0x20, and the
// decoders see as it is, as encoded, and mapped onto mostly digits with white space,
// "z", "y", "~>", digits that push a group past 2^32 - 1 and other bytes now and then.
#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

using namespace morlix;

namespace {

std::vector<std::uint8_t> with_groups(fuzz::Bytes in) {
    std::vector<std::uint8_t> data;
    for (std::uint8_t c : in) {
        if (c == 0 || c == ' ') {
            for (int k = 0; k < 4; ++k) data.push_back(c);
        } else {
            data.push_back(c);
        }
    }
    return data;
}

// The digits of one of the three alphabets.
enum class Digits { ascii85, z85, base85 };

std::vector<std::uint8_t> mostly_digits(fuzz::Bytes in, Digits digits) {
    static constexpr std::uint8_t dirt[] = {'z', 'y', '\n', ' ', '~', '>', 'u', 0x80, 'v', '\t', 0, '#'};
    std::vector<std::uint8_t> text;
    for (std::uint8_t c : in) {
        if (c < 0xF4) {
            text.push_back(digits == Digits::z85      ? static_cast<std::uint8_t>(base85::z85_alphabet[c % 85])
                           : digits == Digits::base85 ? static_cast<std::uint8_t>(base85::base85_alphabet[c % 85])
                                                      : static_cast<std::uint8_t>(base85::ascii85_zero + c % 85));
        } else {
            text.push_back(dirt[c - 0xF4]);
        }
    }
    return text;
}

void check_ascii85(const Kernels& reference, const Kernels& level, fuzz::Bytes text, bool adobe) {
    FUZZ_CHECK(reference.ascii85_abbreviations(text) == level.ascii85_abbreviations(text));
    const std::size_t bound = base85::ascii85_decoded_bound(text.size(), reference.ascii85_abbreviations(text));
    auto expected = fuzz::exact(bound);
    auto got = fuzz::exact(bound);
    const auto r = reference.ascii85_decode(text, expected.data(), bound, adobe);
    const auto g = level.ascii85_decode(text, got.data(), bound, adobe);
    FUZZ_CHECK(r.status == g.status && r.offset == g.offset);
    FUZZ_CHECK(r.status != base85::DecodeStatus::changed);
    if (r.status == base85::DecodeStatus::ok) {
        FUZZ_CHECK(fuzz::same({expected.data(), r.written}, {got.data(), g.written}));
    }
}

void check_z85(const Kernels& reference, const Kernels& level, fuzz::Bytes text) {
    const std::size_t bound = text.size() / 5 * 4;
    auto expected = fuzz::exact(bound);
    auto got = fuzz::exact(bound);
    const auto r = reference.z85_decode(text, expected.data());
    const auto g = level.z85_decode(text, got.data());
    FUZZ_CHECK(r.status == g.status && r.offset == g.offset);
    if (r.status == base85::DecodeStatus::ok) {
        FUZZ_CHECK(r.written == bound && g.written == bound && fuzz::same(expected, got));
    }
}

void check_base85(const Kernels& reference, const Kernels& level, fuzz::Bytes text) {
    const std::size_t size = base85::base85_decoded_size(text.size());
    auto expected = fuzz::exact(size);
    auto got = fuzz::exact(size);
    const auto r = reference.base85_decode(text, expected.data());
    const auto g = level.base85_decode(text, got.data());
    FUZZ_CHECK(r.status == g.status && r.offset == g.offset);
    if (r.status == base85::DecodeStatus::ok) {
        FUZZ_CHECK(r.written == size && g.written == size && fuzz::same(expected, got));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const base85::Ascii85Options options{(data[0] & 0x80) != 0, (data[0] & 0x40) != 0, data[1] % 100u};
    const auto grouped = with_groups(fuzz::Bytes(data + 2, size - 2));
    const fuzz::Placed in(grouped, data[0] & 63);
    const Kernels& reference = fuzz::reference_kernels();

    const std::size_t bound = base85::ascii85_encoded_bound(in.bytes.size(), options);
    auto ascii85 = fuzz::exact(bound);
    const std::size_t written = reference.ascii85_encode(in.bytes, ascii85.data(), options);
    FUZZ_CHECK(written <= bound);
    ascii85.resize(written);
    const std::size_t capacity = base85::ascii85_decoded_bound(written, reference.ascii85_abbreviations(ascii85));
    auto back = fuzz::exact(capacity);
    const auto decoded = reference.ascii85_decode(ascii85, back.data(), capacity, options.adobe);
    FUZZ_CHECK(decoded.status == base85::DecodeStatus::ok && fuzz::same({back.data(), decoded.written}, in.bytes));

    const fuzz::Bytes whole = in.bytes.first(in.bytes.size() / 4 * 4);
    auto z85 = fuzz::exact(whole.size() / 4 * 5);
    reference.z85_encode(whole, z85.data());
    auto z85_back = fuzz::exact(whole.size());
    const auto z85_decoded = reference.z85_decode(z85, z85_back.data());
    FUZZ_CHECK(z85_decoded.status == base85::DecodeStatus::ok && fuzz::same(z85_back, whole));

    // Base85, padded where fold_spaces is asked: whatever it encodes decodes back,
    // with the zero fill of a padded last group.
    const bool pad = options.fold_spaces;
    auto base85 = fuzz::exact(base85::base85_encoded_size(in.bytes.size(), pad));
    reference.base85_encode(in.bytes, base85.data(), pad);
    auto base85_back = fuzz::exact(base85::base85_decoded_size(base85.size()));
    const auto base85_decoded = reference.base85_decode(base85, base85_back.data());
    FUZZ_CHECK(base85_decoded.status == base85::DecodeStatus::ok && base85_decoded.written == base85_back.size());
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(base85_back).first(in.bytes.size()), in.bytes));
    for (std::size_t k = in.bytes.size(); k < base85_back.size(); ++k) FUZZ_CHECK(base85_back[k] == 0);

    const auto digits = mostly_digits(in.bytes, Digits::ascii85);
    auto z85_digits = mostly_digits(in.bytes, Digits::z85);
    z85_digits.resize(z85_digits.size() / 5 * 5);
    const auto base85_digits = mostly_digits(in.bytes, Digits::base85);
    for (const Kernels* level : fuzz::fast_levels()) {
        auto got = fuzz::exact(bound);
        FUZZ_CHECK(level->ascii85_encode(in.bytes, got.data(), options) == written);
        FUZZ_CHECK(fuzz::same({got.data(), written}, ascii85));
        auto z85_got = fuzz::exact(z85.size());
        level->z85_encode(whole, z85_got.data());
        FUZZ_CHECK(fuzz::same(z85_got, z85));
        check_ascii85(reference, *level, ascii85, options.adobe);
        check_ascii85(reference, *level, in.bytes, options.adobe);
        check_ascii85(reference, *level, digits, options.adobe);
        check_z85(reference, *level, z85);
        check_z85(reference, *level, in.bytes.first(in.bytes.size() / 5 * 5));
        check_z85(reference, *level, z85_digits);
        auto base85_got = fuzz::exact(base85.size());
        level->base85_encode(in.bytes, base85_got.data(), pad);
        FUZZ_CHECK(fuzz::same(base85_got, base85));
        check_base85(reference, *level, base85);
        check_base85(reference, *level, in.bytes);
        check_base85(reference, *level, base85_digits);
    }
    return 0;
}
