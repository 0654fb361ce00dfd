// Quoted-printable decoder core: any input decodes within the input's size, text
// with no "=" (and no "_" in header mode) comes out unchanged, and the fast decoders
// of every level give exactly the reference's bytes.
#include "core/qp_decode.hpp"

#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"

using namespace morlix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool header = data[0] & 1;
    const fuzz::Bytes in(data + 1, size - 1);

    auto out = fuzz::exact(qp_decode::output_bound(in.size()));
    const auto result = qp_decode::decode(in, out.data(), fuzz::digit_values.data(), header);
    FUZZ_CHECK(result.written <= out.size());

    for (const Kernels* level : fuzz::fast_levels()) {
        auto fast_out = fuzz::exact(qp_decode::output_bound(in.size()));
        const auto fast = level->qp_decode(in, fast_out.data(), fuzz::digit_values.data(), header);
        FUZZ_CHECK(fuzz::same(fuzz::Bytes(fast_out.data(), fast.written), fuzz::Bytes(out.data(), result.written)));
    }

    bool plain = true;
    for (std::uint8_t c : in) plain &= c != '=' && !(header && c == '_');
    if (plain) FUZZ_CHECK(fuzz::same(fuzz::Bytes(out.data(), result.written), in));
    return 0;
}
