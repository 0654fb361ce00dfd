// The stream facade: incremental encoders and decoders of every text format, over
// the stream states of core/stream/ with the kernels of one dispatch table. This is
// what the Python types and the command-line program drive.
//
// A call takes a piece of input and the caller's output buffer:
//
//     Step step = encoder.encode(piece, out, capacity, final);
//
// With capacity >= bound(piece.size(), final) it consumes the whole piece (a decoder
// stops only at a fault). With less (but at least least_room(), which is a few bytes
// and makes every call progress) it stops cleanly where the output ends, says
// output_full, and the caller calls again with the rest of the piece
// (piece.subspan(step.consumed)). A group begun waits in the state and counts as
// consumed. The final call codes what waits and closes the stream (finished); a
// final call that runs short of room is simply repeated with the rest. After the
// end, any input is an error until reset().
//
// On error, fault() gives the offset counted from the start of the stream and the
// message: in the exact mode the text the one-shot function raises for the
// concatenation of the pieces (formatted, where it has a number). Everything decoded
// before the fault has been written and counted in `written`.
//
// Separate objects share nothing; one object is used by one thread at a time. No
// call allocates; the constructors copy the options (a uu file name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/digits.hpp"
#include "core/stream/base64.hpp"
#include "core/stream/block_encoder.hpp"
#include "core/stream/hex.hpp"
#include "core/stream/skip.hpp"
#include "core/stream/step.hpp"
#include "kernels/jobs.hpp"

namespace morlix::stream {

enum class Format : std::uint8_t { hex, base64, base64url, base64_strict, base32, base32hex, ascii85, z85, qp, uu };

struct FormatName {
    std::string_view name;
    Format format;
};

inline constexpr FormatName format_names[] = {
    {"hex", Format::hex},           {"base64", Format::base64}, {"base64url", Format::base64url},
    {"base64_strict", Format::base64_strict}, {"base32", Format::base32},  {"base32hex", Format::base32hex},
    {"ascii85", Format::ascii85},   {"z85", Format::z85},       {"qp", Format::qp},
    {"uu", Format::uu},
};

constexpr std::optional<Format> format_from_name(std::string_view name) noexcept {
    for (const FormatName& entry : format_names) {
        if (entry.name == name) return entry.format;
    }
    return std::nullopt;
}

constexpr std::string_view format_name(Format format) noexcept {
    for (const FormatName& entry : format_names) {
        if (entry.format == format) return entry.name;
    }
    return {};
}

// What this build codes so far. base64_strict decodes only: its text is what
// "base64" encodes.
constexpr bool can_encode(Format format) noexcept {
    return format == Format::hex || format == Format::base64 || format == Format::base64url;
}

constexpr bool can_decode(Format format) noexcept { return format == Format::hex || format == Format::base64; }

struct EncoderOptions {
    std::size_t wrap = 0;  // characters per line; 0 for one line
    bool crlf = false;     // CRLF line ends instead of LF
    bool newline = false;  // end the text with a line end (b2a_base64's newline=True)
    bool uppercase = false;  // hex: "A" to "F"
    bool padding = true;     // base64url: fill the last group with "="
    bool fold_spaces = false;  // ascii85: "y" for four spaces
    bool adobe = false;        // ascii85: "<~" ... "~>"
    bool quotetabs = false;    // qp: encode every space and tab
    bool istext = true;        // qp: line ends are text
    bool header = false;       // qp: "_" for a space
    bool backtick = false;     // uu: "`" for a zero value
    bool whole_file = false;   // uu: "begin MODE NAME" ... "end"
    std::string name = "-";    // uu whole file
    unsigned mode = 0644;      // uu whole file
};

struct DecoderOptions {
    Skip skip = Skip::exact;
    bool casefold = false;    // base32: lower-case letters too
    bool adobe = false;       // ascii85: "<~" ... "~>"
    bool header = false;      // qp: "_" for a space
    bool whole_file = false;  // uu: "begin MODE NAME" ... "end"
};

// Why `options` do not suit an encoder of `format`, or nullptr.
inline const char* check(Format format, const EncoderOptions& options) noexcept {
    if (!can_encode(format)) return "this format cannot be encoded";
    if (options.wrap != 0 && format == Format::qp) return "qp lines are broken by the format itself: no wrap";
    if (options.uppercase && format != Format::hex) return "uppercase is for hex only";
    if (!options.padding && format != Format::base64url) return "padding can be left out in base64url only";
    return nullptr;
}

inline const char* check(Format format, const DecoderOptions& options) noexcept {
    if (!can_decode(format)) return "this format cannot be decoded";
    if (options.casefold && format != Format::base32 && format != Format::base32hex) {
        return "casefold is for base32 and base32hex only";
    }
    return nullptr;
}

struct Fault {
    std::uint64_t offset = 0;
    const char* message = nullptr;
};

namespace detail {

// The message of a failure, formatted into `text` where it has a number.
inline Fault fault_of(const Failure& failure, char (&text)[160]) noexcept {
    if (!failure.message) return {};
    std::string_view message = failure.message;
    if (message.find('%') == std::string_view::npos) return {failure.offset, failure.message};
    std::snprintf(text, sizeof text, failure.message, static_cast<unsigned long long>(failure.number));
    return {failure.offset, text};
}

}  // namespace detail

class Encoder {
public:
    Encoder(const Kernels& kernels, Format format, const EncoderOptions& options) : format_(format) {
        const TextOptions text{{options.wrap, options.crlf}, options.newline};
        switch (format) {
            case Format::hex:
                state_.emplace<HexEncoder>(HexCodec{kernels.hex_encode.run, options.uppercase}, text);
                break;
            case Format::base64:
                state_.emplace<Base64Encoder>(Base64Codec{kernels.base64_encode.run, false, true}, text);
                break;
            case Format::base64url:
                state_.emplace<Base64Encoder>(
                    Base64Codec{kernels.base64url_encode.run, true, options.padding}, text);
                break;
            default: break;
        }
    }

    Format format() const noexcept { return format_; }

    // Any capacity of at least this makes progress (the largest indivisible write).
    std::size_t least_room() const noexcept {
        return std::visit(
            [&](const auto& s) -> std::size_t {
                if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
                    return 0;
                } else {
                    return s.least_room();
                }
            },
            state_);
    }

    std::size_t bound(std::size_t n, bool final) const noexcept {
        return std::visit(
            [&](const auto& s) -> std::size_t {
                if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
                    return 0;
                } else {
                    return s.bound(n, final);
                }
            },
            state_);
    }

    Step encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        if (failure_.message) return {0, 0, Status::error};
        Step step = std::visit(
            [&](auto& s) -> Step {
                if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
                    return {0, 0, Status::error};
                } else {
                    return s.encode(in, out, capacity, final);
                }
            },
            state_);
        offset_ += step.consumed;
        if (step.status == Status::error) {
            failure_ = {offset_, std::holds_alternative<std::monostate>(state_) ? "this format cannot be encoded"
                                                                                : after_end_message};
        }
        return step;
    }

    void reset() noexcept {
        std::visit(
            [](auto& s) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) s.reset();
            },
            state_);
        offset_ = 0;
        failure_ = {};
    }

    Fault fault() const noexcept { return {failure_.offset, failure_.message}; }

private:
    Format format_;
    std::variant<std::monostate, HexEncoder, Base64Encoder> state_;
    std::uint64_t offset_ = 0;
    Failure failure_;
};

class Decoder {
public:
    Decoder(const Kernels& kernels, Format format, const DecoderOptions& options) : format_(format) {
        switch (format) {
            case Format::hex:
                state_.emplace<HexDecoder>(kernels.hex_decode.run, digit_value_table.data(), options.skip);
                break;
            case Format::base64:
                // The lenient rules skip every byte outside the alphabet in any mode.
                state_.emplace<Base64LenientDecoder>(kernels.base64_decode.run);
                break;
            default: break;
        }
    }

    Format format() const noexcept { return format_; }

    // Any capacity of at least this makes progress (the largest indivisible write).
    std::size_t least_room() const noexcept {
        return std::visit(
            [&](const auto& s) -> std::size_t {
                if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
                    return 0;
                } else {
                    return s.least_room();
                }
            },
            state_);
    }

    std::size_t bound(std::size_t n, bool final) const noexcept {
        return std::visit(
            [&](const auto& s) -> std::size_t {
                if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
                    return 0;
                } else {
                    return s.bound(n, final);
                }
            },
            state_);
    }

    Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        return std::visit(
            [&](auto& s) -> Step {
                if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
                    return {0, 0, Status::error};
                } else {
                    return s.decode(in, out, capacity, final);
                }
            },
            state_);
    }

    void reset() noexcept {
        std::visit(
            [](auto& s) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) s.reset();
            },
            state_);
    }

    Fault fault() const noexcept {
        return std::visit(
            [&](const auto& s) -> Fault {
                if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
                    return {0, "this format cannot be decoded"};
                } else {
                    return detail::fault_of(s.failure(), text_);
                }
            },
            state_);
    }

private:
    Format format_;
    std::variant<std::monostate, HexDecoder, Base64LenientDecoder> state_;
    mutable char text_[160] = {};
};

}  // namespace morlix::stream
