// The line-skipping stream decoders of the group formats (hex, strict Base64 in both
// alphabets, Base32 in both, Z85) on text in lines of one width, as encoders write
// it, with a few changes the input chooses: a bad character, a line end, a CR or a
// "=" put in, a character taken out, a line end replaced by another byte. Such text
// goes through the decoders' fast way for regular lines and falls back at the
// changes; the outcome in the pieces and with the room the input chooses, at every
// level, must be the one-shot outcome on the text without its line ends.
//
// Input: see fuzz::streams::Plan. The choice byte: bits 0-2 the format, bit 3 CRLF,
// bits 4-7 the width. The data: a count of changes (0-3), two bytes for each (where,
// and what), then the bytes whose encoding is broken into lines.
#include "fuzz/stream.hpp"

using namespace fuzz::streams;

namespace {

constexpr stream::Format formats[8] = {stream::Format::hex,       stream::Format::base64_strict,
                                       stream::Format::base64url, stream::Format::base32,
                                       stream::Format::base32hex, stream::Format::z85,
                                       stream::Format::hex,       stream::Format::base32};

constexpr std::size_t widths[16] = {1, 2, 3, 5, 8, 15, 16, 19, 40, 60, 64, 75, 76, 77, 100, 200};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Plan p;
    if (!plan(data, size, p)) return 0;
    const stream::Format format = formats[p.choice & 7];
    const bool crlf = p.choice & 8;
    const std::size_t width = widths[p.choice >> 4];
    const Bytes& d = p.data;
    const std::size_t changes = d.empty() ? 0 : d[0] % 4;
    if (d.size() < 1 + 2 * changes) return 0;
    Bytes payload(d.begin() + static_cast<std::ptrdiff_t>(1 + 2 * changes), d.end());

    const bool hex32 = format == stream::Format::base32hex;
    const bool url = format == stream::Format::base64url;
    Bytes line;
    switch (format) {
        case stream::Format::hex:
            line.resize(2 * payload.size());
            hex::encode(payload, line.data());
            break;
        case stream::Format::base64_strict:
            line.resize(base64::encoded_size(payload.size(), false));
            base64::encode(payload, line.data(), false);
            break;
        case stream::Format::base64url:
            line.resize(base64::url_encoded_size(payload.size(), true));
            base64::encode_url(payload, line.data(), true);
            break;
        case stream::Format::z85:
            payload.resize(payload.size() / 4 * 4);
            line.resize(payload.size() / 4 * 5);
            base85::z85_encode(payload, line.data());
            break;
        default:
            line.resize(base32::encoded_size(payload.size()));
            base32::encode(payload, line.data(), hex32);
            break;
    }
    Bytes text = wrapped(line, width, crlf, true);
    const std::size_t stride = width + (crlf ? 2 : 1);
    for (std::size_t k = 0; k < changes && !text.empty(); ++k) {
        const std::uint8_t where = d[1 + 2 * k], what = d[2 + 2 * k];
        std::size_t at = where * text.size() / 256;
        // The kinds from 4 up take a line end: the one of line `where`.
        if ((what & 7) >= 4) at = std::min(text.size() - 1, where * stride + width + (crlf ? 1 : 0));
        const auto pos = text.begin() + static_cast<std::ptrdiff_t>(at);
        switch (what & 7) {
            case 0: *pos = '!'; break;
            case 1: text.erase(pos); break;
            case 2: text.insert(pos, '\r'); break;
            case 3: *pos = '='; break;
            case 4: *pos = '!'; break;
            case 5: *pos = line.empty() ? 'A' : line[what % line.size()]; break;
            case 6: text.insert(pos, line.empty() ? '0' : line[what % line.size()]); break;
            default: text.erase(pos); break;
        }
    }

    const std::uint8_t* map32 = base32::decode_map_of(hex32, false);
    const auto alphabet = [&](std::uint8_t c) {
        switch (format) {
            case stream::Format::hex: return digit_value_table[c] < 16;
            case stream::Format::z85: return base85::z85_map[c] < 85;
            case stream::Format::base64url: return base64::url_decode_map[c] < 64 || c == '=';
            case stream::Format::base64_strict: return base64::decode_map[c] < 64 || c == '=';
            default: return map32[c] < 32 || c == '=';
        }
    };
    Outcome expected;
    switch (format) {
        case stream::Format::hex:
            expected = skipped_one_shot(text, stream::Skip::lines, alphabet, hex_immediate);
            break;
        case stream::Format::base64_strict:
        case stream::Format::base64url:
            expected = skipped_one_shot(text, stream::Skip::lines, alphabet,
                                        [&](const Bytes& t) { return strict_one_shot(t, url); });
            break;
        case stream::Format::z85: expected = skipped_one_shot(text, stream::Skip::lines, alphabet, z85_one_shot); break;
        default:
            expected = skipped_one_shot(text, stream::Skip::lines, alphabet,
                                        [&](const Bytes& t) { return base32_one_shot(t, hex32, false); });
            break;
    }
    // The pieces are cut in the text, which is longer or shorter than the data.
    for (std::size_t& cut : p.cuts) cut = std::min(cut, text.size());
    stream::DecoderOptions options;
    options.skip = stream::Skip::lines;
    check_levels(p, text, expected, [&](const Kernels& k) { return stream::Decoder(k, format, options); },
                 decode_call);
    return 0;
}
