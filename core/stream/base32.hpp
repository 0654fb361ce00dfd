// Stream states of Base32 in both alphabets. The encoder is a block encoder of five
// bytes to eight characters, the last group padded with "=". The decoder keeps the
// one-shot decoder's rules on the concatenation: the length is judged first (a
// multiple of 8), so a fault found earlier is held until the end of the stream, the
// rest only counted; then the first bad character or padding in order. Whole groups
// go to the bulk kernel; a group begun in one piece and the padded last group are
// read here a character at a time. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base32.hpp"
#include "core/stream/block_encoder.hpp"
#include "core/stream/lines.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

inline constexpr char base32_length_message[] =
    "Incorrect padding: the length of base32 data (%llu) is not a multiple of 8";
inline constexpr char base32_character_message[] = "Non-base32 character at position %llu";
inline constexpr char base32_padding_message[] = "Incorrect padding at position %llu";
inline constexpr char base32_bits_message[] = "Non-zero bits after the data in the character at position %llu";

struct Base32Codec {
    using Bulk = void (*)(std::span<const std::uint8_t>, std::uint8_t*, bool) noexcept;
    static constexpr std::size_t in_group = 5;
    static constexpr std::size_t out_group = 8;
    Bulk bulk;
    bool hex = false;

    void encode(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) const noexcept {
        bulk({in, 5 * groups}, out, hex);
    }
    static constexpr std::size_t tail_size(std::size_t) noexcept { return 8; }
    void tail(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const noexcept { bulk({in, n}, out, hex); }
    static constexpr const char* tail_fault(std::size_t) noexcept { return nullptr; }
};

using Base32Encoder = BlockEncoder<Base32Codec>;

class Base32Decoder {
public:
    using Bulk = base32::DecodeResult (*)(std::span<const std::uint8_t>, std::uint8_t*, bool, bool) noexcept;

    Base32Decoder(Bulk bulk, bool hex, bool casefold) noexcept
        : bulk_(bulk), hex_(hex), casefold_(casefold), map_(base32::decode_map_of(hex, casefold)) {}

    void reset() noexcept { *this = Base32Decoder(bulk_, hex_, casefold_); }

    static constexpr std::size_t least_room() noexcept { return 5; }
    std::size_t bound(std::size_t n, bool) const noexcept {
        const std::size_t chars = n + held_;
        return chars < n ? static_cast<std::size_t>(-1) / 8 * 5 : chars / 8 * 5;
    }
    const Failure& failure() const noexcept { return failure_; }
    // The first fault, found but held until the end of the stream; nullptr if none.
    const Failure* held_fault() const noexcept { return fault_.message ? &fault_ : nullptr; }

    // For the decoders of lines: whole groups decoded outside decode(), from a point
    // where no group is begun and nothing is held, and the count of the characters
    // they took.
    static constexpr std::size_t group_chars = 8;
    bool at_group_start() const noexcept { return !failed_ && !done_ && !fault_.message && held_ == 0 && !padding_; }
    GroupRun group_run() const noexcept { return {run_groups, this, 8, 5}; }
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
            if (held_ != 0 || padding_) {
                if (held_ == 7 && !padding_ && map_[in[i]] < 32 && end - o < 5) break;
                feed(in[i], offset_ + i, o);
                ++i;
                continue;
            }
            // Whole groups from a group boundary; a group that ends in "=" may be the
            // padded last one, and is read here.
            std::size_t groups = (n - i) / 8;
            const std::size_t room = static_cast<std::size_t>(end - o) / 5;
            if (groups > room) groups = room;
            while (groups != 0 && in[i + 8 * groups - 1] == '=') --groups;
            if (groups == 0) {
                feed(in[i], offset_ + i, o);
                ++i;
                continue;
            }
            const base32::DecodeResult result = bulk_(in.subspan(i, 8 * groups), o, hex_, casefold_);
            if (result.status != base32::DecodeStatus::ok) {
                // A "=" inside the run is bad padding in the stream as well, since
                // the run does not end the stream. The bytes before the fault are
                // those of the whole groups before it, however the text was cut.
                o += result.offset / 8 * 5;
                hold(result.status == base32::DecodeStatus::bad_character ? base32_character_message
                                                                           : base32_padding_message,
                     offset_ + i + result.offset);
                i = n;
                break;
            }
            o += 5 * groups;
            i += 8 * groups;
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
        if (offset_ % 8 != 0) {
            fail(step, offset_, base32_length_message, offset_);
            failure_.number_is_offset = false;
            return step;
        }
        if (fault_.message) return fail(step, fault_.offset, fault_.message, fault_.offset);
        if (padding_) {
            if (trailing_) return fail(step, pad_at_ - 1, base32_bits_message, pad_at_ - 1);
            if (static_cast<std::size_t>(end - o) < 4) {
                step.status = Status::output_full;
                return step;
            }
            o = decode_part(o);
            step.written = static_cast<std::size_t>(o - out);
        }
        done_ = true;
        step.status = Status::finished;
        return step;
    }

private:
    // Whole groups without padding, or false.
    static bool run_groups(const void* self, const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
        const auto* d = static_cast<const Base32Decoder*>(self);
        const base32::DecodeResult result = d->bulk_({in, n}, out, d->hex_, d->casefold_);
        return result.status == base32::DecodeStatus::ok && result.written == n / 8 * 5;
    }

    // One character at `at`, outside the bulk runs.
    void feed(std::uint8_t c, std::uint64_t at, std::uint8_t*& o) noexcept {
        if (padding_) {
            // After the first "=": only "=" to the end of the group, and nothing after.
            if (c != '=' || held_ == 8) return hold(base32_padding_message, pad_at_);
            ++held_;
            return;
        }
        if (map_[c] < 32) {
            group_[held_++] = c;
            if (held_ == 8) {
                o = decode_part(o);
                held_ = 0;
            }
            return;
        }
        if (c != '=') return hold(base32_character_message, at);
        if (!base32::padded_length(held_)) return hold(base32_padding_message, at);
        padding_ = true;
        pad_at_ = at;
        // Bits of the last character below the last byte.
        const unsigned bits = static_cast<unsigned>(held_) * 5 % 8;
        trailing_ = (map_[group_[held_ - 1]] & ((1u << bits) - 1)) != 0;
        chars_ = held_;
        ++held_;
    }

    // The bytes of the characters waiting (a whole group, or the padded one's).
    std::uint8_t* decode_part(std::uint8_t* o) noexcept {
        const std::size_t chars = padding_ ? chars_ : 8;
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 8; ++k) bits = bits << 5 | (k < chars ? map_[group_[k]] : 0);
        for (std::size_t k = 0; k < chars * 5 / 8; ++k) *o++ = static_cast<std::uint8_t>(bits >> (32 - 8 * k));
        return o;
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
    bool hex_;
    bool casefold_;
    const std::uint8_t* map_;
    std::uint8_t group_[8] = {};
    std::size_t held_ = 0;      // characters of the current group
    bool padding_ = false;      // a "=" seen: the group is the padded last one
    std::size_t chars_ = 0;     // its characters before the "="
    bool trailing_ = false;     // its last character has bits below the last byte
    std::uint64_t pad_at_ = 0;  // where its first "=" is
    std::uint64_t offset_ = 0;  // stream bytes before this call
    Failure fault_;             // the first fault, held until the end of the stream
    bool done_ = false;
    bool failed_ = false;
    Failure failure_;
};

}  // namespace morlix::stream
