// Stream states of uuencoded text: body lines, or whole files as uuencode writes
// them ("begin MODE NAME", the lines, a line of no bytes, "end").
//
// The encoder writes lines of 45 bytes straight into the caller's buffer, runs of
// full lines through the dispatch table's kernel (uu::encode_lines); the bytes of a
// line begun wait in the state. A whole file writes zero values as the grave accent,
// as uuencode does.
//
// The decoder splits the text at LF. Each line, its LF included, is read by the
// rules of a2b_uu: its length character, as many data positions as that needs (CR
// and LF there read as zero, positions past the end too), then only space, grave
// accent, CR and LF. Runs of full lines as encoders write them go to the kernel
// (uu::decode_lines), any other whole line in a piece to the line core; a line
// across pieces waits in the state up to its last data position, after which its
// filler is only checked. In a whole file the lines before "begin" are passed over,
// the begin line's mode and name are kept, and the text after "end" is ignored.
// Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "core/stream/carry.hpp"
#include "core/stream/step.hpp"
#include "core/uu.hpp"

namespace morlix::stream {

inline constexpr char uu_illegal_message[] = "Illegal char";
inline constexpr char uu_trailing_message[] = "Trailing garbage";
inline constexpr char uu_no_begin_message[] = "No 'begin' line";
inline constexpr char uu_no_end_message[] = "No 'end' line";
inline constexpr char uu_begin_message[] = "Malformed 'begin' line";
inline constexpr std::size_t uu_max_name = 1024;

struct UuHeader {
    std::string_view name;
    unsigned mode;
};

// A full line with filler or CR before its LF ("M", sixty data characters, filler,
// LF) by uu::decode_sixty. False, and nothing written, where the line is anything
// else: the line core reads it then.
inline bool uu_full_line_decode(std::span<const std::uint8_t> text, std::uint8_t* o) noexcept {
    if (text.size() < 62 || text[0] != 'M') return false;
    for (std::size_t k = 61; k + 1 < text.size(); ++k) {
        if (!uu::is_trailing_filler(text[k])) return false;
    }
    return uu::decode_sixty(text.data() + 1, o);
}

class UuEncoder {
public:
    // uu::encode_lines (kernels/jobs.hpp).
    using Lines = std::size_t (*)(std::span<const std::uint8_t>, std::uint8_t*, bool, bool) noexcept;

    // `name` holds at most uu_max_name bytes (the facade checks).
    UuEncoder(Lines lines, bool backtick, bool whole_file, std::string_view name, unsigned mode, bool crlf) noexcept
        : lines_(lines), backtick_(backtick || whole_file), whole_(whole_file), crlf_(crlf), mode_(mode) {
        name_size_ = name.size() < uu_max_name ? name.size() : uu_max_name;
        std::memcpy(name_, name.data(), name_size_);
    }

    void reset() noexcept {
        line_ = {};
        started_ = false;
        closing_ = {};
    }

    std::size_t least_room() const noexcept { return header_size() + 2 * line_size() + 16; }

    std::size_t bound(std::size_t n, bool final) const noexcept {
        if (closing_.done) return 0;
        const std::size_t total = n + line_.count;
        if (total < n || total / 45 > static_cast<std::size_t>(-1) / 128) return static_cast<std::size_t>(-1);
        std::size_t size = total / 45 * line_size() + (started_ ? 0 : header_size());
        if (final) size += line_size() + line_size() + 8;
        return size;
    }

    const Failure& failure() const noexcept { return closing_.failure; }

    Step encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Step step;
        if (!closing_.admits(in, final, step)) return step;
        std::uint8_t* o = out;
        std::uint8_t* const end = out + capacity;
        const std::uint8_t* p = in.data();
        std::size_t left = in.size();
        const auto room = [&] { return static_cast<std::size_t>(end - o); };
        const auto stop = [&](Status status) {
            step.consumed = static_cast<std::size_t>(p - in.data());
            step.written = static_cast<std::size_t>(o - out);
            step.status = status;
            closing_.offset += step.consumed;
            if (status == Status::finished) closing_.done = true;
            return step;
        };
        if (whole_ && !started_) {
            if (room() < header_size()) return stop(Status::output_full);
            o = header(o);
        }
        started_ = true;
        if (!line_.empty() && line_.fill(p, left)) {
            if (room() < line_size()) return stop(Status::output_full);
            o = line(line_.view(), o);
            line_.count = 0;
        }
        if (line_.empty()) {
            std::size_t lines = left / 45;
            const std::size_t fit = room() / line_size();
            const bool full = fit < lines;
            if (full) lines = fit;
            o += lines_({p, 45 * lines}, o, backtick_, crlf_);
            p += 45 * lines;
            left -= 45 * lines;
            if (full) return stop(Status::output_full);
        }
        if (left != 0) line_.keep(p, left);
        if (final) {
            const std::size_t need = (line_.empty() ? 0 : line_size()) + (whole_ ? line_size() + 5 : 0);
            if (room() < need) return stop(Status::output_full);
            if (!line_.empty()) o = line(line_.view(), o);
            line_.count = 0;
            if (whole_) {
                o = line({}, o);
                std::memcpy(o, "end", 3);
                o += 3;
                o = line_end(o);
            }
            return stop(Status::finished);
        }
        return stop(Status::ok);
    }

private:
    std::size_t line_size() const noexcept { return uu::encoded_size(45) + crlf_; }
    std::size_t header_size() const noexcept { return whole_ ? 6 + 12 + 1 + name_size_ + 2 : 0; }

    std::uint8_t* line_end(std::uint8_t* o) const noexcept {
        if (crlf_) *o++ = '\r';
        *o++ = '\n';
        return o;
    }

    // One line (a full one through the kernel), its LF made CR LF where asked.
    std::uint8_t* line(std::span<const std::uint8_t> bytes, std::uint8_t* o) const noexcept {
        if (bytes.size() == 45) return o + lines_(bytes, o, backtick_, crlf_);
        o += uu::encode(bytes, o, backtick_);
        if (crlf_) {
            o[-1] = '\r';
            *o++ = '\n';
        }
        return o;
    }

    std::uint8_t* header(std::uint8_t* o) const noexcept {
        std::memcpy(o, "begin ", 6);
        o += 6;
        // The mode in octal, as few digits as it takes.
        char digits[12];
        std::size_t count = 0;
        unsigned mode = mode_;
        do {
            digits[count++] = static_cast<char>('0' + (mode & 7));
            mode >>= 3;
        } while (mode != 0 && count < sizeof digits);
        while (count) *o++ = static_cast<std::uint8_t>(digits[--count]);
        *o++ = ' ';
        std::memcpy(o, name_, name_size_);
        o += name_size_;
        return line_end(o);
    }

    Lines lines_;
    bool backtick_;
    bool whole_;
    bool crlf_;
    unsigned mode_;
    char name_[uu_max_name] = {};
    std::size_t name_size_ = 0;
    Held<45> line_;
    bool started_ = false;
    Closing closing_;
};

class UuDecoder {
public:
    // uu::decode_lines (kernels/jobs.hpp).
    using Lines = uu::LinesResult (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;

    UuDecoder(Lines lines, bool whole_file) noexcept
        : lines_(lines), whole_(whole_file), phase_(whole_file ? Phase::search : Phase::body) {}

    void reset() noexcept { *this = UuDecoder(lines_, whole_); }

    static constexpr std::size_t least_room() noexcept { return 64; }
    // A line gives at most 63 bytes, and a line can be a single byte (an LF alone
    // reads as a length of 42).
    std::size_t bound(std::size_t n, bool) const noexcept {
        if (n > static_cast<std::size_t>(-1) / 64 - 2) return static_cast<std::size_t>(-1);
        return (n + 1) * 63;
    }
    const Failure& failure() const noexcept { return closing_.failure; }

    std::optional<UuHeader> uu_header() const noexcept {
        if (!have_header_) return std::nullopt;
        return UuHeader{std::string_view(name_, name_size_), mode_};
    }

    Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Step step;
        if (!closing_.admits(in, final, step)) return step;
        const std::size_t n = in.size();
        std::uint8_t* o = out;
        std::uint8_t* const end = out + capacity;
        std::size_t i = 0;
        while (i < n) {
            if (phase_ == Phase::ended) {
                i = n;
                break;
            }
            if (held_ == 0 && !filler_ && phase_ == Phase::body) {
                // Runs of full lines through the kernel, as many as the room takes.
                const std::size_t fit = static_cast<std::size_t>(end - o) / uu::full_line_bytes;
                const std::size_t most = fit < (n - i) / uu::full_line_size ? fit * uu::full_line_size : n - i;
                if (most >= uu::full_line_size) {
                    const uu::LinesResult run = lines_(in.subspan(i, most), o);
                    o += run.written;
                    i += run.consumed;
                    if (run.consumed != 0) {
                        line_at_ = closing_.offset + i;
                        continue;
                    }
                }
                // Any other line: from its LF, whole, through the line core.
                const void* lf = std::memchr(in.data() + i, '\n', n - i);
                if (lf) {
                    const std::size_t stop = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - in.data()) + 1;
                    const std::span<const std::uint8_t> text = in.subspan(i, stop - i);
                    const std::size_t length = uu::decoded_size(text);
                    if (static_cast<std::size_t>(end - o) < length) break;
                    const uu::DecodeStatus status = length == 45 && uu_full_line_decode(text, o)
                                                        ? uu::DecodeStatus::ok
                                                        : uu::decode(text, length, o);
                    if (status != uu::DecodeStatus::ok) {
                        // The bytes of a line whose fault is in its filler are written,
                        // as when the filler comes in a later piece.
                        if (status == uu::DecodeStatus::trailing_garbage) o += length;
                        fault_in(text, closing_.offset + i);
                        step.consumed = i;
                        step.written = static_cast<std::size_t>(o - out);
                        closing_.offset += i;
                        step.status = Status::error;
                        return step;
                    }
                    o += length;
                    if (whole_ && length == 0) phase_ = Phase::end_line;
                    i = stop;
                    line_at_ = closing_.offset + i;
                    continue;
                }
            }
            // A byte at a time: a line across pieces, and the lines around the body.
            const std::uint8_t c = in[i];
            if (!byte(c, closing_.offset + i, o, end)) {
                if (closing_.failed()) {
                    step.consumed = i;
                    step.written = static_cast<std::size_t>(o - out);
                    closing_.offset += i;
                    step.status = Status::error;
                    return step;
                }
                break;  // no room
            }
            ++i;
        }
        step.consumed = i;
        step.written = static_cast<std::size_t>(o - out);
        closing_.offset += i;
        if (i < n) {
            step.status = Status::output_full;
            return step;
        }
        if (!final) return step;
        // The last line, without its LF.
        if (phase_ == Phase::body && (held_ != 0 || filler_)) {
            if (!filler_) {
                const std::size_t length = uu::decoded_size({line_, held_});
                if (static_cast<std::size_t>(end - o) < length) {
                    step.status = Status::output_full;
                    return step;
                }
                if (!flush(o, line_at_)) {
                    step.status = Status::error;
                    return step;
                }
                step.written = static_cast<std::size_t>(o - out);
                zero_line_ = length == 0;
                held_ = 0;
            }
            if (whole_ && zero_line_) phase_ = Phase::end_line;
        }
        if (whole_) {
            if (phase_ == Phase::search || phase_ == Phase::begin_line) {
                return fail(step, closing_.offset, uu_no_begin_message);
            }
            if (phase_ != Phase::ended) {
                if (phase_ == Phase::end_line && held_ != 0 && is_end(line_, held_)) {
                    // "end" as the last line, without its LF.
                } else {
                    return fail(step, closing_.offset, uu_no_end_message);
                }
            }
        }
        closing_.done = true;
        step.status = Status::finished;
        return step;
    }

private:
    enum class Phase : std::uint8_t { search, begin_line, body, end_line, ended };

    // One byte outside the whole lines; false at a fault (closing_ has it) or when the
    // line it ends has no room.
    bool byte(std::uint8_t c, std::uint64_t at, std::uint8_t*& o, std::uint8_t* end) noexcept {
        switch (phase_) {
            case Phase::search:
                // Lines are passed over up to one that starts with "begin ".
                if (held_ < 6) {
                    if (c == "begin "[held_]) {
                        if (held_ == 0) line_at_ = at;
                        line_[held_++] = c;
                        if (held_ == 6) phase_ = Phase::begin_line;
                        return true;
                    }
                    held_ = 0;
                    if (c != '\n') held_ = 6 + 1;  // the rest of this line is passed over
                    return true;
                }
                if (c == '\n') held_ = 0;
                return true;
            case Phase::begin_line:
                if (c != '\n') {
                    if (held_ == sizeof line_) return fault(line_at_, uu_begin_message);
                    line_[held_++] = c;
                    return true;
                }
                if (!parse_begin()) return fault(line_at_, uu_begin_message);
                held_ = 0;
                phase_ = Phase::body;
                return true;
            case Phase::end_line:
                if (c != '\n') {
                    if (held_ < sizeof line_) line_[held_++] = c;
                    return true;
                }
                if (!is_end(line_, held_)) return fault(line_at_, uu_no_end_message);
                phase_ = Phase::ended;
                held_ = 0;
                return true;
            case Phase::body:
                break;
            case Phase::ended:
                return true;
        }
        if (filler_) {
            // Past the data positions of a long line: filler only, up to its LF.
            if (!uu::is_trailing_filler(c)) return fault(at, uu_trailing_message);
            if (c == '\n') {
                filler_ = false;
                held_ = 0;
                if (whole_ && zero_line_) {
                    phase_ = Phase::end_line;
                    line_at_ = at + 1;
                }
            }
            return true;
        }
        if (held_ == 0) line_at_ = at;
        line_[held_] = c;
        // The line is complete at its LF, or once every data position has come.
        const std::size_t length = uu::decoded_size({line_, held_ + 1});
        const std::size_t positions = 1 + (4 * length + 2) / 3;
        if (c != '\n' && held_ + 1 < positions) {
            ++held_;
            return true;
        }
        if (static_cast<std::size_t>(end - o) < length) return false;
        ++held_;
        if (!flush(o, line_at_)) return false;
        zero_line_ = length == 0;
        if (c == '\n') {
            held_ = 0;
            if (whole_ && zero_line_) {
                phase_ = Phase::end_line;
                line_at_ = at + 1;
            }
        } else {
            filler_ = true;
        }
        return true;
    }

    // Decodes the line that waited (held_ bytes from the stream offset `at`).
    bool flush(std::uint8_t*& o, std::uint64_t at) noexcept {
        const std::span<const std::uint8_t> text(line_, held_);
        const std::size_t length = uu::decoded_size(text);
        const uu::DecodeStatus status = uu::decode(text, length, o);
        if (status != uu::DecodeStatus::ok) {
            if (status == uu::DecodeStatus::trailing_garbage) o += length;
            fault_in(text, at);
            return false;
        }
        o += length;
        return true;
    }

    // Where the line core's fault is in `text`, a line starting at stream offset `at`.
    void fault_in(std::span<const std::uint8_t> text, std::uint64_t at) noexcept {
        const std::size_t length = uu::decoded_size(text);
        const std::size_t positions = (4 * length + 2) / 3;
        for (std::size_t k = 1; k < text.size(); ++k) {
            if (k <= positions) {
                if (uu::data_value(text[k]) >= 64) {
                    fault(at + k, uu_illegal_message);
                    return;
                }
            } else if (!uu::is_trailing_filler(text[k])) {
                fault(at + k, uu_trailing_message);
                return;
            }
        }
        fault(at, uu_illegal_message);
    }

    bool parse_begin() noexcept {
        // "begin " MODE " " NAME, a CR before the LF dropped.
        std::size_t size = held_;
        if (size && line_[size - 1] == '\r') --size;
        std::size_t k = 6;
        unsigned mode = 0;
        const std::size_t digits_at = k;
        while (k < size && line_[k] >= '0' && line_[k] <= '7') {
            mode = (mode << 3 | (line_[k] - '0')) & 07777777;
            ++k;
        }
        if (k == digits_at || k >= size || line_[k] != ' ') return false;
        ++k;
        name_size_ = size - k;
        if (name_size_ > uu_max_name) return false;
        std::memcpy(name_, line_ + k, name_size_);
        mode_ = mode;
        have_header_ = true;
        return true;
    }

    static bool is_end(const std::uint8_t* line, std::size_t size) noexcept {
        while (size && (line[size - 1] == '\r' || line[size - 1] == ' ')) --size;
        return size == 3 && std::memcmp(line, "end", 3) == 0;
    }

    bool fault(std::uint64_t at, const char* message) noexcept { return closing_.fault(at, message); }
    Step fail(Step& step, std::uint64_t at, const char* message) noexcept { return closing_.fail(step, at, message); }

    Lines lines_;
    bool whole_;
    Phase phase_;
    std::uint8_t line_[uu_max_name + 16] = {};  // the line that waits
    std::size_t held_ = 0;
    bool filler_ = false;     // the line's data is done: filler up to its LF
    bool zero_line_ = false;  // the last line had no bytes: the end of a file's body
    std::uint64_t line_at_ = 0;
    char name_[uu_max_name] = {};
    std::size_t name_size_ = 0;
    unsigned mode_ = 0;
    bool have_header_ = false;
    Closing closing_;
};

}  // namespace morlix::stream
