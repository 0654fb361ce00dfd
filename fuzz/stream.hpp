// The one-shot results that the stream facade is held to, for the C++ driver of the
// streams (tests/cross/streams.cpp) and the stream fuzz targets: each format's core
// on the whole input, its fault as the message the one-shot function raises and
// the offset, and a runner that codes an input in given pieces with a given room
// per call. Uses the cores, the facade and nothing else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"
#include "kernels/stream.hpp"

namespace fuzz::streams {

using namespace morlix;
using fuzz::fast_levels;
using fuzz::reference_kernels;
using stream::Status;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The outcome of one run, from a one-shot core or from a stream, so that the two can be compared.
// On a fault, equality leaves `out` aside, so check_levels compares the bytes of two stream runs
// separately.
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

// For failure reports: bytes 0x20 to 0x7E stand as they are and the others as escapes, so 0x0A
// prints as \x0a. A backslash is not escaped, so the text cannot be parsed back without doubt.
inline std::string show(const Outcome& o) {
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
inline Outcome run(Coder& coder, const Bytes& in, const std::vector<std::size_t>& cuts, std::size_t room, Call call) {
    Outcome outcome;
    std::size_t from = 0;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        // The cuts must ascend and stay within the input, as plan() makes them, or `to - from`
        // would wrap. n cuts give n + 1 pieces; equal cuts give an empty piece, which is still
        // passed to the coder.
        const std::size_t to = k < cuts.size() ? cuts[k] : in.size();
        const bool final = k == cuts.size();
        std::span<const std::uint8_t> piece(in.data() + from, to - from);
        for (int rounds = 0;; ++rounds) {
            const std::size_t bound = coder.bound(piece.size(), final);
            // The bound is asked anew each round, for what is left of the piece. A chosen room is
            // raised to the coder's least room, so a plan with room 1 still hands over as much as
            // the coder says it needs.
            const std::size_t capacity = room ? std::max(room, coder.least_room()) : bound;
            // The extra byte keeps the vector non-empty, so that data() points at storage even
            // when the capacity is 0.
            Bytes out(capacity + 1);
            const stream::Step step = call(coder, piece, out.data(), capacity, final);
            // Three breaches of the contract: more bytes reported than there was room for, a full
            // output although the coder's own bound was granted, or a piece not finished after
            // some 100000 rounds, which keeps a coder that makes no progress from looping forever.
            if (step.written > capacity || (room == 0 && step.status == Status::output_full) || rounds > 100000) {
                outcome.error = true;
                outcome.message = "bad step";
                return outcome;
            }
            // The bytes are kept before the status is looked at, so those written in the call that
            // reports a fault count too.
            outcome.out.insert(outcome.out.end(), out.begin(), out.begin() + step.written);
            piece = piece.subspan(step.consumed);
            if (step.status == Status::error) {
                const stream::Fault fault = coder.fault();
                outcome.error = true;
                outcome.message = fault.message;
                outcome.offset = fault.offset;
                return outcome;
            }
            // After a full output the unconsumed rest of the piece is offered again with the same
            // final flag. Any other status ends the piece, and the next one starts at `to`
            // whatever was consumed, so the coder must have taken all of it by then.
            if (step.status == Status::output_full) continue;
            break;
        }
        from = to;
    }
    return outcome;
}

// Gives the encoder the call shape that run() expects; decode_call does the same for the decoder,
// so one runner serves both.
inline stream::Step encode_call(stream::Encoder& e, std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t cap,
                         bool final) {
    return e.encode(in, out, cap, final);
}
inline stream::Step decode_call(stream::Decoder& d, std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t cap,
                         bool final) {
    return d.decode(in, out, cap, final);
}

// The one-shot result; on a fault, the pairs before the first bad digit, which a
// stream has written by the time it hears of the fault.
inline Outcome hex_one_shot(const Bytes& in) {
    Outcome o;
    std::size_t at = 0;
    while (at < in.size() && digit_value_table[in[at]] <= 15) ++at;
    // Both digits of a pair must lie before the first bad one: with `at` 3 only the pair at 0 is
    // decoded, and the third digit is left out.
    for (std::size_t k = 0; k + 1 < at; k += 2) {
        o.out.push_back(static_cast<std::uint8_t>(digit_value_table[in[k]] << 4 | digit_value_table[in[k + 1]]));
    }
    // The odd length is tested first and so hides a bad digit: "4g5" gives the length fault at
    // offset 2, while "4g" gives the bad digit at 1. hex_immediate has the two tests the other way
    // round.
    if (in.size() % 2) return {o.out, true, "Odd-length string", in.size() - 1};
    if (at < in.size()) return {o.out, true, "Non-hexadecimal digit found", at};
    return o;
}

// Hex read past the bytes of a skip mode: the first bad digit at once, an odd count
// of digits at the last one.
inline Outcome hex_immediate(const Bytes& in) {
    Outcome o;
    std::size_t at = 0;
    while (at < in.size() && digit_value_table[in[at]] <= 15) ++at;
    for (std::size_t k = 0; k + 1 < at; k += 2) {
        o.out.push_back(static_cast<std::uint8_t>(digit_value_table[in[k]] << 4 | digit_value_table[in[k + 1]]));
    }
    // The bad digit wins here: "4g5" faults at offset 1, not at 2 for its odd length as in
    // hex_one_shot.
    if (at < in.size()) return {o.out, true, "Non-hexadecimal digit found", at};
    if (in.size() % 2) return {o.out, true, "Odd-length string", in.size() - 1};
    return o;
}

// Both faults are placed at the end of the text, in.size(), and not at a character. The number in
// the excess message is the count of data characters, so it can differ from the offset.
inline Outcome base64_one_shot(const Bytes& in) {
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

// The format must hold exactly one number conversion, since one number is passed. A text longer
// than 199 characters would be cut short.
inline std::string format_number(const char* f, unsigned long long n) {
    char text[200];
    std::snprintf(text, sizeof text, f, n);
    return text;
}

inline Outcome base32_one_shot(const Bytes& in, bool hex, bool casefold) {
    Outcome o;
    o.out.resize(base32::decoded_bound(in.size()) + 8);
    const base32::DecodeResult r = base32::decode(in, o.out.data(), hex, casefold);
    o.out.resize(r.written);
    const char* f = nullptr;
    switch (r.status) {
        case base32::DecodeStatus::ok: return o;
        // The core's offset serves here both as the length printed in the message and as the place
        // of the fault. The words "length of" matter: skipped_one_shot looks for them to leave the
        // number unmapped.
        case base32::DecodeStatus::bad_length:
            f = "Incorrect padding: the length of base32 data (%zu) is not a multiple of 8";
            break;
        case base32::DecodeStatus::bad_character: f = "Non-base32 character at position %zu"; break;
        case base32::DecodeStatus::bad_padding: f = "Incorrect padding at position %zu"; break;
        case base32::DecodeStatus::trailing_bits:
            f = "Non-zero bits after the data in the character at position %zu";
            break;
    }
    return {o.out, true, format_number(f, r.offset), r.offset};
}

// Unlike the Base64 and Base32 results above, a fault here drops the bytes decoded so far; the
// comparison of outcomes does not look at them.
inline Outcome strict_one_shot(const Bytes& in, bool url) {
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
            // Only 0x21 to 0x7E are shown as characters, without the quote and the backslash. A
            // space therefore reads 0x20 and a quote 0x27. The stream must choose the same form,
            // as messages are compared whole.
            if (c > 0x20 && c < 0x7F && c != '\'' && c != '\\') {
                std::snprintf(m, sizeof m, "Invalid character '%c' at offset %llu", static_cast<char>(c), at);
            } else {
                std::snprintf(m, sizeof m, "Invalid character 0x%02x at offset %llu", c, at);
            }
            return {{}, true, m, at};
        }
        case base64::StrictStatus::misplaced_padding:
            return {{}, true, format_number("Misplaced padding character '=' at offset %llu", at), at};
        case base64::StrictStatus::data_after_padding:
            return {{}, true, format_number("Data character after padding at offset %llu", at), at};
        case base64::StrictStatus::incomplete_padding:
            return {{}, true, format_number("Incomplete padding: the text ends at offset %llu", at), at};
        case base64::StrictStatus::missing_padding:
            return {{}, true,
                    format_number("Missing padding: the text ends at offset %llu, not at a multiple of 4 characters", at), at};
        case base64::StrictStatus::invalid_length:
            return {{}, true, format_number("Invalid length: the last group has one character, at offset %llu", at), at};
        case base64::StrictStatus::trailing_bits:
            return {{}, true, format_number("Non-zero trailing bits in the character at offset %llu", at), at};
    }
    return o;
}

inline Outcome z85_one_shot(const Bytes& in) {
    Outcome o;
    // Four bytes for every whole group of five characters, and one group more: 12 characters get 2
    // * 4 + 4 = 12 bytes.
    o.out.resize(in.size() / 5 * 4 + 4);
    const base85::DecodeResult r = base85::z85_decode(in, o.out.data());
    o.out.resize(r.written);
    switch (r.status) {
        case base85::DecodeStatus::ok: return o;
        case base85::DecodeStatus::bad_length:
            return {{}, true, format_number("The length of Z85 data (%zu) is not a multiple of 5", r.offset), r.offset};
        case base85::DecodeStatus::bad_character:
            return {{}, true, format_number("Non-base85 character at position %zu", r.offset), r.offset};
        case base85::DecodeStatus::overflow:
            return {{}, true, format_number("Base85 group at position %zu is worth more than 2**32 - 1", r.offset), r.offset};
        // A status that is not expected of this decoder becomes an outcome of its own, so that it
        // shows up as a mismatch rather than passing as a success.
        default: return {{}, true, "unexpected", 0};
    }
}

inline Outcome base85_one_shot(const Bytes& in) {
    Outcome o;
    o.out.resize(base85::base85_decoded_size(in.size()));
    const base85::DecodeResult r = base85::base85_decode(in, o.out.data());
    o.out.resize(r.written);
    switch (r.status) {
        case base85::DecodeStatus::ok: return o;
        case base85::DecodeStatus::bad_character:
            return {{}, true, format_number("Non-base85 character at position %zu", r.offset), r.offset};
        // Five base85 digits reach 85^5 - 1 = 4437053124, above the 4294967295 that four bytes
        // hold, so a group of valid digits can still be a fault.
        case base85::DecodeStatus::overflow:
            return {{}, true, format_number("Base85 group at position %zu is worth more than 2**32 - 1", r.offset), r.offset};
        case base85::DecodeStatus::lone_digit:
            return {{}, true, format_number("Base85 data ends in a group of one character, at position %zu", r.offset),
                    r.offset};
        default: return {{}, true, "unexpected", 0};
    }
}

inline Outcome ascii85_one_shot(const Bytes& in, bool adobe) {
    Outcome o;
    // The bound takes the count of abbreviations because a "z" or "y" is one character that stands
    // for four bytes, far more than the four bytes per five characters of ordinary groups.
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
        // The fallback keeps a conversion too, because format_number passes one number to
        // whichever format was chosen.
        default: f = "unexpected %zu"; break;
    }
    return {o.out, true, format_number(f, r.offset), r.offset};
}

// The one-shot outcome on the text without the bytes a skip mode passes over, its
// offsets mapped back; a length in a message stays the clean text's.
template <typename Alphabet, typename OneShot>
Outcome skipped_one_shot(const Bytes& in, stream::Skip skip, const Alphabet& alphabet, OneShot one_shot) {
    Bytes clean;
    // where[i] is the place in `in` of the i-th kept byte, so it grows in step with `clean`.
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint8_t c = in[i];
        bool pass = false;
        switch (skip) {
            case stream::Skip::lines:
                // A CR is passed over only right before an LF; a lone one stays and reaches the
                // decoder. In CR CR LF the first CR is kept and the other two bytes are dropped.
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
        // With white space skipped, "4 1g" becomes "41g" with places 0, 2, 3, so a fault at 2 maps
        // to 3. A fault at or past the end of the clean text maps to the end of the whole text,
        // after any skipped bytes there.
        const std::size_t mapped = o.offset < where.size() ? where[o.offset] : in.size();
        const std::string from = std::to_string(o.offset), to = std::to_string(mapped);
        const bool length = o.message.find("length of") != std::string::npos;
        if (!length) {
            // The last match is taken because a message may hold the same digits earlier: in
            // "Invalid character 0x20 at offset 2" only the final 2 is the offset. Messages
            // without the number, such as the hex ones, stay as they are.
            const std::size_t at = o.message.rfind(from);
            if (at != std::string::npos) o.message.replace(at, from.size(), to);
        }
        o.offset = mapped;
    }
    return o;
}

// The encoding of `in` in one line, then broken into lines of `wrap`.
inline Bytes wrapped(const Bytes& line, std::size_t wrap, bool crlf, bool newline) {
    Bytes out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // A break goes in only before a character that follows, so 14 characters at a wrap of 7
        // get one break and none at the end. Testing `wrap` first also avoids a division by zero
        // when there is no wrapping.
        if (wrap && i && i % wrap == 0) {
            if (crlf) out.push_back('\r');
            out.push_back('\n');
        }
        out.push_back(line[i]);
    }
    // The closing line end does not depend on the text: an empty line still gets one.
    if (newline) {
        if (crlf) out.push_back('\r');
        out.push_back('\n');
    }
    return out;
}

// Body lines: each line with its LF by the one-shot line rules; a fault at the
// first byte those rules refuse.
inline Outcome uu_lines_one_shot(const Bytes& in) {
    Outcome expected;
    std::size_t at = 0;
    while (at < in.size()) {
        std::size_t stop = at;
        while (stop < in.size() && in[stop] != '\n') ++stop;
        // The LF belongs to its line; the last line may have none.
        if (stop < in.size()) ++stop;
        const std::span<const std::uint8_t> line(in.data() + at, stop - at);
        Bytes part(uu::decoded_size(line));
        if (uu::decode(line, part.size(), part.data()) != uu::DecodeStatus::ok) {
            // The offset: the first byte the line rules refuse.
            const std::size_t positions = (4 * part.size() + 2) / 3;
            // Index 0 is the length character, so the data starts at 1. n bytes take 4n / 3
            // characters rounded up: 1 byte gives (4 + 2) / 3 = 2, and 45 bytes give 60. Up to
            // there a character must have a value below 64; after that it must be a filler.
            std::size_t k = 1;
            bool illegal = false;
            for (; k < line.size(); ++k) {
                if (k <= positions ? uu::data_value(line[k]) >= 64 : !uu::is_trailing_filler(line[k])) {
                    illegal = k <= positions;
                    break;
                }
            }
            // `k` counts within the line, so its start is added: index 3 of a line at 10 is offset
            // 13. The assignment also discards the bytes of earlier lines.
            expected = {{}, true, illegal ? "Illegal char" : "Trailing garbage", at + k};
            break;
        }
        expected.out.insert(expected.out.end(), part.begin(), part.end());
        at = stop;
    }
    return expected;
}

// A fuzz input read as: a byte of choices for the target, a byte for the room of
// each call (below 4: as much as the bound asks), a count of cuts and their piece
// lengths, then the data.
struct Plan {
    std::uint8_t choice = 0;
    std::size_t room = 0;
    // Ends of the pieces as offsets into `data`, ascending, possibly equal, never past its end.
    // The last piece, from the last cut to the end, is not listed.
    std::vector<std::size_t> cuts;
    Bytes data;
};

// False means the input is too short for its own header, and the plan must not be used. The cuts
// are appended, so `p` should come in fresh.
inline bool plan(const std::uint8_t* in, std::size_t size, Plan& p) {
    if (size < 3) return false;
    p.choice = in[0];
    // The remainder is 0 to 60, so bytes such as 61 and 122 also give 0 and with it the full
    // bound.
    p.room = in[1] < 4 ? 0 : in[1] % 61;
    const std::size_t count = in[2] % 9;
    if (size < 3 + count) return false;
    std::vector<std::size_t> lengths(in + 3, in + 3 + count);
    p.data.assign(in + 3 + count, in + size);
    std::size_t at = 0;
    for (const std::size_t length : lengths) {
        // Lengths are summed and held to the data's end: 3, 0, 200 over 10 bytes give cuts 3, 3,
        // 10, which makes pieces of 3, 0 and 7 bytes and an empty final one.
        at = std::min(p.data.size(), at + length);
        p.cuts.push_back(at);
    }
    return true;
}

// At the reference level and every level above it: the data in one piece gives the
// expected outcome, and in the planned pieces the same, with the same bytes before
// a fault.
template <typename Make, typename Call>
void check_levels(const Plan& p, const Bytes& in, const Outcome& expected, Make make, Call call) {
    std::vector<const Kernels*> levels = {&reference_kernels()};
    for (const Kernels* level : fast_levels()) levels.push_back(level);
    for (const Kernels* level : levels) {
        // Each run gets a coder of its own, since a coder carries state from call to call and the
        // second run must start clean.
        auto whole = make(*level);
        const Outcome one = run(whole, in, {}, 0, call);
        auto pieces = make(*level);
        const Outcome split = run(pieces, in, p.cuts, p.room, call);
        // The report is printed before the checks below, so that the input, cuts and level are
        // known when one of them fails.
        if (one != expected || split != expected || split.out != one.out) {
            std::fprintf(stderr, "input    %s\n", show(Outcome{in}).c_str());
            for (const std::size_t cut : p.cuts) std::fprintf(stderr, "cut at %zu\n", cut);
            std::fprintf(stderr, "level %s, room %zu, %zu cuts\nexpected %s\nwhole    %s\nsplit    %s\n",
                         level_name(level->level), p.room, p.cuts.size(), show(expected).c_str(), show(one).c_str(),
                         show(split).c_str());
        }
        FUZZ_CHECK(one == expected);
        FUZZ_CHECK(split == expected);
        // Needed besides the two checks above, which on a fault compare only message and offset:
        // the bytes written before it must not depend on the split or the room.
        FUZZ_CHECK(split.out == one.out);
    }
}

}  // namespace fuzz::streams
