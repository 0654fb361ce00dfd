// Uuencode core: a line of up to 45 bytes has its computed size and decodes back;
// decoding any input writes exactly the length its first character gives, or fails.
// The full-line jobs at every level give the reference's bytes and stops: encoding
// the data's whole lines, and decoding that text after the data has hurt some of its
// bytes (a bad character, a line end moved, a line cut short), and the data itself.
//
// Input: byte 0 picks backtick (bit 0) and CR LF line ends (bit 1); the rest is the
// data.
#include "core/uu.hpp"

#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

using namespace morlix;

namespace {

void check_decode_lines(fuzz::Bytes text) {
    const std::size_t room = text.size() / uu::full_line_size * uu::full_line_bytes;
    auto expected = fuzz::exact(room);
    const uu::LinesResult want = fuzz::reference_kernels().uu_decode_lines(text, expected.data());
    const std::size_t lines = want.written / uu::full_line_bytes;
    FUZZ_CHECK(want.written % uu::full_line_bytes == 0 && want.consumed >= 62 * lines && want.consumed <= 63 * lines);
    for (const Kernels* k : fuzz::fast_levels()) {
        auto got = fuzz::exact(room);
        const uu::LinesResult have = k->uu_decode_lines(text, got.data());
        FUZZ_CHECK(have.consumed == want.consumed && have.written == want.written);
        FUZZ_CHECK(fuzz::same(fuzz::Bytes(got).first(have.written), fuzz::Bytes(expected).first(want.written)));
    }
}

void check_lines(fuzz::Bytes in, bool backtick, bool crlf) {
    const std::size_t lines = in.size() / uu::full_line_bytes;
    auto text = fuzz::exact(lines * (uu::full_line_size + crlf));
    FUZZ_CHECK(fuzz::reference_kernels().uu_encode_lines(in, text.data(), backtick, crlf) == text.size());
    for (const Kernels* k : fuzz::fast_levels()) {
        auto got = fuzz::exact(text.size());
        FUZZ_CHECK(k->uu_encode_lines(in, got.data(), backtick, crlf) == got.size());
        FUZZ_CHECK(fuzz::same(got, text));
    }
    check_decode_lines(text);
    static constexpr std::uint8_t hurts[8] = {'\n', '\r', 0x1F, 0x61, 'L', ' ', '`', 0x80};
    bool hurt = false;
    for (std::size_t k = 0; k < in.size() && !text.empty(); ++k) {
        if (in[k] >= 0xF8) {
            text[k * 61 % text.size()] = hurts[in[k] % 8];
            hurt = true;
        }
    }
    if (hurt) check_decode_lines(text);
    if (!text.empty()) check_decode_lines(fuzz::Bytes(text).first(text.size() - 1 - in[0] % 64 % text.size()));
    check_decode_lines(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool backtick = data[0] & 1;
    const fuzz::Bytes in(data + 1, size - 1);

    if (in.size() <= uu::max_line_bytes) {
        auto line = fuzz::exact(uu::encoded_size(in.size()));
        FUZZ_CHECK(uu::encode(in, line.data(), backtick) == line.size());
        FUZZ_CHECK(line.back() == '\n');
        for (std::uint8_t c : fuzz::Bytes(line).first(line.size() - 1)) {
            FUZZ_CHECK(c >= 0x20 && c <= (backtick ? 0x60 : 0x5F) && (!backtick || c != ' '));
        }
        auto back = fuzz::exact(uu::decoded_size(line));
        FUZZ_CHECK(back.size() == in.size());
        FUZZ_CHECK(uu::decode(line, back.size(), back.data()) == uu::DecodeStatus::ok);
        FUZZ_CHECK(fuzz::same(back, in));
    }

    auto out = fuzz::exact(uu::decoded_size(in));
    FUZZ_CHECK(out.size() == (in.empty() ? 32 : (in[0] - 0x20u) & 0x3F));
    uu::decode(in, out.size(), out.data());

    check_lines(in, backtick, data[0] & 2);
    return 0;
}
