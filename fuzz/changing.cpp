// Input that changes between the passes of a two-pass core: the fuzzer's bytes are
// split into what the first pass reads and what the second reads. Outputs are
// allocated at exactly what the first pass asks for, so AddressSanitizer reports
// any write past them; whenever a core reports success, its output is the one the
// second input gives.
#include <cstring>

#include "core/qp_encode.hpp"
#include "core/rle.hpp"
#include "core/uu.hpp"

#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

using namespace morlix;

namespace {

void check_qp(fuzz::Bytes first, fuzz::Bytes second, qp_encode::Flags flags) {
    // The line break is chosen once, from what the first pass reads.
    const qp_encode::Mode mode = qp_encode::mode_for(first, flags);
    std::vector<const Kernels*> levels = fuzz::fast_levels();
    levels.push_back(&fuzz::reference_kernels());
    for (const Kernels* level : levels) {
        const auto measured = level->qp_encode_size(first, mode, SIZE_MAX);
        auto out = fuzz::exact(measured.count);
        const auto written = level->qp_encode(second, mode, out.data(), measured.count);
        FUZZ_CHECK(written.count <= measured.count);
        const auto expected = qp_encode::measure(second, mode, SIZE_MAX);
        // Complete exactly when the second input's encoding has the first one's size.
        FUZZ_CHECK((written.fits && written.count == measured.count) == (expected.count == measured.count));
        if (expected.count == measured.count) {
            auto again = fuzz::exact(expected.count);
            qp_encode::encode(second, mode, again.data(), expected.count);
            FUZZ_CHECK(out == again);
        }
    }
}

void check_uu(fuzz::Bytes first, fuzz::Bytes second) {
    auto out = fuzz::exact(uu::decoded_size(first));
    uu::decode(second, out.size(), out.data());
}

// Storage for decode_growing() that rewrites the input when it grows: the sizing
// pass read the first input, the second decoding pass reads the second.
void check_rle(const Kernels& level, fuzz::Bytes first, fuzz::Bytes second, std::size_t guess) {
    std::vector<std::uint8_t> input(first.begin(), first.end());
    std::vector<std::uint8_t> out = fuzz::exact(guess + rle::decode_slack);
    std::vector<std::uint8_t> grown;
    bool rewritten = false;
    const auto decoded = rle::decode_growing(level.rle_decode, level.rle_rest_size, input, out.data(), guess, SIZE_MAX / 2,
                                             [&](std::uint8_t* at, std::size_t written, std::size_t size) {
                                                 grown = fuzz::exact(size);
                                                 if (written) std::memcpy(grown.data(), at, written);
                                                 std::memcpy(input.data(), second.data(), second.size());
                                                 rewritten = true;
                                                 return grown.data();
                                             });
    if (decoded.status != rle::DecodeStatus::ok) return;
    // A success after the rewrite decoded the first input up to where it ran out,
    // and the second from there on; the sizes agree.
    const std::uint8_t* result = rewritten ? grown.data() : out.data();
    FUZZ_CHECK(decoded.out == result);
    if (!rewritten) {
        std::vector<std::uint8_t> expected(128 * first.size() + 1);
        const auto reference = rle::reference::decode(first, 0, expected.data(), 0, expected.size());
        FUZZ_CHECK(reference.status == rle::DecodeStatus::ok && reference.written == decoded.written);
        FUZZ_CHECK(std::memcmp(result, expected.data(), decoded.written) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t control = data[0];
    const std::size_t half = (size - 1) / 2;
    const fuzz::Bytes first(data + 1, half);
    const fuzz::Bytes second(data + 1 + half, half);
    check_qp(first, second, {.quotetabs = (control & 1) != 0, .istext = (control & 2) != 0,
                             .header = (control & 4) != 0});
    check_uu(first, second);
    const std::size_t guesses[] = {0, static_cast<std::size_t>(control >> 5), 2 * first.size(), 128 * first.size() + 1};
    check_rle(fuzz::reference_kernels(), first, second, guesses[control >> 3 & 3]);
    for (const Kernels* level : fuzz::fast_levels()) check_rle(*level, first, second, guesses[control >> 3 & 3]);
    return 0;
}
