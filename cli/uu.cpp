/*
 * Turns bytes into uuencoded data lines, and a uuencoded file back into bytes, both fed in pieces
 * of any size. The encoder keeps fewer than 45 bytes between calls and writes out complete lines,
 * converting runs of them in bulk and the odd ones singly. The decoder steps through its parts
 * line by line, from the prose before the begin line to what follows the end line, keeping an
 * unfinished line and its stream offset until the LF comes. Full-length data lines take a bulk
 * path and the rest go through the single-line path, which also moves the part on. When output
 * room runs out, both stop with output_full in a state from which a call with the unconsumed input
 * goes on.
 */
#include "cli/uu.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/uu.hpp"

namespace morlix::cli {

namespace {

constexpr std::size_t line_bytes = uu::max_line_bytes;
constexpr std::size_t line_size = uu::encoded_size(line_bytes);  // 62 with the LF

// Drops one CR at most, so that lines ended by CR LF and by LF read alike; a second CR would stay
// as part of the line.
std::span<const std::uint8_t> without_cr(std::span<const std::uint8_t> text) {
    if (!text.empty() && text.back() == '\r') return text.first(text.size() - 1);
    return text;
}

// The caller has already taken off the CR, so blanks before it are at the end here: "end  "
// matches, while " end" and "ending" do not.
bool is_end_line(std::span<const std::uint8_t> text) {
    // Trailing blanks are what mail software adds or keeps.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text = text.first(text.size() - 1);
    return text.size() == 3 && std::memcmp(text.data(), "end", 3) == 0;
}

// "begin", one space, the mode in octal, one space, the name: the name and mode, or
// nullopt for a line that is something else.
std::optional<UuHeader> begin_line(std::span<const std::uint8_t> text) {
    constexpr std::string_view begin = "begin ";
    if (text.size() < begin.size() || std::memcmp(text.data(), begin.data(), begin.size()) != 0) return std::nullopt;
    std::size_t i = begin.size();
    unsigned mode = 0;
    const std::size_t digits_start = i;
    // At most six digits are read, so a seventh is left where the space must be and the line is
    // refused.
    while (i < text.size() && text[i] >= '0' && text[i] <= '7' && i - digits_start < 6) {
        mode = mode * 8 + (text[i] - '0');
        ++i;
    }
    if (i == digits_start || i >= text.size() || text[i] != ' ') return std::nullopt;
    ++i;
    // The name needs at least one byte. It runs to the end of the line, inner and trailing spaces
    // included.
    if (i >= text.size()) return std::nullopt;
    // Only the permission bits are kept: a mode written as 100644 becomes 0644.
    return UuHeader{mode & 07777, std::string(reinterpret_cast<const char*>(text.data()) + i, text.size() - i)};
}

// Lines coded through the Base64 kernel at a time: their text stays in the
// first-level cache between the two steps.
constexpr std::size_t block_lines = 32;
constexpr std::size_t line_chars = 60;

// The uu character of a Base64 character (the grave accent for a zero value), and
// the Base64 character of a uu one, by masks and additions without a branch, which
// the compiler does sixteen or more at a time.
inline std::uint8_t mask(bool condition) noexcept { return static_cast<std::uint8_t>(-static_cast<int>(condition)); }

// Picks b where m is 0xFF and a where m is 0; m has to be one of these two, as mask() gives them.
inline std::uint8_t blend(std::uint8_t a, std::uint8_t b, std::uint8_t m) noexcept {
    return static_cast<std::uint8_t>((a & ~m) | (b & m));
}

// The thresholds rise, so each later blend overrides the earlier ones for the higher characters.
// For instance "a" (97) ends with the shift -39 and gives 58, which is 32 + 26; "+" (43) gets 48 +
// 3 and gives 94, which is 32 + 62. Negative shifts rely on the sum wrapping to eight bits.
inline std::uint8_t uu_character(std::uint8_t c) noexcept {
    // A-Z are the values 0-25, a-z 26-51, 0-9 52-61, then + and /; uu writes 32 + v.
    std::uint8_t shift = static_cast<std::uint8_t>(48 + (mask(c == '+') & 3));
    shift = blend(shift, 36, mask(c >= '0'));
    shift = blend(shift, static_cast<std::uint8_t>(-33), mask(c >= 'A'));
    shift = blend(shift, static_cast<std::uint8_t>(-39), mask(c >= 'a'));
    return blend(static_cast<std::uint8_t>(c + shift), uu::grave_accent, mask(c == 'A'));
}

// 0xFF for a byte that is no uu character (outside space to the grave accent).
inline std::uint8_t base64_character(std::uint8_t c) noexcept {
    // The six-bit mask makes the space (0) and the grave accent (0x40) the same zero value, so
    // both spellings of zero decode alike.
    const std::uint8_t v = static_cast<std::uint8_t>((c - 0x20) & 0x3F);
    // Here the thresholds fall, and the last blend that applies wins. The base shift serves 63: 63
    // - 16 is 47, "/". For 62 it is 3 less, giving 43, "+".
    std::uint8_t shift = static_cast<std::uint8_t>('/' - 63 + (mask(v == 62) & ('+' - '/' + 1)));
    shift = blend(shift, static_cast<std::uint8_t>('0' - 52), mask(v < 62));
    shift = blend(shift, static_cast<std::uint8_t>('a' - 26), mask(v < 52));
    shift = blend(shift, static_cast<std::uint8_t>('A'), mask(v < 26));
    // The subtraction wraps for bytes below the space, so one unsigned comparison checks both
    // ends: CR (0x0D) becomes 0xED and is refused.
    return blend(0xFF, static_cast<std::uint8_t>(v + shift), mask(static_cast<std::uint8_t>(c - 0x20) <= 0x40));
}

}  // namespace

void UuLineEncoder::encode_lines(const std::uint8_t* in, std::size_t lines, std::uint8_t* out) noexcept {
    std::uint8_t text[block_lines * line_chars];
    while (lines > 0) {
        const std::size_t n = std::min(lines, block_lines);
        // 45 bytes are a multiple of three and make exactly 60 characters with no padding, so many
        // lines can be coded in one call and cut apart every 60 characters.
        kernels_->base64_encode({in, n * line_bytes}, text, false);
        for (std::size_t k = 0; k < n; ++k) {
            // The length character of a full line: 32 + 45 is 77, "M".
            out[0] = 'M';
            const std::uint8_t* from = text + k * line_chars;
            for (std::size_t j = 0; j < line_chars; ++j) out[1 + j] = uu_character(from[j]);
            out[1 + line_chars] = '\n';
            out += line_size;
        }
        in += n * line_bytes;
        lines -= n;
    }
}

// The short last line counts as a full 62 bytes, because encode() asks for that much room before
// writing it. With 10 bytes pending, 80 more and final set, this gives (2 + 1) * 62 = 186.
std::size_t UuLineEncoder::bound(std::size_t n, bool final) const noexcept {
    return ((pending_ + n) / line_bytes + (final ? 1 : 0)) * line_size;
}

stream::Step UuLineEncoder::encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                                   bool final) noexcept {
    stream::Step step;
    const auto room = [&] { return capacity - step.written >= line_size; };
    if (pending_ > 0) {
        // A line begun in an earlier piece.
        const std::size_t take = std::min(line_bytes - pending_, in.size());
        // Checked before anything is copied, so that on output_full neither the pending line nor
        // the input has moved and the same call can be repeated with more room.
        if (pending_ + take == line_bytes && !room()) {
            step.status = stream::Status::output_full;
            return step;
        }
        std::memcpy(line_ + pending_, in.data(), take);
        pending_ += take;
        step.consumed = take;
        if (pending_ == line_bytes) {
            step.written += uu::encode({line_, line_bytes}, out, true);
            pending_ = 0;
        }
    }
    // Reached with nothing pending, either from the start or because the line above was just
    // completed. If a line is still pending, it has already taken the whole input.
    if (pending_ == 0) {
        const std::size_t lines =
            std::min((in.size() - step.consumed) / line_bytes, (capacity - step.written) / line_size);
        encode_lines(in.data() + step.consumed, lines, out + step.written);
        step.written += lines * line_size;
        step.consumed += lines * line_bytes;
        // A whole line is still unread, so it was the room that limited the run and not the input.
        // Past this test fewer than 45 bytes remain, which fit in line_.
        if (in.size() - step.consumed >= line_bytes) {
            step.status = stream::Status::output_full;
            return step;
        }
        const std::size_t rest = in.size() - step.consumed;
        std::memcpy(line_, in.data() + step.consumed, rest);
        pending_ = rest;
        step.consumed = in.size();
    }
    if (final) {
        if (pending_ > 0) {
            // The input has been taken in full by now, so after this output_full the caller goes
            // on with empty input and final still set; the pending bytes are kept for that call.
            if (!room()) {
                step.status = stream::Status::output_full;
                return step;
            }
            step.written += uu::encode({line_, pending_}, out + step.written, true);
            pending_ = 0;
        }
        step.status = stream::Status::finished;
    }
    return step;
}

// Everything but the kernel table returns to its initial value, including the header, the fault
// and the stream offset.
void UuFileDecoder::reset() noexcept { *this = UuFileDecoder(*kernels_); }

// The extra 64 covers the 63 bytes of room that decode() demands before each line, even one that
// writes less.
std::size_t UuFileDecoder::bound(std::size_t n, bool) const noexcept {
    // Encoded lines carry 45 bytes in 62: a little less than the text.
    return n + partial_.size() + 64;
}

// The result is false so that line() can return it directly. The failure stays: each later
// decode() call reports an error until reset().
bool UuFileDecoder::fail(std::uint64_t at, const char* message) noexcept {
    failed_ = true;
    fault_ = {at, message};
    return false;
}

std::size_t UuFileDecoder::whole_lines(std::span<const std::uint8_t> in, std::uint8_t*& out,
                                      std::size_t room) noexcept {
    std::uint8_t text[block_lines * line_chars];
    std::size_t taken = 0;
    std::size_t lines_left = room / line_bytes;
    while (lines_left > 0) {
        std::size_t n = 0;
        std::size_t at = taken;
        // The size test covers the 62 bytes of a line ending in LF, so in[end] can be read; the
        // extra byte of a CR LF line is tested separately below. A line cut by the end of the
        // piece is left for decode() to collect.
        while (n < block_lines && n < lines_left && at + line_size <= in.size() && in[at] == 'M') {
            const std::size_t end = at + 1 + line_chars;
            std::size_t next = 0;
            if (in[end] == '\n') {
                next = end + 1;
            } else if (in[end] == '\r' && end + 1 < in.size() && in[end + 1] == '\n') {
                next = end + 2;
            } else {
                break;
            }
            std::uint8_t any = 0;
            std::uint8_t* to = text + n * line_chars;
            for (std::size_t j = 0; j < line_chars; ++j) {
                to[j] = base64_character(in[at + 1 + j]);
                any |= to[j];
            }
            // A byte that is no uu character (CR and LF among them, which the core
            // reads as zero values) leaves the line to the core.
            if (any & 0x80) break;
            at = next;
            ++n;
        }
        if (n == 0) break;
        kernels_->base64_decode({text, n * line_chars}, out);
        out += n * line_bytes;
        taken = at;
        lines_left -= n;
        // A batch that is not full met a line it could not take, the end of the input or the limit
        // of the room, and another round would stop at the same place.
        if (n < block_lines) break;
    }
    return taken;
}

bool UuFileDecoder::line(std::span<const std::uint8_t> raw, std::uint64_t at, std::uint8_t*& out) noexcept {
    const std::span<const std::uint8_t> text = without_cr(raw);
    switch (part_) {
        case Part::before_begin:
            // Mail headers and prose before the file are passed over.
            if (auto header = begin_line(text)) {
                header_ = std::move(header);
                part_ = Part::data;
            }
            return true;
        case Part::data: {
            if (text.empty()) return fail(at, "empty line among the data lines");
            // Tested before the length is read, as these three bytes would otherwise be decoded as
            // data. The end line is accepted here even with no zero-length line before it.
            if (is_end_line(text)) {
                part_ = Part::after_end;
                return true;
            }
            const std::size_t length = uu::decoded_size(text);
            // Only the length counts for this line; anything after it is not looked at.
            if (length == 0) {
                part_ = Part::after_zero_line;
                return true;
            }
            switch (uu::decode(text, length, out)) {
                case uu::DecodeStatus::ok: break;
                case uu::DecodeStatus::illegal_char: return fail(at, "Illegal char");
                case uu::DecodeStatus::trailing_garbage: return fail(at, "Trailing garbage");
            }
            out += length;
            return true;
        }
        case Part::after_zero_line:
            // Nothing may stand between the zero-length line and the end line, not even an empty
            // line.
            if (!is_end_line(text)) return fail(at, "no end line after the last data line");
            part_ = Part::after_end;
            return true;
        case Part::after_end:
            // What follows a file (a signature, another message) is not its business.
            return true;
    }
    return true;
}

stream::Step UuFileDecoder::decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                                   bool final) noexcept {
    stream::Step step;
    if (failed_) {
        step.status = stream::Status::error;
        return step;
    }
    std::uint8_t* const start = out;
    // A data line writes at most 63 bytes.
    constexpr std::size_t most = 63;
    std::size_t i = 0;
    while (i < in.size()) {
        if (part_ == Part::after_end) {
            i = in.size();
            break;
        }
        // The bulk path may only start at the beginning of a line. An empty partial_ does not
        // prove that by itself: a first fragment over the limit is not stored and only sets
        // partial_too_long_.
        if (part_ == Part::data && partial_.empty() && !partial_too_long_) {
            i += whole_lines(in.subspan(i), out, capacity - static_cast<std::size_t>(out - start));
            if (i == in.size()) break;
        }
        // A length character holds a six-bit value, so 63 is the most a line can ask for. Stopping
        // here, between lines or before more of an unfinished one is taken, loses nothing: offset_
        // moves by what was consumed and partial_ is kept.
        if (static_cast<std::size_t>(capacity - (out - start)) < most) {
            step.consumed = i;
            step.written = static_cast<std::size_t>(out - start);
            offset_ += i;
            step.status = stream::Status::output_full;
            return step;
        }
        const auto* lf = static_cast<const std::uint8_t*>(std::memchr(in.data() + i, '\n', in.size() - i));
        const std::size_t end = lf ? static_cast<std::size_t>(lf - in.data()) : in.size();
        if (partial_.empty() && !partial_too_long_ && lf) {
            // The whole line is in this piece: coded where it stands.
            const std::uint64_t at = offset_ + i;
            if (!line(in.subspan(i, end - i), at, out)) {
                step.consumed = i;
                step.written = static_cast<std::size_t>(out - start);
                step.status = stream::Status::error;
                return step;
            }
            i = end + 1;
            continue;
        }
        // Recorded as a stream offset, since the line may be finished and found faulty in a later
        // call, whose input no longer holds its start.
        if (partial_.empty() && !partial_too_long_) line_start_ = offset_ + i;
        const std::size_t take = end - i;
        if (partial_.size() + take > max_line) {
            // From here on the stored bytes are no longer used; the flag alone decides what
            // happens at the LF, so memory stays bounded however long the line is.
            partial_too_long_ = true;
        } else {
            partial_.append(reinterpret_cast<const char*>(in.data()) + i, take);
        }
        i = end;
        if (!lf) break;
        ++i;
        if (partial_too_long_) {
            // Only prose before the begin line may run on like this.
            if (part_ != Part::before_begin) {
                fail(line_start_, "line too long for uuencoded data");
                step.consumed = i;
                step.written = static_cast<std::size_t>(out - start);
                step.status = stream::Status::error;
                return step;
            }
        } else if (!line({reinterpret_cast<const std::uint8_t*>(partial_.data()), partial_.size()}, line_start_,
                         out)) {
            step.consumed = i;
            step.written = static_cast<std::size_t>(out - start);
            step.status = stream::Status::error;
            return step;
        }
        partial_.clear();
        partial_too_long_ = false;
    }
    offset_ += in.size();
    step.consumed = in.size();
    if (final) {
        // A last line without its LF.
        if ((!partial_.empty() || partial_too_long_) && part_ != Part::after_end) {
            // All input is consumed and partial_ is intact, so a further call with empty input and
            // final set finishes the line.
            if (static_cast<std::size_t>(capacity - (out - start)) < most) {
                step.written = static_cast<std::size_t>(out - start);
                step.status = stream::Status::output_full;
                return step;
            }
            const bool ok = !partial_too_long_
                                ? line({reinterpret_cast<const std::uint8_t*>(partial_.data()), partial_.size()},
                                       line_start_, out)
                                : part_ == Part::before_begin || fail(line_start_, "line too long for uuencoded data");
            partial_.clear();
            if (!ok) {
                step.written = static_cast<std::size_t>(out - start);
                step.status = stream::Status::error;
                return step;
            }
        }
        if (part_ == Part::before_begin) {
            fail(offset_, "no begin line");
        } else if (part_ != Part::after_end) {
            fail(offset_, "the text ends before its end line");
        }
        step.written = static_cast<std::size_t>(out - start);
        step.status = failed_ ? stream::Status::error : stream::Status::finished;
        return step;
    }
    step.written = static_cast<std::size_t>(out - start);
    return step;
}

}  // namespace morlix::cli
