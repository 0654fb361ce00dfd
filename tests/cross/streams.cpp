// The stream facade against the one-shot cores: every format that streams, each input
// coded in pieces cut at every point and in single bytes, with the output buffer too
// small as well, at the reference level and at the best this processor runs. The
// result must be the one-shot result; a fault the one-shot fault, at the same offset.
// The last line is "streams: P passed, F failed".
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/base32.hpp"
#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/base85.hpp"
#include "core/digits.hpp"
#include "core/hex.hpp"
#include "core/qp_decode.hpp"
#include "core/qp_encode.hpp"
#include "core/uu.hpp"
#include "kernels/stream.hpp"
#include "kernels/table.hpp"

using namespace morlix;
using stream::Status;

namespace {

using Bytes = std::vector<std::uint8_t>;

unsigned long long passed = 0;
unsigned long long failed = 0;

void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
        return;
    }
    if (failed++ < 20) std::printf("streams: FAILED %s\n", what.c_str());
}

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Outcome {
    Bytes out;
    bool error = false;
    std::string message;
    std::uint64_t offset = 0;
    // A fault is compared by its message and offset: a stream has written the bytes
    // before it, where a one-shot function may have written none.
    bool operator==(const Outcome& other) const {
        if (error != other.error) return false;
        if (error) return message == other.message && offset == other.offset;
        return out == other.out;
    }
};

std::string show(const Outcome& o) {
    std::string s;
    for (std::uint8_t b : o.out) {
        if (b >= 0x20 && b < 0x7F) {
            s += static_cast<char>(b);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", b);
            s += esc;
        }
    }
    if (o.error) s += " !" + o.message + " @" + std::to_string(o.offset);
    return s;
}

// Codes `in` in the pieces that `cuts` mark, with at most `room` bytes of output per
// call (0: the bound), the final flag on the last piece.
template <typename Coder, typename Call>
Outcome run(Coder& coder, const Bytes& in, const std::vector<std::size_t>& cuts, std::size_t room, Call call) {
    Outcome outcome;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        const std::size_t to = k < cuts.size() ? cuts[k] : in.size();
        const bool final = k == cuts.size();
        std::span<const std::uint8_t> piece(in.data() + from, to - from);
        for (int rounds = 0;; ++rounds) {
            const std::size_t bound = coder.bound(piece.size(), final);
            const std::size_t capacity = room ? std::max(room, coder.least_room()) : bound;
            Bytes out(capacity + 1);
            const stream::Step step = call(coder, piece, out.data(), capacity, final);
            if (step.written > capacity || (room == 0 && step.status == Status::output_full) || rounds > 100000) {
                outcome.error = true;
                outcome.message = "bad step";
                return outcome;
            }
            outcome.out.insert(outcome.out.end(), out.begin(), out.begin() + step.written);
            piece = piece.subspan(step.consumed);
            if (step.status == Status::error) {
                const stream::Fault fault = coder.fault();
                outcome.error = true;
                outcome.message = fault.message;
                outcome.offset = fault.offset;
                return outcome;
            }
            if (step.status == Status::output_full) continue;
            break;
        }
        from = to;
    }
    return outcome;
}

stream::Step encode_call(stream::Encoder& e, std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t cap,
                         bool final) {
    return e.encode(in, out, cap, final);
}
stream::Step decode_call(stream::Decoder& d, std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t cap,
                         bool final) {
    return d.decode(in, out, cap, final);
}

// Every split into two pieces and into three at a stride, single bytes, and a
// small output buffer.
std::vector<std::vector<std::size_t>> splits(std::size_t n) {
    std::vector<std::vector<std::size_t>> all = {{}};
    for (std::size_t a = 0; a <= n; a += n <= 128 ? 1 : 1 + a % 7) all.push_back({a});
    // Three pieces at a stride that keeps long inputs to a few hundred splits.
    const std::size_t stride = n < 60 ? 3 : n / 20;
    for (std::size_t a = 0; a <= n; a += stride) {
        for (std::size_t b = a; b <= n; b += stride + 2) all.push_back({a, b});
    }
    std::vector<std::size_t> ones;
    for (std::size_t a = 1; a < n; ++a) ones.push_back(a);
    all.push_back(ones);
    return all;
}

// Every split gives the expected outcome, and on a fault the same bytes before it
// as the input in one piece.
template <typename Make, typename Call>
void each_split(const char* what, const Bytes& in, const Outcome& expected, Make make, Call call) {
    auto first = make();
    const Outcome whole = run(first, in, {}, 0, call);
    for (const auto& cuts : splits(in.size())) {
        for (std::size_t room : {0, 1, 3, 7}) {
            auto coder = make();
            const Outcome got = run(coder, in, cuts, room, call);
            std::string where = std::string(what) + " of '" + std::string(in.begin(), in.end()).substr(0, 40) +
                                "' in " + std::to_string(cuts.size() + 1) + " pieces, room " + std::to_string(room);
            const bool same = got == expected && got.out == whole.out;
            check(same, where + ": " + show(got) + " instead of " + show(expected) + " / " + show(whole));
            if (!same) return;
        }
    }
}

// The one-shot result; on a fault, the pairs before the first bad digit, which a
// stream has written by the time it hears of the fault.
Outcome hex_one_shot(const Bytes& in) {
    Outcome o;
    std::size_t at = 0;
    while (at < in.size() && digit_value_table[in[at]] <= 15) ++at;
    for (std::size_t k = 0; k + 1 < at; k += 2) {
        o.out.push_back(static_cast<std::uint8_t>(digit_value_table[in[k]] << 4 | digit_value_table[in[k + 1]]));
    }
    if (in.size() % 2) return {o.out, true, "Odd-length string", in.size() - 1};
    if (at < in.size()) return {o.out, true, "Non-hexadecimal digit found", at};
    return o;
}

Outcome base64_one_shot(const Bytes& in) {
    Outcome o;
    o.out.resize(base64::decoded_bound(in.size()));
    const base64::DecodeResult r = base64::decode(in, o.out.data());
    o.out.resize(r.written);
    if (r.status == base64::DecodeStatus::excess_character) {
        return {o.out, true,
                "Invalid base64-encoded string: number of data characters (" + std::to_string(r.count) +
                    ") cannot be 1 more than a multiple of 4",
                in.size()};
    }
    if (r.status == base64::DecodeStatus::incorrect_padding) return {o.out, true, "Incorrect padding", in.size()};
    return o;
}

std::string format(const char* f, unsigned long long n) {
    char text[200];
    std::snprintf(text, sizeof text, f, n);
    return text;
}

Outcome base32_one_shot(const Bytes& in, bool hex, bool casefold) {
    Outcome o;
    o.out.resize(base32::decoded_bound(in.size()) + 8);
    const base32::DecodeResult r = base32::decode(in, o.out.data(), hex, casefold);
    o.out.resize(r.written);
    const char* f = nullptr;
    switch (r.status) {
        case base32::DecodeStatus::ok: return o;
        case base32::DecodeStatus::bad_length:
            f = "Incorrect padding: the length of base32 data (%zu) is not a multiple of 8";
            break;
        case base32::DecodeStatus::bad_character: f = "Non-base32 character at position %zu"; break;
        case base32::DecodeStatus::bad_padding: f = "Incorrect padding at position %zu"; break;
        case base32::DecodeStatus::trailing_bits:
            f = "Non-zero bits after the data in the character at position %zu";
            break;
    }
    return {o.out, true, format(f, r.offset), r.offset};
}

Outcome strict_one_shot(const Bytes& in, bool url) {
    Outcome o;
    o.out.resize(base64::decoded_bound(in.size()) + 3);
    const base64::StrictResult r = url ? base64::decode_url(in, o.out.data()) : base64::decode_strict(in, o.out.data());
    o.out.resize(r.written);
    const unsigned long long at = r.offset;
    switch (r.status) {
        case base64::StrictStatus::ok: return o;
        case base64::StrictStatus::invalid_character: {
            const unsigned c = r.character;
            char m[96];
            if (c > 0x20 && c < 0x7F && c != '\'' && c != '\\') {
                std::snprintf(m, sizeof m, "Invalid character '%c' at offset %llu", static_cast<char>(c), at);
            } else {
                std::snprintf(m, sizeof m, "Invalid character 0x%02x at offset %llu", c, at);
            }
            return {{}, true, m, at};
        }
        case base64::StrictStatus::misplaced_padding:
            return {{}, true, format("Misplaced padding character '=' at offset %llu", at), at};
        case base64::StrictStatus::data_after_padding:
            return {{}, true, format("Data character after padding at offset %llu", at), at};
        case base64::StrictStatus::incomplete_padding:
            return {{}, true, format("Incomplete padding: the text ends at offset %llu", at), at};
        case base64::StrictStatus::missing_padding:
            return {{}, true,
                    format("Missing padding: the text ends at offset %llu, not at a multiple of 4 characters", at), at};
        case base64::StrictStatus::invalid_length:
            return {{}, true, format("Invalid length: the last group has one character, at offset %llu", at), at};
        case base64::StrictStatus::trailing_bits:
            return {{}, true, format("Non-zero trailing bits in the character at offset %llu", at), at};
    }
    return o;
}

Outcome z85_one_shot(const Bytes& in) {
    Outcome o;
    o.out.resize(in.size() / 5 * 4 + 4);
    const base85::DecodeResult r = base85::z85_decode(in, o.out.data());
    o.out.resize(r.written);
    switch (r.status) {
        case base85::DecodeStatus::ok: return o;
        case base85::DecodeStatus::bad_length:
            return {{}, true, format("The length of Z85 data (%zu) is not a multiple of 5", r.offset), r.offset};
        case base85::DecodeStatus::bad_character:
            return {{}, true, format("Non-base85 character at position %zu", r.offset), r.offset};
        case base85::DecodeStatus::overflow:
            return {{}, true, format("Base85 group at position %zu is worth more than 2**32 - 1", r.offset), r.offset};
        default: return {{}, true, "unexpected", 0};
    }
}

Outcome ascii85_one_shot(const Bytes& in, bool adobe) {
    Outcome o;
    o.out.resize(base85::ascii85_decoded_bound(in.size(), base85::ascii85_abbreviations(in)));
    const base85::DecodeResult r = base85::ascii85_decode(in, o.out.data(), o.out.size(), adobe);
    o.out.resize(r.written);
    const char* f = nullptr;
    switch (r.status) {
        case base85::DecodeStatus::ok: return o;
        case base85::DecodeStatus::bad_character: f = "Non-base85 character at position %zu"; break;
        case base85::DecodeStatus::overflow: f = "Base85 group at position %zu is worth more than 2**32 - 1"; break;
        case base85::DecodeStatus::z_inside_group: f = "'z' inside a group at position %zu"; break;
        case base85::DecodeStatus::y_inside_group: f = "'y' inside a group at position %zu"; break;
        case base85::DecodeStatus::lone_digit:
            f = "Ascii85 data ends in a group of one character, at position %zu";
            break;
        case base85::DecodeStatus::missing_start: f = "Ascii85 data must start with '<~' (position %zu)"; break;
        case base85::DecodeStatus::missing_end: f = "Ascii85 data must end with '~>' (position %zu)"; break;
        case base85::DecodeStatus::after_end: f = "Data after the end '~>' of Ascii85 data, at position %zu"; break;
        default: f = "unexpected %zu"; break;
    }
    return {o.out, true, format(f, r.offset), r.offset};
}

// The one-shot outcome on the text without the bytes a skip mode passes over, its
// offsets mapped back; a length in a message stays the clean text's.
template <typename OneShot>
Outcome skipped_one_shot(const Bytes& in, stream::Skip skip, bool (*alphabet)(std::uint8_t), OneShot one_shot) {
    Bytes clean;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t c = in[i];
        bool pass = false;
        switch (skip) {
            case stream::Skip::lines:
                pass = c == '\n' || (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n');
                break;
            case stream::Skip::whitespace: pass = stream::is_white_space(c); break;
            case stream::Skip::nonalphabet: pass = !alphabet(c); break;
            default: break;
        }
        if (!pass) {
            clean.push_back(c);
            where.push_back(i);
        }
    }
    Outcome o = one_shot(clean);
    if (o.error) {
        const std::size_t mapped = o.offset < where.size() ? where[o.offset] : in.size();
        const std::string from = std::to_string(o.offset), to = std::to_string(mapped);
        const bool length = o.message.find("length of") != std::string::npos;
        if (!length) {
            const std::size_t at = o.message.rfind(from);
            if (at != std::string::npos) o.message.replace(at, from.size(), to);
        }
        o.offset = mapped;
    }
    return o;
}

// The encoding of `in` in one line, then broken into lines of `wrap`.
Bytes wrapped(const Bytes& line, std::size_t wrap, bool crlf, bool newline) {
    Bytes out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (wrap && i && i % wrap == 0) {
            if (crlf) out.push_back('\r');
            out.push_back('\n');
        }
        out.push_back(line[i]);
    }
    if (newline) {
        if (crlf) out.push_back('\r');
        out.push_back('\n');
    }
    return out;
}

void test_level(const Kernels& kernels) {
    const std::string level = level_name(kernels.level);
    // Encoders.
    Bytes data;
    for (int i = 0; i < 40; ++i) data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 17, 40}) {
        const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        for (std::size_t wrap : {0, 1, 4, 7, 76}) {
            for (bool crlf : {false, true}) {
                for (bool newline : {false, true}) {
                    stream::EncoderOptions options;
                    options.wrap = wrap;
                    options.crlf = crlf;
                    options.newline = newline;
                    Bytes hex_line(2 * n);
                    hex::encode(in, hex_line.data());
                    each_split(("hex encoder " + level).c_str(), in,
                               Outcome{wrapped(hex_line, wrap, crlf, newline)},
                               [&] { return stream::Encoder(kernels, stream::Format::hex, options); }, encode_call);
                    Bytes b64_line(base64::encoded_size(n, false));
                    base64::encode(in, b64_line.data(), false);
                    each_split(("base64 encoder " + level).c_str(), in,
                               Outcome{wrapped(b64_line, wrap, crlf, newline)},
                               [&] { return stream::Encoder(kernels, stream::Format::base64, options); },
                               encode_call);
                    for (bool hex : {false, true}) {
                        Bytes b32_line(base32::encoded_size(n));
                        base32::encode(in, b32_line.data(), hex);
                        const auto format = hex ? stream::Format::base32hex : stream::Format::base32;
                        each_split(("base32 encoder " + level).c_str(), in,
                                   Outcome{wrapped(b32_line, wrap, crlf, newline)},
                                   [&] { return stream::Encoder(kernels, format, options); }, encode_call);
                    }
                    {
                        Outcome expected;
                        if (n % 4) {
                            expected = {{}, true, format("The length of data for Z85 (%zu) is not a multiple of 4", n), n};
                        } else {
                            Bytes z85_line(n / 4 * 5);
                            base85::z85_encode(in, z85_line.data());
                            expected.out = wrapped(z85_line, wrap, crlf, newline);
                        }
                        each_split(("z85 encoder " + level).c_str(), in, expected,
                                   [&] { return stream::Encoder(kernels, stream::Format::z85, options); }, encode_call);
                    }
                    for (bool padding : {false, true}) {
                        options.padding = padding;
                        Bytes url_line(base64::url_encoded_size(n, padding));
                        base64::encode_url(in, url_line.data(), padding);
                        each_split(("base64url encoder " + level).c_str(), in,
                                   Outcome{wrapped(url_line, wrap, crlf, newline)},
                                   [&] { return stream::Encoder(kernels, stream::Format::base64url, options); },
                                   encode_call);
                    }
                }
            }
        }
    }
    {
        stream::EncoderOptions options;
        options.uppercase = true;
        each_split(("hex upper " + level).c_str(), bytes("\x01\xab\xcd\xef\x9a"), Outcome{bytes("01ABCDEF9A")},
                   [&] { return stream::Encoder(kernels, stream::Format::hex, options); }, encode_call);
    }
    // Hex decoding, the exact rules: the length is judged before any digit.
    for (std::string_view text : {"", "0aFF", "abc", "xyz", "0g", "00112233445566778899aAbBcCdDeEfF", "0011 2233",
                                  "001122x", "00112\n33", "0011223344556677889g"}) {
        const Bytes in = bytes(text);
        each_split(("hex decoder " + level).c_str(), in, hex_one_shot(in),
                   [&] { return stream::Decoder(kernels, stream::Format::hex, {}); }, decode_call);
    }
    // Hex decoding past line ends, white space and every other byte.
    struct Skipped {
        stream::Skip skip;
        std::string_view text;
        Outcome expected;
    };
    const Skipped skipped[] = {
        {stream::Skip::lines, "0a\nff\r\n00", {Bytes{0x0a, 0xff, 0x00}}},
        {stream::Skip::lines, "0\r\na", {bytes("\x0a")}},
        {stream::Skip::lines, "0a\rff", {bytes("\x0a"), true, "Non-hexadecimal digit found", 2}},
        {stream::Skip::lines, "0a\r", {bytes("\x0a"), true, "Non-hexadecimal digit found", 2}},
        {stream::Skip::lines, "0a f", {bytes("\x0a"), true, "Non-hexadecimal digit found", 2}},
        {stream::Skip::lines, "0a\nf", {bytes("\x0a"), true, "Odd-length string", 3}},
        {stream::Skip::whitespace, " 0 a\t\vff\f\r\n", {bytes("\x0a\xff")}},
        {stream::Skip::whitespace, "0a-ff", {bytes("\x0a"), true, "Non-hexadecimal digit found", 2}},
        {stream::Skip::nonalphabet, "0a-ff:zz1", {bytes("\x0a\xff"), true, "Odd-length string", 8}},
        {stream::Skip::nonalphabet, "-0-a-", {bytes("\x0a")}},
    };
    for (const Skipped& s : skipped) {
        stream::DecoderOptions options;
        options.skip = s.skip;
        each_split(("hex decoder skipping " + level).c_str(), bytes(s.text), s.expected,
                   [&] { return stream::Decoder(kernels, stream::Format::hex, options); }, decode_call);
    }
    // The lenient Base64 rules.
    for (std::string_view text :
         {"", "QUJD", "QUI=", "QQ==", "QQ", "QQ=", "QUI", "QUJDQQ=", "Q", "Q===", "QUJDQ", "QUI=QQ==", "QQ===",
          "QQ=\n=", "QQ=!=", "QQ\n==", "QQ=Q", "=", "====", "=QUJD", "QQ==AA", "QQ==QQ==", "QR==", "QUL=", "QQ==QUJD",
          "QU JD\n", "Q*U*J*D", "-_", "\xc3QUJD\xff", "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD=",
          "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQ", "QUJD\nQUJD\nQUJD\nQUJD\nQUJD\nQUI=\n"}) {
        const Bytes in = bytes(text);
        each_split(("base64 decoder " + level).c_str(), in, base64_one_shot(in),
                   [&] { return stream::Decoder(kernels, stream::Format::base64, {}); }, decode_call);
    }
    // The strict decoders, exactly and past the bytes of each skip mode.
    const std::string_view base32_texts[] = {
        "", "MY======", "MZXQ====", "MZXW6===", "MZXW6YQ=", "MZXW6YTB", "MZXW6YTBOI======", "MZXW6YTBOI",
        "MZXW6YT", "MZXW6YTB=", "M=======", "MZX=====", "MZXW6YQ=MZXW6YTB", "MZXW6YTBMZXW6YQ=", "MZ======MZ======",
        "MZXW6YQ!", "MZXW6YQ", "mzxw6ytb", "MZ=A====", "MZXW6YR=", "MZ\nXW6YTB", "MZXW\r\n6YTB\n", "MZXW\r6YTB",
        "MZXW 6YTB", "MZXW6YTBMZXW6YTBMZXW6YTBMZXW6YTBMZXW6YTBMZXW6YTBMZXW6YTBMZXW6YTB\nMZXW6YQ=\n",
        "MZXW6YTB:MZXW6YT-", "CPNMUOJ1", "cpnmuoj1E8======", "MZXW6YTBOI=====A"};
    for (std::string_view text : base32_texts) {
        const Bytes in = bytes(text);
        for (bool hex : {false, true}) {
            for (bool casefold : {false, true}) {
                stream::DecoderOptions options;
                options.casefold = casefold;
                const auto format = hex ? stream::Format::base32hex : stream::Format::base32;
                each_split(("base32 decoder " + level).c_str(), in, base32_one_shot(in, hex, casefold),
                           [&] { return stream::Decoder(kernels, format, options); }, decode_call);
                for (stream::Skip skip : {stream::Skip::lines, stream::Skip::whitespace, stream::Skip::nonalphabet}) {
                    options.skip = skip;
                    static bool (*alphabet[4])(std::uint8_t) = {
                        [](std::uint8_t c) { return base32::decode_map_of(false, false)[c] < 32 || c == '='; },
                        [](std::uint8_t c) { return base32::decode_map_of(false, true)[c] < 32 || c == '='; },
                        [](std::uint8_t c) { return base32::decode_map_of(true, false)[c] < 32 || c == '='; },
                        [](std::uint8_t c) { return base32::decode_map_of(true, true)[c] < 32 || c == '='; }};
                    const Outcome expected = skipped_one_shot(in, skip, alphabet[hex * 2 + casefold],
                                                              [&](const Bytes& t) { return base32_one_shot(t, hex, casefold); });
                    each_split(("base32 decoder skipping " + level).c_str(), in, expected,
                               [&] { return stream::Decoder(kernels, format, options); }, decode_call);
                }
            }
        }
    }
    const std::string_view base64_texts[] = {
        "", "QUJD", "QUI=", "QQ==", "QQ", "QUI", "Q", "QQ=", "Q===", "QQ===", "QUJDQQ==", "QQ==QUJD", "QQ==QQ==",
        "QR==", "QUL=", "QR", "QUL", "QU JD", "QUJD\n", "QUJD\r\nQUJD", "QUJD\rQUJD", "-_-_", "+/+/", "-_8=",
        "QUJD=", "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD\nQUJDQUI=\n", "QQ=A",
        "QQ=!", "QUJD!UJD", "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD=UJD"};
    for (std::string_view text : base64_texts) {
        const Bytes in = bytes(text);
        for (bool url : {false, true}) {
            stream::DecoderOptions options;
            const auto format = url ? stream::Format::base64url : stream::Format::base64_strict;
            each_split(("strict base64 decoder " + level).c_str(), in, strict_one_shot(in, url),
                       [&] { return stream::Decoder(kernels, format, options); }, decode_call);
            for (stream::Skip skip : {stream::Skip::lines, stream::Skip::whitespace, stream::Skip::nonalphabet}) {
                options.skip = skip;
                static bool (*alphabet[2])(std::uint8_t) = {
                    [](std::uint8_t c) { return base64::decode_map[c] < 64 || c == '='; },
                    [](std::uint8_t c) { return base64::url_decode_map[c] < 64 || c == '='; }};
                const Outcome expected =
                    skipped_one_shot(in, skip, alphabet[url], [&](const Bytes& t) { return strict_one_shot(t, url); });
                each_split(("strict base64 decoder skipping " + level).c_str(), in, expected,
                           [&] { return stream::Decoder(kernels, format, options); }, decode_call);
            }
        }
    }
    const std::string_view z85_texts[] = {"", "HelloWorld", "Hello", "Hell", "HelloWorl", "Hel\nlo", "Hello\r\nWorld\n",
                                          "%%%%%", "%nSc0", "%nSc1", "Hel~oWorld", "He lloWorld",
                                          "HelloWorldHelloWorldHelloWorldHelloWorldHelloWorldHelloWorldHelloWorld",
                                          "HelloWorldHelloWorldHelloWorldHelloWorldHelloWorldHelloWorldHello%%%%%"};
    for (std::string_view text : z85_texts) {
        const Bytes in = bytes(text);
        stream::DecoderOptions options;
        each_split(("z85 decoder " + level).c_str(), in, z85_one_shot(in),
                   [&] { return stream::Decoder(kernels, stream::Format::z85, options); }, decode_call);
        for (stream::Skip skip : {stream::Skip::lines, stream::Skip::whitespace, stream::Skip::nonalphabet}) {
            options.skip = skip;
            const Outcome expected = skipped_one_shot(in, skip, [](std::uint8_t c) { return base85::z85_map[c] < 85; },
                                                      z85_one_shot);
            each_split(("z85 decoder skipping " + level).c_str(), in, expected,
                       [&] { return stream::Decoder(kernels, stream::Format::z85, options); }, decode_call);
        }
    }
    // Ascii85 both ways, with and without the frame.
    {
        Bytes data;
        for (int k = 0; k < 3; ++k) data.insert(data.end(), {0, 0, 0, 0, ' ', ' ', ' ', ' ', 'a', 'b', 'c', 'd'});
        for (int k = 0; k < 30; ++k) data.push_back(static_cast<std::uint8_t>(k * 91 + 7));
        for (std::size_t n : {0, 1, 3, 4, 5, 8, 13, 30, 66}) {
            const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            for (std::size_t wrap : {0, 1, 2, 3, 5, 7, 76}) {
                for (bool fold : {false, true}) {
                    for (bool adobe : {false, true}) {
                        stream::EncoderOptions options;
                        options.wrap = wrap;
                        options.fold_spaces = fold;
                        options.adobe = adobe;
                        Bytes line(base85::ascii85_encoded_bound(n, {fold, adobe, wrap}));
                        line.resize(base85::ascii85_encode(in, line.data(), {fold, adobe, wrap}));
                        each_split(("ascii85 encoder " + level).c_str(), in, Outcome{line},
                                   [&] { return stream::Encoder(kernels, stream::Format::ascii85, options); },
                                   encode_call);
                    }
                }
            }
        }
    }
    const std::string_view ascii85_texts[] = {
        "", "87cURD]i,\"Ebo80", "87cURD]i,\"Ebo8", "87cURD]i,\"Eb", "87cU", "8", "z", "zz", "y", "8z", "8y", "87cURz",
        "87 cU\nRD]\ti,\"Ebo80", "s8W-!", "s8W-\"", "s8W", "s8", "uuuuu", "<~87cURD]i,\"Ebo80~>", "<~87cURD~>  \n",
        "  <~87cURD~>", "<~87cURD~> x", "<~87cURD", "87cURD~>", "<87cURD~>", "<", "<~", "~", "8~", "87cUR~x", "~>",
        "87cUR~>", "87c~>", "8~>", "87cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo80s8",
        "87cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo80s8W-\"",
        "87cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo808",
        "87cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo80zzz87z",
        "87cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo80\x01",
        "87cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8087cURD]i,\"Ebo8~>"};
    for (std::string_view text : ascii85_texts) {
        const Bytes in = bytes(text);
        for (bool adobe : {false, true}) {
            stream::DecoderOptions options;
            options.adobe = adobe;
            each_split(("ascii85 decoder " + level).c_str(), in, ascii85_one_shot(in, adobe),
                       [&] { return stream::Decoder(kernels, stream::Format::ascii85, options); }, decode_call);
        }
    }
    // Quoted-printable both ways: the one-shot text of the concatenation.
    {
        std::vector<Bytes> texts;
        for (std::string_view t :
             {"", "a", "a \n", "a\t\n", "a  \n", " \n", "a \r\n", "a ", "a\t", ".\n", ".", "a\n.\nb", ".\x00", ".\r",
              ".a", "a b_c\r\n", "_ _", "\x01\x7f~", "\xe9t\xe9", "a\r\nb\nc", "a\nb\r\nc", "\r\n\n", "a\rb", "a\r",
              "a\r\r\n", "=41", "=3d=3D", "a=\nb", "a=\r\nb", "=\n\n", "a=\rxyz\nb", "=\r", "=\r\r\n", "=", "a=", "==",
              "==41", "=4", "=4g", "=g4", "= \r\n", "a_b", "=_", "=5F", "=0a=0D", "===", "=4=41", "=\r=\n"}) {
            texts.push_back(bytes(t));
        }
        for (std::size_t n : {74, 75, 76, 77, 100, 200}) {
            texts.push_back(Bytes(n, 'a'));
            Bytes lf(n, 'a');
            lf.push_back('\n');
            texts.push_back(lf);
            Bytes crlf(n, 'a');
            crlf.push_back('\r');
            crlf.push_back('\n');
            texts.push_back(crlf);
        }
        // Lines long and short with every kind of byte, for the runs of whole lines.
        Bytes mixed;
        for (int k = 0; k < 600; ++k) {
            const int r = (k * 7919) % 97;
            mixed.push_back(r < 5 ? '\n' : r < 8 ? ' ' : r < 10 ? '\t' : r < 12 ? '=' : r < 14 ? '.' : r < 16 ? '_' :
                            r < 18 ? '\r' : r < 22 ? static_cast<std::uint8_t>(0x80 + r) : static_cast<std::uint8_t>('a' + r % 26));
        }
        texts.push_back(mixed);
        Bytes crlf_lines;
        for (int k = 0; k < 12; ++k) {
            for (int j = 0; j < 20 + k * 9; ++j) crlf_lines.push_back(static_cast<std::uint8_t>(j % 3 ? 'x' : ' '));
            crlf_lines.insert(crlf_lines.end(), {' ', '\r', '\n'});
        }
        texts.push_back(crlf_lines);
        for (const Bytes& in : texts) {
            for (int f = 0; f < 8; ++f) {
                const qp_encode::Flags flags{(f & 1) != 0, (f & 2) == 0, (f & 4) != 0};
                const qp_encode::Mode mode = qp_encode::mode_for(in, flags);
                const qp_encode::Measure size = qp_encode::measure(in, mode, static_cast<std::size_t>(-1));
                Bytes text(size.count);
                qp_encode::encode(in, mode, text.data(), text.size());
                stream::EncoderOptions options;
                options.quotetabs = flags.quotetabs;
                options.istext = flags.istext;
                options.header = flags.header;
                each_split(("qp encoder " + level).c_str(), in, Outcome{text},
                           [&] { return stream::Encoder(kernels, stream::Format::qp, options); }, encode_call);
            }
            for (bool header : {false, true}) {
                Bytes plain(in.size());
                plain.resize(qp_decode::decode(in, plain.data(), digit_value_table.data(), header).written);
                stream::DecoderOptions options;
                options.header = header;
                each_split(("qp decoder " + level).c_str(), in, Outcome{plain},
                           [&] { return stream::Decoder(kernels, stream::Format::qp, options); }, decode_call);
            }
        }
    }
    // uu: body lines, each line's one-shot encoding, and whole files.
    {
        Bytes data;
        for (int k = 0; k < 200; ++k) data.push_back(static_cast<std::uint8_t>(k % 5 == 0 ? 0 : k * 53 + 1));
        for (std::size_t n : {0, 1, 2, 3, 44, 45, 46, 90, 91, 200}) {
            const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            for (bool crlf : {false, true}) {
                for (bool backtick : {false, true}) {
                    Bytes lines;
                    for (std::size_t at = 0; at < n; at += 45) {
                        Bytes line(uu::encoded_size(45));
                        line.resize(uu::encode(std::span(in).subspan(at, std::min<std::size_t>(45, n - at)), line.data(),
                                               backtick));
                        if (crlf) line.insert(line.end() - 1, '\r');
                        lines.insert(lines.end(), line.begin(), line.end());
                    }
                    stream::EncoderOptions options;
                    options.backtick = backtick;
                    options.crlf = crlf;
                    each_split(("uu encoder " + level).c_str(), in, Outcome{lines},
                               [&] { return stream::Encoder(kernels, stream::Format::uu, options); }, encode_call);
                    // As uuencode writes a file: zero values as grave accents.
                    Bytes file = bytes(crlf ? "begin 640 f.bin\r\n" : "begin 640 f.bin\n");
                    for (std::size_t at = 0; at < n; at += 45) {
                        Bytes line(uu::encoded_size(45));
                        line.resize(
                            uu::encode(std::span(in).subspan(at, std::min<std::size_t>(45, n - at)), line.data(), true));
                        if (crlf) line.insert(line.end() - 1, '\r');
                        file.insert(file.end(), line.begin(), line.end());
                    }
                    const Bytes tail = bytes(crlf ? "`\r\nend\r\n" : "`\nend\n");
                    file.insert(file.end(), tail.begin(), tail.end());
                    options.whole_file = true;
                    options.name = "f.bin";
                    options.mode = 0640;
                    each_split(("uu file encoder " + level).c_str(), in, Outcome{file},
                               [&] { return stream::Encoder(kernels, stream::Format::uu, options); }, encode_call);
                    // And back.
                    stream::DecoderOptions back;
                    back.whole_file = true;
                    each_split(("uu file decoder " + level).c_str(), file, Outcome{in},
                               [&] { return stream::Decoder(kernels, stream::Format::uu, back); }, decode_call);
                    stream::Decoder d(kernels, stream::Format::uu, back);
                    Bytes out(d.bound(file.size(), true));
                    d.decode(file, out.data(), out.size(), true);
                    const auto header = d.uu_header();
                    check(header && header->name == "f.bin" && header->mode == 0640, "uu header");
                }
            }
        }
        // Body lines: each line with its LF by the one-shot line rules.
        const std::string_view texts[] = {
            "", "#86)C\n", "#86)C", "#86)C\r\n", "#86)\n", "#8\n", "!01\n", "!\n", "\n", "a0\n", "!\n0\n",
            "#86\n)C\n", "!0a\n", "!\x1f" "0\n", "!0 a\n", "!0``\n", "!0 `\r\n \n", "M", " \n", "`\n",
            "#86)C\n#86)C\n!0\n", "#86)C        ````   \n!0\n", "#86)C     x\n",
            "M86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C\n#86)C\n",
            "M86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)a86)C\n"};
        for (std::string_view t : texts) {
            const Bytes in = bytes(t);
            Outcome expected;
            std::size_t at = 0;
            while (at < in.size()) {
                std::size_t stop = at;
                while (stop < in.size() && in[stop] != '\n') ++stop;
                if (stop < in.size()) ++stop;
                const std::span<const std::uint8_t> line(in.data() + at, stop - at);
                Bytes part(uu::decoded_size(line));
                if (uu::decode(line, part.size(), part.data()) != uu::DecodeStatus::ok) {
                    // The offset: the first byte the line rules refuse.
                    const std::size_t positions = (4 * part.size() + 2) / 3;
                    std::size_t k = 1;
                    bool illegal = false;
                    for (; k < line.size(); ++k) {
                        if (k <= positions ? uu::data_value(line[k]) >= 64 : !uu::is_trailing_filler(line[k])) {
                            illegal = k <= positions;
                            break;
                        }
                    }
                    expected = {{}, true, illegal ? "Illegal char" : "Trailing garbage", at + k};
                    break;
                }
                expected.out.insert(expected.out.end(), part.begin(), part.end());
                at = stop;
            }
            each_split(("uu decoder " + level).c_str(), in, expected,
                       [&] { return stream::Decoder(kernels, stream::Format::uu, {}); }, decode_call);
        }
        // Files: text around them, the begin line's forms, a missing end.
        struct File {
            std::string_view text;
            Outcome expected;
        };
        const File files[] = {
            {"junk\nbegin 644 a b\n#86)C\n`\nend\nmore junk", {bytes("abc")}},
            {"begin 644 x\r\n#86)C\r\n`\r\nend\r\n", {bytes("abc")}},
            {"begin 644 x\n#86)C\n`\nend", {bytes("abc")}},
            {"begin 644 x\n#86)C\n`\n", {{}, true, "No 'end' line", 20}},
            {"begin 644 x\n#86)C\n", {{}, true, "No 'end' line", 18}},
            {"begin 644 x\n#86)C\n`\nand\n", {{}, true, "No 'end' line", 20}},
            {"#86)C\n", {{}, true, "No 'begin' line", 6}},
            {"begin x\n", {{}, true, "Malformed 'begin' line", 0}},
            {"begins 644 x\nbegin 7 y\n!0\n`\nend\n", {bytes("\x40")}},
            {"begin 644 x\n#8a)C\n`\nend\n", {{}, true, "Illegal char", 14}},
        };
        for (const File& f : files) {
            stream::DecoderOptions options;
            options.whole_file = true;
            each_split(("uu file decoder " + level).c_str(), bytes(f.text), f.expected,
                       [&] { return stream::Decoder(kernels, stream::Format::uu, options); }, decode_call);
        }
    }
    // After the end: an error until reset().
    {
        stream::Decoder d(kernels, stream::Format::base64, {});
        std::uint8_t out[16];
        check(d.decode(bytes("QUJD"), out, 16, true).status == Status::finished, "base64 final");
        check(d.decode({}, out, 16, true).status == Status::finished, "empty final after final");
        check(d.decode(bytes("QQ"), out, 16, false).status == Status::error &&
                  std::string_view(d.fault().message) == "data after the end of the stream" && d.fault().offset == 4,
              "data after the end");
        d.reset();
        const stream::Step step = d.decode(bytes("QUI="), out, 16, true);
        check(step.status == Status::finished && step.written == 2 && out[1] == 'B', "reset");
    }
}

}  // namespace

int main() {
    const CpuFeatures cpu = detect_cpu();
    test_level(*kernels_for(Level::reference));
    test_level(*kernels_for(Level::portable));
    test_level(*kernels_for(best_level(cpu)));
    std::printf("streams: %llu passed, %llu failed\n", passed, failed);
    return failed ? 1 : 0;
}
