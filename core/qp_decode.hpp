// Quoted-printable decoding core: "=XX" to the byte XX, soft line breaks removed,
// everything else copied. Malformed text is never refused. Pure: no interpreter,
// no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morlix::qp_decode {

// Every step consumes at least as many bytes as it writes.
constexpr std::size_t output_bound(std::size_t input_size) noexcept { return input_size; }

struct DecodeResult {
    std::size_t written;
};

// The "=" at p, with at least two bytes after it: "=XX" becomes its byte, "=" LF
// and "=" CR (with one LF after it) vanish, "==" gives "="; any other "=" is copied
// and the byte after it is left to be looked at on its own (`kept`).
struct Escape {
    const std::uint8_t* next;
    std::uint8_t* out;
    bool kept;
};

inline Escape decode_escape(const std::uint8_t* p, std::uint8_t* out, const std::uint8_t* digit_values) noexcept {
    const std::uint8_t d = p[1];
    if ((digit_values[d] | digit_values[p[2]]) < 16) {
        *out++ = static_cast<std::uint8_t>(digit_values[d] << 4 | digit_values[p[2]]);
        return {p + 3, out, false};
    }
    if (d == '\n') return {p + 2, out, false};
    if (d == '\r') return {p[2] == '\n' ? p + 3 : p + 2, out, false};
    *out++ = '=';
    if (d == '=') return {p + 2, out, false};
    return {p + 1, out, true};
}

// `digit_values` maps a byte to its digit value, anything above 15 meaning "not a
// hexadecimal digit". In header mode "_" stands for a space. out holds
// output_bound(in.size()) bytes.
inline DecodeResult decode(std::span<const std::uint8_t> in, std::uint8_t* out,
                           const std::uint8_t* digit_values, bool header) noexcept {
    const std::size_t n = in.size();
    std::uint8_t* const start = out;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = in[i];
        if (b == '=') {
            ++i;
            if (i == n) break;  // a final "=" is dropped
            const std::uint8_t d = in[i];
            if (d == '\n') {
                ++i;
            } else if (d == '\r') {
                // A soft line break of its own, so that text with CR-only line ends
                // loses nothing after it; a CR LF pair is consumed whole.
                ++i;
                if (i < n && in[i] == '\n') ++i;
            } else if (d == '=') {
                *out++ = '=';
                ++i;
            } else if (i + 1 < n && digit_values[d] < 16 && digit_values[in[i + 1]] < 16) {
                *out++ = static_cast<std::uint8_t>(digit_values[d] << 4 | digit_values[in[i + 1]]);
                i += 2;
            } else {
                // Keep the "=" and look at the byte after it on its own.
                *out++ = '=';
            }
        } else {
            *out++ = header && b == '_' ? std::uint8_t{' '} : b;
            ++i;
        }
    }
    return {static_cast<std::size_t>(out - start)};
}

}  // namespace morlix::qp_decode
