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

#include "core/base64.hpp"
#include "core/digits.hpp"
#include "core/hex.hpp"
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
    bool operator==(const Outcome&) const = default;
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
    for (std::size_t a = 0; a <= n; ++a) all.push_back({a});
    for (std::size_t a = 0; a <= n; a += 3) {
        for (std::size_t b = a; b <= n; b += 5) all.push_back({a, b});
    }
    std::vector<std::size_t> ones;
    for (std::size_t a = 1; a < n; ++a) ones.push_back(a);
    all.push_back(ones);
    return all;
}

template <typename Make, typename Call>
void each_split(const char* what, const Bytes& in, const Outcome& expected, Make make, Call call) {
    for (const auto& cuts : splits(in.size())) {
        for (std::size_t room : {0, 1, 3, 7}) {
            auto coder = make();
            const Outcome got = run(coder, in, cuts, room, call);
            std::string where = std::string(what) + " of '" + std::string(in.begin(), in.end()).substr(0, 40) +
                                "' in " + std::to_string(cuts.size() + 1) + " pieces, room " + std::to_string(room);
            check(got == expected, where + ": " + show(got) + " instead of " + show(expected));
            if (got != expected) return;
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
