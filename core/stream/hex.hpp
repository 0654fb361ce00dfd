// Stream states of hexadecimal text. The encoder is a block encoder of one byte to
// two digits; the decoder pairs digits across pieces, with the one-shot decoder's
// rules on the concatenation: a bad digit is reported only at the end of the stream,
// because the one-shot decoder refuses an odd length before it looks at any digit,
// and until then the rest of the stream is counted, not decoded. The skip modes
// (through core/stream/skipping.hpp) report a bad digit at once instead, and an odd
// count of digits at the last one. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/hex.hpp"
#include "core/stream/block_encoder.hpp"
#include "core/stream/lines.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

inline constexpr char odd_length_message[] = "Odd-length string";
inline constexpr char non_hex_message[] = "Non-hexadecimal digit found";

struct HexCodec {
    using Bulk = void (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;
    static constexpr std::size_t in_group = 1;
    static constexpr std::size_t out_group = 2;
    Bulk bulk;
    bool upper = false;

    void encode(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) const noexcept {
        bulk({in, groups}, out);
        if (upper) to_upper(out, 2 * groups);
    }
    static constexpr std::size_t tail_size(std::size_t) noexcept { return 0; }
    void tail(const std::uint8_t*, std::size_t, std::uint8_t*) const noexcept {}
    static constexpr const char* tail_fault(std::size_t) noexcept { return nullptr; }

    // "a" to "f" to "A" to "F", eight digits at a time: a digit has bit 6 set
    // exactly when it is a letter, and clearing bit 5 of a letter makes it capital.
    static void to_upper(std::uint8_t* text, std::size_t n) noexcept {
        std::size_t i = 0;
        for (; n - i >= 8; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, text + i, 8);
            w &= ~((w & 0x4040404040404040ULL) >> 1);
            std::memcpy(text + i, &w, 8);
        }
        for (; i < n; ++i) {
            if (text[i] & 0x40) text[i] = static_cast<std::uint8_t>(text[i] & ~0x20);
        }
    }
};

using HexEncoder = BlockEncoder<HexCodec>;

class HexDecoder {
public:
    using Bulk = hex::DecodeStatus (*)(std::span<const std::uint8_t>, std::uint8_t*, const std::uint8_t*) noexcept;

    // `immediate`: a bad digit is a fault at once, and an odd length is judged last,
    // as the decoders that skip bytes report them (they read through
    // core/stream/skipping.hpp, where the length of the text means little).
    HexDecoder(Bulk bulk, const std::uint8_t* digit_values, bool immediate = false) noexcept
        : bulk_(bulk), digits_(digit_values), immediate_(immediate) {}

    void reset() noexcept {
        const HexDecoder fresh(bulk_, digits_, immediate_);
        *this = fresh;
    }

    // The first bad digit, found but held until the end of the stream; nullptr if none.
    const Failure* held_fault() const noexcept {
        if (!bad_) return nullptr;
        held_ = {bad_at_, non_hex_message, bad_at_};
        return &held_;
    }

    std::size_t bound(std::size_t n, bool) const noexcept { return n / 2 + (half_ >= 0 && n % 2 != 0); }

    static constexpr std::size_t least_room() noexcept { return 1; }

    const Failure& failure() const noexcept { return failure_; }

    // For the decoders of lines: whole pairs decoded outside decode(), from a point
    // where no digit waits and nothing is held, and the count of the digits they
    // took.
    static constexpr std::size_t group_chars = 2;
    bool at_group_start() const noexcept { return !failed_ && !done_ && !bad_ && half_ < 0; }
    GroupRun group_run() const noexcept { return {run_groups, this, 2, 1}; }
    void advance(std::size_t chars) noexcept { offset_ += chars; }

    Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        in_ = in;
        out_ = out;
        o_ = out;
        end_ = out + capacity;
        i_ = 0;
        Status status = run(final);
        const Step step{i_, static_cast<std::size_t>(o_ - out_), status};
        offset_ += i_;
        return step;
    }

private:
    static bool run_groups(const void* self, const std::uint8_t* in, std::size_t n, std::uint8_t* out) noexcept {
        const auto* d = static_cast<const HexDecoder*>(self);
        return d->bulk_({in, n}, out, d->digits_) == hex::DecodeStatus::ok;
    }

    Status run(bool final) noexcept {
        if (failed_) return Status::error;
        if (done_) {
            if (in_.empty() && final) return Status::finished;
            return fail(offset_, after_end_message);
        }
        if (bad_) {
            // Counting the rest of the stream for the verdict on its length.
            i_ = in_.size();
        } else if (!clean(in_.size())) {
            return stopped_;
        }
        if (!final) return Status::ok;
        const std::uint64_t total = offset_ + i_;
        if (total % 2 != 0) {
            fail(total - 1, odd_length_message);
            return Status::error;
        }
        if (bad_) return fail(bad_at_, non_hex_message);
        done_ = true;
        return Status::finished;
    }

    // Decodes in_[i_, stop). False when it stopped: stopped_ says why.
    bool clean(std::size_t stop) noexcept {
        if (half_ >= 0 && i_ < stop) {
            if (o_ == end_) return full();
            const unsigned v = digits_[in_[i_]];
            if (v > 15) return bad(offset_ + i_);
            *o_++ = static_cast<std::uint8_t>(static_cast<unsigned>(half_) << 4 | v);
            half_ = -1;
            ++i_;
        }
        std::size_t pairs = (stop - i_) / 2;
        const std::size_t room = static_cast<std::size_t>(end_ - o_);
        const bool short_of_room = room < pairs;
        if (short_of_room) pairs = room;
        if (pairs != 0) {
            const std::span<const std::uint8_t> run = in_.subspan(i_, 2 * pairs);
            if (bulk_(run, o_, digits_) == hex::DecodeStatus::ok) {
                o_ += pairs;
                i_ += 2 * pairs;
            } else {
                // Find the first bad digit, writing the pairs before it.
                for (std::size_t k = 0; k < 2 * pairs; k += 2) {
                    const unsigned top = digits_[run[k]], bottom = digits_[run[k + 1]];
                    if (top > 15) return bad(offset_ + i_);
                    if (bottom > 15) return bad(offset_ + i_ + 1);
                    *o_++ = static_cast<std::uint8_t>(top << 4 | bottom);
                    i_ += 2;
                }
            }
        }
        if (short_of_room) return full();
        if (i_ < stop) {
            const unsigned v = digits_[in_[i_]];
            if (v > 15) return bad(offset_ + i_);
            half_ = static_cast<int>(v);
            half_at_ = offset_ + i_;
            ++i_;
        }
        return true;
    }

    bool full() noexcept {
        stopped_ = Status::output_full;
        return false;
    }

    // A bad digit at `at`: the verdict waits for the end of the stream, unless it is
    // given at once.
    bool bad(std::uint64_t at) noexcept {
        if (immediate_) {
            stopped_ = fail(at, non_hex_message);
            i_ = static_cast<std::size_t>(at - offset_);
            return false;
        }
        bad_ = true;
        bad_at_ = at;
        half_ = -1;
        i_ = in_.size();
        return true;
    }

    Status fail(std::uint64_t at, const char* message) noexcept {
        failed_ = true;
        failure_ = {at, message, 0};
        return Status::error;
    }

    Bulk bulk_;
    const std::uint8_t* digits_;
    bool immediate_;
    // The call in progress.
    std::span<const std::uint8_t> in_;
    std::uint8_t* out_ = nullptr;
    std::uint8_t* o_ = nullptr;
    std::uint8_t* end_ = nullptr;
    std::size_t i_ = 0;
    Status stopped_ = Status::ok;
    // Carried between calls.
    std::uint64_t offset_ = 0;  // stream bytes before this call
    int half_ = -1;             // the value of a digit waiting for its pair
    std::uint64_t half_at_ = 0;
    bool bad_ = false;  // a bad digit seen: the verdict waits for the end
    std::uint64_t bad_at_ = 0;
    bool done_ = false;
    bool failed_ = false;
    Failure failure_;
    mutable Failure held_;
};

}  // namespace morlix::stream
