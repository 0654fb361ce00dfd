// BinHex six-bit core: the encoder writes its reference's characters, of the computed
// size, and they decode back (with ":" appended when the length is not a multiple of
// 3); decoding any input gives the reference decoder's bytes, status and end, stays
// in its bound, ignores CR and LF, and ignores everything after the first ":".
#include "core/hqx.hpp"

#include "fuzz/fuzz.hpp"

using namespace morlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Bytes in(data, size);

    std::vector<std::uint8_t> text(hqx::encoded_size(in.size()));
    hqx::portable::encode(in, text.data());
    auto expected_text = fuzz::exact(text.size());
    hqx::reference::encode(in, expected_text.data());
    FUZZ_CHECK(fuzz::same(text, expected_text));
    for (std::uint8_t c : text) FUZZ_CHECK(hqx::decode_map[c] < 64);
    if (in.size() % 3 != 0) text.push_back(':');
    auto back = fuzz::exact(hqx::decoded_bound(text.size()));
    const auto round = hqx::portable::decode(text, back.data());
    FUZZ_CHECK(round.status == hqx::DecodeStatus::ok && round.done == (in.size() % 3 != 0));
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(back.data(), round.written), in));

    auto out = fuzz::exact(hqx::decoded_bound(in.size()));
    const auto whole = hqx::portable::decode(in, out.data());
    FUZZ_CHECK(whole.written <= out.size());
    auto expected = fuzz::exact(hqx::decoded_bound(in.size()));
    const auto reference = hqx::reference::decode(in, expected.data());
    FUZZ_CHECK(reference.status == whole.status && reference.done == whole.done);
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(out.data(), whole.written), fuzz::Bytes(expected.data(), reference.written)));

    // The same input without its CR and LF, and cut after its first ":", decodes alike.
    std::vector<std::uint8_t> clean;
    for (std::uint8_t c : in) {
        if (c == '\r' || c == '\n') continue;
        clean.push_back(c);
        if (c == ':') break;
    }
    auto clean_out = fuzz::exact(hqx::decoded_bound(clean.size()));
    const auto filtered = hqx::portable::decode(clean, clean_out.data());
    FUZZ_CHECK(filtered.status == whole.status && filtered.done == whole.done);
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(clean_out.data(), filtered.written), fuzz::Bytes(out.data(), whole.written)));
    return 0;
}
