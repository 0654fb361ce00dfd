// Stream states of Ascii85. The encoder codes whole groups through the bulk kernel
// ("z" for a zero group, "y" for four spaces with fold_spaces) into a scratch block
// and writes it out in lines; the adobe frame's "<~" starts the first line and "~>"
// is never split, as the one-shot encoder lays them out. The decoder keeps the
// one-shot decoder's rules on the concatenation: runs without "~" from a group
// boundary go to the bulk kernel, whose result also says where the last group of
// the run stands; the rest, the frame and the end are read here a character at a
// time. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/base85.hpp"
#include "core/stream/carry.hpp"
#include "core/stream/lines.hpp"
#include "core/stream/step.hpp"
#include "core/stream/z85.hpp"

namespace morlix::stream {

// Codes Ascii85 in pieces that may be cut at any byte. Each call reports in a Step how much input
// it consumed and how much output it wrote; after output_full the caller goes on from there with
// more room. Whatever a cut leaves open, such as a part of a group, the column or half of a frame
// mark, stays in the object between calls. Both classes keep the stream offset in closing_, so
// fault positions count from the start of the stream and not of the piece. A call with `final` set
// writes out the open group and ends the stream until reset().
inline constexpr char ascii85_z_message[] = "'z' inside a group at position %llu";
inline constexpr char ascii85_y_message[] = "'y' inside a group at position %llu";
// A group of n digits stands for n - 1 bytes, so a single digit carries no whole byte.
inline constexpr char ascii85_lone_message[] = "Ascii85 data ends in a group of one character, at position %llu";
inline constexpr char ascii85_start_message[] = "Ascii85 data must start with '<~' (position %llu)";
inline constexpr char ascii85_end_message[] = "Ascii85 data must end with '~>' (position %llu)";
inline constexpr char ascii85_after_end_message[] = "Data after the end '~>' of Ascii85 data, at position %llu";

// encode() works in a fixed order: frame start, the group held from the last call, whole groups of
// the input, the bytes left over, and with `final` the end. Room is checked before each piece is
// written, so stopping leaves no piece half written.
class Ascii85Encoder {
public:
    using Bulk = std::size_t (*)(std::span<const std::uint8_t>, std::uint8_t*, base85::Ascii85Options) noexcept;
    static constexpr std::size_t block_groups = 800;  // at most 4000 characters

    Ascii85Encoder(Bulk bulk, bool fold_spaces, bool adobe, const LineLayout& layout, bool newline) noexcept
        : bulk_(bulk), fold_(fold_spaces), adobe_(adobe), layout_(layout), newline_(newline) {}

    // Rebuilding from the settings drops the held bytes, the column, the frame state and closing_
    // together, so a new field with a default value is reset as well.
    void reset() noexcept { *this = Ascii85Encoder(bulk_, fold_, adobe_, layout_, newline_); }

    std::size_t least_room() const noexcept { return layout_.size(layout_.wrap, 16) + 2 * layout_.end_size() + 4; }

    // An upper bound: it counts 5 characters per group although a folded group takes one, and
    // starts the layout at a full line. With 2 bytes held and n = 10 there are 12 bytes, so 15
    // characters, or 19 with `final` and no frame.
    std::size_t bound(std::size_t n, bool final) const noexcept {
        if (closing_.done) return 0;
        const std::size_t total = n + group_.count;
        // Catches a wrapped sum and a total whose character count could overflow below; the
        // largest size_t then stands for "too large".
        if (total < n || total / 4 > static_cast<std::size_t>(-1) / 16) return static_cast<std::size_t>(-1);
        std::size_t chars = total / 4 * 5 + (adobe_ && !started_ ? 2 : 0);
        if (final) chars += 4 + (adobe_ ? 2 : 0);
        return layout_.size(layout_.wrap, chars) + 2 * layout_.end_size();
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
        // Input up to p is consumed even where its bytes only went into group_, so the caller must
        // not pass them again.
        const auto stop = [&] {
            step.consumed = static_cast<std::size_t>(p - in.data());
            step.written = static_cast<std::size_t>(o - out);
            step.status = Status::output_full;
            closing_.offset += step.consumed;
            return step;
        };
        if (adobe_ && !started_) {
            if (room() < 2) return stop();
            *o++ = '<';
            *o++ = '~';
            column_ = 2;
            started_ = true;
        }
        // The held bytes come earlier in the stream than the new input, so their group must be
        // completed and written first.
        if (!group_.empty() && group_.fill(p, left)) {
            // Asks for 5 characters even if the group folds to one. group_ is emptied only after
            // the write, so stopping here keeps its bytes.
            if (layout_.size(column_, 5) > room()) return stop();
            std::uint8_t text[5];
            const std::size_t chars = bulk_(group_.view(), text, {fold_, false, 0});
            o = write_lines(layout_, text, chars, o, column_);
            group_.count = 0;
        }
        if (group_.empty() && left >= 4) {
            std::size_t groups = left / 4;
            // Counts groups at their full 5 characters: if 23 characters fit, 4 groups are taken.
            // Folded groups come out shorter, so output_full can be reported with some room left.
            const std::size_t fit = layout_.fitting(column_, room()) / 5;
            const bool full = fit < groups;
            if (full) groups = fit;
            // Without wrapping the kernel can write straight into the output; with it, the text
            // goes through scratch so that line ends can be put in between.
            if (layout_.wrap == 0) {
                const std::size_t chars = bulk_({p, 4 * groups}, o, {fold_, false, 0});
                o += chars;
                column_ += chars;
                p += 4 * groups;
            } else {
                std::uint8_t scratch[block_groups * 5];
                while (groups != 0) {
                    const std::size_t now = groups < block_groups ? groups : block_groups;
                    const std::size_t chars = bulk_({p, 4 * now}, scratch, {fold_, false, 0});
                    o = write_lines(layout_, scratch, chars, o, column_);
                    p += 4 * now;
                    groups -= now;
                }
            }
            left = in.size() - static_cast<std::size_t>(p - in.data());
            // Must come before the leftover bytes are held: whole groups are still waiting in the
            // input here, and group_ takes no more than 4 bytes.
            if (full) return stop();
        }
        // At most 3 bytes are left at this point, the start of a group that the next call
        // completes or the end of the data.
        if (left != 0) group_.keep(p, left);
        if (final) {
            // The last group's digits, the frame's end and the closing line end.
            const std::size_t chars = group_.empty() ? 0 : group_.count + 1;
            // The whole end is sized before any of it is written, so that a stop leaves the state
            // as it was and the call can be repeated. The frame's end is counted with a line end,
            // as it may have to move to a new line.
            std::size_t need = layout_.size(column_, chars) + (adobe_ ? 2 + layout_.end_size() : 0) +
                               (newline_ ? layout_.end_size() : 0);
            if (need > room()) return stop();
            if (!group_.empty()) {
                std::uint8_t text[8];
                bulk_(group_.view(), text, {fold_, false, 0});
                o = write_lines(layout_, text, chars, o, column_);
            }
            if (adobe_) {
                // With a wrap of 76 and a column of 75, "~>" would reach 77 and goes to the next
                // line. The test of column_ avoids an empty line when the wrap is less than 2.
                if (layout_.wrap && column_ + 2 > layout_.wrap && column_) {
                    o = write_line_end(layout_, o);
                    column_ = 0;
                }
                *o++ = '~';
                *o++ = '>';
                column_ += 2;
            }
            if (newline_) o = write_line_end(layout_, o);
            group_.count = 0;
            closing_.done = true;
            step.status = Status::finished;
        }
        step.consumed = static_cast<std::size_t>(p - in.data());
        step.written = static_cast<std::size_t>(o - out);
        closing_.offset += step.consumed;
        return step;
    }

private:
    Bulk bulk_;
    bool fold_;
    bool adobe_;
    LineLayout layout_;
    bool newline_;
    // Bytes of a group not yet written.
    Held<4> group_;
    // Characters on the current output line, kept between calls so that lines wrap at the same
    // places however the input is cut.
    std::size_t column_ = 0;
    // Set once "<~" is written; without the frame it stays false and has no effect.
    bool started_ = false;
    Closing closing_;
};

// decode() hands long stretches to bulk() and the rest to feed(), which is the state machine for
// the frame, white space and single digits. Both leave an open group in value_, count_ and
// group_at_, so either can stop at any character and feed() can go on from there.
class Ascii85Decoder {
public:
    using Bulk = base85::DecodeResult (*)(std::span<const std::uint8_t>, std::uint8_t*, std::size_t, bool) noexcept;
    using Count = std::size_t (*)(std::span<const std::uint8_t>) noexcept;

    Ascii85Decoder(Bulk bulk, Count abbreviations, bool adobe) noexcept
        : bulk_(bulk), abbreviations_(abbreviations), adobe_(adobe) {}

    void reset() noexcept { *this = Ascii85Decoder(bulk_, abbreviations_, adobe_); }

    // A "z", a "y" or the fifth digit of a group writes 4 bytes at once, so with less room the
    // decoder could not move on.
    static constexpr std::size_t least_room() noexcept { return 4; }
    // Every character a "z": four bytes each.
    std::size_t bound(std::size_t n, bool) const noexcept {
        // Keeps 4 * n + 4 from wrapping. The extra 4 bytes cover a group left open by earlier
        // calls.
        if (n > static_cast<std::size_t>(-1) / 4 - 8) return static_cast<std::size_t>(-1);
        return 4 * n + 4;
    }
    const Failure& failure() const noexcept { return closing_.failure; }

    Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Step step;
        if (!closing_.admits(in, final, step)) return step;
        const std::size_t n = in.size();
        std::uint8_t* o = out;
        std::uint8_t* const end = out + capacity;
        std::size_t i = 0;
        bool faulty = false;
        while (i < n) {
            // The kernel starts with no digits of its own, so it is used only at a group boundary
            // and inside the data, and only when 64 or more characters are left.
            if (count_ == 0 && started_ && !ended_ && !tilde_ && n - i >= 64) {
                if (!bulk(in, i, o, end, faulty)) break;
                if (faulty) break;
                continue;
            }
            const std::uint8_t c = in[i];
            // Looks ahead for the characters that make feed() write, since feed() itself checks no
            // room. The subtraction is unsigned: a character below the first digit becomes a huge
            // number and fails the test.
            if ((c == 'z' || c == 'y' || (count_ == 4 && static_cast<unsigned>(c) - base85::ascii85_zero < 85u)) && end - o < 4 &&
                started_ && !ended_ && !tilde_) {
                break;  // no room for the group
            }
            if (!feed(c, closing_.offset + i, o)) {
                faulty = true;
                break;
            }
            ++i;
        }
        step.consumed = i;
        step.written = static_cast<std::size_t>(o - out);
        // Done after the loop, because bulk() and feed() get positions by adding i to the offset
        // at which this piece began.
        closing_.offset += i;
        if (faulty) {
            step.status = Status::error;
            return step;
        }
        // Input left over without a fault means that the loop stopped for lack of room.
        if (i < n) {
            step.status = Status::output_full;
            return step;
        }
        if (!final) return step;
        const std::uint64_t total = closing_.offset;
        // From here on the stream is over, and what is still open is a fault or the last group. A
        // lone "<" is reported where it stands, a missing start at the end of the data.
        if (!started_) return fail(step, lead_ ? lead_at_ : total, ascii85_start_message);
        if (tilde_) return fail(step, tilde_at_, base85_character_message);
        if (!ended_ && adobe_) return fail(step, total, ascii85_end_message);
        if (count_ == 1) return fail(step, group_at_, ascii85_lone_message);
        // Fills the group with the highest digit, 84, and keeps the top count_ - 1 bytes. "5l" has
        // the digits 20 and 75, so 1775; filled up it is 1090685999, whose top byte is 65, "A".
        if (count_ != 0) {
            // Works on a copy, so that value_ and count_ still hold the open group if the room
            // runs out below and the call is repeated.
            std::uint64_t value = value_;
            for (std::size_t k = count_; k < 5; ++k) value = value * 85 + 84;
            if (value > 0xFFFFFFFF) return fail(step, group_at_, base85_overflow_message);
            if (static_cast<std::size_t>(end - o) < count_ - 1) {
                step.status = Status::output_full;
                return step;
            }
            for (std::size_t k = 0; k + 1 < count_; ++k) *o++ = static_cast<std::uint8_t>(value >> (24 - 8 * k));
            step.written = static_cast<std::size_t>(o - out);
            count_ = 0;
        }
        closing_.done = true;
        step.status = Status::finished;
        return step;
    }

private:
    // A run from a group boundary up to the next "~" through the kernel, as much as
    // the room takes for certain; false if none fits.
    bool bulk(std::span<const std::uint8_t> in, std::size_t& i, std::uint8_t*& o, std::uint8_t* end,
              bool& faulty) noexcept {
        std::size_t len = in.size() - i;
        // The kernel gets no "~": the frame's end is left to feed(). A "~" right at i gives an
        // empty run, which also ends up in feed() below.
        if (const void* tilde = std::memchr(in.data() + i, '~', len)) {
            len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(tilde) - (in.data() + i));
        }
        const std::size_t room = static_cast<std::size_t>(end - o);
        std::span<const std::uint8_t> run = in.subspan(i, len);
        std::size_t need = base85::ascii85_decoded_bound(run.size(), abbreviations_(run));
        // Halves the run until its bound fits, counting the abbreviations anew, as each "z" or "y"
        // yields 4 bytes from one character.
        while (need > room && run.size() >= 64) {
            run = run.first(run.size() / 2);
            need = base85::ascii85_decoded_bound(run.size(), abbreviations_(run));
        }
        if (need > room || run.empty()) {
            // Too little room for a kernel call: one character here.
            const std::uint8_t c = in[i];
            // No group is open here, so a digit is merely stored, and only "z" and "y" need room.
            if ((c == 'z' || c == 'y') && room < 4) return false;
            if (!feed(c, closing_.offset + i, o)) {
                faulty = true;
                return true;
            }
            ++i;
            return true;
        }
        const base85::DecodeResult result = bulk_(run, o, room, false);
        using base85::DecodeStatus;
        std::size_t written = result.written;
        std::size_t partial = 0;  // where the last group of the run begins, if it is open
        bool open = false;
        // The kernel treats the end of the run as the end of the data, but the group may go on in
        // what follows. The cases below tell a group that is merely open from a real fault.
        if (result.status == DecodeStatus::ok) {
            // Two to four digits of an open group were written as its end: take them back.
            if (written % 4 != 0) {
                // With 10 bytes written, 10 % 4 = 2 bytes came from 3 digits: the count goes back
                // to 8 and those 3 digits are read again below.
                partial = open_group(run, written % 4 + 1);
                written -= written % 4;
                open = true;
            }
        } else if (result.status == DecodeStatus::lone_digit) {
            open = true;
            partial = result.offset;
        } else if (result.status == DecodeStatus::overflow && digits_after(run, result.offset) < 5) {
            // The last group, worth too much only when filled with "u": still open.
            open = true;
            partial = result.offset;
        } else {
            // The output before the fault still counts as written, and i moves to the fault before
            // its position is taken.
            o += written;
            const char* message = result.status == DecodeStatus::overflow         ? base85_overflow_message
                                  : result.status == DecodeStatus::z_inside_group ? ascii85_z_message
                                  : result.status == DecodeStatus::y_inside_group ? ascii85_y_message
                                                                                  : base85_character_message;
            i += result.offset;
            closing_.fault(closing_.offset + i, message);
            faulty = true;
            return true;
        }
        o += written;
        // Reads the open group's digits again into value_ and count_, as feed() would have left
        // them, so that the next character continues the group.
        if (open) {
            count_ = 0;
            value_ = 0;
            group_at_ = closing_.offset + i + partial;
            for (std::size_t k = partial; k < run.size(); ++k) {
                const unsigned d = static_cast<unsigned>(run[k]) - base85::ascii85_zero;
                if (d < 85) {
                    value_ = value_ * 85 + d;
                    ++count_;
                }
            }
        }
        i += run.size();
        return true;
    }

    // Digits from `from` to the end of the run (white space between them).
    static std::size_t digits_after(std::span<const std::uint8_t> run, std::size_t from) noexcept {
        // Gives 5, the size of a full group, for any other character too: a group followed by
        // something else is not the open end of the run, and its overflow stands.
        std::size_t count = 0;
        for (std::size_t k = from; k < run.size(); ++k) {
            const unsigned d = static_cast<unsigned>(run[k]) - base85::ascii85_zero;
            if (d < 85) {
                ++count;
            } else if (!base85::is_white_space(run[k])) {
                return 5;
            }
        }
        return count;
    }

    // Where the open group of `count` digits at the end of a run begins: back over
    // them and the white space between.
    static std::size_t open_group(std::span<const std::uint8_t> run, std::size_t count) noexcept {
        // The run must hold at least `count` digits, or k would pass below zero. The caller
        // derives the count from bytes that the kernel decoded from this run.
        std::size_t k = run.size();
        while (count != 0) {
            --k;
            if (static_cast<unsigned>(run[k]) - base85::ascii85_zero < 85u) --count;
        }
        return k;
    }

    // Takes one character at stream position `at`; false means that a fault was recorded. The
    // caller must have made sure of 4 bytes at o whenever the character completes a group or
    // abbreviates one.
    bool feed(std::uint8_t c, std::uint64_t at, std::uint8_t*& o) noexcept {
        if (!started_) {
            // Tested before white space, so nothing may stand between "<" and "~"; the fault
            // points at the "<".
            if (lead_) {
                if (c != '~') return fault(lead_at_, ascii85_start_message);
                started_ = true;
                return true;
            }
            if (base85::is_white_space(c)) return true;
            if (c != '<') return fault(at, ascii85_start_message);
            lead_ = true;
            lead_at_ = at;
            return true;
        }
        if (ended_) {
            if (base85::is_white_space(c)) return true;
            return fault(at, ascii85_after_end_message);
        }
        if (tilde_) {
            // The fault is the "~" without its ">", so its position is given, which may lie in an
            // earlier piece.
            if (c != '>') return fault(tilde_at_, base85_character_message);
            tilde_ = false;
            ended_ = true;
            return true;
        }
        const unsigned d = static_cast<unsigned>(c) - base85::ascii85_zero;
        if (d < 85) {
            if (count_ == 0) group_at_ = at;
            value_ = value_ * 85 + d;
            if (++count_ == 5) {
                // Five digits reach 4437053124, more than 32 bits hold, which is why value_ has
                // 64. "s8W-!" is exactly 0xFFFFFFFF, and one more in the last digit is a fault.
                if (value_ > 0xFFFFFFFF) return fault(group_at_, base85_overflow_message);
                base85::store_be32(o, static_cast<std::uint32_t>(value_));
                o += 4;
                value_ = 0;
                count_ = 0;
            }
            return true;
        }
        if (base85::is_white_space(c)) return true;
        if (c == 'z' || c == 'y') {
            // An abbreviation stands for a whole group and so is allowed only between groups.
            if (count_) return fault(at, c == 'z' ? ascii85_z_message : ascii85_y_message);
            std::memset(o, c == 'z' ? 0 : ' ', 4);
            o += 4;
            return true;
        }
        // Accepted without the adobe frame too, where "~>" is optional. An open group keeps its
        // digits past the mark and is written by the final call.
        if (c == '~') {
            tilde_ = true;
            tilde_at_ = at;
            return true;
        }
        return fault(at, base85_character_message);
    }

    bool fault(std::uint64_t at, const char* message) noexcept { return closing_.fault(at, message); }
    Step fail(Step& step, std::uint64_t at, const char* message) noexcept { return closing_.fail(step, at, message); }

    Bulk bulk_;
    Count abbreviations_;
    bool adobe_;
    // Reads adobe_, so it must be declared after it: members are initialized in the order of
    // declaration.
    bool started_ = !adobe_;  // past the frame's "<~", or no frame
    bool lead_ = false;       // its "<" seen
    std::uint64_t lead_at_ = 0;
    bool tilde_ = false;  // a "~" whose ">" has not come yet
    std::uint64_t tilde_at_ = 0;
    bool ended_ = false;  // past "~>"
    std::uint64_t value_ = 0;
    std::size_t count_ = 0;  // digits of the open group
    // Stream position of the open group's first digit, for faults found only when the group is
    // complete or the data ends.
    std::uint64_t group_at_ = 0;
    Closing closing_;
};

}  // namespace morlix::stream
