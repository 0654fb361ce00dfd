// The quoted-printable kernels of every level against the reference cores on long
// lines: runs of plain text of any length around the 76-column limit with special
// bytes between them. The fuzz input is a recipe: a flag byte, then pairs of (run length, byte).
// Before fuzzing, every run length from 0 to 160 is tried with each special byte
// and each tail, under every flag set.
#include <string_view>

#include "core/qp_decode.hpp"
#include "core/qp_encode.hpp"

#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"
#include "fuzz/qp.hpp"

using namespace morlix;

namespace {

constexpr std::string_view fillers[] = {"a", "ab c.d\te_f", "=4", "x=\r\n", "_ ."};

void check(fuzz::Bytes in, qp_encode::Flags flags) {
    const qp_encode::Mode mode = qp_encode::mode_for(in, flags);
    const auto out = fuzz::qp_reference_encoding(in, mode);
    const std::size_t written = out.size();
    for (const Kernels* level : fuzz::fast_levels()) {
        const auto fast_measured = level->qp_encode_size(in, mode, SIZE_MAX);
        FUZZ_CHECK(fast_measured.fits && written == fast_measured.count);
        auto fast_out = fuzz::exact(written);
        const auto fast_encoded = level->qp_encode(in, mode, fast_out.data(), written);
        FUZZ_CHECK(fast_encoded.fits && fast_encoded.count == written);
        FUZZ_CHECK(out == fast_out);

        // The decoder on the raw input (which holds "=" and "_" wherever the recipe
        // put them) and on the encoding.
        for (const fuzz::Bytes text : {in, fuzz::Bytes(out.data(), written)}) {
            auto back = fuzz::exact(text.size());
            auto fast_back = fuzz::exact(text.size());
            const auto decoded = qp_decode::decode(text, back.data(), fuzz::digit_values.data(), flags.header);
            const auto fast_decoded =
                level->qp_decode(text, fast_back.data(), fuzz::digit_values.data(), flags.header);
            FUZZ_CHECK(fuzz::same(fuzz::Bytes(back.data(), decoded.written),
                                  fuzz::Bytes(fast_back.data(), fast_decoded.written)));
        }
    }
}

void append_run(std::vector<std::uint8_t>& text, std::string_view filler, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) text.push_back(static_cast<std::uint8_t>(filler[k % filler.size()]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    constexpr std::string_view specials[] = {"=", " ", "\t", "\r", "\n", "\r\n", ".", "_", std::string_view("\0", 1),
                                             "\x01", "\x7f", "\xff", " \n", "\t\r\n", ".\n", "=\r\n", "=4"};
    constexpr std::string_view tails[] = {"", "\n", "\r\n", "a", " ", ".", "=", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
    std::vector<std::uint8_t> text;
    for (unsigned bits = 0; bits < 8; ++bits) {
        for (const std::string_view filler : {fillers[0], fillers[1]}) {
            for (std::size_t length = 0; length <= 160; ++length) {
                for (const std::string_view special : specials) {
                    for (const std::string_view tail : tails) {
                        text.clear();
                        append_run(text, filler, length);
                        text.insert(text.end(), special.begin(), special.end());
                        text.insert(text.end(), tail.begin(), tail.end());
                        check(text, fuzz::qp_flags(bits));
                    }
                }
            }
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view filler = fillers[(data[0] >> 3) % std::size(fillers)];
    std::vector<std::uint8_t> text;
    for (std::size_t k = 1; k + 1 < size; k += 2) {
        append_run(text, filler, data[k]);
        text.push_back(data[k + 1]);
    }
    if (size % 2 == 0) append_run(text, filler, data[size - 1]);
    check(text, fuzz::qp_flags(data[0] & 7));
    return 0;
}
