// The uu stream facade against the one-shot line core: encoding in the pieces the
// input chooses, with the room per call it chooses, gives each 45-byte line's
// one-shot encoding (and a whole file as uuencode writes it, which decodes back);
// decoding body lines gives each line's one-shot decoding, LF included, or its
// fault at the first byte the line rules refuse, with the same bytes before it in
// every split. Decoded text is mapped onto mostly data characters, line ends and
// filler, or is an encoder's lines with some bytes hurt.
//
// Input: see fuzz::streams::Plan. The choice byte: bit 0 decoding, bit 1 backtick,
// bit 2 a whole file, bit 3 CRLF, bit 4 (decoding) encoded lines with some bytes
// hurt rather than mapped bytes.
#include "fuzz/stream.hpp"

using namespace fuzz::streams;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Plan p;
    if (!plan(data, size, p)) return 0;
    const bool backtick = p.choice & 2;
    const bool whole = p.choice & 4;
    const bool crlf = p.choice & 8;
    if (p.choice & 1) {
        static constexpr std::uint8_t others[8] = {'\n', '\n', '\r', ' ', '`', 'M', 0x7F, 'a'};
        Bytes text;
        if (p.choice & 16) {
            // Lines as an encoder writes them, mostly full ones, with a byte here and
            // there that the data hurts.
            for (std::size_t at = 0; at < p.data.size(); at += 45) {
                Bytes line(uu::encoded_size(45));
                line.resize(uu::encode(std::span(p.data).subspan(at, std::min<std::size_t>(45, p.data.size() - at)),
                                       line.data(), backtick));
                text.insert(text.end(), line.begin(), line.end());
            }
            for (std::size_t k = 0; k < p.data.size(); ++k) {
                if (p.data[k] >= 0xF8) text[k * 61 % text.size()] = others[p.data[k] % 8];
            }
        } else {
            for (const std::uint8_t b : p.data) {
                text.push_back(b < 0xC0 ? static_cast<std::uint8_t>(0x20 + b % 65) : others[b % 8]);
            }
        }
        check_levels(p, text, uu_lines_one_shot(text),
                     [&](const Kernels& k) { return stream::Decoder(k, stream::Format::uu, {}); }, decode_call);
        return 0;
    }
    const Bytes& in = p.data;
    Bytes text = whole ? bytes(crlf ? "begin 644 f\r\n" : "begin 644 f\n") : Bytes{};
    for (std::size_t at = 0; at < in.size(); at += 45) {
        Bytes line(uu::encoded_size(45));
        line.resize(uu::encode(std::span(in).subspan(at, std::min<std::size_t>(45, in.size() - at)), line.data(),
                               backtick || whole));
        if (crlf) line.insert(line.end() - 1, '\r');
        text.insert(text.end(), line.begin(), line.end());
    }
    if (whole) {
        const Bytes tail = bytes(crlf ? "`\r\nend\r\n" : "`\nend\n");
        text.insert(text.end(), tail.begin(), tail.end());
    }
    stream::EncoderOptions options;
    options.backtick = backtick;
    options.whole_file = whole;
    options.name = "f";
    options.crlf = crlf;
    check_levels(p, in, Outcome{text}, [&](const Kernels& k) { return stream::Encoder(k, stream::Format::uu, options); },
                 encode_call);
    if (whole) {
        stream::DecoderOptions back;
        back.whole_file = true;
        check_levels(p, text, Outcome{in},
                     [&](const Kernels& k) { return stream::Decoder(k, stream::Format::uu, back); }, decode_call);
    }
    return 0;
}
