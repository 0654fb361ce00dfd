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

#include "core/base32.hpp"
#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/base64url.hpp"
#include "core/base85.hpp"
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

// Every check adds to exactly one of these two counters. main prints both at the end and takes the
// exit status from the second, so the cases need no return value and a failure does not stop those
// after it.
unsigned long long passed = 0;
unsigned long long failed = 0;

// The length only labels the message. The fixed vectors leave it at 0, and the generated cases
// pass their input length so that a failure shows at which size a path went wrong.
void check(bool ok, const char* what, std::size_t length = 0) {
    if (ok) {
        ++passed;
        return;
    }
    // The old value is compared and the counter still goes up, so failures 1 to 20 are printed and
    // later ones are only counted. A broken core would otherwise print thousands of lines.
    if (failed++ < 20) std::printf("vectors: FAILED %s (length %zu)\n", what, length);
}

// A plain literal becomes a string_view that ends at its first zero byte. Vectors with zeros
// inside therefore pass an explicit length, as in bytes({"Man \0\0\0\0", 8}).
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ------------------------------------------------------------------ models

std::string hex_model(const Bytes& in) {
    std::string out;
    for (std::uint8_t b : in) {
        // The high four bits go first, in lower case: 0xAB gives "a" and then "b".
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

// `width` bits at a time from the most significant bit of the first byte; the last
// character takes the remaining bits followed by zeros.
std::string bit_model(const Bytes& in, const char* alphabet, std::size_t width) {
    std::string out;
    const std::size_t bits = in.size() * 8;
    // The step is the character width, so a started character still counts and the length is bits
    // / width rounded up. With width 6 the byte "f" (01100110) gives 011001 = 25, "Z", and then 10
    // with four zeros = 32, "g". Empty input gives an empty string.
    for (std::size_t at = 0; at < bits; at += width) {
        unsigned value = 0;
        for (std::size_t k = 0; k < width; ++k) {
            const std::size_t bit = at + k;
            // The test against `bits` supplies the zeros after the last byte and also keeps the
            // index inside the vector. Bit 9, for instance, is byte 1 shifted right by 6.
            const unsigned b = bit < bits ? (in[bit / 8] >> (7 - bit % 8)) & 1 : 0;
            value = value << 1 | b;
        }
        out += alphabet[value];
    }
    return out;
}

std::string base64_model(const Bytes& in, bool newline) {
    // Padding is added after the bits are spelled out, up to a multiple of four characters: one
    // left-over byte gives two characters and "==", two give three and "=". The newline is added
    // for empty input too, which then encodes as "\n" alone.
    std::string out = bit_model(in, base64::alphabet, 6);
    while (out.size() % 4) out += '=';
    if (newline) out += '\n';
    return out;
}

std::string base64url_model(const Bytes& in, bool padding) {
    // Without padding the text simply ends after the last started character, so one byte gives two
    // characters and two bytes give three.
    std::string out = bit_model(in, base64::url_alphabet, 6);
    while (padding && out.size() % 4) out += '=';
    return out;
}

std::string base32_model(const Bytes& in, bool hex) {
    // Five bits per character means that a whole group is eight characters for five bytes. A
    // single byte takes two characters and six "=", as in "MY======" for "f".
    std::string out = bit_model(in, hex ? "0123456789ABCDEFGHIJKLMNOPQRSTUV" : "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 5);
    while (out.size() % 8) out += '=';
    return out;
}

// Groups of four bytes as a big-endian number, five base-85 digits of it, most
// significant first; a last group of 1 to 3 bytes is zero-filled and keeps its first
// 2 to 4 digits. Ascii85 writes a whole group of zeros as "z" (and with fold_spaces
// four spaces as "y"); Z85 has whole groups only; Base85 pads the last group to a
// whole one of zero bytes when asked.
std::string base85_model(const Bytes& in, const char* digits, bool abbreviate, bool fold_spaces) {
    std::string out;
    for (std::size_t at = 0; at < in.size(); at += 4) {
        const std::size_t count = in.size() - at < 4 ? in.size() - at : 4;
        std::uint64_t value = 0;
        // Missing bytes enter as zeros at the low end, so a short group keeps its bytes in the
        // same places as a full one. The number stays below 2^32 and the 64-bit type has room to
        // spare.
        for (std::size_t k = 0; k < 4; ++k) value = value << 8 | (k < count ? in[at + k] : 0);
        // The count matters here: a last group of one to three zero bytes must be written out in
        // digits, because "z" stands for four bytes and would decode to too many.
        if (abbreviate && count == 4 && value == 0) {
            out += 'z';
            continue;
        }
        if (abbreviate && fold_spaces && count == 4 && value == 0x20202020) {
            out += 'y';
            continue;
        }
        char group[5];
        // Digits come off the low end, so the group is filled backwards. "Man " is 0x4D616E20 =
        // 1298230816, which yields 61, 78, 80, 73, 24 in that order and reads as 24, 73, 80, 78,
        // 61, "9jqo^" in Ascii85. Five digits are enough because 85^5 is greater than 2^32.
        for (int k = 4; k >= 0; --k, value /= 85) group[k] = digits[value % 85];
        // A group of n bytes needs n + 1 digits, so a whole group keeps five and "Ma" keeps three,
        // "9jn".
        out.append(group, count + 1);
    }
    return out;
}

constexpr const char* ascii85_digits =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstu";

std::uint16_t ccitt_model(const Bytes& in, std::uint16_t crc) {
    for (std::uint8_t b : in) {
        for (int k = 7; k >= 0; --k) {
            // The outgoing top bit of the register is combined with the next message bit before
            // the shift loses it; the mask drops the other bits of b >> k. From a register of 0,
            // the byte 0x01 causes seven plain shifts and then one exclusive-or, leaving 0x1021.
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
    // The sign of `group` only tells from which end the groups are counted, so the number of
    // separators is worked out from its absolute value. Five bytes in groups of two need two
    // separators, 12 characters in all.
    const std::size_t width = static_cast<std::size_t>(group < 0 ? -group : group);
    Bytes out(2 * in.size() + hex::separator_count(in.size(), width));
    hex::encode_grouped(in, out.data(), static_cast<std::uint8_t>(sep), group);
    return text(out);
}

bool hex_decodes(std::string_view s, const Bytes& expected, hex::DecodeStatus status = hex::DecodeStatus::ok) {
    // An odd length rounds down here. That is enough, since such text is only given to the decoder
    // to be refused with odd_length.
    Bytes out(s.size() / 2);
    const auto got = hex::decode(bytes(s), out.data(), digit_value_table.data());
    // When a fault is wanted only the status counts; whatever was written before the fault is not
    // looked at. Callers pass an empty `expected` in that case.
    return got == status && (status != hex::DecodeStatus::ok || out == expected);
}

std::string base64_encode(const Bytes& in, bool newline) {
    Bytes out(base64::encoded_size(in.size(), newline));
    // The buffer is cut to the length the encoder reports. A count that disagrees with the text
    // therefore shows as a mismatch against the expected string.
    out.resize(base64::encode(in, out.data(), newline));
    return text(out);
}

bool base64_decodes(std::string_view s, const Bytes& expected,
                    base64::DecodeStatus status = base64::DecodeStatus::ok) {
    // The size is only an upper bound, since this decoder skips bytes outside the alphabet and the
    // padding carries no data. The vector has to shrink to `written` before it can be compared.
    Bytes out(base64::decoded_bound(s.size()));
    const auto got = base64::decode(bytes(s), out.data());
    out.resize(got.written);
    return got.status == status && (status != base64::DecodeStatus::ok || out == expected);
}

std::string base64url_encode(const Bytes& in, bool padding) {
    Bytes out(base64::url_encoded_size(in.size(), padding));
    out.resize(base64::encode_url(in, out.data(), padding));
    return text(out);
}

// What a decoder that reports where it stopped should give: a status, and for a
// fault the offset of the byte it names.
template <typename Status>
struct Fault {
    Status status;
    std::size_t offset;
};
using Strict = Fault<base64::StrictStatus>;
using Base32Fault = Fault<base32::DecodeStatus>;
using Base85Fault = Fault<base85::DecodeStatus>;

// The wanted fault, or success with the expected bytes written to `out`.
template <typename Result, typename Status>
bool decoded_as(const Result& got, Bytes& out, const Bytes& expected, Fault<Status> want) {
    // The order of the tests matters: `offset` is compared only for a fault that has the wanted
    // status, and `written` is used only on success. `expected` is ignored for faults. `out` is a
    // reference, so it already holds the decoded bytes even where the caller runs the decoder
    // inside the argument list.
    if (got.status != want.status) return false;
    if (got.status != Status::ok) return got.offset == want.offset;
    out.resize(got.written);
    return out == expected;
}

// The classic alphabet with padding required, or the URL-safe one with it optional.
bool strict_decodes(std::string_view s, bool url, const Bytes& expected, Strict want = {base64::StrictStatus::ok, 0}) {
    Bytes out(base64::decoded_bound(s.size()));
    const auto got = url ? base64::decode_url(bytes(s), out.data()) : base64::decode_strict(bytes(s), out.data());
    return decoded_as(got, out, expected, want);
}

std::string base32_encode(const Bytes& in, bool hex) {
    Bytes out(base32::encoded_size(in.size()));
    // Padded Base32 has a length fixed by the input length alone, so nothing is trimmed afterwards
    // and encoded_size must be exact.
    base32::encode(in, out.data(), hex);
    return text(out);
}

bool base32_decodes(std::string_view s, bool hex, bool casefold, const Bytes& expected,
                    Base32Fault want = {base32::DecodeStatus::ok, 0}) {
    Bytes out(base32::decoded_bound(s.size()));
    return decoded_as(base32::decode(bytes(s), out.data(), hex, casefold), out, expected, want);
}

std::string ascii85_encode(const Bytes& in, base85::Ascii85Options options) {
    Bytes out(base85::ascii85_encoded_bound(in.size(), options));
    out.resize(base85::ascii85_encode(in, out.data(), options));
    return text(out);
}

bool ascii85_decodes(std::string_view s, bool adobe, const Bytes& expected,
                     Base85Fault want = {base85::DecodeStatus::ok, 0}) {
    const Bytes in = bytes(s);
    // The bound needs the number of abbreviations as well as the length, since one "z" or "y"
    // grows to four bytes while five digits also give only four. "9jqo^z9jn" is 9 characters and
    // decodes to 10 bytes. The buffer size goes to the decoder as well.
    Bytes out(base85::ascii85_decoded_bound(in.size(), base85::ascii85_abbreviations(in)));
    return decoded_as(base85::ascii85_decode(in, out.data(), out.size(), adobe), out, expected, want);
}

std::string z85_encode(const Bytes& in) {
    // The length must be a multiple of four; the callers keep to that, since Z85 has no short last
    // group.
    Bytes out(in.size() / 4 * 5);
    base85::z85_encode(in, out.data());
    return text(out);
}

bool z85_decodes(std::string_view s, const Bytes& expected, Base85Fault want = {base85::DecodeStatus::ok, 0}) {
    Bytes out(s.size() / 5 * 4);
    return decoded_as(base85::z85_decode(bytes(s), out.data()), out, expected, want);
}

std::string base85_encode(const Bytes& in, bool pad) {
    Bytes out(base85::base85_encoded_size(in.size(), pad));
    base85::base85_encode(in, out.data(), pad);
    return text(out);
}

bool base85_decodes(std::string_view s, const Bytes& expected, Base85Fault want = {base85::DecodeStatus::ok, 0}) {
    Bytes out(base85::base85_decoded_size(s.size()));
    return decoded_as(base85::base85_decode(bytes(s), out.data()), out, expected, want);
}

std::string uu_encode(const Bytes& in, bool backtick) {
    Bytes out(uu::encoded_size(in.size()));
    out.resize(uu::encode(in, out.data(), backtick));
    return text(out);
}

bool uu_decodes(std::string_view s, const Bytes& expected) {
    const Bytes in = bytes(s);
    // The size is read from the text itself and not from its length alone. The decoder returns
    // just a status, so this size has to be exact for the comparison to hold.
    Bytes out(uu::decoded_size(in));
    return uu::decode(in, out.size(), out.data()) == uu::DecodeStatus::ok && out == expected;
}

std::string hqx_encode(const Bytes& in) {
    Bytes out(hqx::encoded_size(in.size()));
    hqx::portable::encode(in, out.data());
    return text(out);
}

bool hqx_decodes(const Bytes& in, const Bytes& expected, bool done) {
    Bytes out(hqx::decoded_bound(in.size()));
    const auto got = hqx::portable::decode(in, out.data());
    out.resize(got.written);
    // `done` tells whether the closing colon was met. Text that ends without one still decodes
    // with status ok, and the cases tell the two apart by this flag.
    return got.status == hqx::DecodeStatus::ok && got.done == done && out == expected;
}

Bytes rle_encode(const Bytes& in) {
    Bytes out(rle::encoded_bound(in.size()));
    out.resize(rle::portable::encode(in, out.data()));
    return out;
}

bool rle_decodes(const Bytes& in, const Bytes& expected) {
    // Decoding takes two passes: the first finds the size without writing, the second fills a
    // buffer of that size. The size is compared first, so a wrong one fails before it is used for
    // an allocation.
    const auto size = rle::portable::decoded_size(in, SIZE_MAX);
    if (size.status != rle::DecodeStatus::ok || size.size != expected.size()) return false;
    // The decoder is given the true size as its limit, but the buffer has decode_slack more bytes
    // behind it. The vector is cut back to `written` before the comparison.
    Bytes out(size.size + rle::decode_slack);
    const auto got = rle::portable::decode(in, 0, out.data(), 0, size.size);
    out.resize(got.written);
    // Checking `read` against the input length catches a decoder that stops early and still
    // happens to have produced the right bytes.
    return got.status == rle::DecodeStatus::ok && got.read == in.size() && out == expected;
}

std::string qp_encode_text(const Bytes& in, qp_encode::Flags flags, bool fast) {
    // The mode is derived from the whole input and must be the same for measuring and encoding,
    // because the measured count becomes the size of the output buffer.
    const auto mode = qp_encode::mode_for(in, flags);
    const auto size = fast ? qp_encode::portable::measure(in, mode, SIZE_MAX) : qp_encode::measure(in, mode, SIZE_MAX);
    Bytes out(size.count);
    const auto written = fast ? qp_encode::portable::encode(in, mode, out.data(), out.size())
                              : qp_encode::encode(in, mode, out.data(), out.size());
    out.resize(written.count);
    return text(out);
}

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
    // The odd byte falls at the end away from which the groups are counted: with 2 the groups are
    // 1, 2, 2 bytes, with -2 they are 2, 2, 1.
    check(hex_grouped(bytes("\x01\x02\x03\x04\x05"), ':', 2) == "01:0203:0405", "hex grouped from the right");
    check(hex_grouped(bytes("\x01\x02\x03\x04\x05"), ':', -2) == "0102:0304:05", "hex grouped from the left");
    check(hex_decodes("01abFF", abc), "hex decode");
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
    // One character after a whole group holds six bits, too few for a byte, so no padding could
    // complete it. The next case has two characters left, enough for a byte, and lacks only its
    // "==".
    check(base64_decodes("Zm9vY", {}, base64::DecodeStatus::excess_character), "base64 decode, excess character");
    check(base64_decodes("Zm9vYg", {}, base64::DecodeStatus::incorrect_padding), "base64 decode, padding");

    // "+" and "/" of the classic alphabet are "-" and "_" here.
    const Bytes url = {0xFB, 0xFF, 0xBF, 0xFF, 0xEF};
    // These bytes split into the values 62, 63, 62, 63, 63, 62 and a last 1111 with two zeros, 60,
    // which is "8". The two characters that differ from the classic alphabet thus appear in
    // several places of a group.
    check(base64url_encode(url, true) == "-_-__-8=" && base64url_encode(url, false) == "-_-__-8",
          "base64url encode");
    check(base64url_encode({0xFB}, true) == "-w==" && base64url_encode({0xFB}, false) == "-w",
          "base64url encode, one byte");
    check(strict_decodes("-_-__-8=", true, url) && strict_decodes("-_-__-8", true, url), "base64url decode");
    check(strict_decodes("-_8=", false, {}, {base64::StrictStatus::invalid_character, 0}) &&
              strict_decodes("+/8=", true, {}, {base64::StrictStatus::invalid_character, 0}),
          "base64 strict decode, the other alphabet");
    {
        using enum base64::StrictStatus;
        // Offsets name the offending character, or the end of the text when something is missing.
        // In "Zm9vYh==" the "h" at 5 is 33 = 100001, and its low four bits belong to no byte, so
        // they must be zero; in "Zm9vYmF=" the "F" at 6 is 000101 with two such bits. The third
        // "=" of "Zm9vYg===" is at 8.
        constexpr struct {
            std::string_view text;
            bool url;
            Strict fault;
        } strict_faults[] = {
            {"Zm9vYg", false, {missing_padding, 6}},      {"Zm9vY", true, {invalid_length, 4}},
            {"Zm9vYh==", false, {trailing_bits, 5}},      {"Zm9vYmF=", true, {trailing_bits, 6}},
            {"Zm9vYg=", true, {incomplete_padding, 7}},   {"Zm9vYg===", false, {misplaced_padding, 8}},
            {"Z===", true, {misplaced_padding, 1}},       {"Zm9vYg==Zm9v", false, {data_after_padding, 8}},
            {"Zm9v\nYmFy", false, {invalid_character, 4}}, {"Zm9vYg==\n", true, {invalid_character, 8}},
        };
        for (const auto& v : strict_faults) check(strict_decodes(v.text, v.url, {}, v.fault), "base64 strict decode, fault");
    }
    check(strict_decodes("Zm9vYg", true, bytes("foob")) && strict_decodes("Zm9vYg==", false, bytes("foob")),
          "base64 strict decode, padding optional and required");

    // The test vectors of RFC 4648, both alphabets.
    constexpr std::string_view rfc32[][3] = {{"", "", ""},
                                             {"f", "MY======", "CO======"},
                                             {"fo", "MZXQ====", "CPNG===="},
                                             {"foo", "MZXW6===", "CPNMU==="},
                                             {"foob", "MZXW6YQ=", "CPNMUOG="},
                                             {"fooba", "MZXW6YTB", "CPNMUOJ1"},
                                             {"foobar", "MZXW6YTBOI======", "CPNMUOJ1E8======"}};
    for (const auto& v : rfc32) {
        for (bool hex : {false, true}) {
            // `hex` counts as 0 or 1, so 1 + hex selects the column: the standard alphabet in the
            // second, the extended hex one in the third.
            check(base32_encode(bytes(v[0]), hex) == v[1 + hex], "base32 encode");
            check(base32_decodes(v[1 + hex], hex, false, bytes(v[0])), "base32 decode");
        }
    }
    check(base32_decodes("mzxw6ytb", false, true, bytes("fooba")) && base32_decodes("cpnmuoj1", true, true, bytes("fooba")),
          "base32 decode, case folded");
    {
        using enum base32::DecodeStatus;
        // The block keeps the bare status names apart from those of the other codecs, some of
        // which are spelled alike. A last group can hold 2, 4, 5 or 7 digits, so one digit or
        // three is bad_padding at the first "=". In "MY=A====" that first "=" is named and not the
        // "A". In "MZ======" the "Z" is 25 = 11001, whose low two bits are left over and not zero.
        constexpr struct {
            std::string_view text;
            bool hex, casefold;
            Base32Fault fault;
        } base32_faults[] = {
            {"MY=====", false, false, {bad_length, 7}},      {"my======", false, false, {bad_character, 0}},
            {"CPNMUOJW", true, false, {bad_character, 7}},   {"M=======", false, false, {bad_padding, 1}},
            {"MZX=====", false, false, {bad_padding, 3}},    {"MY=A====", false, false, {bad_padding, 2}},
            {"MY======MZXW6YTB", false, false, {bad_padding, 2}}, {"MZ======", false, false, {trailing_bits, 1}},
        };
        for (const auto& v : base32_faults) {
            check(base32_decodes(v.text, v.hex, v.casefold, {}, v.fault), "base32 decode, fault");
        }
    }

    check(ascii85_encode(bytes("Man "), {}) == "9jqo^", "ascii85 encode");
    check(ascii85_encode(bytes({"Man \0\0\0\0", 8}), {}) == "9jqo^z", "ascii85 encode, zeros as z");
    // Four spaces are written in digits unless folding is asked for. The decoder has no such
    // switch: it takes "y" in the framed case further down without being told.
    check(ascii85_encode(bytes("    "), {}) == "+<VdL" && ascii85_encode(bytes("    "), {.fold_spaces = true}) == "y",
          "ascii85 encode, spaces as y");
    check(ascii85_encode(bytes("Ma"), {}) == "9jn" && ascii85_encode(bytes("Man"), {}) == "9jqo" &&
              ascii85_encode(bytes("M"), {}) == "9`",
          "ascii85 encode, short last group");
    check(ascii85_encode(bytes("Man Ma"), {.adobe = true}) == "<~9jqo^9jn~>" &&
              ascii85_encode({}, {.adobe = true}) == "<~~>",
          "ascii85 encode, framed");
    check(ascii85_decodes("9jqo^z9jn", false, bytes({"Man \0\0\0\0Ma", 10})), "ascii85 decode");
    // White space is accepted before and after the frame and also inside a group. The first group
    // gives "Man " and the "y" four more spaces, eight bytes in all.
    check(ascii85_decodes(" <~9j qo\n^y~> ", true, bytes("Man     ")), "ascii85 decode, framed with white space");
    check(ascii85_decodes("s8W-!", false, Bytes(4, 0xFF)), "ascii85 decode, largest group");
    {
        using enum base85::DecodeStatus;
        // "s8W-!" is exactly 2^32 - 1, so raising the last digit by one overflows. Overflow is
        // reported at the first digit of its group, 0 or 5 here, while a bad character or a "z"
        // inside a group is reported at its own place. A missing end is reported at the length of
        // the text, 7 for "<~9jqo^".
        constexpr struct {
            std::string_view text;
            bool adobe;
            Base85Fault fault;
        } ascii85_faults[] = {
            {"s8W-\"", false, {overflow, 0}},    {"9jqo^uu", false, {overflow, 5}},
            {"9jzqo^", false, {z_inside_group, 2}}, {"9jqo^9", false, {lone_digit, 5}},
            {"9jqo^v", false, {bad_character, 5}},  {"9jqo^~>x", false, {after_end, 7}},
            {"9jqo^~>", true, {missing_start, 0}},  {"<~9jqo^", true, {missing_end, 7}},
        };
        for (const auto& v : ascii85_faults) check(ascii85_decodes(v.text, v.adobe, {}, v.fault), "ascii85 decode, fault");

        // The example of the Z85 definition.
        const Bytes hello = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
        check(z85_encode(hello) == "HelloWorld", "z85 encode");
        check(z85_decodes("HelloWorld", hello), "z85 decode");
        // A wrong length is reported as the length itself. Five times the highest digit is greater
        // than 2^32 - 1, and the fault names the start of that group, 5.
        check(z85_decodes("HelloWorl", {}, {bad_length, 9}) &&
                  z85_decodes("Hello~orld", {}, {bad_character, 5}) && z85_decodes("Hello#####", {}, {overflow, 5}),
              "z85 decode, faults");

        // Base85 in RFC 1924's alphabet, as git writes it.
        check(base85_encode(Bytes(4, 0xFF), false) == "|NsC0" && base85_encode(bytes("ABCD"), false) == "K|(`B",
              "base85 encode");
        // The fifth byte alone takes two digits, "Wd". With padding it is encoded as a whole group
        // of "e" and three zeros, five digits, and the zeros come back when that is decoded.
        check(base85_encode(bytes("abcde"), false) == "VPa!sWd" && base85_encode(bytes("abcde"), true) == "VPa!sWdHyG" &&
                  base85_encode(Bytes(3, 0xFF), false) == "|Ns9" && base85_encode({}, true).empty(),
              "base85 encode, last group");
        // The encoder writes three 0xFF bytes as "|Ns9", but "|NsB" must decode to the same. Its
        // value is at least 4294967210, still below 2^32, and only the dropped low byte differs.
        check(base85_decodes("VPa!sWd", bytes("abcde")) && base85_decodes("VPa!sWdHyG", bytes({"abcde\0\0\0", 8})) &&
                  base85_decodes("|NsC0", Bytes(4, 0xFF)) && base85_decodes("|NsB", Bytes(3, 0xFF)),
              "base85 decode");
        // "|NsC" followed by a zero digit would be exactly 2^32 - 1. Its overflow here shows that
        // a short group is filled with a higher digit, not with zero. Within a group a bad
        // character comes before overflow, as the quote at 7 shows; across groups the earlier one
        // wins, so the last text reports 0 and not its line feed.
        constexpr struct {
            std::string_view text;
            Base85Fault fault;
        } base85_faults[] = {
            {"|NsC1", {overflow, 0}},     {"K|(`B|NsC", {overflow, 5}},  {"K|(`BW", {lone_digit, 5}},
            {"K|(`.", {bad_character, 4}}, {"K|(`B~~\"", {bad_character, 7}}, {"~~~~~K|(`\n", {overflow, 0}},
        };
        for (const auto& v : base85_faults) check(base85_decodes(v.text, {}, v.fault), "base85 decode, fault");
    }

    // "#" is 32 + 3, the length of the line. The 24 bits of "Cat" split into 16, 54, 5 and 52, and
    // adding 32 to each gives "0V%T".
    check(uu_encode(bytes("Cat"), false) == "#0V%T\n", "uu encode");
    check(uu_encode({}, false) == " \n" && uu_encode({}, true) == "`\n", "uu encode, empty");
    check(uu_encode(Bytes(3, 0), true) == "#````\n", "uu encode, zeros with backticks");
    check(uu_decodes("#0V%T\n", bytes("Cat")), "uu decode");

    struct Pair {
        std::string_view in, out;
    };
    // The last vector holds 0x90, the run marker of the run-length coding, and is encoded like
    // other data: 5 bytes are 40 bits and so 7 characters. Compressing runs is a separate step.
    constexpr Pair hqx_vectors[] = {{{"\x00", 1}, "!!"},   {"\xff", "r`"},     {"ab", "B@)"},     {"abc", "B@*M"},
                                    {"abcd", "B@*MC!"}, {"\xff\xff\xff", "rrrr"}, {{"\x90\x00\x0a\x0d:", 5}, "N!!+$6S"}};
    for (const auto& v : hqx_vectors) check(hqx_encode(bytes(v.in)) == v.out, "hqx encode");
    check(hqx_decodes(bytes("B@*M:"), bytes("abc"), true), "hqx decode to the colon");
    // Two characters are 12 bits, one byte and four bits that are dropped. The letters behind the
    // colon must not add to the output.
    check(hqx_decodes(bytes("!!:zz"), Bytes(1, 0), true), "hqx decode stops at the colon");
    check(hqx_decodes(bytes("B@\r\n*M"), bytes("abc"), false), "hqx decode skips line ends");

    // The literal is split after \x90 because "c" is a hex digit: written in one piece, the escape
    // would take in the three letters as well.
    const Bytes runs = bytes("aaaaab\x90" "ccc");
    // A run is written as the byte, 0x90 and the total count, so five "a" become three bytes. A
    // literal 0x90 becomes 0x90 with a zero count. Three "c" stay as they are, since the coded
    // form would be just as long.
    const Bytes coded = {'a', 0x90, 5, 'b', 0x90, 0, 'c', 'c', 'c'};
    check(rle_encode(runs) == coded, "rle encode");
    check(rle_decodes(coded, runs), "rle decode");
    // The count is one byte, so a run of 300 is divided into 255 and 45, with the byte repeated
    // before the second count.
    check(rle_encode(Bytes(300, 'x')) == Bytes({'x', 0x90, 255, 'x', 0x90, 45}), "rle encode, long run");

    for (bool fast : {false, true}) {
        // The blank is encoded because it stands at the end of a line; the one inside a header, in
        // the next case, becomes "_" instead, which is why a real underscore there has to be
        // written "=5F".
        check(qp_encode_text(bytes("a=b \n"), {}, fast) == "a=3Db=20\n", "qp encode");
        check(qp_encode_text(bytes("a b_"), {.header = true}, fast) == "a_b=5F", "qp encode, header");
        // A line has at most 76 characters including the "=" of the soft break, which leaves 75
        // for data.
        check(qp_encode_text(Bytes(80, 'x'), {}, fast) == std::string(75, 'x') + "=\n" + std::string(5, 'x'),
              "qp encode, soft break");
        // This covers an escape in upper case and one in lower case, and a soft break ended by CR
        // LF that must vanish completely.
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
    // The seed is fixed, so a failure repeats on the next run. It must not be zero, as the shifts
    // and exclusive-ors below would then yield zero for good.
    std::uint64_t state = 0x2545F4914F6CDD1Du;
    Bytes pool(1024 + 16);
    for (auto& b : pool) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        b = static_cast<std::uint8_t>(state);
    }
    const Kernels& best = *kernels_for(best_level(detect_cpu()));
    // Lengths go 0 to 199 one by one and then 200, 207 and so on up to 515. Below 64 all 16 start
    // offsets in the pool are used, from there on 0, 5, 10 and 15, which keeps the run short. The
    // largest end, 515 + 15, lies well inside the pool.
    for (std::size_t n = 0; n <= 520; n += (n < 200 ? 1 : 7)) {
        for (std::size_t offset = 0; offset < 16; offset += (n < 64 ? 1 : 5)) {
            const Bytes in(pool.begin() + static_cast<std::ptrdiff_t>(offset),
                           pool.begin() + static_cast<std::ptrdiff_t>(offset + n));
            const std::string hex_text = hex_model(in);
            check(hex_encode(in) == hex_text, "hex encode against the model", n);
            // The scalar core and the best kernel write into separate buffers and are both held
            // against the model, so a fault that they share is still found.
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

            for (bool padding : {false, true}) {
                const std::string url = base64url_model(in, padding);
                check(base64url_encode(in, padding) == url, "base64url encode against the model", n);
                Bytes out(base64::url_encoded_size(n, padding));
                out.resize(best.base64url_encode(in, out.data(), padding));
                check(text(out) == url, "base64url encode, best kernel, against the model", n);
                check(strict_decodes(url, true, in), "base64url round trip", n);
                // The buffer last held the encoded text. Assigning zeros at the decoder's bound
                // both resizes it and clears that text, so old bytes cannot pass for decoded ones.
                out.assign(base64::decoded_bound(url.size()), 0);
                const auto got = best.base64url_decode(bytes(url), out.data());
                out.resize(got.written);
                check(got.status == base64::StrictStatus::ok && out == in, "base64url round trip, best kernel", n);
            }
            {
                // The strict decoder refuses a line feed as an invalid character, so the model is
                // used without the newline here.
                const std::string b64 = base64_model(in, false);
                check(strict_decodes(b64, false, in), "base64 strict round trip", n);
                Bytes out(base64::decoded_bound(b64.size()));
                const auto got = best.base64_strict_decode(bytes(b64), out.data());
                out.resize(got.written);
                check(got.status == base64::StrictStatus::ok && out == in, "base64 strict round trip, best kernel", n);
            }

            for (bool hex : {false, true}) {
                const std::string b32 = base32_model(in, hex);
                check(base32_encode(in, hex) == b32, "base32 encode against the model", n);
                Bytes out(base32::encoded_size(n));
                best.base32_encode(in, out.data(), hex);
                check(text(out) == b32, "base32 encode, best kernel, against the model", n);
                check(base32_decodes(b32, hex, false, in), "base32 round trip", n);
                // Lower case through the case-folding map of the best kernel.
                Bytes lower = bytes(b32);
                for (auto& c : lower) c = static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
                out.assign(base32::decoded_bound(lower.size()), 0);
                const auto got = best.base32_decode(lower, out.data(), hex, true);
                out.resize(got.written);
                check(got.status == base32::DecodeStatus::ok && out == in, "base32 round trip, best kernel, folded", n);
            }

            // Ascii85 also over a copy with groups of zeros and of spaces, for "z" and "y".
            const Bytes groups = [&] {
                Bytes copy = in;
                // Whole groups are overwritten at 4, 16, 28, 40 and so on, zeros where the offset
                // modulo 24 is 4 and spaces at the others. The offsets are multiples of four, so
                // each fill is exactly one group and really yields a "z" or "y". Inputs below 8
                // bytes stay unchanged.
                for (std::size_t at = 4; at + 4 <= n; at += 12) std::memset(&copy[at], at % 24 == 4 ? 0 : ' ', 4);
                return copy;
            }();
            for (const Bytes* data : {&in, &groups}) {
                for (bool adobe : {false, true}) {
                    // Folding is switched on only for the prepared copy, and the model gets the
                    // same choice; otherwise the two would disagree about groups of spaces.
                    const base85::Ascii85Options options{.fold_spaces = data == &groups, .adobe = adobe};
                    std::string a85 = base85_model(*data, ascii85_digits, true, options.fold_spaces);
                    if (adobe) a85 = "<~" + a85 + "~>";
                    check(ascii85_encode(*data, options) == a85, "ascii85 encode against the model", data->size());
                    Bytes out(base85::ascii85_encoded_bound(data->size(), options));
                    out.resize(best.ascii85_encode(*data, out.data(), options));
                    check(text(out) == a85, "ascii85 encode, best kernel, against the model", data->size());
                    check(ascii85_decodes(a85, adobe, *data), "ascii85 round trip", data->size());
                    const Bytes coded = bytes(a85);
                    // The kernel's own count of abbreviations sets the buffer size here, so that
                    // function is exercised together with the decoder that depends on it.
                    out.assign(base85::ascii85_decoded_bound(coded.size(), best.ascii85_abbreviations(coded)), 0);
                    const auto got = best.ascii85_decode(coded, out.data(), out.size(), adobe);
                    out.resize(got.written);
                    check(got.status == base85::DecodeStatus::ok && out == *data, "ascii85 round trip, best kernel",
                          data->size());
                }
            }
            if (n % 4 == 0) {
                const std::string z85 = base85_model(in, base85::z85_alphabet, false, false);
                check(z85_encode(in) == z85, "z85 encode against the model", n);
                Bytes out(n / 4 * 5);
                best.z85_encode(in, out.data());
                check(text(out) == z85, "z85 encode, best kernel, against the model", n);
                check(z85_decodes(z85, in), "z85 round trip", n);
                out.assign(n, 0);
                check(best.z85_decode(bytes(z85), out.data()).status == base85::DecodeStatus::ok && out == in,
                      "z85 round trip, best kernel", n);
            }
            for (bool pad : {false, true}) {
                // Padded, the last group is a whole one of the zero-filled data.
                Bytes filled = in;
                // Rounding up to a multiple of four turns 5 bytes into 8 and leaves 0 and 4 alone.
                // The padded text decodes to this filled copy and not to the original, so the
                // round trips below compare with it.
                if (pad) filled.resize((n + 3) / 4 * 4, 0);
                const std::string b85 = base85_model(filled, base85::base85_alphabet, false, false);
                check(base85_encode(in, pad) == b85, "base85 encode against the model", n);
                Bytes out(b85.size());
                best.base85_encode(in, out.data(), pad);
                check(text(out) == b85, "base85 encode, best kernel, against the model", n);
                check(base85_decodes(b85, filled), "base85 round trip", n);
                out.assign(filled.size(), 0);
                check(best.base85_decode(bytes(b85), out.data()).status == base85::DecodeStatus::ok && out == filled,
                      "base85 round trip, best kernel", n);
            }

            // BinHex text has no padding, so the plain bit model is already the whole expected
            // result.
            check(hqx_encode(in) == bit_model(in, hqx::alphabet, 6), "hqx encode against the model", n);
            Bytes hqx_text = bytes(hqx_encode(in));
            hqx_text.push_back(':');
            check(hqx_decodes(hqx_text, in, true), "hqx round trip", n);

            check(rle_decodes(rle_encode(in), in), "rle round trip", n);
            Bytes runs;
            // Random bytes seldom repeat, so runs are made from them: byte b gives 1 + b % 7
            // copies, of 0x90 when b is divisible by 3 and of b otherwise. The byte 9 gives three
            // times 0x90, the byte 10 four times 10. This brings out the run counts and the
            // escaping of the marker together.
            for (std::uint8_t b : in) runs.insert(runs.end(), 1 + b % 7, b % 3 ? b : 0x90);
            check(rle_decodes(rle_encode(runs), runs), "rle round trip of runs", runs.size());

            // The register's start value affects every later step, so each input is run from three
            // of them, and both implementations must agree with the model.
            for (std::uint16_t start : {0, 0xFFFF, 0x1D0F}) {
                const std::uint16_t expected = ccitt_model(in, start);
                check(crc::portable::ccitt(in, start) == expected && best.crc_ccitt(in, start) == expected,
                      "crc-ccitt against the bitwise model", n);
            }

            // The encoder writes a single line, and its length character can only express so many
            // bytes.
            if (n <= uu::max_line_bytes) {
                // With backticks: 0 is "`", any other value v is " " + v.
                constexpr const char* uu_alphabet =
                    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
                std::string uu_text = bit_model(in, uu_alphabet, 6);
                while (uu_text.size() % 4) uu_text += '`';
                // The length goes through the same alphabet as the data, so an empty line is "`"
                // and a line feed. The data was filled up to whole groups of four with backticks,
                // which stand for zero bits.
                uu_text = uu_alphabet[n] + uu_text + "\n";
                check(uu_encode(in, true) == uu_text, "uu encode against the model", n);
                check(uu_decodes(uu_text, in), "uu round trip", n);
            }

            // Quoted-printable has no model here: the plain encoder's text is the standard for the
            // fast one. Both decoders then read that same text and are compared with each other.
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
            // The rounds take turns with three kinds of input: arbitrary bytes, which nearly
            // always must be refused, hex digits in both cases, and Base64 characters with about
            // one in fifty replaced by an arbitrary byte. The last two are needed to reach the
            // success paths and single bad positions.
            switch (round % 3) {
                case 0: c = static_cast<std::uint8_t>(r); break;
                case 1: c = static_cast<std::uint8_t>("0123456789abcdefABCDEF"[r % 22]); break;
                default: c = r % 50 ? static_cast<std::uint8_t>(base64::alphabet[r % 64]) : static_cast<std::uint8_t>(r);
            }
        }
        std::uint8_t got[32], want[33];
        const bool decoded = hex::arm::neon::Block<Vec128>::decode(in, got);
        const bool expected = hex::decode({in, 32}, want, digit_value_table.data()) == hex::DecodeStatus::ok;
        // The verdicts must agree first. The 16 bytes are compared only if the block was accepted,
        // since a refused block promises no output.
        check(decoded == expected && (!decoded || std::memcmp(got, want, 16) == 0), "generic hex decode on NEON", 32);

        // A whole vector of 16 bytes is loaded, but only the first 12 are encoded, giving 16
        // characters. The scalar core is therefore given 12 bytes and no newline.
        base64::arm::neon::encode_groups(Vec128::load(in), Vec128::table(base64::tables::spread_at_0.bytes)).store(got);
        base64::encode({in, 12}, want, false);
        check(std::memcmp(got, want, 16) == 0, "generic base64 encode on NEON", 12);

        const std::uint64_t dirty = base64::arm::neon::DecodeBlock<Vec128>::decode(in, got);
        std::uint64_t outside = 0;
        // Bit k is set when character k has no value below 64 in the decoding map. Comparing whole
        // masks also catches a block that is rightly refused but with the wrong position marked.
        for (int k = 0; k < 16; ++k) outside |= std::uint64_t{base64::decode_map[in[k]] >= 64} << k;
        bool same = dirty == outside;
        // The bytes are compared only for a block without foreign characters. The scalar decoder
        // skips such characters and moves the rest together, so its output would not correspond to
        // the block's.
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
    // A nonzero status lets a build or test runner notice a failure without reading the output.
    return failed ? 1 : 0;
}
