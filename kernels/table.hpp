// The dispatch tables: for each level (kernels/levels.hpp), the kernel that does
// each job of kernels/jobs.hpp. The reference table holds the plain cores and is
// what every other table is tested against; each table above it copies the one below
// and replaces the jobs it has kernels of its own for. A codec that gains a job adds
// a field to Kernels, a line to job_names (kernels/jobs.hpp) and an entry to the
// reference and portable tables. Header-only, so that fuzz targets and benchmarks
// can include it alone; in the module only the dispatch includes it, and the
// bindings call through the chosen table knowing only its jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base32.hpp"
#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/base64url.hpp"
#include "core/base85.hpp"
#include "core/crc.hpp"
#include "core/crc32.hpp"
#include "core/hex.hpp"
#include "core/hqx.hpp"
#include "core/qp_decode.hpp"
#include "core/qp_encode.hpp"
#include "core/rle.hpp"
#include "core/uu.hpp"
#include "kernels/cpu.hpp"
#include "kernels/jobs.hpp"
#include "kernels/base64_fast.hpp"
#include "kernels/lines_decode.hpp"
#include "kernels/levels.hpp"
#include "kernels/qp_decode_fast.hpp"
#include "kernels/qp_encode_fast.hpp"
#include "kernels/uu_fast.hpp"
#include "kernels/x86/base32.hpp"
#include "kernels/x86/base64.hpp"
#include "kernels/x86/base64_lines.hpp"
#include "kernels/x86/base85.hpp"
#include "kernels/x86/crc.hpp"
#include "kernels/x86/hex.hpp"
#include "kernels/x86/lines.hpp"
#include "kernels/x86/qp_decode.hpp"
#include "kernels/x86/qp_encode.hpp"
#include "kernels/x86/rle.hpp"
#include "kernels/x86/uu.hpp"
#include "kernels/arm/base32.hpp"
#include "kernels/arm/base64.hpp"
#include "kernels/arm/base85.hpp"
#include "kernels/arm/crc.hpp"
#include "kernels/arm/hex.hpp"
#include "kernels/arm/qp_decode.hpp"
#include "kernels/arm/qp_encode.hpp"
#include "kernels/arm/rle.hpp"

namespace morlix {

namespace kernel_tables {

// Compile-time constants pair each job with a function and a label, and two functions turn
// processor features into one of these tables. best_level walks the level chain and yields a
// Level, and kernels_for maps that Level to the address of its table, through which the jobs are
// then called. A derived table is a full value copy with some entries overwritten, so a call goes
// through one table and never falls back to a lower one. Each table must stand after the one it
// copies. The designated initializers here must follow the order in which Kernels declares its
// fields.
inline constexpr Kernels reference = {
    .level = Level::reference,
    .hex_encode = {hex::encode, "reference"},
    .hex_encode_grouped = {hex::encode_grouped, "reference"},
    .hex_decode = {hex::decode, "reference"},
    .base64_encode = {base64::encode, "reference"},
    .base64_decode = {base64::decode, "reference"},
    .base64url_encode = {base64::encode_url, "reference"},
    .base64url_decode = {base64::decode_url, "reference"},
    .base64_strict_decode = {base64::decode_strict, "reference"},
    .qp_decode = {qp_decode::decode, "reference"},
    .qp_encode_size = {qp_encode::measure, "reference"},
    .qp_encode = {qp_encode::encode, "reference"},
    .qp_encode_bound = {qp_encode::bound, "reference"},
    .qp_short_input = 0,
    .hqx_encode = {hqx::reference::encode, "reference"},
    .hqx_decode = {hqx::reference::decode, "reference"},
    .rle_encode = {rle::reference::encode, "reference"},
    .rle_decode = {rle::reference::decode, "reference"},
    .rle_rest_size = {rle::reference::decoded_size_of_rest, "reference"},
    .crc_ccitt = {crc::reference::ccitt, "reference"},
    .crc32 = {crc32::library, crc32::library_name},
    .base32_encode = {base32::encode, "reference"},
    .base32_decode = {base32::decode, "reference"},
    .ascii85_encode = {base85::ascii85_encode, "reference"},
    .ascii85_decode = {base85::ascii85_decode, "reference"},
    .ascii85_abbreviations = {base85::ascii85_abbreviations, "reference"},
    .z85_encode = {base85::z85_encode, "reference"},
    .z85_decode = {base85::z85_decode, "reference"},
    .base85_encode = {base85::base85_encode, "reference"},
    .base85_decode = {base85::base85_decode, "reference"},
    .strip_line_ends = {stream::strip_line_ends, "reference"},
    .base64_encode_lines = {stream::base64_encode_lines, "reference"},
    .decode_lines = {stream::lines::decode_lines, "reference"},
    .uu_encode_lines = {uu::encode_lines, "reference"},
    .uu_decode_lines = {uu::decode_lines, "reference"},
};

// Hex, Base64 encoding and Base85 have no portable fast path: their reference cores
// stay.
inline constexpr Kernels portable = [] {
    // The lambda is called on the spot and its result is constexpr, so the copy and the
    // replacements happen during compilation. No start-up code runs, and other static initializers
    // can use the table without an ordering problem.
    Kernels k = reference;
    // The copy brings the level of its source along, so every derived table has to set its own;
    // without this line the table would still call itself reference.
    k.level = Level::portable;
    k.base64_decode = {base64::portable::decode, "portable"};
    k.base64url_decode = {base64::portable::decode_url, "portable"};
    k.base64_strict_decode = {base64::portable::decode_strict, "portable"};
    k.qp_decode = {qp_decode::portable::decode, "portable"};
    // Measuring and encoding are replaced together, while qp_encode_bound stays on the reference
    // core and qp_short_input stays 0. The SIMD tables below replace all three functions from one
    // namespace.
    k.qp_encode_size = {qp_encode::portable::measure, "portable"};
    k.qp_encode = {qp_encode::portable::encode, "portable"};
    k.hqx_encode = {hqx::portable::encode, "portable"};
    k.hqx_decode = {hqx::portable::decode, "portable"};
    k.rle_encode = {rle::portable::encode, "portable"};
    k.rle_decode = {rle::portable::decode, "portable"};
    k.rle_rest_size = {rle::portable::decoded_size_of_rest, "portable"};
    // Only the CCITT checksum changes here. crc32 keeps the library function named in the
    // reference table, up to the first level that has a carry-less multiply kernel.
    k.crc_ccitt = {crc::portable::ccitt, "portable"};
    k.base32_encode = {base32::portable::encode, "portable"};
    k.base32_decode = {base32::portable::decode, "portable"};
    // decode_lines and base64_encode_lines are not replaced beside this one, so they still carry
    // the label "reference" in this table.
    k.strip_line_ends = {stream::portable::strip_line_ends, "portable"};
    k.uu_encode_lines = {uu::portable::encode_lines, "portable"};
    k.uu_decode_lines = {uu::portable::decode_lines, "portable"};
    return k;
}();

#if MORLIX_X86_KERNELS
inline constexpr Kernels ssse3 = [] {
    // Starting from portable rather than reference matters for the jobs left alone below: hqx,
    // rle_decode, rle_rest_size, crc_ccitt, strip_line_ends and the uu line jobs keep their
    // portable kernels instead of dropping to the plain cores.
    Kernels k = portable;
    k.level = Level::ssse3;
    k.hex_encode = {hex::x86::encode_ssse3, "ssse3"};
    // This entry is not replaced again in the x86 chain, so even the avx512 table reports "ssse3"
    // for grouped hex. A label names the kernel that does the job, not the level of the table
    // holding it.
    k.hex_encode_grouped = {hex::x86::encode_grouped_ssse3, "ssse3"};
    k.hex_decode = {hex::x86::decode_ssse3, "ssse3"};
    k.base64_encode = {base64::x86::encode_ssse3, "ssse3"};
    k.base64_decode = {base64::x86::decode_ssse3, "ssse3"};
    k.base64url_encode = {base64::x86::encode_url_ssse3, "ssse3"};
    k.base64url_decode = {base64::x86::decode_url_ssse3, "ssse3"};
    k.base64_strict_decode = {base64::x86::decode_strict_ssse3, "ssse3"};
    k.qp_decode = {qp_decode::x86::decode_ssse3, "ssse3"};
    // Size, encoder and bound move as a set, and the short-input threshold is set with them. The
    // avx2 and avx512 tables inherit that threshold of 128, which is why it is measured against
    // the widest walk and not against this level's own.
    k.qp_encode_size = {qp_encode::x86::ssse3::measure, "ssse3"};
    k.qp_encode = {qp_encode::x86::ssse3::encode, "ssse3"};
    k.qp_encode_bound = {qp_encode::x86::ssse3::bound, "ssse3"};
    k.base32_encode = {base32::x86::encode_ssse3, "ssse3"};
    k.base32_decode = {base32::x86::decode_ssse3, "ssse3"};
    k.ascii85_encode = {base85::x86::ascii85_encode_ssse3, "ssse3"};
    k.ascii85_decode = {base85::x86::ascii85_decode_ssse3, "ssse3"};
    k.ascii85_abbreviations = {base85::x86::ascii85_abbreviations_ssse3, "ssse3"};
    k.z85_encode = {base85::x86::z85_encode_ssse3, "ssse3"};
    k.z85_decode = {base85::x86::z85_decode_ssse3, "ssse3"};
    k.base85_encode = {base85::x86::base85_encode_ssse3, "ssse3"};
    k.base85_decode = {base85::x86::base85_decode_ssse3, "ssse3"};
    k.rle_encode = {rle::x86::encode_ssse3, "ssse3"};
    k.base64_encode_lines = {base64::x86::encode_lines_ssse3, "ssse3"};
    // Shorter than two blocks of the widest block walk.
    k.qp_short_input = 128;
    return k;
}();

// Grouped hex keeps the 16-byte kernel: its runs are rarely long enough for more.
inline constexpr Kernels avx2 = [] {
    // Entries inherited from ssse3 still execute SSSE3 instructions, so a processor accepted for
    // this level must have those features too. The same holds for each later table and everything
    // it copies.
    Kernels k = ssse3;
    k.level = Level::avx2;
    k.hex_encode = {hex::x86::encode_avx2, "avx2"};
    k.hex_decode = {hex::x86::decode_avx2, "avx2"};
    k.base64_encode = {base64::x86::encode_avx2, "avx2"};
    k.base64_decode = {base64::x86::decode_avx2, "avx2"};
    k.base64url_encode = {base64::x86::encode_url_avx2, "avx2"};
    k.base64url_decode = {base64::x86::decode_url_avx2, "avx2"};
    k.base64_strict_decode = {base64::x86::decode_strict_avx2, "avx2"};
    k.qp_decode = {qp_decode::x86::decode_avx2, "avx2"};
    k.qp_encode_size = {qp_encode::x86::avx2::measure, "avx2"};
    k.qp_encode = {qp_encode::x86::avx2::encode, "avx2"};
    k.qp_encode_bound = {qp_encode::x86::avx2::bound, "avx2"};
    k.base32_encode = {base32::x86::encode_avx2, "avx2"};
    k.base32_decode = {base32::x86::decode_avx2, "avx2"};
    k.ascii85_encode = {base85::x86::ascii85_encode_avx2, "avx2"};
    k.ascii85_decode = {base85::x86::ascii85_decode_avx2, "avx2"};
    k.ascii85_abbreviations = {base85::x86::ascii85_abbreviations_avx2, "avx2"};
    k.z85_encode = {base85::x86::z85_encode_avx2, "avx2"};
    k.z85_decode = {base85::x86::z85_decode_avx2, "avx2"};
    k.base85_encode = {base85::x86::base85_encode_avx2, "avx2"};
    k.base85_decode = {base85::x86::base85_decode_avx2, "avx2"};
    k.rle_encode = {rle::x86::encode_avx2, "avx2"};
    // First x86 level with its own decode_lines; the ssse3 table still runs the reference one.
    k.decode_lines = {stream::x86::decode_lines_avx2, "avx2"};
    // The two checksums need carry-less multiplication, which is a separate processor feature from
    // AVX2. The check for this level therefore has to cover PCLMULQDQ as well, or the table would
    // hold kernels that fault on an illegal instruction.
    k.crc_ccitt = {crc::x86::pclmul::ccitt, "pclmul"};
    k.crc32 = {crc::x86::pclmul::crc32, "pclmul"};
    k.base64_encode_lines = {base64::x86::encode_lines_avx2, "avx2"};
    return k;
}();

inline constexpr Kernels vpclmul256 = [] {
    // Differs from avx2 in the two checksums alone, so a processor with the wider carry-less
    // multiply but without the AVX-512 kernels' needs still gains from it.
    Kernels k = avx2;
    k.level = Level::vpclmul256;
    k.crc_ccitt = {crc::x86::vpclmul256::ccitt, "vpclmul256"};
    k.crc32 = {crc::x86::vpclmul256::crc32, "vpclmul256"};
    return k;
}();

inline constexpr Kernels avx512 = [] {
    // hex_encode and hex_decode are not replaced below and stay on their AVX2 kernels; hqx,
    // rle_decode and rle_rest_size stay portable all the way up the x86 chain.
    Kernels k = vpclmul256;
    k.level = Level::avx512;
    // The labels in this table differ because the kernels use different AVX-512 extensions: BW,
    // VBMI, VBMI2 and VPCLMULQDQ. Choosing this level commits to all of them at once, so one
    // missing extension must rule out the whole table.
    k.base64_encode = {base64::x86::encode_avx512, "avx512vbmi"};
    k.base64_decode = {base64::x86::decode_avx512, "avx512vbmi2"};
    k.base64url_encode = {base64::x86::encode_url_avx512, "avx512vbmi"};
    k.base64url_decode = {base64::x86::decode_url_avx512, "avx512vbmi"};
    k.base64_strict_decode = {base64::x86::decode_strict_avx512, "avx512vbmi"};
    k.qp_decode = {qp_decode::x86::decode_avx512, "avx512vbmi2"};
    k.qp_encode_size = {qp_encode::x86::avx512::measure, "avx512bw"};
    k.qp_encode = {qp_encode::x86::avx512::encode, "avx512bw"};
    k.qp_encode_bound = {qp_encode::x86::avx512::bound, "avx512bw"};
    // Replaces the 256-bit kernels copied from vpclmul256, so nothing that level added survives in
    // this table.
    k.crc_ccitt = {crc::x86::vpclmul512::ccitt, "vpclmul512"};
    k.crc32 = {crc::x86::vpclmul512::crc32, "vpclmul512"};
    k.base32_encode = {base32::x86::encode_avx512, "avx512vbmi"};
    k.base32_decode = {base32::x86::decode_avx512, "avx512vbmi"};
    k.rle_encode = {rle::x86::encode_avx512, "avx512bw"};
    k.ascii85_encode = {base85::x86::ascii85_encode_avx512, "avx512vbmi"};
    k.ascii85_decode = {base85::x86::ascii85_decode_avx512, "avx512vbmi"};
    k.ascii85_abbreviations = {base85::x86::ascii85_abbreviations_avx512, "avx512bw"};
    k.z85_encode = {base85::x86::z85_encode_avx512, "avx512vbmi"};
    k.z85_decode = {base85::x86::z85_decode_avx512, "avx512vbmi"};
    k.base85_encode = {base85::x86::base85_encode_avx512, "avx512vbmi"};
    k.base85_decode = {base85::x86::base85_decode_avx512, "avx512vbmi"};
    // This job and the two uu line jobs get their first x86 kernels here; every lower x86 table
    // runs the portable versions.
    k.strip_line_ends = {stream::x86::strip_line_ends_avx512, "avx512vbmi2"};
    k.base64_encode_lines = {base64::x86::encode_lines_avx512, "avx512vbmi"};
    k.decode_lines = {stream::x86::decode_lines_avx512, "avx512bw"};
    k.uu_encode_lines = {uu::x86::encode_lines_avx512, "avx512vbmi"};
    k.uu_decode_lines = {uu::x86::decode_lines_avx512, "avx512vbmi"};
    return k;
}();
#endif

#if MORLIX_ARM_KERNELS
inline constexpr Kernels neon = [] {
    // Built on portable, as ssse3 is, since the two architectures share nothing above that level.
    // The uu line jobs, strip_line_ends, hqx, rle_decode and rle_rest_size keep portable kernels
    // on every ARM level, and decode_lines keeps the reference one.
    Kernels k = portable;
    k.level = Level::neon;
    k.qp_encode_size = {qp_encode::arm::neon::measure, "neon"};
    k.qp_encode = {qp_encode::arm::neon::encode, "neon"};
    k.qp_encode_bound = {qp_encode::arm::neon::bound, "neon"};
    // Shorter than two blocks of the block walk.
    k.qp_short_input = 128;
    k.hex_encode = {hex::arm::encode_neon, "neon"};
    k.hex_encode_grouped = {hex::arm::encode_grouped_neon, "neon"};
    k.hex_decode = {hex::arm::decode_neon, "neon"};
    k.base64_encode = {base64::arm::encode_neon, "neon"};
    k.base64_decode = {base64::arm::decode_neon, "neon"};
    k.base32_encode = {base32::arm::encode_neon, "neon"};
    k.base32_decode = {base32::arm::decode_neon, "neon"};
    k.base64url_encode = {base64::arm::encode_url_neon, "neon"};
    k.base64url_decode = {base64::arm::decode_url_neon, "neon"};
    k.base64_strict_decode = {base64::arm::decode_strict_neon, "neon"};
    k.qp_decode = {qp_decode::arm::decode_neon, "neon"};
    k.rle_encode = {rle::arm::encode_neon, "neon"};
    k.ascii85_encode = {base85::arm::ascii85_encode_neon, "neon"};
    k.ascii85_decode = {base85::arm::ascii85_decode_neon, "neon"};
    k.ascii85_abbreviations = {base85::arm::ascii85_abbreviations_neon, "neon"};
    k.z85_encode = {base85::arm::z85_encode_neon, "neon"};
    k.z85_decode = {base85::arm::z85_decode_neon, "neon"};
    k.base85_encode = {base85::arm::base85_encode_neon, "neon"};
    k.base85_decode = {base85::arm::base85_decode_neon, "neon"};
    k.base64_encode_lines = {base64::arm::encode_lines_neon, "neon"};
    return k;
}();

inline constexpr Kernels neon_pmull = [] {
    // Both checksums are absent from the neon table, because polynomial multiply on 64-bit values
    // is an optional feature. A processor without it can still use everything in neon, with the
    // portable CCITT and the library crc32.
    Kernels k = neon;
    k.level = Level::neon_pmull;
    k.crc_ccitt = {crc::arm::ccitt_pmull, "pmull"};
    k.crc32 = {crc::arm::crc32_pmull, "pmull"};
    return k;
}();

inline constexpr Kernels neon_sha3 = [] {
    // Copies neon_pmull but overwrites both entries that level changed, so the two tables differ
    // only in level and checksums. The kernels here also use EOR3, the three-way exclusive or that
    // comes with the SHA3 extension.
    Kernels k = neon_pmull;
    k.level = Level::neon_sha3;
    k.crc_ccitt = {crc::arm::ccitt_pmull_eor3, "pmull_eor3"};
    k.crc32 = {crc::arm::crc32_pmull_eor3, "pmull_eor3"};
    return k;
}();
#endif

}  // namespace kernel_tables

// The table of a level; nullptr for a level this build has none for.
constexpr const Kernels* kernels_for(Level level) noexcept {
    // The returned pointers refer to inline constexpr objects, so they stay valid for the whole
    // program, are the same in every translation unit and must not be freed.
    switch (level) {
        case Level::reference: return &kernel_tables::reference;
        case Level::portable: return &kernel_tables::portable;
#if MORLIX_X86_KERNELS
        case Level::ssse3: return &kernel_tables::ssse3;
        case Level::avx2: return &kernel_tables::avx2;
        case Level::vpclmul256: return &kernel_tables::vpclmul256;
        case Level::avx512: return &kernel_tables::avx512;
#endif
#if MORLIX_ARM_KERNELS
        case Level::neon: return &kernel_tables::neon;
        case Level::neon_pmull: return &kernel_tables::neon_pmull;
        case Level::neon_sha3: return &kernel_tables::neon_sha3;
#endif
        // Levels of the other architecture land here, since their cases are compiled out. For
        // example, asking an ARM-only build for Level::avx2 gives nullptr, so a caller that takes
        // a level from outside must test the result.
        default: return nullptr;
    }
}

// The highest level of this build, no higher than `cap`, that the processor runs.
inline Level best_level(const CpuFeatures& cpu, Level cap = level_chain[std::size(level_chain) - 1]) noexcept {
    // Reference has a table in every build, so kernels_for on the returned level is never null,
    // even when no other level qualifies.
    Level best = Level::reference;
    for (const Level level : level_chain) {
        // Stopping at the first level past the cap relies on level_chain running from lowest to
        // highest. The cap itself is still considered: with a cap of avx2 on x86, avx2 can be
        // chosen but vpclmul256 ends the loop.
        if (chain_position(level) > chain_position(cap)) break;
        // A level that has no table or cannot run is skipped without ending the search, so levels
        // of another architecture in the chain do no harm. Later matches overwrite earlier ones,
        // which leaves the highest. On x86 with AVX2 but no wider carry-less multiply, best goes
        // from reference through portable and ssse3 to avx2 and stays there.
        if (kernels_for(level) && runs_on(level, cpu)) best = level;
    }
    return best;
}

}  // namespace morlix
