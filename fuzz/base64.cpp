// Base64 core: the encoding has exactly its computed size and decodes back to the
// input; decoding arbitrary input stays inside its bound, agrees with decoding the
// input in two pieces through the resumable state, and only alphabet characters
// and "=" affect the result.
#include "core/base64.hpp"

#include "fuzz/fuzz.hpp"

using namespace morlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool newline = data[0] & 1;
    const std::size_t split = data[0] >> 1;
    const fuzz::Bytes in(data + 1, size - 1);

    auto encoded = fuzz::exact(base64::encoded_size(in.size(), newline));
    FUZZ_CHECK(base64::encode(in, encoded.data(), newline) == encoded.size());
    auto back = fuzz::exact(base64::decoded_bound(encoded.size()));
    const auto round = base64::decode(encoded, back.data());
    FUZZ_CHECK(round.status == base64::DecodeStatus::ok);
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(back.data(), round.written), in));

    auto out = fuzz::exact(base64::decoded_bound(in.size()));
    const auto whole = base64::decode(in, out.data());
    FUZZ_CHECK(whole.written <= out.size());

    // Resuming from the state after any prefix gives the same bytes and verdict.
    const std::size_t cut = split < in.size() ? split : in.size();
    auto pieces = fuzz::exact(out.size());
    base64::DecodeState state;
    std::uint8_t* end = base64::feed(state, in.first(cut), pieces.data());
    end = base64::feed(state, in.subspan(cut), end);
    const auto resumed = base64::finish(state, static_cast<std::size_t>(end - pieces.data()));
    FUZZ_CHECK(resumed.status == whole.status && resumed.count == whole.count);
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(pieces.data(), resumed.written), fuzz::Bytes(out.data(), whole.written)));

    // Dropping every byte that is neither an alphabet character nor "=" changes nothing.
    std::vector<std::uint8_t> clean;
    for (std::uint8_t c : in) {
        if (c == '=' || base64::decode_map[c] < 64) clean.push_back(c);
    }
    auto clean_out = fuzz::exact(base64::decoded_bound(clean.size()));
    const auto filtered = base64::decode(clean, clean_out.data());
    FUZZ_CHECK(filtered.status == whole.status && filtered.count == whole.count);
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(clean_out.data(), filtered.written), fuzz::Bytes(out.data(), whole.written)));
    return 0;
}
