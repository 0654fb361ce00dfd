// The Ascii85 stream facade against the one-shot core, both ways: the data coded in
// the pieces the input chooses, with the room per call it chooses, at every level,
// gives the one-shot text (fold_spaces, the adobe frame, lines), or decodes as the
// one-shot decoder does (the same bytes, or its fault with the same message and
// offset, and in every split the same bytes before it). Decoders read the data
// mapped onto mostly digits, with "z", "y", white space, the frame's characters and
// other bytes among them.
//
// Input: see fuzz::streams::Plan. The choice byte: bit 0 decoding, bit 1 adobe,
// bit 2 fold_spaces, bits 3-4 the wrap.
#include "fuzz/stream.hpp"

using namespace fuzz::streams;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Plan p;
    if (!plan(data, size, p)) return 0;
    const bool adobe = p.choice & 2;
    if (p.choice & 1) {
        static constexpr std::uint8_t others[16] = {'z', 'y', ' ', '\n', '\r', '\t', 0, '~', '>', '<', '~', 'v', 0x80,
                                                    'u', '!', 's'};
        Bytes text;
        for (const std::uint8_t b : p.data) {
            text.push_back(b < 0xC0 ? static_cast<std::uint8_t>('!' + b % 85) : others[b % 16]);
        }
        if (adobe && (p.choice & 0x20)) {
            text.insert(text.begin(), {'<', '~'});
            text.insert(text.end(), {'~', '>'});
        }
        stream::DecoderOptions options;
        options.adobe = adobe;
        check_levels(p, text, ascii85_one_shot(text, adobe),
                     [&](const Kernels& k) { return stream::Decoder(k, stream::Format::ascii85, options); },
                     decode_call);
        return 0;
    }
    static constexpr std::size_t wraps[4] = {0, 1, 5, 76};
    const bool fold = p.choice & 4;
    const std::size_t wrap = wraps[p.choice >> 3 & 3];
    // Zero groups and groups of spaces now and then, for "z" and "y".
    Bytes in = p.data;
    for (std::size_t k = 0; k + 4 <= in.size(); k += 4) {
        if (in[k] == 0xAA) std::memset(&in[k], 0, 4);
        if (in[k] == 0xBB) std::memset(&in[k], ' ', 4);
    }
    Bytes text(base85::ascii85_encoded_bound(in.size(), {fold, adobe, wrap}));
    text.resize(base85::ascii85_encode(in, text.data(), {fold, adobe, wrap}));
    stream::EncoderOptions options;
    options.fold_spaces = fold;
    options.adobe = adobe;
    options.wrap = wrap;
    check_levels(p, in, Outcome{text},
                 [&](const Kernels& k) { return stream::Encoder(k, stream::Format::ascii85, options); }, encode_call);
    return 0;
}
