// The stream decoder of a strict format of fixed groups (Base32, Z85, Base85), with
// the one-shot decoder's rules on the concatenation of the pieces: where the format
// has a length rule, the length is judged first (a multiple of the group), so a
// fault found earlier is held until the end of the stream and the rest only
// counted; then the first fault in order. Without one (Base85) the first fault ends
// the stream at once. Whole
// groups from a group boundary go to the format's bulk kernel; a group begun in one
// piece, and whatever the format reads itself (Base32's padded last group), go
// through the format's feed(), a character at a time. Pure: no interpreter, no
// allocation.
//
// The format, Groups, holds its kernel and its partial group, and supplies:
//
//   static constexpr std::size_t in_group, out_group;   characters and bytes of a group
//   static constexpr bool length_rule;  the stream's length must be whole groups
//   static constexpr const char* length_message;        printf format, the length
//                                    (a flag apart from the pointer: comparing the
//                                    address of a message with nullptr is no
//                                    constant expression under AddressSanitizer)
//   static std::size_t tail_bytes(std::size_t chars);   (optional) the bytes a last
//                                    group of fewer than in_group characters gives
//   bool begun() const;              a group begun, or the last one's padding
//   std::size_t held() const;        the characters of the group begun
//   bool wants_room(std::uint8_t c, std::size_t room) const;
//                                    feeding c would write more than room bytes
//   std::size_t runnable(const std::uint8_t* in, std::size_t groups) const;
//                                    how many of these whole groups the kernel takes
//   bool stops_short(std::size_t left) const;
//                                    with no room for a group, stop before `left`
//                                    characters rather than feed them
//   GroupsResult bulk(std::span<const std::uint8_t> in, std::uint8_t* out) const;
//   GroupFault feed(std::uint8_t c, std::uint64_t at, std::uint8_t*& o);
//   GroupFault finish(std::uint8_t*& o, std::size_t room, bool& full);
//                                    the end of a stream without fault: a last
//                                    group the format keeps, or a fault in it
//   bool whole(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const;
//                                    whole groups only, for the decoders of lines
//   void clear();                    forget the group begun
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "core/stream/lines.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

// A fault a format found: its message (nullptr for none) and where.
struct GroupFault {
    const char* message = nullptr;
    std::uint64_t at = 0;
};

// What the bulk kernel made of whole groups: on a fault, the bytes of the groups
// before it and the fault's offset in the run.
struct GroupsResult {
    bool ok = true;
    std::size_t written = 0;
    std::size_t offset = 0;
    const char* message = nullptr;
};

template <class Groups>
class GroupDecoder {
public:
    template <typename... Args>
        requires std::is_constructible_v<Groups, Args...>
    explicit GroupDecoder(Args... args) noexcept : groups_(args...) {}

    void reset() noexcept {
        groups_.clear();
        offset_ = 0;
        fault_ = {};
        done_ = failed_ = false;
        failure_ = {};
    }

    static constexpr std::size_t least_room() noexcept { return Groups::out_group; }
    std::size_t bound(std::size_t n, bool final) const noexcept {
        constexpr std::size_t g = Groups::in_group, b = Groups::out_group;
        const std::size_t chars = n + groups_.held();
        if (chars < n) return static_cast<std::size_t>(-1) / g * b;
        std::size_t bytes = chars / g * b;
        if constexpr (requires { Groups::tail_bytes(chars); }) {
            if (final) bytes += Groups::tail_bytes(chars % g);
        }
        return bytes;
    }
    const Failure& failure() const noexcept { return failure_; }
    // The first fault, found but held until the end of the stream; nullptr if none.
    const Failure* held_fault() const noexcept { return fault_.message ? &fault_ : nullptr; }

    // For the decoders of lines: whole groups decoded outside decode(), from a point
    // where no group is begun and nothing is held, and the count of the characters
    // they took.
    static constexpr std::size_t group_chars = Groups::in_group;
    bool at_group_start() const noexcept { return !failed_ && !done_ && !fault_.message && !groups_.begun(); }
    GroupRun group_run() const noexcept { return {run_whole, this, Groups::in_group, Groups::out_group}; }
    void advance(std::size_t chars) noexcept { offset_ += chars; }

    Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        constexpr std::size_t g = Groups::in_group, b = Groups::out_group;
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
            return fail(step, offset_, after_end_message, offset_);
        }
        const std::size_t n = in.size();
        std::uint8_t* o = out;
        std::uint8_t* const end = out + capacity;
        std::size_t i = 0;
        while (i < n && !fault_.message) {
            if (groups_.begun()) {
                if (groups_.wants_room(in[i], static_cast<std::size_t>(end - o))) break;
                hold(groups_.feed(in[i], offset_ + i, o));
                ++i;
                continue;
            }
            std::size_t groups = (n - i) / g;
            const std::size_t room = static_cast<std::size_t>(end - o) / b;
            if (groups > room) groups = room;
            groups = groups_.runnable(in.data() + i, groups);
            if (groups == 0) {
                if (room == 0 && groups_.stops_short(n - i)) break;
                hold(groups_.feed(in[i], offset_ + i, o));
                ++i;
                continue;
            }
            const GroupsResult result = groups_.bulk(in.subspan(i, g * groups), o);
            if (!result.ok) {
                // The bytes before the fault are those of the whole groups before it,
                // however the text was cut.
                o += result.written;
                hold({result.message, offset_ + i + result.offset});
                break;
            }
            o += b * groups;
            i += g * groups;
        }
        if constexpr (!Groups::length_rule) {
            if (fault_.message) {
                step.consumed = i;
                step.written = static_cast<std::size_t>(o - out);
                offset_ += i;
                return fail(step, fault_.offset, fault_.message, fault_.offset);
            }
        }
        if (fault_.message) i = n;  // counted only, for the verdict on the length
        step.consumed = i;
        step.written = static_cast<std::size_t>(o - out);
        offset_ += i;
        if (i < n) {
            step.status = Status::output_full;
            return step;
        }
        if (!final) return step;
        if constexpr (Groups::length_rule) {
            if (offset_ % g != 0) {
                fail(step, offset_, Groups::length_message, offset_);
                failure_.number_is_offset = false;
                return step;
            }
        }
        if (fault_.message) return fail(step, fault_.offset, fault_.message, fault_.offset);
        bool full = false;
        const GroupFault last = groups_.finish(o, static_cast<std::size_t>(end - o), full);
        step.written = static_cast<std::size_t>(o - out);
        if (last.message) return fail(step, last.at, last.message, last.at);
        if (full) {
            step.status = Status::output_full;
            return step;
        }
        done_ = true;
        step.status = Status::finished;
        return step;
    }

private:
    static bool run_whole(const void* self, const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
        return static_cast<const GroupDecoder*>(self)->groups_.whole(in, n, out);
    }

    void hold(const GroupFault& held) noexcept {
        if (held.message && !fault_.message) fault_ = {held.at, held.message, held.at};
    }

    Step fail(Step& step, std::uint64_t at, const char* message, std::uint64_t number) noexcept {
        failed_ = true;
        failure_ = {at, message, number};
        step.status = Status::error;
        return step;
    }

    Groups groups_;
    std::uint64_t offset_ = 0;  // stream bytes before this call
    Failure fault_;             // the first fault, held until the end of the stream
    bool done_ = false;
    bool failed_ = false;
    Failure failure_;
};

}  // namespace morlix::stream
