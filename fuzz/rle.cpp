// BinHex run-length core against its reference versions: the word-at-a-time encoder
// and the encoder of every level the processor runs write the reference's bytes
// within their bound, and they decode back; on any input the size pass gives the
// reference decoder's size and fault, and the decoder its bytes and fault, whether
// its first guess at the room holds or it is resumed with more, never writing past
// the room and its slack.
//
// Input: byte 0 picks how the rest is turned into runs (so that long runs, rows of
// 0x90 and coded streams are common) and the decoder's first guess, the rest is the
// data.
#include "core/rle.hpp"

#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

#include <memory>

using namespace morlix;

namespace {

// Every byte b of the data becomes a run of b % 8 + 1 or b + 1 copies of a byte from a
// small set that holds 0x90, up to 16 KiB; or the data stays as it is.
std::vector<std::uint8_t> shaped(fuzz::Bytes data, std::uint8_t how) {
    if (how % 3 == 0) return {data.begin(), data.end()};
    static constexpr std::uint8_t values[] = {0x90, 0x00, 0x41, 0x90, 0xFF, 0x01};
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k < data.size() && out.size() < 16384; ++k) {
        const std::size_t length = how % 3 == 1 ? data[k] % 8 + 1u : data[k] + 1u;
        out.insert(out.end(), length, values[(data[k] >> 2 ^ k) % 6]);
    }
    return out;
}

void check_decoding(fuzz::Bytes in, std::size_t guess) {
    // The reference writes at most 127 bytes per input byte and one more.
    const std::size_t capacity = 128 * in.size() + 1;
    const std::unique_ptr<std::uint8_t[]> expected(new std::uint8_t[capacity]);
    const auto reference = rle::reference::decode(in, 0, expected.get(), 0, capacity);
    FUZZ_CHECK(reference.status != rle::DecodeStatus::too_large);
    const auto measured = rle::portable::decoded_size(in, SIZE_MAX);
    FUZZ_CHECK(measured.status == reference.status);
    // The item-at-a-time count of the rest, from the start, for a stream whose first
    // item is no repeat.
    if (reference.status == rle::DecodeStatus::ok) {
        const auto counted = rle::reference::decoded_size_of_rest(in, SIZE_MAX);
        FUZZ_CHECK(counted.status == rle::DecodeStatus::ok && counted.size == reference.written);
    }
    if (measured.status == rle::DecodeStatus::ok) {
        FUZZ_CHECK(measured.size == reference.written);
        // A limit just below the size is refused.
        if (measured.size > 0) {
            FUZZ_CHECK(rle::portable::decoded_size(in, measured.size - 1).status == rle::DecodeStatus::too_large);
        }
    }

    // As the binding runs it: into a guess, then, if that runs out, into the exact size.
    auto out = fuzz::exact(guess + rle::decode_slack);
    auto progress = rle::portable::decode(in, 0, out.data(), 0, guess);
    FUZZ_CHECK(progress.written <= guess && progress.read <= in.size());
    if (progress.status == rle::DecodeStatus::too_large) {
        FUZZ_CHECK(measured.status != rle::DecodeStatus::ok || measured.size > guess);
        if (measured.status != rle::DecodeStatus::ok) return;
        // The part decoded so far is the reference's, and its input a whole number of items.
        FUZZ_CHECK(fuzz::same(fuzz::Bytes(out.data(), progress.written), fuzz::Bytes(expected.get(), progress.written)));
        auto grown = fuzz::exact(measured.size + rle::decode_slack);
        if (progress.written) std::memcpy(grown.data(), out.data(), progress.written);
        progress = rle::portable::decode(in, progress.read, grown.data(), progress.written, measured.size);
        out = std::move(grown);
    }
    FUZZ_CHECK(progress.status == reference.status);
    if (progress.status != rle::DecodeStatus::ok) return;
    FUZZ_CHECK(progress.read == in.size() && progress.written == reference.written);
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(out.data(), progress.written), fuzz::Bytes(expected.get(), reference.written)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::vector<std::uint8_t> raw = shaped(fuzz::Bytes(data + 1, size - 1), data[0]);
    const fuzz::Bytes in(raw);

    auto coded = fuzz::exact(rle::encoded_bound(in.size()));
    auto expected = fuzz::exact(rle::encoded_bound(in.size()));
    const std::size_t coded_size = rle::portable::encode(in, coded.data());
    const std::size_t expected_size = rle::reference::encode(in, expected.data());
    const fuzz::Bytes stream(coded.data(), coded_size);
    FUZZ_CHECK(fuzz::same(stream, fuzz::Bytes(expected.data(), expected_size)));
    // The input where it ends in its allocation, at any alignment, so that a read
    // past it is seen.
    const fuzz::Placed placed(in, data[0] % 64);
    for (const Kernels* level : fuzz::fast_levels()) {
        auto got = fuzz::exact(rle::encoded_bound(in.size()));
        FUZZ_CHECK(level->rle_encode(placed.bytes, got.data()) == coded_size &&
                   fuzz::same({got.data(), coded_size}, stream));
    }
    const auto sized = rle::portable::decoded_size(stream, SIZE_MAX);
    FUZZ_CHECK(sized.status == rle::DecodeStatus::ok && sized.size == in.size());

    // First guesses of every kind: none, short, the binding's, always enough.
    for (fuzz::Bytes input : {in, stream}) {
        const std::size_t guesses[] = {0, static_cast<std::size_t>(data[0] >> 4), 2 * input.size(), 128 * input.size() + 1};
        check_decoding(input, guesses[data[0] >> 2 & 3]);
    }
    return 0;
}
