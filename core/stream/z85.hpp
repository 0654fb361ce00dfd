// Stream states of Z85: four bytes to five characters. The encoder refuses, at the
// end, a stream whose length is not a multiple of 4, as the one-shot encoder does.
// The decoder keeps the one-shot rules on the concatenation: the length is judged
// first (a multiple of 5), so a fault found earlier is held until the end of the
// stream; then the first bad character or group worth more than 32 bits. Whole
// groups go to the bulk kernel, a group begun in one piece is read here. Pure: no
// interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base85.hpp"
#include "core/stream/block_encoder.hpp"
#include "core/stream/lines.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

inline constexpr char z85_encode_length_message[] = "The length of data for Z85 (%llu) is not a multiple of 4";
inline constexpr char z85_length_message[] = "The length of Z85 data (%llu) is not a multiple of 5";
inline constexpr char base85_character_message[] = "Non-base85 character at position %llu";
inline constexpr char base85_overflow_message[] = "Base85 group at position %llu is worth more than 2**32 - 1";

struct Z85Codec {
    using Bulk = void (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;
    static constexpr std::size_t in_group = 4;
    static constexpr std::size_t out_group = 5;
    Bulk bulk;

    void encode(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) const noexcept {
        bulk({in, 4 * groups}, out);
    }
    static constexpr std::size_t tail_size(std::size_t) noexcept { return 0; }
    void tail(const std::uint8_t*, std::size_t, std::uint8_t*) const noexcept {}
    static constexpr const char* tail_fault(std::size_t) noexcept { return z85_encode_length_message; }
};

using Z85Encoder = BlockEncoder<Z85Codec>;

class Z85Decoder {
public:
    using Bulk = base85::DecodeResult (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;

    explicit Z85Decoder(Bulk bulk) noexcept : bulk_(bulk) {}

    void reset() noexcept { *this = Z85Decoder(bulk_); }

    static constexpr std::size_t least_room() noexcept { return 4; }
    std::size_t bound(std::size_t n, bool) const noexcept {
        const std::size_t chars = n + held_;
        return chars < n ? static_cast<std::size_t>(-1) / 5 * 4 : chars / 5 * 4;
    }
    const Failure& failure() const noexcept { return failure_; }
    // The first fault, found but held until the end of the stream; nullptr if none.
    const Failure* held_fault() const noexcept { return fault_.message ? &fault_ : nullptr; }

    // For the decoders of lines: whole groups decoded outside decode(), from a point
    // where no group is begun and nothing is held, and the count of the characters
    // they took.
    static constexpr std::size_t group_chars = 5;
    bool at_group_start() const noexcept { return !failed_ && !done_ && !fault_.message && held_ == 0; }
    GroupRun group_run() const noexcept { return {run_groups, this, 5, 4}; }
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
            return fail(step, offset_, after_end_message, offset_);
        }
        const std::size_t n = in.size();
        std::uint8_t* o = out;
        std::uint8_t* const end = out + capacity;
        std::size_t i = 0;
        while (i < n && !fault_.message) {
            if (held_ != 0) {
                if (held_ == 4 && end - o < 4) break;
                feed(in[i], offset_ + i, o);
                ++i;
                continue;
            }
            std::size_t groups = (n - i) / 5;
            const std::size_t room = static_cast<std::size_t>(end - o) / 4;
            if (groups > room) groups = room;
            if (groups == 0) {
                if (n - i >= 5) break;  // no room for the group
                feed(in[i], offset_ + i, o);
                ++i;
                continue;
            }
            const base85::DecodeResult result = bulk_(in.subspan(i, 5 * groups), o);
            if (result.status != base85::DecodeStatus::ok) {
                o += result.written;
                hold(result.status == base85::DecodeStatus::overflow ? base85_overflow_message
                                                                      : base85_character_message,
                     offset_ + i + result.offset);
                break;
            }
            o += 4 * groups;
            i += 5 * groups;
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
        if (offset_ % 5 != 0) {
            fail(step, offset_, z85_length_message, offset_);
            failure_.number_is_offset = false;
            return step;
        }
        if (fault_.message) return fail(step, fault_.offset, fault_.message, fault_.offset);
        done_ = true;
        step.status = Status::finished;
        return step;
    }

private:
    static bool run_groups(const void* self, const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
        const auto* d = static_cast<const Z85Decoder*>(self);
        return d->bulk_({in, n}, out).status == base85::DecodeStatus::ok;
    }

    void feed(std::uint8_t c, std::uint64_t at, std::uint8_t*& o) noexcept {
        const std::uint8_t v = base85::z85_map[c];
        if (v >= 85) return hold(base85_character_message, at);
        if (held_ == 0) group_at_ = at;
        value_ = value_ * 85 + v;
        if (++held_ == 5) {
            if (value_ > 0xFFFFFFFF) return hold(base85_overflow_message, group_at_);
            base85::store_be32(o, static_cast<std::uint32_t>(value_));
            o += 4;
            value_ = 0;
            held_ = 0;
        }
    }

    void hold(const char* message, std::uint64_t at) noexcept {
        if (!fault_.message) fault_ = {at, message, at};
    }

    Step fail(Step& step, std::uint64_t at, const char* message, std::uint64_t number) noexcept {
        failed_ = true;
        failure_ = {at, message, number};
        step.status = Status::error;
        return step;
    }

    Bulk bulk_;
    std::uint64_t value_ = 0;
    std::size_t held_ = 0;  // characters of the current group
    std::uint64_t group_at_ = 0;
    std::uint64_t offset_ = 0;  // stream bytes before this call
    Failure fault_;             // the first fault, held until the end of the stream
    bool done_ = false;
    bool failed_ = false;
    Failure failure_;
};

}  // namespace morlix::stream
