/*
 * Fills one constant table of hex function pointers for each instruction-set level and chooses
 * between them at run time. Processor features go through best_isa(), or a name through
 * isa_from_name(), and the resulting level goes to kernels_for(), which returns a reference to a
 * table that lives as long as the program. It does not look at the processor, so the caller must
 * pass a level the processor supports.
 */
#include "codecs/kernels.hpp"

#include <cstring>

#include "codecs/x86/hex.hpp"

namespace morlix {

namespace {

// The empty last entry ends the list. The names are kept in step with the pointers by hand.
constexpr KernelName scalar_jobs[] = {
    {"hex_encode", "scalar"}, {"hex_encode_grouped", "scalar"}, {"hex_decode", "scalar"}, {}};

constexpr Kernels scalar_kernels = {
    .isa = Isa::scalar,
    .name = "scalar",
    .jobs = scalar_jobs,
    .hex_encode = hex::encode,
    .hex_encode_grouped = hex::encode_grouped,
    .hex_decode = hex::decode,
};

#if MORLIX_X86_64
constexpr KernelName ssse3_jobs[] = {
    {"hex_encode", "ssse3"}, {"hex_encode_grouped", "ssse3"}, {"hex_decode", "ssse3"}, {}};

constexpr Kernels ssse3_kernels = {
    .isa = Isa::ssse3,
    .name = "ssse3",
    .jobs = ssse3_jobs,
    .hex_encode = hex::x86::encode_ssse3,
    .hex_encode_grouped = hex::x86::encode_grouped_ssse3,
    .hex_decode = hex::x86::decode_ssse3,
};

// Grouped output keeps the 16-byte kernel: its runs are rarely long enough for more.
constexpr KernelName avx2_jobs[] = {
    {"hex_encode", "avx2"}, {"hex_encode_grouped", "ssse3"}, {"hex_decode", "avx2"}, {}};

constexpr Kernels avx2_kernels = {
    .isa = Isa::avx2,
    .name = "avx2",
    .jobs = avx2_jobs,
    .hex_encode = hex::x86::encode_avx2,
    .hex_encode_grouped = hex::x86::encode_grouped_ssse3,
    .hex_decode = hex::x86::decode_avx2,
};
#endif

}  // namespace

const Kernels& kernels_for(Isa isa) noexcept {
#if MORLIX_X86_64
    switch (isa) {
        case Isa::avx2: return avx2_kernels;
        case Isa::ssse3: return ssse3_kernels;
        case Isa::scalar: break;
    }
#else
    (void)isa;
#endif
    return scalar_kernels;
}

Isa best_isa(const CpuFeatures& cpu) noexcept {
#if MORLIX_X86_64
    // Both features are needed because the AVX2 table still uses an SSSE3 kernel for grouped
    // output.
    if (cpu.avx2 && cpu.ssse3) return Isa::avx2;
    if (cpu.ssse3) return Isa::ssse3;
#else
    (void)cpu;
#endif
    return Isa::scalar;
}

bool isa_from_name(const char* name, Isa& isa) noexcept {
    static constexpr struct {
        const char* name;
        Isa isa;
    } levels[] = {{"scalar", Isa::scalar}, {"ssse3", Isa::ssse3}, {"avx2", Isa::avx2}};
    for (const auto& level : levels) {
        // The match is exact and case-sensitive, and isa is left unchanged when no name fits.
        if (std::strcmp(name, level.name) == 0) {
            isa = level.isa;
            return true;
        }
    }
    return false;
}

}  // namespace morlix
