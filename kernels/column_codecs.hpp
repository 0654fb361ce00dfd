// The codecs of the column loops (core/column.hpp): for each format and direction,
// the size of a value's result and the call of the dispatch table's kernel on it.
// A codec's `run` writes at most `capacity` bytes, room(in) when the loops sized it
// (which only the Ascii85 decoder needs told: its room depends on the text, which
// another thread may change meanwhile). It reports its kernel's own status as an unsigned code, 0 for
// success, so that the binding can word the fault as the one-value function does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base32.hpp"
#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/base64url.hpp"
#include "core/base85.hpp"
#include "core/column.hpp"
#include "core/hex.hpp"
#include "kernels/jobs.hpp"

namespace morlix::column {

// Faults of the encoders, which have no status type of their own.
enum class EncodeStatus : unsigned { ok, too_long, z85_length };

// How many '=' end a text, at most `most`.
inline std::size_t trailing_pads(Bytes in, std::size_t most) noexcept {
    std::size_t t = 0;
    while (t < most && t < in.size() && in[in.size() - 1 - t] == '=') ++t;
    return t;
}

inline Outcome success(std::size_t written) noexcept { return {written, 0, 0, 0, 0}; }

// ------------------------------------------------------------------ encoders

struct HexEncode {
    const Kernels* kernels;
    std::uint8_t sep = 0;
    long long group = 0;  // 0: no separator

    std::size_t separators(std::size_t n) const noexcept {
        if (!group) return 0;
        return hex::separator_count(n, static_cast<std::size_t>(group < 0 ? -group : group));
    }
    std::size_t predict(Bytes in) const noexcept { return 2 * in.size() + separators(in.size()); }
    std::size_t room(Bytes in) const noexcept { return predict(in); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        if (separators(in.size())) {
            kernels->hex_encode_grouped(in, out, sep, group);
        } else {
            kernels->hex_encode(in, out);
        }
        return success(predict(in));
    }
};

struct Base64Encode {
    const Kernels* kernels;
    bool newline = false;

    std::size_t predict(Bytes in) const noexcept {
        return in.size() > base64::max_encode_input ? 0 : base64::encoded_size(in.size(), newline);
    }
    std::size_t room(Bytes in) const noexcept { return predict(in); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        if (in.size() > base64::max_encode_input) return {0, unsigned(EncodeStatus::too_long), 0, in.size(), 0};
        return success(kernels->base64_encode(in, out, newline));
    }
};

struct Base64UrlEncode {
    const Kernels* kernels;
    bool padding = false;

    std::size_t predict(Bytes in) const noexcept {
        return in.size() > base64::max_encode_input ? 0 : base64::url_encoded_size(in.size(), padding);
    }
    std::size_t room(Bytes in) const noexcept { return predict(in); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        if (in.size() > base64::max_encode_input) return {0, unsigned(EncodeStatus::too_long), 0, in.size(), 0};
        return success(kernels->base64url_encode(in, out, padding));
    }
};

struct Base32Encode {
    const Kernels* kernels;
    bool hex = false;

    std::size_t predict(Bytes in) const noexcept {
        return in.size() > base32::max_encode_input ? 0 : base32::encoded_size(in.size());
    }
    std::size_t room(Bytes in) const noexcept { return predict(in); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        if (in.size() > base32::max_encode_input) return {0, unsigned(EncodeStatus::too_long), 0, in.size(), 0};
        kernels->base32_encode(in, out, hex);
        return success(base32::encoded_size(in.size()));
    }
};

struct Ascii85Encode {
    const Kernels* kernels;
    base85::Ascii85Options options{};

    // Abbreviated groups make the result shorter than this bound, never longer.
    std::size_t predict(Bytes in) const noexcept {
        return in.size() > base85::max_encode_input ? 0 : base85::ascii85_encoded_bound(in.size(), options);
    }
    std::size_t room(Bytes in) const noexcept { return predict(in); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        if (in.size() > base85::max_encode_input) return {0, unsigned(EncodeStatus::too_long), 0, in.size(), 0};
        return success(kernels->ascii85_encode(in, out, options));
    }
};

struct Z85Encode {
    const Kernels* kernels;

    std::size_t predict(Bytes in) const noexcept {
        return in.size() % 4 || in.size() > base85::max_encode_input ? 0 : in.size() / 4 * 5;
    }
    std::size_t room(Bytes in) const noexcept { return predict(in); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        if (in.size() % 4) return {0, unsigned(EncodeStatus::z85_length), 0, in.size(), 0};
        if (in.size() > base85::max_encode_input) return {0, unsigned(EncodeStatus::too_long), 0, in.size(), 0};
        kernels->z85_encode(in, out);
        return success(in.size() / 4 * 5);
    }
};

// ------------------------------------------------------------------ decoders

struct HexDecode {
    const Kernels* kernels;
    const std::uint8_t* digit_values;

    std::size_t predict(Bytes in) const noexcept { return in.size() / 2; }
    std::size_t room(Bytes in) const noexcept { return in.size() / 2; }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        const auto status = kernels->hex_decode(in, out, digit_values);
        return {status == hex::DecodeStatus::ok ? in.size() / 2 : 0, unsigned(status), 0, 0, 0};
    }
};

// Skips bytes outside the alphabet, as a2b_base64 does: a sound text's result is at
// most three bytes for every four characters before the final "=".
struct Base64Decode {
    const Kernels* kernels;

    std::size_t predict(Bytes in) const noexcept { return base64::decoded_bound(in.size() - trailing_pads(in, in.size())); }
    std::size_t room(Bytes in) const noexcept { return base64::decoded_bound(in.size()); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        const auto r = kernels->base64_decode(in, out);
        return {r.written, unsigned(r.status), 0, r.count, 0};
    }
};

// The strict and URL-safe decoders: one result size for every sound text.
template <auto job>
struct StrictDecode {
    const Kernels* kernels;

    std::size_t predict(Bytes in) const noexcept { return base64::decoded_bound(in.size() - trailing_pads(in, 2)); }
    std::size_t room(Bytes in) const noexcept { return base64::decoded_bound(in.size()); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        const auto r = (kernels->*job)(in, out);
        return {r.written, unsigned(r.status), r.offset, 0, r.character};
    }
};
using Base64UrlDecode = StrictDecode<&Kernels::base64url_decode>;
using Base64StrictDecode = StrictDecode<&Kernels::base64_strict_decode>;

struct Base32Decode {
    const Kernels* kernels;
    bool hex = false;
    bool casefold = false;

    std::size_t predict(Bytes in) const noexcept {
        if (in.size() % 8) return 0;
        return (in.size() - trailing_pads(in, 6)) * 5 / 8;
    }
    std::size_t room(Bytes in) const noexcept { return base32::decoded_bound(in.size()); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        const auto r = kernels->base32_decode(in, out, hex, casefold);
        return {r.written, unsigned(r.status), r.offset, 0, 0};
    }
};

// The room depends on the "z" and "y" in the text, which a pass counts.
struct Ascii85Decode {
    const Kernels* kernels;
    bool adobe = false;

    std::size_t predict(Bytes in) const noexcept {
        return base85::ascii85_decoded_bound(in.size(), kernels->ascii85_abbreviations(in));
    }
    std::size_t room(Bytes in) const noexcept { return predict(in); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t capacity) const noexcept {
        const auto r = kernels->ascii85_decode(in, out, capacity, adobe);
        return {r.written, unsigned(r.status), r.offset, 0, 0};
    }
};

struct Z85Decode {
    const Kernels* kernels;

    std::size_t predict(Bytes in) const noexcept { return in.size() % 5 ? 0 : in.size() / 5 * 4; }
    std::size_t room(Bytes in) const noexcept { return predict(in); }
    Outcome run(Bytes in, std::uint8_t* out, std::size_t) const noexcept {
        if (in.size() % 5) return {0, unsigned(base85::DecodeStatus::bad_length), in.size(), 0, 0};
        const auto r = kernels->z85_decode(in, out);
        return {r.written, unsigned(r.status), r.offset, 0, 0};
    }
};

// ------------------------------------------------------------------ checksums

struct Crc32 {
    const Kernels* kernels;
    std::uint32_t start = 0;
    std::uint32_t operator()(Bytes in) const noexcept { return kernels->crc32(in, start); }
};

struct CrcHqx {
    const Kernels* kernels;
    std::uint16_t start = 0;
    std::uint16_t operator()(Bytes in) const noexcept { return kernels->crc_ccitt(in, start); }
};

}  // namespace morlix::column
