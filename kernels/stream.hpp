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
// call allocates, but for the qp encoder, which keeps the pieces before the first LF
// of its data (the line break depends on it) unless crlf is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/digits.hpp"
#include "core/stream/ascii85.hpp"
#include "core/stream/base32.hpp"
#include "core/stream/base64.hpp"
#include "core/stream/base64_strict.hpp"
#include "core/stream/block_encoder.hpp"
#include "core/stream/hex.hpp"
#include "core/stream/qp.hpp"
#include "core/stream/skip.hpp"
#include "core/stream/skipping.hpp"
#include "core/stream/step.hpp"
#include "core/stream/uu.hpp"
#include "core/stream/z85.hpp"
#include "kernels/jobs.hpp"

namespace morlix::stream {

enum class Format : std::uint8_t { hex, base64, base64url, base64_strict, base32, base32hex, ascii85, z85, qp, uu, base85 };

struct FormatName {
    std::string_view name;
    Format format;
};

inline constexpr FormatName format_names[] = {
    {"hex", Format::hex},           {"base64", Format::base64}, {"base64url", Format::base64url},
    {"base64_strict", Format::base64_strict}, {"base32", Format::base32},  {"base32hex", Format::base32hex},
    {"ascii85", Format::ascii85},   {"z85", Format::z85},       {"qp", Format::qp},
    {"uu", Format::uu},             {"base85", Format::base85},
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

// What the facade codes. base64_strict decodes only: its text is what "base64"
// encodes.
constexpr bool can_encode(Format format) noexcept {
    switch (format) {
        case Format::hex:
        case Format::base64:
        case Format::base64url:
        case Format::base32:
        case Format::base32hex:
        case Format::ascii85:
        case Format::z85:
        case Format::qp:
        case Format::uu:
        case Format::base85:
            return true;
        default:
            return false;
    }
}

constexpr bool can_decode(Format format) noexcept {
    switch (format) {
        case Format::hex:
        case Format::base64:
        case Format::base64url:
        case Format::base64_strict:
        case Format::base32:
        case Format::base32hex:
        case Format::ascii85:
        case Format::z85:
        case Format::qp:
        case Format::uu:
        case Format::base85:
            return true;
        default:
            return false;
    }
}

struct EncoderOptions {
    std::size_t wrap = 0;  // characters per line; 0 for one line
    bool crlf = false;     // CRLF line ends instead of LF (qp: always CR LF, else as b2a_qp chooses)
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
    bool pad = false;          // base85: a last group of 1 to 3 bytes as five characters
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
    if (format == Format::qp && (options.wrap != 0 || options.newline)) {
        return "qp lines are broken by the format itself: no wrap or newline";
    }
    if (options.uppercase && format != Format::hex) return "uppercase is for hex only";
    if (!options.padding && format != Format::base64url) return "padding can be left out in base64url only";
    if (options.pad && format != Format::base85) return "pad is for base85 only";
    if (format == Format::uu) {
        if (options.wrap != 0 || options.newline) return "uu lines are 45 bytes each: no wrap or newline";
        if (options.whole_file && options.name.size() > uu_max_name) return "the uu file name is too long";
        if (options.whole_file && options.name.find_first_of("\r\n") != std::string::npos) {
            return "the uu file name must not hold a line end";
        }
    }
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

// The strict Base64 decoders name the invalid character: printable ones as
// themselves, but for the quote and the backslash.
inline Fault strict_fault_of(const Failure& failure, std::uint8_t c, char (&text)[160]) noexcept {
    if (failure.message != strict_character_message) return fault_of(failure, text);
    char shown[8];
    if (c > 0x20 && c < 0x7F && c != '\'' && c != '\\') {
        std::snprintf(shown, sizeof shown, "'%c'", static_cast<char>(c));
    } else {
        std::snprintf(shown, sizeof shown, "0x%02x", c);
    }
    std::snprintf(text, sizeof text, "Invalid character %s at offset %llu", shown,
                  static_cast<unsigned long long>(failure.number));
    return {failure.offset, text};
}

// The quoted-printable encoder of the facade: the line break follows from the first
// LF of the data, so until it has come the pieces are kept here (the only memory a
// stream takes, and only for a first line longer than a piece), then coded.
class QpStreamEncoder {
public:
    // With `crlf` every line break is CR LF; without, it follows from the data as
    // b2a_qp chooses it.
    QpStreamEncoder(const Kernels& kernels, const qp_encode::Flags& flags, bool crlf) noexcept
        : core_(kernels.qp_encode.run, kernels.qp_encode_bound.run, flags), crlf_(crlf) {
        start();
    }
    QpStreamEncoder(QpStreamEncoder&& other) noexcept : core_(other.core_) { take(other); }
    QpStreamEncoder& operator=(QpStreamEncoder&& other) noexcept {
        if (this != &other) {
            std::free(buffer_);
            core_ = other.core_;
            take(other);
        }
        return *this;
    }
    ~QpStreamEncoder() { std::free(buffer_); }

    void reset() noexcept {
        core_.reset();
        std::free(buffer_);
        buffer_ = nullptr;
        size_ = capacity_ = read_ = 0;
        known_ = done_ = false;
        offset_ = 0;
        failure_ = {};
        start();
    }

    static constexpr std::size_t least_room() noexcept { return QpEncoder::least_room(); }
    std::size_t bound(std::size_t n, bool final) const noexcept {
        const std::size_t waiting = size_ - read_;
        return core_.bound(n + waiting < n ? static_cast<std::size_t>(-1) : n + waiting, final);
    }
    const Failure& failure() const noexcept { return failure_; }

    Step encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Step step = run(in, out, capacity, final);
        offset_ += step.consumed;
        if (step.status == Status::finished) done_ = true;
        return step;
    }

private:
    Step run(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        if (failure_.message) return {0, 0, Status::error};
        if (done_) {
            if (in.empty() && final) return {0, 0, Status::finished};
            failure_ = {offset_, after_end_message, offset_};
            return {0, 0, Status::error};
        }
        const std::size_t n = in.size();
        if (!known_) {
            const void* lf = n ? std::memchr(in.data(), '\n', n) : nullptr;
            if (!lf && !final) {
                if (!keep(in)) {
                    failure_ = {offset_, "not enough memory for the first line", offset_};
                    return {0, 0, Status::error};
                }
                return {n, 0, Status::ok};
            }
            bool crlf = false;
            if (lf) {
                const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - in.data());
                crlf = at ? in[at - 1] == '\r' : size_ != 0 && buffer_[size_ - 1] == '\r';
            }
            core_.set_crlf(crlf);
            known_ = true;
        }
        std::size_t written = 0;
        if (read_ < size_) {
            const Step step = core_.encode({buffer_ + read_, size_ - read_}, out, capacity, final && n == 0);
            read_ += step.consumed;
            written = step.written;
            if (step.status == Status::output_full) return {0, written, Status::output_full};
            std::free(buffer_);
            buffer_ = nullptr;
            size_ = capacity_ = read_ = 0;
            if (n == 0 && final) return {0, written, step.status};
        }
        Step step = core_.encode(in, out + written, capacity - written, final);
        step.written += written;
        return step;
    }

    bool keep(std::span<const std::uint8_t> in) noexcept {
        if (in.empty()) return true;
        if (capacity_ - size_ < in.size()) {
            std::size_t want = capacity_ ? capacity_ : 4096;
            while (want - size_ < in.size()) {
                if (want > static_cast<std::size_t>(-1) / 2) return false;
                want *= 2;
            }
            auto* grown = static_cast<std::uint8_t*>(std::realloc(buffer_, want));
            if (!grown) return false;
            buffer_ = grown;
            capacity_ = want;
        }
        std::memcpy(buffer_ + size_, in.data(), in.size());
        size_ += in.size();
        return true;
    }

    void start() noexcept {
        if (crlf_) {
            core_.set_crlf(true);
            known_ = true;
        }
    }

    void take(QpStreamEncoder& other) noexcept {
        crlf_ = other.crlf_;
        buffer_ = other.buffer_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        read_ = other.read_;
        known_ = other.known_;
        done_ = other.done_;
        offset_ = other.offset_;
        failure_ = other.failure_;
        other.buffer_ = nullptr;
        other.size_ = other.capacity_ = other.read_ = 0;
    }

    QpEncoder core_;
    bool crlf_;
    std::uint8_t* buffer_ = nullptr;  // the first line so far
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t read_ = 0;  // how much of it the core has taken
    bool known_ = false;    // the line break is chosen
    bool done_ = false;
    std::uint64_t offset_ = 0;
    Failure failure_;
};

// f(state) for the state a variant holds, or `none` where it holds no coder.
template <typename Variant, typename Result, typename F>
Result visit_state(Variant& variant, Result none, F f) noexcept {
    return std::visit(
        [&](auto& s) -> Result {
            if constexpr (std::is_same_v<std::decay_t<decltype(s)>, std::monostate>) {
                return none;
            } else {
                return f(s);
            }
        },
        variant);
}

// What the Encoder and the Decoder share: the state of one format, and the calls
// that only pass through to it.
template <typename... States>
class Coding {
public:
    // Any capacity of at least this makes progress (the largest indivisible write).
    std::size_t least_room() const noexcept {
        return visit_state(state_, std::size_t{0}, [](const auto& s) { return s.least_room(); });
    }

    std::size_t bound(std::size_t n, bool final) const noexcept {
        return visit_state(state_, std::size_t{0}, [&](const auto& s) { return s.bound(n, final); });
    }

    void reset() noexcept {
        visit_state(state_, 0, [](auto& s) {
            s.reset();
            return 0;
        });
    }

protected:
    std::variant<std::monostate, States...> state_;
    mutable char text_[160] = {};  // a formatted fault message
};

template <typename Test>
constexpr KeepTable alphabet_of(Test test) noexcept {
    KeepTable keep{};
    for (unsigned c = 0; c < 256; ++c) keep[c] = test(static_cast<std::uint8_t>(c));
    return keep;
}

}  // namespace detail

class Encoder : public detail::Coding<HexEncoder, Base64Encoder, Base32Encoder, Z85Encoder, Ascii85Encoder,
                                      detail::QpStreamEncoder, UuEncoder, Base85Encoder> {
public:
    Encoder(const Kernels& kernels, Format format, const EncoderOptions& options) : format_(format) {
        const TextOptions text{{options.wrap, options.crlf}, options.newline};
        switch (format) {
            case Format::hex:
                state_.emplace<HexEncoder>(HexCodec{kernels.hex_encode.run, options.uppercase}, text);
                break;
            case Format::base64:
                state_.emplace<Base64Encoder>(
                    Base64Codec{kernels.base64_encode.run, kernels.base64_encode_lines.run, false, true}, text);
                break;
            case Format::base64url:
                state_.emplace<Base64Encoder>(
                    Base64Codec{kernels.base64url_encode.run, kernels.base64_encode_lines.run, true, options.padding},
                    text);
                break;
            case Format::base32:
            case Format::base32hex:
                state_.emplace<Base32Encoder>(Base32Codec{kernels.base32_encode.run, format == Format::base32hex},
                                              text);
                break;
            case Format::z85:
                state_.emplace<Z85Encoder>(Z85Codec{kernels.z85_encode.run}, text);
                break;
            case Format::base85:
                state_.emplace<Base85Encoder>(Base85Codec{kernels.base85_encode.run, options.pad}, text);
                break;
            case Format::uu:
                state_.emplace<UuEncoder>(kernels.uu_encode_lines.run, options.backtick, options.whole_file,
                                          options.name, options.mode, options.crlf);
                break;
            case Format::qp:
                state_.emplace<detail::QpStreamEncoder>(
                    kernels, qp_encode::Flags{options.quotetabs, options.istext, options.header}, options.crlf);
                break;
            case Format::ascii85:
                state_.emplace<Ascii85Encoder>(kernels.ascii85_encode.run, options.fold_spaces, options.adobe,
                                               text.layout, text.newline);
                break;
            default: break;
        }
    }

    Format format() const noexcept { return format_; }

    Step encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        return detail::visit_state(state_, Step{0, 0, Status::error},
                                   [&](auto& s) { return s.encode(in, out, capacity, final); });
    }

    Fault fault() const noexcept {
        return detail::visit_state(state_, Fault{0, "this format cannot be encoded"},
                                   [&](const auto& s) { return detail::fault_of(s.failure(), text_); });
    }

private:
    Format format_;
};

class Decoder
    : public detail::Coding<HexDecoder, Skipping<HexDecoder>, Base64LenientDecoder, Base64StrictDecoder,
                            Skipping<Base64StrictDecoder>, Base32Decoder, Skipping<Base32Decoder>, Z85Decoder,
                            Skipping<Z85Decoder>, Ascii85Decoder, QpDecoder, UuDecoder, Base85Decoder,
                            Skipping<Base85Decoder>> {
public:
    Decoder(const Kernels& kernels, Format format, const DecoderOptions& options) : format_(format) {
        switch (format) {
            case Format::hex:
                strict(kernels, options,
                       HexDecoder(kernels.hex_decode.run, digit_value_table.data(), options.skip != Skip::exact),
                       [](std::uint8_t c) { return digit_value_table[c] < 16; });
                break;
            case Format::base64:
                // The lenient rules skip every byte outside the alphabet in any mode.
                state_.emplace<Base64LenientDecoder>(kernels.base64_decode.run);
                break;
            case Format::base64url:
            case Format::base64_strict: {
                const bool url = format == Format::base64url;
                const base64::DecodeMap& map = url ? base64::url_decode_map : base64::decode_map;
                strict(kernels, options,
                       Base64StrictDecoder(url ? kernels.base64url_decode.run : kernels.base64_strict_decode.run, map,
                                           url ? base64::Padding::optional : base64::Padding::required),
                       [&](std::uint8_t c) { return map[c] < 64 || c == '='; });
                break;
            }
            case Format::base32:
            case Format::base32hex: {
                const bool hex = format == Format::base32hex;
                const std::uint8_t* map = base32::decode_map_of(hex, options.casefold);
                strict(kernels, options, Base32Decoder(kernels.base32_decode.run, hex, options.casefold),
                       [&](std::uint8_t c) { return map[c] < 32 || c == '='; });
                break;
            }
            case Format::uu:
                state_.emplace<UuDecoder>(kernels.uu_decode_lines.run, options.whole_file);
                break;
            case Format::qp:
                // Every byte is data: nothing is passed over in any mode.
                state_.emplace<QpDecoder>(kernels.qp_decode.run, digit_value_table.data(), options.header);
                break;
            case Format::ascii85:
                // White space is passed over by the format itself, in every mode.
                state_.emplace<Ascii85Decoder>(kernels.ascii85_decode.run, kernels.ascii85_abbreviations.run,
                                               options.adobe);
                break;
            case Format::z85:
                strict(kernels, options, Z85Decoder(kernels.z85_decode.run),
                       [](std::uint8_t c) { return base85::z85_map[c] < 85; });
                break;
            case Format::base85:
                strict(kernels, options, Base85Decoder(kernels.base85_decode.run),
                       [](std::uint8_t c) { return base85::base85_map[c] < 85; });
                break;
            default: break;
        }
    }

    Format format() const noexcept { return format_; }

    Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        return detail::visit_state(state_, Step{0, 0, Status::error},
                                   [&](auto& s) { return s.decode(in, out, capacity, final); });
    }

    // A whole uu file's begin line, once read: the name points into the decoder.
    std::optional<UuHeader> uu_header() const noexcept {
        if (const auto* uu = std::get_if<UuDecoder>(&state_)) return uu->uu_header();
        return std::nullopt;
    }

    Fault fault() const noexcept {
        return std::visit(
            [&](const auto& s) -> Fault {
                using State = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<State, std::monostate>) {
                    return {0, "this format cannot be decoded"};
                } else if constexpr (std::is_same_v<State, Base64StrictDecoder>) {
                    return detail::strict_fault_of(s.failure(), s.character(), text_);
                } else if constexpr (std::is_same_v<State, Skipping<Base64StrictDecoder>>) {
                    return detail::strict_fault_of(s.failure(), s.inner().character(), text_);
                } else {
                    return detail::fault_of(s.failure(), text_);
                }
            },
            state_);
    }

private:
    // A strict decoder as asked: alone in the exact mode, else behind the adapter that
    // passes over the bytes of the skip mode (`alphabet` tells the format's own).
    template <class Inner, class Alphabet>
    void strict(const Kernels& kernels, const DecoderOptions& options, const Inner& inner, Alphabet alphabet) {
        if (options.skip == Skip::exact) {
            state_.emplace<Inner>(inner);
        } else {
            state_.emplace<Skipping<Inner>>(inner, options.skip, detail::alphabet_of(alphabet),
                                            kernels.strip_line_ends.run, kernels.decode_lines.run);
        }
    }

    Format format_;
};

}  // namespace morlix::stream
