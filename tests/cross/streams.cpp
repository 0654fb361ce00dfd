// The stream facade against the one-shot cores: every format that streams, each input
// coded in pieces cut at every point and in single bytes, with the output buffer too
// small as well, at the reference level and at the best this processor runs. The
// result must be the one-shot result; a fault the one-shot fault, at the same offset.
// The last line is "streams: P passed, F failed". Built and run by hand:
//   g++ -std=c++20 -O1 -fno-exceptions -fno-rtti -I. -fsanitize=address,undefined \
//       tests/cross/streams.cpp kernels/table_linked.cpp -o build/streams -lz -ldeflate && build/streams
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/stream.hpp"
#include "kernels/table.hpp"

using namespace morlix;
using namespace fuzz::streams;

namespace {

// Both counters run on across the calls of test_level and are not reset, so the last line and the
// exit status in main cover the kernel levels together.
unsigned long long passed = 0;
unsigned long long failed = 0;

// Counts one comparison. The old value of failed is tested before the increment, so the first 20
// failures are printed and later ones are only counted. The message is built by the caller even
// when the check passes.
void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
        return;
    }
    if (failed++ < 20) std::printf("streams: FAILED %s\n", what.c_str());
}


// Every split into two pieces and into three at a stride, single bytes, and a
// small output buffer.
std::vector<std::vector<std::size_t>> splits(std::size_t n) {
    // The double braces make a list holding one empty cut list, which is the input in one piece.
    // An empty outer list would leave that case out.
    std::vector<std::vector<std::size_t>> all = {{}};
    // Cuts at 0 and at n are included, so an empty first or last piece is tried too. Up to 128
    // bytes, a takes every position; beyond that the step depends on a itself, giving 0, 1, 3, 7,
    // 8, 10, 14 and so on, which keeps changing the distance between cuts.
    for (std::size_t a = 0; a <= n; a += n <= 128 ? 1 : 1 + a % 7) all.push_back({a});
    // Three pieces at a stride that keeps long inputs to a few hundred splits.
    const std::size_t stride = n < 60 ? 3 : n / 20;
    // The stride cannot be zero: it is 3 below 60 bytes, and 60 / 20 is 3 again from there up. b
    // starts at a, so an empty middle piece is covered, and it moves by stride + 2 so that the two
    // cuts do not keep step. For 600 bytes a moves by 30 and b by 32.
    for (std::size_t a = 0; a <= n; a += stride) {
        for (std::size_t b = a; b <= n; b += stride + 2) all.push_back({a, b});
    }
    std::vector<std::size_t> ones;
    // Cuts at 1 to n - 1 give n pieces of one byte. For n of 0 or 1 the list is empty and repeats
    // the uncut case.
    for (std::size_t a = 1; a < n; ++a) ones.push_back(a);
    all.push_back(ones);
    return all;
}

// Every split gives the expected outcome, and on a fault the same bytes before it
// as the input in one piece.
template <typename Make, typename Call>
void each_split(const char* what, const Bytes& in, const Outcome& expected, Make make, Call call,
                const std::vector<std::vector<std::size_t>>& chosen = {}) {
    // The uncut run is the reference for the output bytes. Expected faults in this test are
    // written without output, so what came out before a fault can only be held against another run
    // of the same coder.
    auto first = make();
    const Outcome whole = run(first, in, {}, 0, call);
    // An empty chosen means the full set from splits. Both branches of the conditional give a
    // temporary vector, which the range-for keeps alive for the whole loop.
    for (const auto& cuts : chosen.empty() ? splits(in.size()) : chosen) {
        for (std::size_t room : {0, 1, 3, 7}) {
            // A coder carries state from call to call, so each pair of cuts and room gets a new
            // one from make. The lambdas passed as make capture by reference, and they are called
            // only inside each_split, while the options they refer to are still in scope.
            auto coder = make();
            const Outcome got = run(coder, in, cuts, room, call);
            std::string where = std::string(what) + " of '" + std::string(in.begin(), in.end()).substr(0, 40) +
                                "' in " + std::to_string(cuts.size() + 1) + " pieces, room " + std::to_string(room);
            // Two conditions: the outcome must match the one-shot core, and the bytes must match
            // the uncut run. The second catches a coder that reports the right fault but has
            // delivered more or fewer bytes before it.
            const bool same = got == expected && got.out == whole.out;
            check(same, where + ": " + show(got) + " instead of " + show(expected) + " / " + show(whole));
            // Leaves at the first mismatch, so one broken input adds a single failure and does not
            // use up the 20 printed messages with its other splits.
            if (!same) return;
        }
    }
}


// Runs the whole suite on one kernel table. The expected values come from the one-shot functions,
// which are called without this table, while each stream coder is built with it; a fault in one
// level's kernels therefore shows up as a difference. The level name goes into the labels to tell
// the runs apart.
void test_level(const Kernels& kernels) {
    const std::string level = level_name(kernels.level);
    // The line-end strip kernel against the core's, at every length and mix of CR and LF
    // around the blocks' edges.
    {
        // A fixed start value makes each run test the same bytes, so a failure can be repeated.
        // The seed runs on through the lengths and mixes and is not set again for each buffer.
        std::uint64_t seed = 7;
        for (std::size_t n = 0; n < 300; ++n) {
            for (int mix = 0; mix < 4; ++mix) {
                Bytes in(n);
                for (auto& c : in) {
                    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                    // The modulus sets how dense the line ends are, since r of 0 is LF and r of 1
                    // is CR. Modulo 4 about half the bytes are line ends, modulo 20 a tenth, and
                    // modulo 77, used for mixes 2 and 3, about one in 39. The shift takes the high
                    // bits of the seed, because the low bits of such a generator repeat quickly.
                    const unsigned r = static_cast<unsigned>(seed >> 33) % (mix == 0 ? 4 : mix == 1 ? 20 : 77);
                    c = r == 0 ? '\n' : r == 1 ? '\r' : static_cast<std::uint8_t>('A' + r % 26);
                }
                Bytes expected(n + 64), got(n + 64);
                // The buffers have 64 bytes more than the input, and the returned count cuts them
                // to the bytes kept. Without the cut, the comparison would include the space
                // behind the result. The call is made before resize changes the vector, so the
                // pointer is still good.
                expected.resize(stream::strip_line_ends(in, expected.data()));
                got.resize(kernels.strip_line_ends(in, got.data()));
                check(got == expected, "strip_line_ends " + level + " of " + std::to_string(n) + " bytes");
            }
        }
    }
    // Encoders.
    Bytes data;
    // 37 is odd, so the 40 values are all different modulo 256. A byte that is swapped, lost or
    // repeated changes the encoded text.
    for (int i = 0; i < 40; ++i) data.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    // Lengths 0 to 5 leave every remainder for groups of 3, 4 and 5 bytes, so each partial last
    // group occurs. 17 and 40 add whole groups before the end.
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 17, 40}) {
        const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        // Width 1 puts a line break after every character, 4 falls on the group borders of Base64,
        // and 7 falls inside them. Of the texts for 40 bytes only hex, with 80 characters, goes
        // past 76; Base32 has 64, Base64 56 and Z85 50.
        for (std::size_t wrap : {0, 1, 4, 7, 76}) {
            for (bool crlf : {false, true}) {
                for (bool newline : {false, true}) {
                    stream::EncoderOptions options;
                    options.wrap = wrap;
                    options.crlf = crlf;
                    options.newline = newline;
                    // The one-shot core writes one unbroken line and the helper wrapped then
                    // breaks it. The stream encoder has to do both at once and carry its column
                    // from one piece to the next.
                    Bytes hex_line(2 * n);
                    hex::encode(in, hex_line.data());
                    // The label is a temporary string that lives until each_split returns, so the
                    // pointer from c_str() holds for the whole call.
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
                        // Z85 turns 4 bytes into 5 characters and has no padding. A length such as
                        // 5 must therefore end in a fault that names the 5 and lies at offset 5,
                        // the end of the input, while 40 bytes give 50 characters.
                        if (n % 4) {
                            expected = {{}, true, format_number("The length of data for Z85 (%zu) is not a multiple of 4", n), n};
                        } else {
                            Bytes z85_line(n / 4 * 5);
                            base85::z85_encode(in, z85_line.data());
                            expected.out = wrapped(z85_line, wrap, crlf, newline);
                        }
                        each_split(("z85 encoder " + level).c_str(), in, expected,
                                   [&] { return stream::Encoder(kernels, stream::Format::z85, options); }, encode_call);
                    }
                    for (bool padding : {false, true}) {
                        // Options is built anew in each round, and this is the last group of the
                        // round, so changing the padding here does not reach the other encoders
                        // above.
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
        // The bytes use each of the digits A to F, so a letter that stays in lower case is seen.
        // The input is a literal with no zero byte in it.
        each_split(("hex upper " + level).c_str(), bytes("\x01\xab\xcd\xef\x9a"), Outcome{bytes("01ABCDEF9A")},
                   [&] { return stream::Encoder(kernels, stream::Format::hex, options); }, encode_call);
    }
    // Hex decoding, the exact rules: the length is judged before any digit.
    for (std::string_view text : {"", "0aFF", "abc", "xyz", "0g", "00112233445566778899aAbBcCdDeEfF", "0011 2233",
                                  "001122x", "00112\n33", "0011223344556677889g"}) {
        // The text xyz is both odd in length and full of bad digits, so it shows which of the two
        // faults wins. 0g has an even length and reaches the digit check.
        const Bytes in = bytes(text);
        each_split(("hex decoder " + level).c_str(), in, hex_one_shot(in),
                   [&] { return stream::Decoder(kernels, stream::Format::hex, {}); }, decode_call);
    }
    // Hex decoding past line ends, white space and every other byte: a bad digit at
    // once, an odd count at the last digit.
    for (std::string_view text : {"0a\nff\r\n00", "0\r\na", "0a\rff", "0a\r", "0a f", "0a\nf", " 0 a\t\vff\f\r\n",
                                  "0a-ff", "0a-ff:zz1", "-0-a-", "0a\n0g\n00\n0", "\r\n", "\r"}) {
        const Bytes in = bytes(text);
        for (stream::Skip skip : {stream::Skip::lines, stream::Skip::whitespace, stream::Skip::nonalphabet}) {
            stream::DecoderOptions options;
            options.skip = skip;
            // The predicate tells which bytes belong to the alphabet. With nonalphabet, 0a-ff:zz1
            // is left with 0aff1, five digits, and so an odd count; with lines the hyphen is a bad
            // digit.
            const Outcome expected =
                skipped_one_shot(in, skip, [](std::uint8_t c) { return digit_value_table[c] < 16; }, hex_immediate);
            each_split(("hex decoder skipping " + level).c_str(), in, expected,
                       [&] { return stream::Decoder(kernels, stream::Format::hex, options); }, decode_call);
        }
    }
    // The lenient Base64 rules.
    for (std::string_view text :
         {"", "QUJD", "QUI=", "QQ==", "QQ", "QQ=", "QUI", "QUJDQQ=", "Q", "Q===", "QUJDQ", "QUI=QQ==", "QQ===",
          "QQ=\n=", "QQ=!=", "QQ\n==", "QQ=Q", "=", "====", "=QUJD", "QQ==AA", "QQ==QQ==", "QR==", "QUL=", "QQ==QUJD",
          "QU JD\n", "Q*U*J*D", "-_", "\xc3QUJD\xff", "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJD=",
          "QUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQUJDQ", "QUJD\nQUJD\nQUJD\nQUJD\nQUJD\nQUI=\n"}) {
        const Bytes in = bytes(text);
        // Default options with Format::base64 select the lenient rules, under which foreign bytes
        // may stand between the characters. The strict formats below are judged by strict_one_shot
        // instead.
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
        // Each text is decoded with both alphabets and both case rules, and many are valid in only
        // one combination. CPNMUOJ1 holds a 1, which the standard alphabet lacks, and MZXW6YTB
        // holds letters past V, where the hex alphabet ends.
        for (bool hex : {false, true}) {
            for (bool casefold : {false, true}) {
                stream::DecoderOptions options;
                options.casefold = casefold;
                const auto format = hex ? stream::Format::base32hex : stream::Format::base32;
                // This exact run has to come before the loop below, which sets options.skip on the
                // same object. The options are built again for each value of casefold, so the
                // exact run always has the default skip.
                each_split(("base32 decoder " + level).c_str(), in, base32_one_shot(in, hex, casefold),
                           [&] { return stream::Decoder(kernels, format, options); }, decode_call);
                for (stream::Skip skip : {stream::Skip::lines, stream::Skip::whitespace, stream::Skip::nonalphabet}) {
                    options.skip = skip;
                    // The lambdas capture nothing and so convert to plain function pointers, which
                    // means hex and casefold must pick one by index: hex * 2 + casefold is 2 for
                    // the hex alphabet without case folding. A map value below 32 is a symbol. The
                    // equals sign has to count as alphabet too, or nonalphabet would drop the
                    // padding before the strict rules see it.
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
        // The pairs that differ between the alphabets are - and _ against + and /, so -_-_ is good
        // for the URL form only and +/+/ for the standard form only. Both results are asked of
        // strict_one_shot.
        for (bool url : {false, true}) {
            stream::DecoderOptions options;
            const auto format = url ? stream::Format::base64url : stream::Format::base64_strict;
            each_split(("strict base64 decoder " + level).c_str(), in, strict_one_shot(in, url),
                       [&] { return stream::Decoder(kernels, format, options); }, decode_call);
            for (stream::Skip skip : {stream::Skip::lines, stream::Skip::whitespace, stream::Skip::nonalphabet}) {
                options.skip = skip;
                // A map value below 64 is a symbol, and padding is added as above. The index is
                // the url flag, false for the standard map and true for the URL map.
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
        // Five characters can stand for up to 85^5 = 4437053125 values, more than the 4294967296
        // that fit in 32 bits. A group made only of alphabet characters can therefore still be a
        // fault, and the texts include such groups at the end of a long run as well as alone.
        each_split(("z85 decoder " + level).c_str(), in, z85_one_shot(in),
                   [&] { return stream::Decoder(kernels, stream::Format::z85, options); }, decode_call);
        for (stream::Skip skip : {stream::Skip::lines, stream::Skip::whitespace, stream::Skip::nonalphabet}) {
            options.skip = skip;
            // The equals sign is an ordinary symbol of the Z85 alphabet and no padding, so the map
            // alone decides here, unlike in the Base32 and Base64 cases.
            const Outcome expected = skipped_one_shot(in, skip, [](std::uint8_t c) { return base85::z85_map[c] < 85; },
                                                      z85_one_shot);
            each_split(("z85 decoder skipping " + level).c_str(), in, expected,
                       [&] { return stream::Decoder(kernels, stream::Format::z85, options); }, decode_call);
        }
    }
    // The strict decoders on text in lines of one width, as encoders write it: whole
    // blocks of lines take the fast way, and each change below sends the decoder back
    // to the block path at a line (a bad character, a line end in the wrong place or
    // replaced, a short line, a CR of its own, padding in the middle).
    {
        Bytes data;
        // The k / 7 term shifts the pattern. Without it the bytes would repeat every 256, and a
        // block taken from the wrong place could still compare equal.
        for (int k = 0; k < 2000; ++k) data.push_back(static_cast<std::uint8_t>(k * 151 + k / 7));
        // Ties a format to the predicate for its alphabet. The matching one-shot decoder and the
        // encoded text are chosen in the switch below, so a new format needs an entry here and a
        // case there.
        struct LinesCase {
            stream::Format format;
            bool (*alphabet)(std::uint8_t);
        };
        const LinesCase cases[] = {
            {stream::Format::hex, [](std::uint8_t c) { return digit_value_table[c] < 16; }},
            {stream::Format::base64_strict, [](std::uint8_t c) { return base64::decode_map[c] < 64 || c == '='; }},
            {stream::Format::base64url, [](std::uint8_t c) { return base64::url_decode_map[c] < 64 || c == '='; }},
            {stream::Format::base32, [](std::uint8_t c) { return base32::decode_map_of(false, false)[c] < 32 || c == '='; }},
            {stream::Format::z85, [](std::uint8_t c) { return base85::z85_map[c] < 85; }},
        };
        for (const LinesCase& lc : cases) {
            // Holds the text without line breaks. It is wrapped again for each width and line end,
            // and change 3 also takes a valid symbol from it.
            Bytes line;
            Outcome (*one_shot)(const Bytes&) = nullptr;
            switch (lc.format) {
                case stream::Format::hex:
                    line.resize(2 * data.size());
                    hex::encode(data, line.data());
                    one_shot = hex_immediate;
                    break;
                case stream::Format::base64_strict:
                    // The lengths are chosen so that the text ends in padding. 1999 bytes are 666
                    // groups of 3 and one byte over, which gives two equals signs; the 2000 bytes
                    // of the URL case leave two over and give one.
                    line.resize(base64::encoded_size(data.size() - 1, false));
                    base64::encode({data.data(), data.size() - 1}, line.data(), false);
                    one_shot = [](const Bytes& t) { return strict_one_shot(t, false); };
                    break;
                case stream::Format::base64url:
                    line.resize(base64::url_encoded_size(data.size(), true));
                    base64::encode_url(data, line.data(), true);
                    one_shot = [](const Bytes& t) { return strict_one_shot(t, true); };
                    break;
                case stream::Format::base32:
                    // 1997 bytes leave 2 over after groups of 5, so the last block is 4 symbols
                    // and 4 equals signs.
                    line.resize(base32::encoded_size(data.size() - 3));
                    base32::encode({data.data(), data.size() - 3}, line.data(), false);
                    one_shot = [](const Bytes& t) { return base32_one_shot(t, false, false); };
                    break;
                default:
                    // 2000 bytes are 500 whole groups and give 2500 characters. This is the
                    // shortest of the texts, so it has the fewest lines.
                    line.resize(data.size() / 4 * 5);
                    base85::z85_encode({data.data(), data.size() / 4 * 4}, line.data());
                    one_shot = z85_one_shot;
                    break;
            }
            // 19 and 75 are odd, so hex pairs are split by line ends, and 19 also splits the
            // groups of the other formats. 76 is a multiple of 4 but not of 5 or 8, so it suits
            // Base64 but not Z85 or Base32.
            for (std::size_t width : {19, 75, 76}) {
                for (bool crlf : {false, true}) {
                    const Bytes text = wrapped(line, width, crlf, true);
                    // One line with its line end: 77 bytes for width 76 with LF and 78 with CR LF.
                    // Multiplying by it gives the start of a line, which holds only as long as the
                    // text is unchanged.
                    const std::size_t stride = width + (crlf ? 2 : 1);
                    // Changes from line `mid` on, past the first blocks of lines.
                    const std::size_t mid = text.size() / stride / 2;
                    // With width 76, LF and mid 16, as in the Z85 text, this is 16 * 77 + 76 =
                    // 1308. The changes reach up to line mid + 3, which exists in the shortest
                    // text too, as that has more than 30 lines.
                    const std::size_t end_of_mid = mid * stride + width + (crlf ? 1 : 0);  // its LF
                    for (int change = 0; change < 7; ++change) {
                        Bytes in = text;
                        const auto at = [&](std::size_t k) { return in.begin() + static_cast<std::ptrdiff_t>(k); };
                        // Change 0 is the untouched text. What a change means depends on the
                        // format: the exclamation mark and the equals sign are foreign to hex but
                        // are symbols in Z85, where they give other data rather than a bad
                        // character. Change 5 puts the CR before the whole line end, so LF becomes
                        // CR LF and CR LF becomes CR CR LF.
                        switch (change) {
                            case 1: in[(mid + 2) * stride + width / 2] = '!'; break;
                            case 2: in[end_of_mid] = '!'; break;
                            case 3: in[end_of_mid] = line[5]; break;
                            case 4: in.erase(at((mid + 1) * stride + 3)); break;
                            case 5: in.insert(at(end_of_mid - (crlf ? 1 : 0)), '\r'); break;
                            case 6: in[(mid + 3) * stride + 1] = '='; break;
                            default: break;
                        }
                        stream::DecoderOptions options;
                        options.skip = stream::Skip::lines;
                        // The expected value comes from the changed text with its line ends taken
                        // out, and knows nothing of line widths. The fast way and the block path
                        // are thus held to one result, wherever the decoder moves between them.
                        const Outcome expected = skipped_one_shot(in, stream::Skip::lines, lc.alphabet, one_shot);
                        // Cuts at a stride, around the changed lines, and into single bytes.
                        std::vector<std::vector<std::size_t>> cuts = {{}};
                        // 97 shares no factor with the line strides used here, so these cuts fall
                        // at ever different columns. The chosen list has some fifty entries, where
                        // splits would make well over a thousand for a text of 4000 bytes.
                        for (std::size_t a = 0; a <= in.size(); a += 97) cuts.push_back({a});
                        // Eight cuts from four bytes before the LF of line mid to three after it.
                        // The second cut lies one stride on, so the middle piece is as long as one
                        // line and starts at each of these places in turn.
                        for (std::size_t a = end_of_mid - 4; a < end_of_mid + 4; ++a) cuts.push_back({a, a + stride});
                        std::vector<std::size_t> ones;
                        for (std::size_t a = 1; a < in.size(); ++a) ones.push_back(a);
                        cuts.push_back(ones);
                        each_split(("lines of " + std::to_string(width) + " " + std::string(stream::format_name(lc.format)) +
                                    " change " + std::to_string(change) + " " + level).c_str(),
                                   in, expected, [&] { return stream::Decoder(kernels, lc.format, options); },
                                   decode_call, cuts);
                    }
                }
            }
        }
    }
    // Ascii85 both ways, with and without the frame.
    {
        Bytes data;
        // Groups of four zeros and of four spaces have short forms in Ascii85, the latter only
        // with fold_spaces. Three rounds of 12 bytes and the 30 below make 66, the largest length
        // used.
        for (int k = 0; k < 3; ++k) data.insert(data.end(), {0, 0, 0, 0, ' ', ' ', ' ', ' ', 'a', 'b', 'c', 'd'});
        for (int k = 0; k < 30; ++k) data.push_back(static_cast<std::uint8_t>(k * 91 + 7));
        // 4 ends right after the zero group and 8 right after the spaces. 3 cuts the zero group
        // short, and 66 runs through the three rounds and leaves 2 bytes for the last group.
        for (std::size_t n : {0, 1, 3, 4, 5, 8, 13, 30, 66}) {
            const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            for (std::size_t wrap : {0, 1, 2, 3, 5, 7, 76}) {
                for (bool fold : {false, true}) {
                    for (bool adobe : {false, true}) {
                        stream::EncoderOptions options;
                        options.wrap = wrap;
                        options.fold_spaces = fold;
                        options.adobe = adobe;
                        // The bound is an upper limit that covers the breaks and the frame. The
                        // encoder returns the real length, and the line is cut to it before it
                        // serves as the expected text.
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
        // Framed and plain texts are decoded both ways, so a frame also meets a decoder that was
        // not told of it, and plain text one that was. ascii85_one_shot gives the result for each.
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
        // The lengths lie around the 76 characters that quoted-printable allows in a line, each
        // with no line end, with LF and with CR LF. 100 and 200 need soft breaks inside the run of
        // letters.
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
            // 97 is prime and does not divide 7919, so r takes each value from 0 to 96 once in 97
            // steps. That gives 5 LF, 3 spaces, 4 bytes above 0x7f, 2 each of tab, equals sign,
            // dot, underscore and CR, and 75 letters.
            const int r = (k * 7919) % 97;
            mixed.push_back(r < 5 ? '\n' : r < 8 ? ' ' : r < 10 ? '\t' : r < 12 ? '=' : r < 14 ? '.' : r < 16 ? '_' :
                            r < 18 ? '\r' : r < 22 ? static_cast<std::uint8_t>(0x80 + r) : static_cast<std::uint8_t>('a' + r % 26));
        }
        texts.push_back(mixed);
        Bytes crlf_lines;
        for (int k = 0; k < 12; ++k) {
            // The lines grow by 9 from 20 to 119 characters, so they pass the length limit on the
            // way. Each ends in a space before CR LF, where quoted-printable cannot leave the
            // space as it is.
            for (int j = 0; j < 20 + k * 9; ++j) crlf_lines.push_back(static_cast<std::uint8_t>(j % 3 ? 'x' : ' '));
            crlf_lines.insert(crlf_lines.end(), {' ', '\r', '\n'});
        }
        texts.push_back(crlf_lines);
        for (const Bytes& in : texts) {
            // The three low bits of f give the eight combinations of flags. The middle bit is
            // inverted, so f of 0 has istext on; f of 5 has all three on.
            for (int f = 0; f < 8; ++f) {
                const qp_encode::Flags flags{(f & 1) != 0, (f & 2) == 0, (f & 4) != 0};
                // The one-shot mode is worked out from the complete input, while the stream
                // encoder gets the input in pieces. Its text must be the same wherever the cuts
                // fall.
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
                // CR LF asked for: every line break is CR LF.
                const qp_encode::Mode crlf{flags, true};
                Bytes crlf_text(qp_encode::measure(in, crlf, static_cast<std::size_t>(-1)).count);
                qp_encode::encode(in, crlf, crlf_text.data(), crlf_text.size());
                // Set only after the run above, which needs the default. The expected text comes
                // from a mode with true written in place of the mode that mode_for works out from
                // the input.
                options.crlf = true;
                each_split(("qp encoder crlf " + level).c_str(), in, Outcome{crlf_text},
                           [&] { return stream::Encoder(kernels, stream::Format::qp, options); }, encode_call);
            }
            for (bool header : {false, true}) {
                Bytes plain(in.size());
                // The decoded text is no longer than the input, so that size is enough, and
                // written cuts it down. The expected outcome has no fault for any of the texts:
                // broken escapes such as =4g must come out as the one-shot decoder writes them.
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
        // Every fifth byte is zero, so zero six-bit values occur. These are what the backtick
        // option changes, so without them both settings could give the same text.
        for (int k = 0; k < 200; ++k) data.push_back(static_cast<std::uint8_t>(k % 5 == 0 ? 0 : k * 53 + 1));
        for (std::size_t n : {0, 1, 2, 3, 44, 45, 46, 90, 91, 200}) {
            const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
            for (bool crlf : {false, true}) {
                for (bool backtick : {false, true}) {
                    Bytes lines;
                    // A body line carries at most 45 bytes: 91 bytes make lines of 45, 45 and 1.
                    // An input of length 0 makes no line at all. The buffer is sized for a full
                    // line and cut to what uu::encode returns.
                    for (std::size_t at = 0; at < n; at += 45) {
                        Bytes line(uu::encoded_size(45));
                        line.resize(uu::encode(std::span(in).subspan(at, std::min<std::size_t>(45, n - at)), line.data(),
                                               backtick));
                        // The one-shot line ends in LF, so the CR goes in before its last byte.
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
                        // The last argument is true whatever backtick is, while options.backtick
                        // still holds the loop's value. A whole file must therefore have grave
                        // accents for zero values even when the option is off.
                        line.resize(
                            uu::encode(std::span(in).subspan(at, std::min<std::size_t>(45, n - at)), line.data(), true));
                        if (crlf) line.insert(line.end() - 1, '\r');
                        file.insert(file.end(), line.begin(), line.end());
                    }
                    // The line with a single grave accent has length zero and closes the body; the
                    // end line follows it. With n of 0 the file is only the begin line and this
                    // tail.
                    const Bytes tail = bytes(crlf ? "`\r\nend\r\n" : "`\nend\n");
                    file.insert(file.end(), tail.begin(), tail.end());
                    options.whole_file = true;
                    options.name = "f.bin";
                    // The mode is an octal constant, as the begin line writes it in octal: 0640
                    // appears as 640.
                    options.mode = 0640;
                    each_split(("uu file encoder " + level).c_str(), in, Outcome{file},
                               [&] { return stream::Encoder(kernels, stream::Format::uu, options); }, encode_call);
                    // And back.
                    stream::DecoderOptions back;
                    back.whole_file = true;
                    each_split(("uu file decoder " + level).c_str(), file, Outcome{in},
                               [&] { return stream::Decoder(kernels, stream::Format::uu, back); }, decode_call);
                    // A decoder of its own, since each_split keeps its coders to itself. The
                    // decoded bytes have been compared above; this run is only for the name and
                    // mode, read after the file has gone through.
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
            "M86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)a86)C\n",
            "M86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C\n"
            "M86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C\r\n"
            "M86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C\n"
            "M86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)C86)\x7f\n#86)C\n"};
        // The literal with \x1f is written in two parts, because the digit after it would
        // otherwise be read as part of the escape.
        for (std::string_view t : texts) {
            const Bytes in = bytes(t);
            const Outcome expected = uu_lines_one_shot(in);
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
        // One decoder goes through the steps below, and their order matters: it has to be finished
        // before the later calls can show what a finished stream accepts.
        stream::Decoder d(kernels, stream::Format::base64, {});
        std::uint8_t out[16];
        check(d.decode(bytes("QUJD"), out, 16, true).status == Status::finished, "base64 final");
        // An empty final call after the end is allowed and changes nothing, so the error below
        // comes from the new bytes alone.
        check(d.decode({}, out, 16, true).status == Status::finished, "empty final after final");
        // The fault lies at offset 4, the count of bytes taken before the end, and not at 0 within
        // the new piece.
        check(d.decode(bytes("QQ"), out, 16, false).status == Status::error &&
                  std::string_view(d.fault().message) == "data after the end of the stream" && d.fault().offset == 4,
              "data after the end");
        d.reset();
        // After reset the decoder takes a new stream from the beginning. The checks on the count
        // and the second byte show that the error and the earlier end no longer have an effect.
        const stream::Step step = d.decode(bytes("QUI="), out, 16, true);
        check(step.status == Status::finished && step.written == 2 && out[1] == 'B', "reset");
    }
}

}  // namespace

int main() {
    const CpuFeatures cpu = detect_cpu();
    test_level(*kernels_for(Level::reference));
    test_level(*kernels_for(Level::portable));
#if MORLIX_X86_KERNELS
    // Gives AVX2 a run of its own when another level is the best here but best_level, asked with
    // Level::avx2, still gives it. When AVX2 is itself the best, the call below covers it and the
    // suite is not run twice for it.
    if (best_level(cpu) != Level::avx2 && best_level(cpu, Level::avx2) == Level::avx2) test_level(*kernels_for(Level::avx2));
#endif
    // Where the portable level is the best this processor has, this repeats the run above, and
    // both count in the totals.
    test_level(*kernels_for(best_level(cpu)));
    std::printf("streams: %llu passed, %llu failed\n", passed, failed);
    // The status is 1 for any number of failures. Returned as it is, the count would be cut to its
    // low bits by the system, and 256 failures could look like success.
    return failed ? 1 : 0;
}
