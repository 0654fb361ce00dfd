// Uuencode core: a line of up to 45 bytes has its computed size and decodes back;
// decoding any input writes exactly the length its first character gives, or fails.
#include "core/uu.hpp"

#include "fuzz/fuzz.hpp"

using namespace morlix;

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
    return 0;
}
