// Portable quoted-printable decoding that copies the stretches between escapes in
// bulk: a byte loop that hands long stretches to memchr or a word scan. It gives
// exactly the bytes of qp_decode::decode, the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/qp_decode.hpp"
#include "kernels/qp_decode_scan.hpp"

namespace morlix::qp_decode::portable {

// After this many bytes in a row that are neither "=" nor (in header mode) "_", the
// rest of the stretch is found by a scan and copied whole.
inline constexpr unsigned stretch_probe = 8;

// Decodes from p while at least 3 bytes remain, and returns where it stopped.
inline Progress decode_stretches(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* out,
                                 const std::uint8_t* digit_values, bool header) noexcept {
    // Never equal to a byte outside header mode.
    const unsigned underscore = header ? '_' : 0x100;
    unsigned plain_bytes = 0;
    while (end - p >= 3) {
        const std::uint8_t b = p[0];
        if (b == '=') {
            plain_bytes = 0;
            const Escape escape = decode_escape(p, out, digit_values);
            p = escape.next;
            out = escape.out;
            continue;
        }
        if (b == underscore) {
            plain_bytes = 0;
            *out++ = ' ';
            ++p;
            continue;
        }
        *out++ = b;
        ++p;
        if (++plain_bytes == stretch_probe) {
            const std::uint8_t* stop = find_escape(p, end, header);
            std::memcpy(out, p, static_cast<std::size_t>(stop - p));
            out += stop - p;
            p = stop;
            plain_bytes = 0;
        }
    }
    return {p, out};
}

// Same contract as qp_decode::decode.
inline DecodeResult decode(std::span<const std::uint8_t> in, std::uint8_t* out,
                           const std::uint8_t* digit_values, bool header) noexcept {
    const std::uint8_t* const end = in.data() + in.size();
    const Progress reached = decode_stretches(in.data(), end, out, digit_values, header);
    return finish_decode(reached, end, out, digit_values, header);
}

}  // namespace morlix::qp_decode::portable
