// BinHex run-length core: encoding stays within its bound and decodes back; the
// size pass and the writing pass agree on any input the size pass accepts, and a
// one-item-at-a-time model gives the same bytes and the same fault.
#include "codecs/rle.hpp"

#include "fuzz/fuzz.hpp"

using namespace morlix;

namespace {

// The decoder in its plainest form, one item at a time.
rle::DecodeStatus model(fuzz::Bytes in, std::vector<std::uint8_t>& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != rle::marker) {
            out.push_back(in[i]);
            continue;
        }
        if (i + 1 == in.size()) return rle::DecodeStatus::incomplete;
        const std::uint8_t count = in[++i];
        if (count == 0) {
            out.push_back(rle::marker);
        } else if (out.empty() || i == 1) {
            return rle::DecodeStatus::orphaned;
        } else {
            out.insert(out.end(), count - 1u, out.back());
        }
    }
    return rle::DecodeStatus::ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Bytes in(data, size);

    auto coded = fuzz::exact(rle::encoded_bound(in.size()));
    const std::size_t coded_size = rle::encode(in, coded.data());
    FUZZ_CHECK(coded_size <= coded.size());
    const fuzz::Bytes stream(coded.data(), coded_size);
    const auto sized = rle::decoded_size(stream, SIZE_MAX);
    FUZZ_CHECK(sized.status == rle::DecodeStatus::ok && sized.size == in.size());
    auto back = fuzz::exact(sized.size);
    FUZZ_CHECK(rle::decode(stream, back.data(), back.size()) == in.size());
    FUZZ_CHECK(fuzz::same(back, in));

    std::vector<std::uint8_t> expected;
    const auto expected_status = model(in, expected);
    const auto measured = rle::decoded_size(in, SIZE_MAX);
    FUZZ_CHECK(measured.status == expected_status);
    if (measured.status == rle::DecodeStatus::ok) {
        auto out = fuzz::exact(measured.size);
        FUZZ_CHECK(rle::decode(in, out.data(), out.size()) == measured.size);
        FUZZ_CHECK(fuzz::same(out, expected));
        // A limit just below the size is refused.
        if (measured.size > 0) {
            FUZZ_CHECK(rle::decoded_size(in, measured.size - 1).status == rle::DecodeStatus::too_large);
        }
    }
    return 0;
}
