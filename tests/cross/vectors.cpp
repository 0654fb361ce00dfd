// Known answers of the cores, for processors the Python suite cannot run on: fixed
// vectors of every codec and of CRC-CCITT, then inputs of every length up to a few
// hundred bytes at every alignment, whose encodings are checked against small bitwise
// models written here from the formats' definitions. The fast word-at-a-time paths
// only start on longer inputs, and a fault of byte order shows there first. On ARM64
// the generic vector steps also run over the NEON wrapper against the scalar cores.
// Each case is one check; the last line is "vectors: P passed, F failed".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.hpp"
#include "core/crc.hpp"
#include "core/digits.hpp"
#include "core/hex.hpp"
#include "core/hqx.hpp"
#include "core/qp_decode.hpp"
#include "core/qp_encode.hpp"
#include "core/rle.hpp"
#include "core/uu.hpp"
#include "kernels/qp_decode_fast.hpp"
#include "kernels/qp_encode_fast.hpp"
#include "kernels/table.hpp"

#if MORLIX_ARM64
#include "kernels/arm/vec.hpp"
#include "kernels/base64_tables.hpp"
namespace morlix::base64::arm::neon {
using morlix::arm::Vec128;
#include "kernels/base64_steps.hpp"
}  // namespace morlix::base64::arm::neon
#endif

using namespace morlix;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both counters are changed only by check(); the summary line and the exit status are taken from
// them.
unsigned long long passed = 0;
unsigned long long failed = 0;

void check(bool ok, const char* what, std::size_t length = 0) {
    if (ok) {
        ++passed;
        return;
    }
    // Every failure is counted but only the first 20 are printed, so one broken core does not
    // flood the log. A length of 0 is also what the fixed vectors report.
    if (failed++ < 20) std::printf("vectors: FAILED %s (length %zu)\n", what, length);
}

// The view carries its own length, so zero bytes survive when it was built with an explicit size.
// A view made from a plain literal ends at the first zero byte.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ------------------------------------------------------------------ models

std::string hex_model(const Bytes& in) {
    std::string out;
    for (std::uint8_t b : in) {
        // The high half of the byte comes first: 0xab gives "a", then "b".
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

// Six bits at a time from the most significant bit of the first byte; the last
// character takes the remaining bits followed by zeros.
std::string six_bit_model(const Bytes& in, const char* alphabet) {
    std::string out;
    const std::size_t bits = in.size() * 8;
    // One character per step, so a partial last group still gets one. For "f" (01100110) the
    // groups are 011001 = 25 and 10 followed by four zeros = 32, which in the base64 alphabet is
    // "Zg".
    for (std::size_t at = 0; at < bits; at += 6) {
        unsigned value = 0;
        for (std::size_t k = 0; k < 6; ++k) {
            const std::size_t bit = at + k;
            // Bits past the end count as zero, and the same test keeps the index inside the input.
            // Shifting by 7 - bit % 8 takes the most significant bit of each byte first.
            const unsigned b = bit < bits ? (in[bit / 8] >> (7 - bit % 8)) & 1 : 0;
            value = value << 1 | b;
        }
        out += alphabet[value];
    }
    return out;
}

// Padding fills the text to a multiple of four and the newline follows it, so "Zg" becomes "Zg==".
// Empty input gives an empty text, or just the newline.
std::string base64_model(const Bytes& in, bool newline) {
    std::string out = six_bit_model(in, base64::alphabet);
    while (out.size() % 4) out += '=';
    if (newline) out += '\n';
    return out;
}

// The caller passes the start value, and the register is returned without a final inversion, so
// variants that differ only in their start value share this model.
std::uint16_t ccitt_model(const Bytes& in, std::uint16_t crc) {
    for (std::uint8_t b : in) {
        for (int k = 7; k >= 0; --k) {
            // The top bit has to be read before the shift drops it. From a register of 0, the byte
            // 1 changes nothing for seven steps, and its last bit then leaves 0x1021.
            const bool top = ((crc >> 15) ^ (b >> k)) & 1;
            crc = static_cast<std::uint16_t>(crc << 1);
            if (top) crc ^= 0x1021;
        }
    }
    return crc;
}

// --------------------------------------------------------------- the cores

std::string hex_encode(const Bytes& in) {
    Bytes out(2 * in.size());
    hex::encode(in, out.data());
    return text(out);
}

std::string hex_grouped(const Bytes& in, char sep, long long group) {
    // The sign of the group only says from which end the groups are counted; the number of
    // separators depends on the width alone. Five bytes in groups of two need two separators, 12
    // characters in all.
    const std::size_t width = static_cast<std::size_t>(group < 0 ? -group : group);
    Bytes out(2 * in.size() + hex::separator_count(in.size(), width));
    hex::encode_grouped(in, out.data(), static_cast<std::uint8_t>(sep), group);
    return text(out);
}

// The output is compared only when success is expected, so the cases that expect an error can pass
// an empty vector.
bool hex_decodes(std::string_view s, const Bytes& expected, hex::DecodeStatus status = hex::DecodeStatus::ok) {
    Bytes out(s.size() / 2);
    const auto got = hex::decode(bytes(s), out.data(), digit_value_table.data());
    return got == status && (status != hex::DecodeStatus::ok || out == expected);
}

std::string base64_encode(const Bytes& in, bool newline) {
    Bytes out(base64::encoded_size(in.size(), newline));
    // The text is cut to the length the encoder reports, so a wrong count shows up as a mismatch
    // and not only a wrong character.
    out.resize(base64::encode(in, out.data(), newline));
    return text(out);
}

bool base64_decodes(std::string_view s, const Bytes& expected,
                    base64::DecodeStatus status = base64::DecodeStatus::ok) {
    // The buffer has the size of the bound, since skipped characters and padding make the real
    // length known only after decoding.
    Bytes out(base64::decoded_bound(s.size()));
    const auto got = base64::decode(bytes(s), out.data());
    out.resize(got.written);
    return got.status == status && (status != base64::DecodeStatus::ok || out == expected);
}

std::string uu_encode(const Bytes& in, bool backtick) {
    Bytes out(uu::encoded_size(in.size()));
    out.resize(uu::encode(in, out.data(), backtick));
    return text(out);
}

bool uu_decodes(std::string_view s, const Bytes& expected) {
    const Bytes in = bytes(s);
    // The size comes from the line's length character, so comparing with the expected bytes also
    // checks how that character is read.
    Bytes out(uu::decoded_size(in));
    return uu::decode(in, out.size(), out.data()) == uu::DecodeStatus::ok && out == expected;
}

std::string hqx_encode(const Bytes& in) {
    Bytes out(hqx::encoded_size(in.size()));
    hqx::portable::encode(in, out.data());
    return text(out);
}

// The flag tells whether the decoder met the closing colon. Text without one still decodes with
// status ok, but must then report done as false.
bool hqx_decodes(const Bytes& in, const Bytes& expected, bool done) {
    Bytes out(hqx::decoded_bound(in.size()));
    const auto got = hqx::portable::decode(in, out.data());
    out.resize(got.written);
    return got.status == hqx::DecodeStatus::ok && got.done == done && out == expected;
}

Bytes rle_encode(const Bytes& in) {
    Bytes out(rle::encoded_bound(in.size()));
    out.resize(rle::portable::encode(in, out.data()));
    return out;
}

bool rle_decodes(const Bytes& in, const Bytes& expected) {
    // The sizing pass runs first, with a limit that no size can exceed, and its count must already
    // match before anything is decoded.
    const auto size = rle::portable::decoded_size(in, SIZE_MAX);
    if (size.status != rle::DecodeStatus::ok || size.size != expected.size()) return false;
    // The decoder is told the exact size but gets the slack behind it as well, as the module's
    // binding does.
    Bytes out(size.size + rle::decode_slack);
    const auto got = rle::portable::decode(in, 0, out.data(), 0, size.size);
    out.resize(got.written);
    // Requiring all input to be read catches a decoder that stops early with the right bytes so
    // far.
    return got.status == rle::DecodeStatus::ok && got.read == in.size() && out == expected;
}

std::string qp_encode_text(const Bytes& in, qp_encode::Flags flags, bool fast) {
    // The mode depends on the input as well as on the flags, so it is worked out once and given to
    // both passes. Measuring and writing must agree on it, because the buffer is exactly the
    // measured size.
    const auto mode = qp_encode::mode_for(in, flags);
    const auto size = fast ? qp_encode::portable::measure(in, mode, SIZE_MAX) : qp_encode::measure(in, mode, SIZE_MAX);
    Bytes out(size.count);
    const auto written = fast ? qp_encode::portable::encode(in, mode, out.data(), out.size())
                              : qp_encode::encode(in, mode, out.data(), out.size());
    out.resize(written.count);
    return text(out);
}

// The fast flag picks the portable word-at-a-time decoder or the plain one; both get a buffer of
// the same bound and are trimmed to what they wrote.
std::string qp_decode_text(const Bytes& in, bool header, bool fast) {
    Bytes out(qp_decode::output_bound(in.size()));
    const auto got = fast ? qp_decode::portable::decode(in, out.data(), digit_value_table.data(), header)
                          : qp_decode::decode(in, out.data(), digit_value_table.data(), header);
    out.resize(got.written);
    return text(out);
}

// -------------------------------------------------------------------- cases

void fixed_vectors() {
    const Bytes abc = bytes("\x01\xab\xff");
    check(hex_encode(abc) == "01abff", "hex encode");
    check(hex_grouped(bytes("\x01\x02\x03\x04\x05"), ':', 2) == "01:0203:0405", "hex grouped from the right");
    check(hex_grouped(bytes("\x01\x02\x03\x04\x05"), ':', -2) == "0102:0304:05", "hex grouped from the left");
    check(hex_decodes("01abFF", abc), "hex decode");
    // The two error cases differ in kind: "0g" has an even length but a bad digit, "abc" has good
    // digits but one too many.
    check(hex_decodes("0g", {}, hex::DecodeStatus::non_hex_digit), "hex decode, bad digit");
    check(hex_decodes("abc", {}, hex::DecodeStatus::odd_length), "hex decode, odd length");

    // The test vectors of RFC 4648.
    constexpr std::string_view rfc[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                           {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& v : rfc) {
        check(base64_encode(bytes(v[0]), false) == v[1], "base64 encode");
        check(base64_encode(bytes(v[0]), true) == std::string(v[1]) + "\n", "base64 encode with newline");
        check(base64_decodes(v[1], bytes(v[0])), "base64 decode");
    }
    check(base64_decodes("Zm9v\nYm Fy!", bytes("foobar")), "base64 decode skips other bytes");
    // A fifth character brings only six bits, too few for a byte, so it is an excess character.
    // Six characters do complete a byte and lack only their "==", which is the padding error on
    // the next line.
    check(base64_decodes("Zm9vY", {}, base64::DecodeStatus::excess_character), "base64 decode, excess character");
    check(base64_decodes("Zm9vYg", {}, base64::DecodeStatus::incorrect_padding), "base64 decode, padding");

    // Length 3 is written as "#", the character three after the space. The 24 bits of "Cat" split
    // into 16, 54, 5 and 52, giving "0V%T".
    check(uu_encode(bytes("Cat"), false) == "#0V%T\n", "uu encode");
    check(uu_encode({}, false) == " \n" && uu_encode({}, true) == "`\n", "uu encode, empty");
    check(uu_encode(Bytes(3, 0), true) == "#````\n", "uu encode, zeros with backticks");
    check(uu_decodes("#0V%T\n", bytes("Cat")), "uu decode");

    struct Pair {
        std::string_view in, out;
    };
    // The explicit lengths are needed for the entries with a zero byte, where a plain literal
    // would be cut short.
    constexpr Pair hqx_vectors[] = {{{"\x00", 1}, "!!"},   {"\xff", "r`"},     {"ab", "B@)"},     {"abc", "B@*M"},
                                    {"abcd", "B@*MC!"}, {"\xff\xff\xff", "rrrr"}, {{"\x90\x00\x0a\x0d:", 5}, "N!!+$6S"}};
    for (const auto& v : hqx_vectors) check(hqx_encode(bytes(v.in)) == v.out, "hqx encode");
    check(hqx_decodes(bytes("B@*M:"), bytes("abc"), true), "hqx decode to the colon");
    // The two characters hold 12 bits: eight make the zero byte and the other four are dropped.
    check(hqx_decodes(bytes("!!:zz"), Bytes(1, 0), true), "hqx decode stops at the colon");
    check(hqx_decodes(bytes("B@\r\n*M"), bytes("abc"), false), "hqx decode skips line ends");

    // The literal is split after \x90 because "c" is a hex digit and would otherwise be read as
    // part of the escape.
    const Bytes runs = bytes("aaaaab\x90" "ccc");
    // Five "a" become the byte, the marker 0x90 and the count 5. A literal 0x90 is written with a
    // count of 0. Three "c" stay as they are, since their coded form would also take three bytes.
    const Bytes coded = {'a', 0x90, 5, 'b', 0x90, 0, 'c', 'c', 'c'};
    check(rle_encode(runs) == coded, "rle encode");
    check(rle_decodes(coded, runs), "rle decode");
    // The count is a single byte, so a run of 300 is split into 255 and 45.
    check(rle_encode(Bytes(300, 'x')) == Bytes({'x', 0x90, 255, 'x', 0x90, 45}), "rle encode, long run");

    for (bool fast : {false, true}) {
        check(qp_encode_text(bytes("a=b \n"), {}, fast) == "a=3Db=20\n", "qp encode");
        // In a header a space is written as "_", so a real underscore has to be escaped to stay
        // distinct.
        check(qp_encode_text(bytes("a b_"), {.header = true}, fast) == "a_b=5F", "qp encode, header");
        // The 75 characters and the "=" of the soft break make a line of 76; the other five follow
        // on the next.
        check(qp_encode_text(Bytes(80, 'x'), {}, fast) == std::string(75, 'x') + "=\n" + std::string(5, 'x'),
              "qp encode, soft break");
        // "=41" gives "A", the "=" before the line end removes that line end, and the lower-case
        // "=3d" is accepted as "=".
        check(qp_decode_text(bytes("=41=\r\nb=3d"), false, fast) == "Ab=", "qp decode");
        check(qp_decode_text(bytes("a_b"), true, fast) == "a b", "qp decode, header");
    }

    const Bytes digits = bytes("123456789");
    check(crc::reference::ccitt(digits, 0) == 0x31C3, "crc-ccitt, XMODEM check value");
    check(crc::reference::ccitt(digits, 0xFFFF) == 0x29B1, "crc-ccitt, CCITT-FALSE check value");
    check(crc::portable::ccitt(digits, 0) == 0x31C3, "crc-ccitt sliced, check value");
}

// Inputs of every length to a few hundred bytes, at every alignment in a buffer, each
// through every encoder against its model and back through its decoder.
void lengths_and_alignments() {
    // The fixed seed makes the pool the same on every run, so a failing length can be reproduced.
    // It must not be zero, since these shifts and XORs would then yield only zeros.
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    Bytes pool(1024 + 16);
    for (auto& b : pool) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        b = static_cast<std::uint8_t>(state);
    }
    // The kernel table for the level detected on this processor; its encoders are held to the same
    // models as the portable ones.
    const Kernels& best = *kernels_for(best_level(detect_cpu()));
    // Every length up to 200 is tried, then steps of seven up to 515. With the largest offset of
    // 15 that reads at most 530 bytes of the pool.
    for (std::size_t n = 0; n <= 520; n += (n < 200 ? 1 : 7)) {
        for (std::size_t offset = 0; offset < 16; offset += (n < 64 ? 1 : 5)) {
            const Bytes in(pool.begin() + static_cast<std::ptrdiff_t>(offset),
                           pool.begin() + static_cast<std::ptrdiff_t>(offset + n));
            const std::string hex_text = hex_model(in);
            check(hex_encode(in) == hex_text, "hex encode against the model", n);
            Bytes from_best(2 * n);
            best.hex_encode(in, from_best.data());
            check(text(from_best) == hex_text, "hex encode, best kernel, against the model", n);
            check(hex_decodes(hex_text, in), "hex round trip", n);

            for (bool newline : {false, true}) {
                const std::string b64 = base64_model(in, newline);
                check(base64_encode(in, newline) == b64, "base64 encode against the model", n);
                Bytes out(base64::encoded_size(n, newline));
                out.resize(best.base64_encode(in, out.data(), newline));
                check(text(out) == b64, "base64 encode, best kernel, against the model", n);
                check(base64_decodes(b64, in), "base64 round trip", n);
            }

            check(hqx_encode(in) == six_bit_model(in, hqx::alphabet), "hqx encode against the model", n);
            Bytes hqx_text = bytes(hqx_encode(in));
            // The encoder does not write the closing colon, so it is added here for the decoder to
            // report done.
            hqx_text.push_back(':');
            check(hqx_decodes(hqx_text, in, true), "hqx round trip", n);

            check(rle_decodes(rle_encode(in), in), "rle round trip", n);
            Bytes runs;
            // Random bytes seldom repeat, so runs of one to seven are built from them, with every
            // value divisible by 3 replaced by the marker byte. A 10 gives four bytes of 10, a 9
            // gives three of 0x90.
            for (std::uint8_t b : in) runs.insert(runs.end(), 1 + b % 7, b % 3 ? b : 0x90);
            check(rle_decodes(rle_encode(runs), runs), "rle round trip of runs", runs.size());

            for (std::uint16_t start : {0, 0xFFFF, 0x1D0F}) {
                const std::uint16_t expected = ccitt_model(in, start);
                check(crc::portable::ccitt(in, start) == expected && best.crc_ccitt(in, start) == expected,
                      "crc-ccitt against the bitwise model", n);
            }

            if (n <= uu::max_line_bytes) {
                // With backticks: 0 is "`", any other value v is " " + v.
                constexpr const char* uu_alphabet =
                    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
                // The data characters are packed like base64 and filled to a multiple of four with
                // backticks. The length character is put in front only afterwards, so it does not
                // count towards that multiple.
                std::string uu_text = six_bit_model(in, uu_alphabet);
                while (uu_text.size() % 4) uu_text += '`';
                uu_text = uu_alphabet[n] + uu_text + "\n";
                check(uu_encode(in, true) == uu_text, "uu encode against the model", n);
                check(uu_decodes(uu_text, in), "uu round trip", n);
            }

            // There is no model for this format: the plain encoder is the reference for the fast
            // one, and its output is then fed to both decoders, which have to agree.
            const std::string qp = qp_encode_text(in, {}, false);
            check(qp_encode_text(in, {}, true) == qp, "qp encode, fast against reference", n);
            check(qp_decode_text(bytes(qp), false, true) == qp_decode_text(bytes(qp), false, false),
                  "qp decode, fast against reference", n);
        }
    }
}

#if MORLIX_ARM64
// The generic codec steps over the NEON wrapper against the scalar cores: every
// wrapper operation the steps use must give the x86 instruction's result, the
// multiply-adds, the byte mask and the narrowing among them.
void wrapper_steps() {
    using arm::Vec128;
    std::uint64_t state = 88172645463325252u;
    const auto next = [&] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return static_cast<unsigned>(state);
    };
    for (int round = 0; round < 30000; ++round) {
        std::uint8_t in[32];
        for (auto& c : in) {
            const unsigned r = next();
            // The rounds alternate between random bytes, which the decoders mostly reject, hex
            // digits only, and base64 characters with about one in fifty replaced by a random
            // byte, so both verdicts occur.
            switch (round % 3) {
                case 0: c = static_cast<std::uint8_t>(r); break;
                case 1: c = static_cast<std::uint8_t>("0123456789abcdefABCDEF"[r % 22]); break;
                default: c = r % 50 ? static_cast<std::uint8_t>(base64::alphabet[r % 64]) : static_cast<std::uint8_t>(r);
            }
        }
        std::uint8_t got[32], want[33];
        const bool decoded = hex::arm::neon::Block<Vec128>::decode(in, got);
        const bool expected = hex::decode({in, 32}, want, digit_value_table.data()) == hex::DecodeStatus::ok;
        // The verdicts must agree for every block, but the 16 decoded bytes are compared only for
        // accepted ones.
        check(decoded == expected && (!decoded || std::memcmp(got, want, 16) == 0), "generic hex decode on NEON", 32);

        // Only the first 12 of the loaded bytes are encoded, into 16 characters, which is why the
        // scalar call gets 12.
        base64::arm::neon::encode_groups(Vec128::load(in), Vec128::table(base64::tables::spread_at_0.bytes)).store(got);
        base64::encode({in, 12}, want, false);
        check(std::memcmp(got, want, 16) == 0, "generic base64 encode on NEON", 12);

        const std::uint64_t dirty = base64::arm::neon::DecodeBlock<Vec128>::decode(in, got);
        std::uint64_t outside = 0;
        // Bit k is set when character k is not in the alphabet. The whole mask is compared, so a
        // step that finds a bad character in the wrong place fails too.
        for (int k = 0; k < 16; ++k) outside |= std::uint64_t{base64::decode_map[in[k]] >= 64} << k;
        bool same = dirty == outside;
        if (same && !dirty) {
            base64::decode({in, 16}, want);
            same = std::memcmp(got, want, 12) == 0;
        }
        check(same, "generic base64 decode on NEON", 16);
    }
}
#endif

}  // namespace

int main() {
    fixed_vectors();
    lengths_and_alignments();
#if MORLIX_ARM64
    wrapper_steps();
#endif
    std::printf("vectors: %llu passed, %llu failed\n", passed, failed);
    // Any failed check makes the exit status 1, so a calling script need not parse the summary.
    return failed ? 1 : 0;
}
