// URL-safe Base64 and the strict decoders: encoding gives text that both strict
// decoders read back (the URL-safe one padded or not), a text either accepts is
// exactly the encoding of what it gives, and every level gives the reference core's
// bytes, verdict, offset and character, with output buffers of exactly the bound, at
// any alignment of the input and of the output.
//
// Input: byte 0 picks the padding flag and the input's alignment, byte 1 the output's
// and the place of a byte changed in the encodings; the rest is the data. Decoding
// sees the data as it is, mapped onto mostly alphabet characters of either alphabet
// with now and then "=" or another byte, and the encodings with one byte changed.
#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

using namespace morlix;

namespace {

using fuzz::Output;

using Decoder = Kernel<base64::StrictResult(fuzz::Bytes, std::uint8_t*)>;

// A byte at or above 0xF0 stands for a fault ("=", a line end, a space, the other
// alphabet's characters, bytes outside ASCII), every other one for a character of
// `chars`.
std::vector<std::uint8_t> mostly_alphabet(fuzz::Bytes in, const char* chars) {
    static constexpr std::uint8_t dirt[] = {'=', '=', '\n', ' ', '+', '/', '-', '_', 0x80, 0xFF, 0, '=', '=', '.', 'A', 'B'};
    std::vector<std::uint8_t> text;
    text.reserve(in.size());
    for (std::uint8_t c : in) text.push_back(c < 0xF0 ? static_cast<std::uint8_t>(chars[c % 64]) : dirt[c % 16]);
    return text;
}

struct Decoded {
    base64::StrictResult result;
    std::vector<std::uint8_t> bytes;
};

Decoded decode(const Decoder& decoder, fuzz::Bytes text, std::size_t out_offset) {
    const std::size_t bound = base64::decoded_bound(text.size());
    Output out(bound, out_offset);
    const auto result = decoder(text, out.data);
    FUZZ_CHECK(result.written <= bound);
    if (result.status != base64::StrictStatus::ok) return {result, {}};
    return {result, std::vector<std::uint8_t>(out.data, out.data + result.written)};
}

bool same_result(const Decoded& a, const Decoded& b) {
    return a.result.status == b.result.status && a.result.offset == b.result.offset &&
           a.result.character == b.result.character && a.bytes == b.bytes;
}

std::vector<std::uint8_t> encode_url(fuzz::Bytes data, bool padding) {
    std::vector<std::uint8_t> text(base64::url_encoded_size(data.size(), padding));
    FUZZ_CHECK(base64::encode_url(data, text.data(), padding) == text.size());
    return text;
}

std::vector<std::uint8_t> encode_classic(fuzz::Bytes data) {
    std::vector<std::uint8_t> text(base64::encoded_size(data.size(), false));
    FUZZ_CHECK(base64::encode(data, text.data(), false) == text.size());
    return text;
}

// What the reference accepts is an encoding: the text of the bytes it gives.
void check_canonical(const Kernels& scalar, fuzz::Bytes text) {
    const Decoded url = decode(scalar.base64url_decode, text, 0);
    if (url.result.status == base64::StrictStatus::ok) {
        const bool padded = !text.empty() && text.back() == '=';
        FUZZ_CHECK(fuzz::same(text, encode_url(url.bytes, padded)));
    }
    const Decoded strict = decode(scalar.base64_strict_decode, text, 0);
    if (strict.result.status == base64::StrictStatus::ok) FUZZ_CHECK(fuzz::same(text, encode_classic(strict.bytes)));
}

void check_decoders(const Kernels& scalar, const Kernels& level, fuzz::Bytes text, std::size_t out_offset) {
    FUZZ_CHECK(same_result(decode(scalar.base64url_decode, text, 0), decode(level.base64url_decode, text, out_offset)));
    FUZZ_CHECK(same_result(decode(scalar.base64_strict_decode, text, 0),
                           decode(level.base64_strict_decode, text, out_offset)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool padding = data[0] & 0x80;
    const fuzz::Placed in(fuzz::Bytes(data + 2, size - 2), data[0] & 63);
    const std::size_t out_offset = data[1] & 63;
    const Kernels& scalar = fuzz::reference_kernels();

    const auto url = encode_url(in.bytes, padding);
    const auto classic = encode_classic(in.bytes);
    const Decoded url_back = decode(scalar.base64url_decode, url, 0);
    FUZZ_CHECK(url_back.result.status == base64::StrictStatus::ok && fuzz::same(url_back.bytes, in.bytes));
    const Decoded classic_back = decode(scalar.base64_strict_decode, classic, 0);
    FUZZ_CHECK(classic_back.result.status == base64::StrictStatus::ok && fuzz::same(classic_back.bytes, in.bytes));

    // The encodings with the byte at a place the input picks changed to one of the
    // input's, which may be anything a fault can be.
    std::vector<std::vector<std::uint8_t>> texts = {
        std::vector<std::uint8_t>(in.bytes.begin(), in.bytes.end()), mostly_alphabet(in.bytes, base64::url_alphabet),
        mostly_alphabet(in.bytes, base64::alphabet), url, classic};
    for (auto text : {url, classic}) {
        if (text.empty()) continue;
        text[(data[1] * 131u + size) % text.size()] = data[0];
        texts.push_back(text);
    }
    for (const auto& text : texts) {
        const fuzz::Placed placed(text, data[0] & 63);
        check_canonical(scalar, placed.bytes);
        for (const Kernels* level : fuzz::fast_levels()) check_decoders(scalar, *level, placed.bytes, out_offset);
    }
    for (const Kernels* level : fuzz::fast_levels()) {
        for (const bool pad : {false, true}) {
            const std::size_t n = base64::url_encoded_size(in.bytes.size(), pad);
            Output out(n, out_offset);
            FUZZ_CHECK(level->base64url_encode(in.bytes, out.data, pad) == n);
            FUZZ_CHECK(fuzz::same(fuzz::Bytes(out.data, n), encode_url(in.bytes, pad)));
        }
    }
    return 0;
}
