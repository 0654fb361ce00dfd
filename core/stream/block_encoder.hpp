// The stream encoder of the group codecs (hex, the Base64 and Base32 families, Z85):
// `Codec::in_group` input bytes make `Codec::out_group` characters. Whole groups go
// to the codec's bulk function, a block at a time; the bytes of a group begun wait
// in the state, and the final call codes them as the codec's last group. Lines are
// wrapped here: the bulk function writes a block of text into a scratch area that
// stays in the first-level cache, and the block is copied out line by line. Unwrapped
// text is written straight into the caller's buffer. Pure: no interpreter, no
// allocation; the codec brings the kernels.
//
// Codec: static in_group, out_group; encode(in, groups, out) writes groups *
// out_group characters; tail_size(n) and tail(in, n, out) for a last group of
// 0 < n < in_group bytes; tail_fault(n), a format printf with one %llu for the
// stream's length, or nullptr where such a last group is fine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <concepts>
#include <limits>
#include <span>

#include "core/stream/lines.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

struct TextOptions {
    LineLayout layout;
    bool newline = false;  // end the text with a line end
};

template <typename Codec>
class BlockEncoder {
public:
    static constexpr std::size_t g = Codec::in_group;
    static constexpr std::size_t G = Codec::out_group;
    // Groups coded into the scratch area at a time when lines are wrapped.
    static constexpr std::size_t block_groups = 16384 / G;
    static constexpr bool has_line_encoder =
        requires(const Codec& c, const std::uint8_t* i, std::uint8_t* w, const LineLayout& l, std::size_t n) {
            { c.encode_lines(i, n, w, l, n) } -> std::same_as<std::size_t>;
        };

    BlockEncoder(const Codec& codec, const TextOptions& text) noexcept : codec_(codec), text_(text) {}

    void reset() noexcept {
        pending_ = 0;
        column_ = 0;
        offset_ = 0;
        done_ = false;
        failure_ = {};
    }

    const Failure& failure() const noexcept { return failure_; }

    // The least room with which every call makes progress: a last group with its
    // line ends and the closing one.
    std::size_t least_room() const noexcept {
        return text_.layout.size(text_.layout.wrap, 2 * G) + text_.layout.end_size();
    }

    // The most bytes a call with n more input bytes writes; saturates.
    std::size_t bound(std::size_t n, bool final) const noexcept {
        constexpr std::size_t top = std::numeric_limits<std::size_t>::max();
        if (done_) return 0;
        const std::size_t total = n + pending_;
        if (total < n || total / g > top / G / 2) return top;
        std::size_t chars = total / g * G;
        if (final && total % g != 0) chars += codec_.tail_size(total % g);
        std::size_t size = text_.layout.size(column_, chars);
        if (final && text_.newline) size += text_.layout.end_size();
        return size;
    }

    Step encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Step step = run(in, out, capacity, final);
        offset_ += step.consumed;
        return step;
    }

private:
    Step run(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Step step;
        if (failure_.message) {
            step.status = Status::error;
            return step;
        }
        if (done_) {
            if (in.empty() && final) {
                step.status = Status::finished;
            } else {
                failure_ = {offset_, after_end_message, 0};
                step.status = Status::error;
            }
            return step;
        }
        std::uint8_t* o = out;
        std::uint8_t* const end = out + capacity;
        const std::uint8_t* p = in.data();
        std::size_t left = in.size();
        const LineLayout& layout = text_.layout;

        if (pending_ != 0) {
            std::size_t take = g - pending_;
            if (take > left) take = left;
            std::memcpy(held_ + pending_, p, take);
            pending_ += take;
            p += take;
            left -= take;
            if (pending_ == g) {
                if (layout.size(column_, G) > static_cast<std::size_t>(end - o)) return stop(in, p, out, o);
                std::uint8_t text[G];
                codec_.encode(held_, 1, text);
                o = write_lines(layout, text, G, o, column_);
                pending_ = 0;
            }
        }
        if (pending_ == 0 && left >= g) {
            std::size_t groups = left / g;
            const std::size_t fit = layout.fitting(column_, static_cast<std::size_t>(end - o)) / G;
            const bool full = fit < groups;
            if (full) groups = fit;
            if (layout.wrap == 0) {
                codec_.encode(p, groups, o);
                o += groups * G;
                column_ += groups * G;
                p += groups * g;
            } else if constexpr (has_line_encoder) {
                if (groups != 0) {
                    o += codec_.encode_lines(p, groups, o, layout, column_);
                    column_ = column_after(layout, column_, groups * G);
                    p += groups * g;
                }
            } else {
                // 16 bytes more, which the copy reads past the text.
                std::uint8_t scratch[block_groups * G + 16];
                while (groups != 0) {
                    const std::size_t now = groups < block_groups ? groups : block_groups;
                    codec_.encode(p, now, scratch);
                    o = write_lines_block(layout, scratch, now * G, o, column_, end);
                    p += now * g;
                    groups -= now;
                }
            }
            left = in.size() - static_cast<std::size_t>(p - in.data());
            if (full) return stop(in, p, out, o);
        }
        if (left != 0) {
            // Fewer than g bytes: they wait for the rest of their group.
            std::memcpy(held_ + pending_, p, left);
            pending_ += left;
            p += left;
        }
        if (final) {
            if (pending_ != 0) {
                if (const char* fault = codec_.tail_fault(pending_)) {
                    const std::uint64_t total = offset_ + static_cast<std::uint64_t>(p - in.data());
                    failure_ = {total, fault, total};
                    step.consumed = static_cast<std::size_t>(p - in.data());
                    step.written = static_cast<std::size_t>(o - out);
                    step.status = Status::error;
                    return step;
                }
            }
            std::size_t chars = pending_ ? codec_.tail_size(pending_) : 0;
            std::size_t need = layout.size(column_, chars) + (text_.newline ? layout.end_size() : 0);
            if (need > static_cast<std::size_t>(end - o)) return stop(in, p, out, o);
            if (chars) {
                std::uint8_t text[2 * G];
                codec_.tail(held_, pending_, text);
                o = write_lines(layout, text, chars, o, column_);
            }
            if (text_.newline) o = write_line_end(layout, o);
            pending_ = 0;
            done_ = true;
            step.status = Status::finished;
        }
        step.consumed = static_cast<std::size_t>(p - in.data());
        step.written = static_cast<std::size_t>(o - out);
        return step;
    }

    Step stop(std::span<const std::uint8_t> in, const std::uint8_t* p, std::uint8_t* out, std::uint8_t* o) const noexcept {
        return {static_cast<std::size_t>(p - in.data()), static_cast<std::size_t>(o - out), Status::output_full};
    }

    Codec codec_;
    TextOptions text_;
    std::uint8_t held_[g == 0 ? 1 : g] = {};
    std::size_t pending_ = 0;
    std::size_t column_ = 0;
    std::uint64_t offset_ = 0;  // stream bytes before this call
    bool done_ = false;
    Failure failure_;
};

}  // namespace morlix::stream
