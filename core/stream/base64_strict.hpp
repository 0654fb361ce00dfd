// Stream state of the strict Base64 decoders (the classic alphabet padded, the
// URL-safe one padded or not): the text must be exactly an encoding. Faults are
// found in order, as the one-shot decoder finds them: a byte outside the alphabet,
// misplaced padding, anything after the padded last group, and at the end an
// incomplete or missing padding, a last group of one character, or non-zero bits
// after the last byte. Whole groups go to the bulk kernel; a group begun in one
// piece and the last group are read here. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base64.hpp"
#include "core/base64_strict.hpp"
#include "core/stream/lines.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

inline constexpr char strict_character_message[] = "Invalid character %s at offset %llu";
inline constexpr char strict_misplaced_message[] = "Misplaced padding character '=' at offset %llu";
inline constexpr char strict_after_padding_message[] = "Data character after padding at offset %llu";
inline constexpr char strict_incomplete_message[] = "Incomplete padding: the text ends at offset %llu";
inline constexpr char strict_missing_message[] =
    "Missing padding: the text ends at offset %llu, not at a multiple of 4 characters";
inline constexpr char strict_length_message[] = "Invalid length: the last group has one character, at offset %llu";
inline constexpr char strict_bits_message[] = "Non-zero trailing bits in the character at offset %llu";

class Base64StrictDecoder {
public:
    using Bulk = base64::StrictResult (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;

    Base64StrictDecoder(Bulk bulk, const base64::DecodeMap& map, base64::Padding padding) noexcept
        : bulk_(bulk), map_(&map), padding_(padding) {}

    void reset() noexcept { *this = Base64StrictDecoder(bulk_, *map_, padding_); }

    static constexpr std::size_t least_room() noexcept { return 3; }
    std::size_t bound(std::size_t n, bool final) const noexcept {
        const std::size_t chars = n + held_;
        if (chars < n) return static_cast<std::size_t>(-1) / 4 * 3;
        return chars / 4 * 3 + (final ? 2 : 0);
    }
    // `character` is the byte of an invalid character, which the message shows.
    const Failure& failure() const noexcept { return failure_; }
    std::uint8_t character() const noexcept { return character_; }

    // For the decoders of lines: whole groups decoded outside decode(), from a point
    // where no group is begun and no padding seen, and the count of the characters
    // they took.
    static constexpr std::size_t group_chars = 4;
    bool at_group_start() const noexcept { return !failed_ && !done_ && held_ == 0 && pads_ == 0; }
    GroupRun group_run() const noexcept { return {run_groups, this, 4, 3}; }
    void advance(std::size_t chars) noexcept { offset_ += chars; }

    Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Step step;
        if (failed_) {
            step.status = Status::error;
            return step;
        }
        if (done_) {
            if (in.empty() && final) {
                step.status = Status::finished;
                return step;
            }
            return fail(step, offset_, after_end_message);
        }
        const base64::DecodeMap& map = *map_;
        const std::size_t n = in.size();
        std::uint8_t* o = out;
        std::uint8_t* const end = out + capacity;
        std::size_t i = 0;
        // One character through feed(); false at a fault.
        bool faulty = false;
        const auto one = [&] {
            if (!feed(in[i], offset_ + i, o)) {
                faulty = true;
                return false;
            }
            ++i;
            return true;
        };
        while (i < n) {
            if (held_ != 0 || pads_ != 0) {
                if (held_ == 3 && map[in[i]] < 64 && end - o < 3) break;
                if (!one()) break;
                continue;
            }
            std::size_t groups = (n - i) / 4;
            const std::size_t room = static_cast<std::size_t>(end - o) / 3;
            if (groups > room) groups = room;
            // A run the kernel takes whole must not end in padding, which the stream
            // may follow.
            while (groups != 0 && in[i + 4 * groups - 1] == '=') --groups;
            if (groups == 0) {
                if (n - i >= 4 && room == 0 && map[in[i]] < 64 && map[in[i + 1]] < 64 && map[in[i + 2]] < 64 &&
                    map[in[i + 3]] < 64) {
                    break;  // a whole group, and no room for it
                }
                if (!one()) break;
                continue;
            }
            const base64::StrictResult result = bulk_(in.subspan(i, 4 * groups), o);
            if (result.status == base64::StrictStatus::ok) {
                o += 3 * groups;
                i += 4 * groups;
                continue;
            }
            // Read the groups here up to the fault, and the first character of the
            // group that holds it.
            for (std::size_t k = 0; k < groups; ++k) {
                const std::uint8_t a = map[in[i]], b = map[in[i + 1]], c = map[in[i + 2]], d = map[in[i + 3]];
                if ((a | b | c | d) >= 64) break;
                *o++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
                *o++ = static_cast<std::uint8_t>(b << 4 | c >> 2);
                *o++ = static_cast<std::uint8_t>(c << 6 | d);
                i += 4;
            }
            if (!one()) break;
        }
        if (faulty) {
            offset_ += i;
            step.consumed = i;
            step.written = static_cast<std::size_t>(o - out);
            return fail(step, failure_.offset, failure_.message);
        }
        offset_ += i;
        step.consumed = i;
        step.written = static_cast<std::size_t>(o - out);
        if (i < n) {
            step.status = Status::output_full;
            return step;
        }
        if (!final) return step;
        // The end of the text.
        if (pads_ != 0) {
            if (held_ + pads_ < 4) return fail(step, offset_, strict_incomplete_message);
        } else if (held_ == 1) {
            return fail(step, offset_ - 1, strict_length_message);
        } else if (held_ != 0 && padding_ == base64::Padding::required) {
            return fail(step, offset_, strict_missing_message);
        }
        if (held_ >= 2) {
            if (end - o < 2) {
                step.status = Status::output_full;
                return step;
            }
            const std::uint8_t a = map[group_[0]], b = map[group_[1]];
            *o++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
            step.written = static_cast<std::size_t>(o - out);
            if (held_ == 2) {
                if ((b & 0x0F) != 0) return fail(step, group_at_ + 1, strict_bits_message);
            } else {
                const std::uint8_t c = map[group_[2]];
                *o++ = static_cast<std::uint8_t>(b << 4 | c >> 2);
                step.written = static_cast<std::size_t>(o - out);
                if ((c & 0x03) != 0) return fail(step, group_at_ + 2, strict_bits_message);
            }
        }
        done_ = true;
        step.status = Status::finished;
        return step;
    }

private:
    // Whole groups without padding, or false.
    static bool run_groups(const void* self, const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
        const auto* d = static_cast<const Base64StrictDecoder*>(self);
        const base64::StrictResult result = d->bulk_({in, n}, out);
        return result.status == base64::StrictStatus::ok && result.written == n / 4 * 3;
    }

    // One character at `at`, outside the bulk runs; false at a fault.
    bool feed(std::uint8_t c, std::uint64_t at, std::uint8_t*& o) noexcept {
        const base64::DecodeMap& map = *map_;
        if (pads_ != 0) {
            // Inside or after the padding of the last group.
            if (held_ + pads_ < 4 && c == '=') {
                ++pads_;
                return true;
            }
            if (c == '=') return fault(at, strict_misplaced_message, c);
            if (map[c] < 64) return fault(at, strict_after_padding_message, c);
            return fault(at, strict_character_message, c);
        }
        if (map[c] < 64) {
            if (held_ == 0) group_at_ = at;
            group_[held_++] = c;
            if (held_ == 4) {
                const std::uint8_t a = map[group_[0]], b = map[group_[1]], d2 = map[group_[2]], d = map[group_[3]];
                *o++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
                *o++ = static_cast<std::uint8_t>(b << 4 | d2 >> 2);
                *o++ = static_cast<std::uint8_t>(d2 << 6 | d);
                held_ = 0;
            }
            return true;
        }
        if (c != '=') return fault(at, strict_character_message, c);
        if (held_ < 2) return fault(at, strict_misplaced_message, c);
        pads_ = 1;
        return true;
    }

    bool fault(std::uint64_t at, const char* message, std::uint8_t c) noexcept {
        failure_ = {at, message, at};
        character_ = c;
        return false;
    }

    Step fail(Step& step, std::uint64_t at, const char* message) noexcept {
        failed_ = true;
        failure_ = {at, message, at};
        step.status = Status::error;
        return step;
    }

    Bulk bulk_;
    const base64::DecodeMap* map_;
    base64::Padding padding_;
    std::uint8_t group_[4] = {};
    std::size_t held_ = 0;  // alphabet characters of the current group
    std::size_t pads_ = 0;  // "=" after them: the group is the last
    std::uint64_t group_at_ = 0;
    std::uint64_t offset_ = 0;  // stream bytes before this call
    std::uint8_t character_ = 0;
    bool done_ = false;
    bool failed_ = false;
    Failure failure_;
};

}  // namespace morlix::stream
