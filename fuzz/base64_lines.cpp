// The Base64 line encoder (the base64_encode_lines job) at every level against its
// reference, and the reference against the text written character by character:
// any wrap, either line end, both alphabets, any starting column (the ones at a
// group boundary, which the vector kernels take in place, more often), inputs from
// a few groups to many lines, in and out buffers of exactly their size at any
// alignment, so that AddressSanitizer sees a read or write past either.
//
// Input: byte 0 the wrap (even: one of a few widths around the vector blocks'
// sizes; odd: any from 1 to 128), byte 1 CR LF, the URL-safe alphabet, a column at a
// group boundary and the alignments, byte 2 the column; the rest is the data, cut
// to whole groups.
#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

using namespace morlix;

namespace {

constexpr std::size_t widths[16] = {1, 2, 3, 4, 5, 8, 12, 16, 28, 32, 60, 63, 64, 68, 76, 132};

// The text with a line end before each character that would start column wrap + 1.
std::vector<std::uint8_t> by_character(fuzz::Bytes text, std::size_t wrap, bool crlf, std::size_t column) {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t c : text) {
        if (column == wrap) {
            if (crlf) out.push_back('\r');
            out.push_back('\n');
            column = 0;
        }
        out.push_back(c);
        ++column;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::size_t wrap = data[0] & 1 ? (data[0] >> 1) + 1 : widths[(data[0] >> 1) % 16];
    const bool crlf = data[1] & 1;
    const bool url = data[1] & 2;
    std::size_t column = data[2] % (wrap + 1);
    if (data[1] & 4) column &= ~std::size_t{3};
    const std::size_t n = (size - 3) / 3 * 3;
    const fuzz::Placed in(fuzz::Bytes(data + 3, n), data[1] >> 3 & 7);
    const std::size_t out_offset = data[1] >> 6;

    std::vector<std::uint8_t> line(n / 3 * 4);
    if (url) {
        base64::encode_url(in.bytes, line.data(), false);
    } else {
        base64::encode(in.bytes, line.data(), false);
    }
    const std::vector<std::uint8_t> expected = by_character(line, wrap, crlf, column);
    const stream::LineLayout layout{wrap, crlf};
    FUZZ_CHECK(layout.size(column, line.size()) == expected.size());

    const auto check = [&](const Kernels& k) {
        fuzz::Output out(expected.size(), out_offset);
        FUZZ_CHECK(k.base64_encode_lines(in.bytes, out.data, layout, column, url) == expected.size());
        FUZZ_CHECK(fuzz::same(fuzz::Bytes(out.data, expected.size()), expected));
    };
    check(fuzz::reference_kernels());
    for (const Kernels* level : fuzz::fast_levels()) check(*level);
    return 0;
}
