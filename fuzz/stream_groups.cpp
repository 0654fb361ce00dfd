// The stream facade of the group formats (hex, Base64 in its three forms, Base32 in
// both alphabets, Z85, Base85) against their one-shot cores: the data coded in the pieces
// the input chooses, with the room per call it chooses, at every level, gives the
// one-shot result, or its fault with the same message and offset, and in every
// split the same bytes before the fault. Decoders read the data mapped onto mostly
// alphabet characters, with line ends, white space, "=" and other bytes among them,
// in every skip mode (the one-shot rules applied to the text without the bytes
// passed over).
//
// Input: see fuzz::streams::Plan. The choice byte: bits 0-2 the format, bit 3
// decoding, bits 4-5 the skip mode or the wrap, bit 6 CRLF or casefold, bit 7 the
// closing line end, padding or upper-case hex (and Base85's padded last group).
#include "fuzz/stream.hpp"

using namespace fuzz::streams;

namespace {

constexpr stream::Format formats[8] = {stream::Format::hex,    stream::Format::base64, stream::Format::base64url,
                                       stream::Format::base64_strict, stream::Format::base32,
                                       stream::Format::base32hex, stream::Format::z85, stream::Format::base85};

Bytes upper(Bytes text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<std::uint8_t>(c - 32);
    }
    return text;
}

void encoder(const Plan& p, stream::Format format) {
    const Bytes& in = p.data;
    static constexpr std::size_t wraps[4] = {0, 1, 7, 76};
    stream::EncoderOptions options;
    options.wrap = wraps[p.choice >> 4 & 3];
    options.crlf = p.choice & 0x40;
    const bool flag = p.choice & 0x80;
    options.newline = flag;
    Bytes line;
    Outcome expected;
    switch (format) {
        case stream::Format::hex:
            options.uppercase = flag;
            line.resize(2 * in.size());
            hex::encode(in, line.data());
            if (flag) line = upper(line);
            break;
        case stream::Format::base64url:
            options.padding = flag;
            line.resize(base64::url_encoded_size(in.size(), flag));
            base64::encode_url(in, line.data(), flag);
            break;
        case stream::Format::base32:
        case stream::Format::base32hex:
            line.resize(base32::encoded_size(in.size()));
            base32::encode(in, line.data(), format == stream::Format::base32hex);
            break;
        case stream::Format::z85:
            if (in.size() % 4) {
                expected = {{}, true, format_number("The length of data for Z85 (%llu) is not a multiple of 4", in.size()),
                            in.size()};
            } else {
                line.resize(in.size() / 4 * 5);
                base85::z85_encode(in, line.data());
            }
            break;
        case stream::Format::base85:
            options.pad = flag;
            line.resize(base85::base85_encoded_size(in.size(), flag));
            base85::base85_encode(in, line.data(), flag);
            break;
        default:
            line.resize(base64::encoded_size(in.size(), false));
            base64::encode(in, line.data(), false);
            break;
    }
    if (!expected.error) expected.out = wrapped(line, options.wrap, options.crlf, options.newline);
    check_levels(p, in, expected, [&](const Kernels& k) { return stream::Encoder(k, format, options); }, encode_call);
}

void decoder(const Plan& p, stream::Format format) {
    const bool flag = p.choice & 0x40;
    const stream::Skip skip = static_cast<stream::Skip>(p.choice >> 4 & 3);
    const bool hex32 = format == stream::Format::base32hex;
    const bool url = format == stream::Format::base64url;
    const char* chars = format == stream::Format::hex ? "0123456789abcdefABCDEF"
                        : format == stream::Format::z85 ? base85::z85_alphabet
                        : format == stream::Format::base85 ? base85::base85_alphabet
                        : format == stream::Format::base32 || hex32 ? base32::alphabet_of(hex32)
                        : url ? base64::url_alphabet
                              : base64::alphabet;
    const std::size_t count = std::strlen(chars);
    static constexpr std::uint8_t dirt[16] = {'=', '=', '\n', '\r', ' ', '\t', 0x80, 0xFF, 0, '-', '+', 'a', 'z', '~', '!', '.'};
    Bytes text;
    for (const std::uint8_t b : p.data) text.push_back(b < 0xD0 ? static_cast<std::uint8_t>(chars[b % count]) : dirt[b % 16]);

    stream::DecoderOptions options;
    options.skip = skip;
    options.casefold = flag && (format == stream::Format::base32 || hex32);
    const auto one_shot = [&](const Bytes& t) -> Outcome {
        switch (format) {
            case stream::Format::hex: return hex_one_shot(t);
            case stream::Format::base64: return base64_one_shot(t);
            case stream::Format::base64url:
            case stream::Format::base64_strict: return strict_one_shot(t, url);
            case stream::Format::z85: return z85_one_shot(t);
            case stream::Format::base85: return base85_one_shot(t);
            default: return base32_one_shot(t, hex32, options.casefold);
        }
    };
    Outcome expected;
    if (skip == stream::Skip::exact || format == stream::Format::base64) {
        // Base64 is lenient in every mode.
        expected = one_shot(text);
    } else {
        const std::uint8_t* map32 = base32::decode_map_of(hex32, options.casefold);
        std::array<bool, 256> alphabet{};
        for (unsigned c = 0; c < 256; ++c) {
            const auto b = static_cast<std::uint8_t>(c);
            alphabet[c] = format == stream::Format::hex   ? digit_value_table[b] < 16
                          : format == stream::Format::z85 ? base85::z85_map[b] < 85
                          : format == stream::Format::base85 ? base85::base85_map[b] < 85
                          : format == stream::Format::base64url ? base64::url_decode_map[b] < 64 || b == '='
                          : format == stream::Format::base64_strict ? base64::decode_map[b] < 64 || b == '='
                                                                    : map32[b] < 32 || b == '=';
        }
        if (format == stream::Format::hex) {
            expected = skipped_one_shot(text, skip, [&](std::uint8_t c) { return alphabet[c]; }, hex_immediate);
        } else {
            expected = skipped_one_shot(text, skip, [&](std::uint8_t c) { return alphabet[c]; }, one_shot);
        }
    }
    check_levels(p, text, expected, [&](const Kernels& k) { return stream::Decoder(k, format, options); }, decode_call);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Plan p;
    if (!plan(data, size, p)) return 0;
    const stream::Format format = formats[p.choice & 7];
    if (p.choice & 8) {
        decoder(p, format);
    } else {
        // The strict form's text is what "base64" encodes.
        encoder(p, format == stream::Format::base64_strict ? stream::Format::base64 : format);
    }
    return 0;
}
