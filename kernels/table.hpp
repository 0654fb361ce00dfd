// The dispatch table: for each level (kernels/levels.hpp), the function that does
// each job of every codec and checksum, with the name of that kernel for
// morlix.__dispatch__. The reference table holds the plain cores and is what every
// other table is tested against; each table above it copies the one below and
// replaces the jobs it has kernels of its own for. A codec that gains a job adds a
// field to Kernels, a line to job_names and an entry to the reference and portable
// tables. Header-only, so that fuzz targets and benchmarks can include it alone.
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
#include "kernels/cpu.hpp"
#include "kernels/base64_fast.hpp"
#include "kernels/levels.hpp"
#include "kernels/qp_decode_fast.hpp"
#include "kernels/qp_encode_fast.hpp"
#include "kernels/x86/base32.hpp"
#include "kernels/x86/base64.hpp"
#include "kernels/x86/base85.hpp"
#include "kernels/x86/crc.hpp"
#include "kernels/x86/hex.hpp"
#include "kernels/x86/qp_decode.hpp"
#include "kernels/x86/qp_encode.hpp"
#include "kernels/arm/base32.hpp"
#include "kernels/arm/base64.hpp"
#include "kernels/arm/crc.hpp"
#include "kernels/arm/hex.hpp"
#include "kernels/arm/qp_decode.hpp"
#include "kernels/arm/qp_encode.hpp"

namespace morlix {

// One job's function and the name of the kernel behind it. Called like the function.
template <typename Signature>
struct Kernel;

template <typename Result, typename... Args>
struct Kernel<Result(Args...)> {
    Result (*run)(Args...) noexcept;
    const char* name;
    Result operator()(Args... args) const noexcept { return run(args...); }
};

struct Kernels {
    using Bytes = std::span<const std::uint8_t>;

    Level level;
    // hex::encode: 2 * in.size() characters.
    Kernel<void(Bytes in, std::uint8_t* out)> hex_encode;
    // hex::encode_grouped: group != 0.
    Kernel<void(Bytes in, std::uint8_t* out, std::uint8_t sep, long long group)> hex_encode_grouped;
    // hex::decode: the same status for every input; the output only on success.
    Kernel<hex::DecodeStatus(Bytes in, std::uint8_t* out, const std::uint8_t* digit_values)> hex_decode;
    // base64::encode: encoded_size(in.size(), newline) bytes.
    Kernel<std::size_t(Bytes in, std::uint8_t* out, bool newline)> base64_encode;
    // base64::decode: the same result for every input; `out` holds decoded_bound(in.size()).
    Kernel<base64::DecodeResult(Bytes in, std::uint8_t* out)> base64_decode;
    // base64::encode_url: url_encoded_size(in.size(), padding) bytes.
    Kernel<std::size_t(Bytes in, std::uint8_t* out, bool padding)> base64url_encode;
    // base64::decode_url and base64::decode_strict: the same result for every input;
    // `out` holds decoded_bound(in.size()).
    Kernel<base64::StrictResult(Bytes in, std::uint8_t* out)> base64url_decode;
    Kernel<base64::StrictResult(Bytes in, std::uint8_t* out)> base64_strict_decode;
    // qp_decode::decode.
    Kernel<qp_decode::DecodeResult(Bytes in, std::uint8_t* out, const std::uint8_t* digit_values, bool header)>
        qp_decode;
    // qp_encode::measure and qp_encode::encode, always of one walk. An input shorter
    // than qp_short_input bytes takes qp_encode::short_walk instead, which the block
    // walks end with anyway; 0 where there are no block walks.
    Kernel<qp_encode::Measure(Bytes in, qp_encode::Mode mode, std::size_t limit)> qp_encode_size;
    Kernel<qp_encode::Measure(Bytes in, qp_encode::Mode mode, std::uint8_t* out, std::size_t capacity)> qp_encode;
    // qp_encode::bound: the same bound for every input.
    Kernel<std::size_t(Bytes in, qp_encode::Mode mode)> qp_encode_bound;
    std::size_t qp_short_input;
    // hqx::reference::encode and hqx::reference::decode.
    Kernel<void(Bytes in, std::uint8_t* out)> hqx_encode;
    Kernel<hqx::DecodeResult(Bytes in, std::uint8_t* out)> hqx_decode;
    // rle::reference::encode, rle::reference::decode and
    // rle::reference::decoded_size_of_rest, the last two as rle::decode_growing uses them.
    Kernel<std::size_t(Bytes in, std::uint8_t* out)> rle_encode;
    Kernel<rle::DecodeProgress(Bytes in, std::size_t read, std::uint8_t* out, std::size_t written,
                               std::size_t capacity)>
        rle_decode;
    Kernel<rle::DecodedSize(Bytes rest, std::size_t limit)> rle_rest_size;
    // The CRC-CCITT and CRC-32 registers after `data`, from `crc`.
    Kernel<std::uint16_t(Bytes data, std::uint16_t crc)> crc_ccitt;
    Kernel<std::uint32_t(Bytes data, std::uint32_t crc)> crc32;
    // base32::encode: encoded_size(in.size()) bytes; base32::decode: the same result
    // for every input, `out` holding decoded_bound(in.size()).
    Kernel<void(Bytes in, std::uint8_t* out, bool hex)> base32_encode;
    Kernel<base32::DecodeResult(Bytes in, std::uint8_t* out, bool hex, bool casefold)> base32_decode;
    // base85::ascii85_encode and base85::ascii85_decode, the z85 pair on whole groups.
    Kernel<std::size_t(Bytes in, std::uint8_t* out, base85::Ascii85Options options)> ascii85_encode;
    Kernel<base85::DecodeResult(Bytes in, std::uint8_t* out, std::size_t capacity, bool adobe)> ascii85_decode;
    // base85::ascii85_abbreviations: the same count for every input.
    Kernel<std::size_t(Bytes in)> ascii85_abbreviations;
    Kernel<void(Bytes in, std::uint8_t* out)> z85_encode;
    Kernel<base85::DecodeResult(Bytes in, std::uint8_t* out)> z85_decode;
};

// Every job by name, for reporting and for tests that walk all of them.
struct JobName {
    const char* job;
    const char* (*kernel)(const Kernels&) noexcept;
};

namespace kernel_tables {

template <auto job>
const char* kernel_name(const Kernels& kernels) noexcept {
    return (kernels.*job).name;
}

}  // namespace kernel_tables

inline constexpr JobName job_names[] = {
    {"hex_encode", kernel_tables::kernel_name<&Kernels::hex_encode>},
    {"hex_encode_grouped", kernel_tables::kernel_name<&Kernels::hex_encode_grouped>},
    {"hex_decode", kernel_tables::kernel_name<&Kernels::hex_decode>},
    {"base64_encode", kernel_tables::kernel_name<&Kernels::base64_encode>},
    {"base64_decode", kernel_tables::kernel_name<&Kernels::base64_decode>},
    {"base64url_encode", kernel_tables::kernel_name<&Kernels::base64url_encode>},
    {"base64url_decode", kernel_tables::kernel_name<&Kernels::base64url_decode>},
    {"base64_strict_decode", kernel_tables::kernel_name<&Kernels::base64_strict_decode>},
    {"qp_decode", kernel_tables::kernel_name<&Kernels::qp_decode>},
    {"qp_encode_size", kernel_tables::kernel_name<&Kernels::qp_encode_size>},
    {"qp_encode", kernel_tables::kernel_name<&Kernels::qp_encode>},
    {"qp_encode_bound", kernel_tables::kernel_name<&Kernels::qp_encode_bound>},
    {"hqx_encode", kernel_tables::kernel_name<&Kernels::hqx_encode>},
    {"hqx_decode", kernel_tables::kernel_name<&Kernels::hqx_decode>},
    {"rle_encode", kernel_tables::kernel_name<&Kernels::rle_encode>},
    {"rle_decode", kernel_tables::kernel_name<&Kernels::rle_decode>},
    {"rle_rest_size", kernel_tables::kernel_name<&Kernels::rle_rest_size>},
    {"crc_ccitt", kernel_tables::kernel_name<&Kernels::crc_ccitt>},
    {"crc32", kernel_tables::kernel_name<&Kernels::crc32>},
    {"base32_encode", kernel_tables::kernel_name<&Kernels::base32_encode>},
    {"base32_decode", kernel_tables::kernel_name<&Kernels::base32_decode>},
    {"ascii85_encode", kernel_tables::kernel_name<&Kernels::ascii85_encode>},
    {"ascii85_decode", kernel_tables::kernel_name<&Kernels::ascii85_decode>},
    {"ascii85_abbreviations", kernel_tables::kernel_name<&Kernels::ascii85_abbreviations>},
    {"z85_encode", kernel_tables::kernel_name<&Kernels::z85_encode>},
    {"z85_decode", kernel_tables::kernel_name<&Kernels::z85_decode>},
};

namespace kernel_tables {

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
};

// Hex, Base64 encoding and Base85 have no portable fast path: their reference cores
// stay.
inline constexpr Kernels portable = [] {
    Kernels k = reference;
    k.level = Level::portable;
    k.base64_decode = {base64::portable::decode, "portable"};
    k.base64url_decode = {base64::portable::decode_url, "portable"};
    k.base64_strict_decode = {base64::portable::decode_strict, "portable"};
    k.qp_decode = {qp_decode::portable::decode, "portable"};
    k.qp_encode_size = {qp_encode::portable::measure, "portable"};
    k.qp_encode = {qp_encode::portable::encode, "portable"};
    k.hqx_encode = {hqx::portable::encode, "portable"};
    k.hqx_decode = {hqx::portable::decode, "portable"};
    k.rle_encode = {rle::portable::encode, "portable"};
    k.rle_decode = {rle::portable::decode, "portable"};
    k.rle_rest_size = {rle::portable::decoded_size_of_rest, "portable"};
    k.crc_ccitt = {crc::portable::ccitt, "portable"};
    k.base32_encode = {base32::portable::encode, "portable"};
    k.base32_decode = {base32::portable::decode, "portable"};
    return k;
}();

#if MORLIX_X86_KERNELS
inline constexpr Kernels ssse3 = [] {
    Kernels k = portable;
    k.level = Level::ssse3;
    k.hex_encode = {hex::x86::encode_ssse3, "ssse3"};
    k.hex_encode_grouped = {hex::x86::encode_grouped_ssse3, "ssse3"};
    k.hex_decode = {hex::x86::decode_ssse3, "ssse3"};
    k.base64_encode = {base64::x86::encode_ssse3, "ssse3"};
    k.base64_decode = {base64::x86::decode_ssse3, "ssse3"};
    k.base64url_encode = {base64::x86::encode_url_ssse3, "ssse3"};
    k.base64url_decode = {base64::x86::decode_url_ssse3, "ssse3"};
    k.base64_strict_decode = {base64::x86::decode_strict_ssse3, "ssse3"};
    k.qp_decode = {qp_decode::x86::decode_ssse3, "ssse3"};
    k.qp_encode_size = {qp_encode::x86::ssse3::measure, "ssse3"};
    k.qp_encode = {qp_encode::x86::ssse3::encode, "ssse3"};
    k.qp_encode_bound = {qp_encode::x86::ssse3::bound, "ssse3"};
    k.base32_encode = {base32::x86::encode_ssse3, "ssse3"};
    k.base32_decode = {base32::x86::decode_ssse3, "ssse3"};
    // Shorter than two blocks of the widest block walk.
    k.qp_short_input = 128;
    return k;
}();

// Grouped hex keeps the 16-byte kernel: its runs are rarely long enough for more.
inline constexpr Kernels avx2 = [] {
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
    k.crc_ccitt = {crc::x86::pclmul::ccitt, "pclmul"};
    k.crc32 = {crc::x86::pclmul::crc32, "pclmul"};
    return k;
}();

inline constexpr Kernels vpclmul256 = [] {
    Kernels k = avx2;
    k.level = Level::vpclmul256;
    k.crc_ccitt = {crc::x86::vpclmul256::ccitt, "vpclmul256"};
    k.crc32 = {crc::x86::vpclmul256::crc32, "vpclmul256"};
    return k;
}();

inline constexpr Kernels avx512 = [] {
    Kernels k = vpclmul256;
    k.level = Level::avx512;
    k.base64_encode = {base64::x86::encode_avx512, "avx512vbmi"};
    k.base64_decode = {base64::x86::decode_avx512, "avx512vbmi2"};
    k.base64url_encode = {base64::x86::encode_url_avx512, "avx512vbmi"};
    k.base64url_decode = {base64::x86::decode_url_avx512, "avx512vbmi"};
    k.base64_strict_decode = {base64::x86::decode_strict_avx512, "avx512vbmi"};
    k.qp_decode = {qp_decode::x86::decode_avx512, "avx512vbmi2"};
    k.qp_encode_size = {qp_encode::x86::avx512::measure, "avx512bw"};
    k.qp_encode = {qp_encode::x86::avx512::encode, "avx512bw"};
    k.qp_encode_bound = {qp_encode::x86::avx512::bound, "avx512bw"};
    k.crc_ccitt = {crc::x86::vpclmul512::ccitt, "vpclmul512"};
    k.crc32 = {crc::x86::vpclmul512::crc32, "vpclmul512"};
    k.base32_encode = {base32::x86::encode_avx512, "avx512vbmi"};
    k.base32_decode = {base32::x86::decode_avx512, "avx512vbmi"};
    k.ascii85_encode = {base85::x86::ascii85_encode_avx512, "avx512vbmi"};
    k.ascii85_decode = {base85::x86::ascii85_decode_avx512, "avx512vbmi"};
    k.ascii85_abbreviations = {base85::x86::ascii85_abbreviations_avx512, "avx512bw"};
    k.z85_encode = {base85::x86::z85_encode_avx512, "avx512vbmi"};
    k.z85_decode = {base85::x86::z85_decode_avx512, "avx512vbmi"};
    return k;
}();
#endif

#if MORLIX_ARM_KERNELS
inline constexpr Kernels neon = [] {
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
    return k;
}();

inline constexpr Kernels neon_pmull = [] {
    Kernels k = neon;
    k.level = Level::neon_pmull;
    k.crc_ccitt = {crc::arm::ccitt_pmull, "pmull"};
    k.crc32 = {crc::arm::crc32_pmull, "pmull"};
    return k;
}();

inline constexpr Kernels neon_sha3 = [] {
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
        default: return nullptr;
    }
}

// The highest level of this build, no higher than `cap`, that the processor runs.
inline Level best_level(const CpuFeatures& cpu, Level cap = level_chain[std::size(level_chain) - 1]) noexcept {
    Level best = Level::reference;
    for (const Level level : level_chain) {
        if (chain_position(level) > chain_position(cap)) break;
        if (kernels_for(level) && runs_on(level, cpu)) best = level;
    }
    return best;
}

}  // namespace morlix
