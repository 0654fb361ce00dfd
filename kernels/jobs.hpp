// The jobs of the dispatch table: for every codec and checksum, the signature of the
// function that does each job, and the name of the kernel behind it for
// morlix.__dispatch__. The tables themselves, one per level, are in
// kernels/table.hpp; what calls through a table needs only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base32.hpp"
#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/base64url.hpp"
#include "core/base85.hpp"
#include "core/hex.hpp"
#include "core/hqx.hpp"
#include "core/qp_decode.hpp"
#include "core/qp_encode.hpp"
#include "core/rle.hpp"
#include "core/stream/base64_lines.hpp"
#include "core/stream/lines.hpp"
#include "core/uu.hpp"
#include "kernels/levels.hpp"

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
    // base85::base85_encode: base85_encoded_size(in.size(), pad) characters;
    // base85::base85_decode: the same result for every input, `out` holding
    // base85_decoded_size(in.size()) bytes.
    Kernel<void(Bytes in, std::uint8_t* out, bool pad)> base85_encode;
    Kernel<base85::DecodeResult(Bytes in, std::uint8_t* out)> base85_decode;
    // stream::strip_line_ends: text without its LF and CR LF line ends, into room for
    // in.size() + 64 bytes; the stream decoders that skip line ends read through it.
    Kernel<std::size_t(Bytes in, std::uint8_t* out)> strip_line_ends;
    // stream::base64_encode_lines: whole groups (in.size() a multiple of 3) as text in
    // lines of layout.wrap from `column`, in the URL-safe alphabet if `url`; writes
    // exactly layout.size(column, in.size() / 3 * 4) bytes.
    Kernel<std::size_t(Bytes in, std::uint8_t* out, stream::LineLayout layout, std::size_t column, bool url)>
        base64_encode_lines;
    // stream::lines::decode: whole blocks of lines of one shape from the start of `in`
    // through a decoder's group step, into at most `capacity` bytes.
    Kernel<stream::LinesDone(Bytes in, stream::LineShape shape, const stream::GroupRun& groups, std::uint8_t* out,
                             std::size_t capacity)>
        decode_lines;
    // uu::encode_lines and uu::decode_lines: runs of full 45-byte lines, for the
    // uu streams.
    Kernel<std::size_t(Bytes in, std::uint8_t* out, bool backtick, bool crlf)> uu_encode_lines;
    Kernel<uu::LinesResult(Bytes in, std::uint8_t* out)> uu_decode_lines;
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
    {"base85_encode", kernel_tables::kernel_name<&Kernels::base85_encode>},
    {"base85_decode", kernel_tables::kernel_name<&Kernels::base85_decode>},
    {"strip_line_ends", kernel_tables::kernel_name<&Kernels::strip_line_ends>},
    {"base64_encode_lines", kernel_tables::kernel_name<&Kernels::base64_encode_lines>},
    {"decode_lines", kernel_tables::kernel_name<&Kernels::decode_lines>},
    {"uu_encode_lines", kernel_tables::kernel_name<&Kernels::uu_encode_lines>},
    {"uu_decode_lines", kernel_tables::kernel_name<&Kernels::uu_decode_lines>},
};

}  // namespace morlix
