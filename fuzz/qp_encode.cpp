// Quoted-printable encoder core: the counting pass never falls short of the writing
// pass, the output is printable ASCII in lines of at most 78 characters, and
// decoding it with the same header flag gives the input back (in text mode with
// every line end turned into the chosen line break). The fast walks of every level
// count and write exactly the reference's bytes, into buffers of exactly that size.
#include "core/qp_decode.hpp"
#include "core/qp_encode.hpp"

#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"
#include "fuzz/qp.hpp"

using namespace morlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const qp_encode::Flags flags = fuzz::qp_flags(data[0]);
    const fuzz::Bytes in(data + 1, size - 1);
    const qp_encode::Mode mode = qp_encode::mode_for(in, flags);

    const auto out = fuzz::qp_reference_encoding(in, mode);
    const fuzz::Bytes text(out.data(), out.size());
    // The bound the binding allocates at: never short of the encoding, the same at
    // every level.
    const std::size_t bound = qp_encode::bound(in, mode);
    FUZZ_CHECK(bound >= text.size());

    for (const Kernels* level : fuzz::fast_levels()) {
        FUZZ_CHECK(level->qp_encode_bound(in, mode) == bound);
        // Written into the bound, as the binding does: the same bytes.
        auto bounded_out = fuzz::exact(bound);
        const auto bounded = level->qp_encode(in, mode, bounded_out.data(), bound);
        FUZZ_CHECK(bounded.fits && fuzz::same(fuzz::Bytes(bounded_out.data(), bounded.count), text));
        const auto fast_measured = level->qp_encode_size(in, mode, SIZE_MAX);
        FUZZ_CHECK(fast_measured.fits && fast_measured.count == text.size());
        auto fast_out = fuzz::exact(fast_measured.count);
        const auto fast_encoded = level->qp_encode(in, mode, fast_out.data(), fast_measured.count);
        FUZZ_CHECK(fast_encoded.fits && fast_encoded.count == fast_measured.count);
        FUZZ_CHECK(fuzz::same(fuzz::Bytes(fast_out.data(), fast_encoded.count), text));
        // A limit one short of the count must be refused by every walk.
        if (!text.empty()) FUZZ_CHECK(!level->qp_encode_size(in, mode, text.size() - 1).fits);
    }
    if (!text.empty()) FUZZ_CHECK(!qp_encode::measure(in, mode, text.size() - 1).fits);

    std::size_t line = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const std::uint8_t c = text[k];
        if (c == '\n') {
            FUZZ_CHECK(line <= 78);
            line = 0;
            continue;
        }
        if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') continue;
        const bool allowed = (c >= 33 && c <= 126) || (!flags.quotetabs && (c == ' ' || c == '\t')) ||
                             (flags.istext && c == '\r');
        FUZZ_CHECK(allowed);
        ++line;
    }
    FUZZ_CHECK(line <= 78);

    std::vector<std::uint8_t> expected;
    for (std::size_t k = 0; k < in.size(); ++k) {
        const bool crlf = in[k] == '\r' && k + 1 < in.size() && in[k + 1] == '\n';
        if (flags.istext && (in[k] == '\n' || crlf)) {
            if (mode.crlf) expected.push_back('\r');
            expected.push_back('\n');
            k += crlf;
        } else {
            expected.push_back(in[k]);
        }
    }
    auto back = fuzz::exact(qp_decode::output_bound(text.size()));
    const auto decoded = qp_decode::decode(text, back.data(), fuzz::digit_values.data(), flags.header);
    FUZZ_CHECK(fuzz::same(fuzz::Bytes(back.data(), decoded.written), expected));
    return 0;
}
