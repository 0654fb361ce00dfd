// The quoted-printable stream facade against the one-shot cores, both ways: the data
// coded in the pieces the input chooses, with the room per call it chooses, at every
// level, gives byte for byte the one-shot encoding of the whole (the line break
// chosen from its first LF, soft line breaks, trailing white space, dots) and the
// one-shot decoding. The data is mapped onto the bytes that matter: line ends,
// white space, "=", digits, ".", "_", high bytes and letters.
//
// Input: see fuzz::streams::Plan. The choice byte: bit 0 decoding, bit 1
// quotetabs, bit 2 istext off, bit 3 header, bit 4 the data taken as it is.
#include "fuzz/stream.hpp"

using namespace fuzz::streams;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Plan p;
    if (!plan(data, size, p)) return 0;
    Bytes in = p.data;
    if (!(p.choice & 0x10)) {
        static constexpr std::uint8_t bytes[24] = {'\n', '\r', '\n', ' ',  '\t', '=',  '=', '4', 'a', 'F', '.', '_',
                                                   0,    0xE9, 0x7F, 'x',  'y',  'z',  '0', 'd', '\r', '\n', ' ', 'q'};
        for (auto& b : in) b = b < 0x60 ? static_cast<std::uint8_t>('a' + b % 26) : bytes[b % 24];
    }
    const bool header = p.choice & 8;
    if (p.choice & 1) {
        Bytes plain(in.size());
        plain.resize(qp_decode::decode(in, plain.data(), digit_value_table.data(), header).written);
        stream::DecoderOptions options;
        options.header = header;
        check_levels(p, in, Outcome{plain},
                     [&](const Kernels& k) { return stream::Decoder(k, stream::Format::qp, options); }, decode_call);
        return 0;
    }
    const qp_encode::Flags flags{(p.choice & 2) != 0, (p.choice & 4) == 0, header};
    const qp_encode::Mode mode = qp_encode::mode_for(in, flags);
    Bytes text(qp_encode::measure(in, mode, static_cast<std::size_t>(-1)).count);
    qp_encode::encode(in, mode, text.data(), text.size());
    stream::EncoderOptions options;
    options.quotetabs = flags.quotetabs;
    options.istext = flags.istext;
    options.header = header;
    check_levels(p, in, Outcome{text}, [&](const Kernels& k) { return stream::Encoder(k, stream::Format::qp, options); },
                 encode_call);
    return 0;
}
