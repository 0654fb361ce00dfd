// Base64 kernels against the reference core: for every level the processor runs,
// encoding gives the reference core's bytes, and decoding its bytes, verdict and count,
// with output buffers of exactly the bound, at any alignment of the input and of the
// output.
//
// Input: byte 0 picks the newline flag and the input's alignment, byte 1 the output's
// and how the data is read for decoding; the rest is the data. Decoding sees the data
// as it is, mapped onto mostly alphabet characters with runs of line ends, "=" and
// other bytes, so that stretches switch between clean and dirty at every offset,
// mapped onto lines with a rare "=" anywhere among them, and onto lines of one shape
// that the input changes now and then.
#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"
#include "kernels/x86/base64.hpp"

using namespace morlix;

namespace {

using fuzz::Output;

// Mostly alphabet characters: a byte below 0xC0 stands for one, the others for a
// line end, "=", a space or a byte outside ASCII.
std::vector<std::uint8_t> mostly_alphabet(fuzz::Bytes in) {
    static constexpr std::uint8_t dirt[] = {'\n', '\r', '=', ' ', 0x80, 0xFF, '-', 0};
    std::vector<std::uint8_t> text;
    text.reserve(in.size());
    for (std::uint8_t c : in) {
        text.push_back(c < 0xC0 ? static_cast<std::uint8_t>(base64::alphabet[c % 64]) : dirt[c % 8]);
    }
    return text;
}

// Mail-shaped text: alphabet characters in lines whose ends come from the input
// (LF, CRLF, a space before the end, long runs of blanks, "="), with a rare "=" or
// other byte among them, so that long stretches of line-broken blocks meet padding
// at any offset.
std::vector<std::uint8_t> in_lines(fuzz::Bytes in) {
    static constexpr const char* ends[] = {"\n", "\r\n", "\n", "\r\n", " \n", "\n\n", "                ", "="};
    std::vector<std::uint8_t> text;
    if (in.empty()) return text;
    const std::size_t width = 1 + in[0] % 80;
    std::size_t line = width;
    std::size_t column = 0;
    // The input again and again, each round's characters shifted, up to some 12000
    // bytes: long enough for the kernels' loop for lines, and never periodic within
    // a block.
    for (unsigned round = 0; text.size() < 12000; ++round) {
        for (std::uint8_t c : in) {
            text.push_back(static_cast<std::uint8_t>(base64::alphabet[(c + 7 * round) % 64]));
            if (c >= 0xFA && round == 0) text.push_back(c == 0xFF ? '=' : 0x80);
            if (++column == line) {
                for (const char* e = ends[c % 8]; *e; ++e) text.push_back(static_cast<std::uint8_t>(*e));
                column = 0;
                // Now and then a line longer than the loop for lines stays in.
                line = c % 16 == 6 ? 4100 + c : width;
            }
        }
    }
    return text;
}

// Lines of one width (4 to 200) and one line end over some 8000 bytes, the shape the
// kernels' loop for lines follows, with the input's rare bytes changing it at any
// place: a line ended early or made longer, a line end changed from there on, "="
// or another byte outside the alphabet put in.
std::vector<std::uint8_t> periodic_lines(fuzz::Bytes in) {
    static constexpr const char* ends[] = {"\n", "\r\n", "\r", " \n"};
    std::vector<std::uint8_t> text;
    if (in.size() < 3) return text;  // the width, the line end and at least one character
    // Mail's 76 more often than any other width: the kernels take it by a schedule
    // of its own.
    const std::size_t width = in[0] >= 0xE0 ? 76 : 4 + in[0] % 197;
    const char* end = ends[in[1] % 4];
    std::size_t column = 0;
    for (unsigned round = 0; text.size() < 8000; ++round) {
        for (std::size_t k = 2; k < in.size(); ++k) {
            const std::uint8_t c = in[k];
            if (round == 0 && c >= 0xF8) {
                switch (c) {
                    case 0xF8:  // a shorter line
                        for (const char* e = end; *e; ++e) text.push_back(static_cast<std::uint8_t>(*e));
                        column = 0;
                        break;
                    case 0xF9:  // a longer one
                        text.push_back('A');
                        break;
                    case 0xFA:
                        end = ends[(in[1] + k) % 4];
                        break;
                    default:
                        text.push_back(c == 0xFF ? '=' : c == 0xFE ? '*' : c == 0xFD ? 0x80 : '\n');
                        break;
                }
            }
            text.push_back(static_cast<std::uint8_t>(base64::alphabet[(c + 5 * round) % 64]));
            if (++column == width) {
                for (const char* e = end; *e; ++e) text.push_back(static_cast<std::uint8_t>(*e));
                column = 0;
            }
        }
    }
    return text;
}

using Decoder = base64::DecodeResult (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;

void check_decoder(const Kernels& scalar, Decoder decoder, fuzz::Bytes text, std::size_t out_offset) {
    const std::size_t bound = base64::decoded_bound(text.size());
    Output expected(bound, 0);
    Output actual(bound, out_offset);
    const auto want = scalar.base64_decode(text, expected.data);
    const auto got = decoder(text, actual.data);
    FUZZ_CHECK(want.status == got.status && want.count == got.count && want.written == got.written);
    FUZZ_CHECK(got.written <= bound);
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(expected.data, want.written), fuzz::Bytes(actual.data, got.written)));
}

void check_decode(const Kernels& scalar, const Kernels& level, fuzz::Bytes text, std::size_t out_offset) {
    check_decoder(scalar, level.base64_decode.run, text, out_offset);
#if MORLIX_X86_KERNELS
    // The AVX-512 level without vpcompressb, which this processor may not need.
    if (level.level == Level::avx512) check_decoder(scalar, base64::x86::decode_avx512_plain, text, out_offset);
#endif
}

void check_level(const Kernels& scalar, const Kernels& level, fuzz::Bytes in, bool newline,
                 std::size_t out_offset) {
    const std::size_t size = base64::encoded_size(in.size(), newline);
    Output expected(size, 0);
    Output actual(size, out_offset);
    FUZZ_CHECK(scalar.base64_encode(in, expected.data, newline) == size);
    FUZZ_CHECK(level.base64_encode(in, actual.data, newline) == size);
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(expected.data, size), fuzz::Bytes(actual.data, size)));

    check_decode(scalar, level, in, out_offset);
    check_decode(scalar, level, mostly_alphabet(in), out_offset);
    check_decode(scalar, level, in_lines(in), out_offset);
    check_decode(scalar, level, periodic_lines(in), out_offset);
    // The encoding itself, and the same with every 76th character a line end.
    check_decode(scalar, level, fuzz::Bytes(expected.data, size), out_offset);
    std::vector<std::uint8_t> wrapped(expected.data, expected.data + size);
    for (std::size_t k = 76; k < wrapped.size(); k += 77) {
        wrapped.insert(wrapped.begin() + static_cast<std::ptrdiff_t>(k), '\n');
    }
    check_decode(scalar, level, wrapped, out_offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool newline = data[0] & 0x80;
    const fuzz::Placed in(fuzz::Bytes(data + 2, size - 2), data[0] & 63);
    const std::size_t out_offset = data[1] & 63;

    for (const Kernels* level : fuzz::fast_levels()) {
        check_level(fuzz::reference_kernels(), *level, in.bytes, newline, out_offset);
    }
    return 0;
}
