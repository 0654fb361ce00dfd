// Stream states of hexadecimal text. The encoder is a block encoder of one byte to
// two digits; the decoder pairs digits across pieces. In the exact mode a bad digit
// is reported only at the end of the stream, because the one-shot decoder refuses an
// odd length before it looks at any digit: until then the rest of the stream is
// counted, not decoded. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/hex.hpp"
#include "core/stream/block_encoder.hpp"
#include "core/stream/skip.hpp"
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

    HexDecoder(Bulk bulk, const std::uint8_t* digit_values, Skip skip) noexcept
        : bulk_(bulk), digits_(digit_values), skip_(skip) {}

    void reset() noexcept {
        const HexDecoder fresh(bulk_, digits_, skip_);
        *this = fresh;
    }

    std::size_t bound(std::size_t n, bool) const noexcept { return n / 2 + (half_ >= 0 && n % 2 != 0); }

    static constexpr std::size_t least_room() noexcept { return 1; }

    const Failure& failure() const noexcept { return failure_; }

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
    Status run(bool final) noexcept {
        if (failed_) return Status::error;
        if (done_) {
            if (in_.empty() && final) return Status::finished;
            return fail(offset_, after_end_message);
        }
        if (bad_) {
            // Counting the rest of the stream for the verdict on its length.
            i_ = in_.size();
        } else if (skip_ == Skip::exact) {
            if (!clean(in_.size())) return stopped_;
        } else {
            while (i_ < in_.size()) {
                if (cr_) {
                    if (in_[i_] != '\n') return fail(cr_at_, non_hex_message);
                    cr_ = false;
                    ++i_;
                    continue;
                }
                // The run of bytes up to the next one that is passed over.
                std::size_t stop = i_;
                while (stop < in_.size() && !passed_over(in_[stop])) ++stop;
                if (!clean(stop)) return stopped_;
                if (i_ == in_.size()) break;
                if (skip_ == Skip::lines && in_[i_] == '\r') {
                    cr_ = true;
                    cr_at_ = offset_ + i_;
                }
                ++i_;
            }
        }
        if (!final) return Status::ok;
        if (cr_) return fail(cr_at_, non_hex_message);
        const std::uint64_t total = offset_ + i_;
        if (skip_ == Skip::exact) {
            if (total % 2 != 0) return fail(total - 1, odd_length_message);
            if (bad_) return fail(bad_at_, non_hex_message);
        } else if (half_ >= 0) {
            return fail(half_at_, odd_length_message);
        }
        done_ = true;
        return Status::finished;
    }

    bool passed_over(std::uint8_t c) const noexcept {
        switch (skip_) {
            case Skip::lines: return c == '\n' || c == '\r';
            case Skip::whitespace: return is_white_space(c);
            case Skip::nonalphabet: return digits_[c] > 15;
            default: return false;
        }
    }

    // Decodes in_[i_, stop), which holds no byte that is passed over. False when it
    // stopped: stopped_ says why.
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

    // A bad digit at `at`: an error now, or in the exact mode the verdict deferred
    // to the end of the stream.
    bool bad(std::uint64_t at) noexcept {
        if (skip_ != Skip::exact) {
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
    Skip skip_;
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
    bool cr_ = false;  // a CR at the end of the last piece, waiting for its LF
    std::uint64_t cr_at_ = 0;
    bool bad_ = false;  // exact mode: a bad digit seen, the verdict waits for the end
    std::uint64_t bad_at_ = 0;
    bool done_ = false;
    bool failed_ = false;
    Failure failure_;
};

}  // namespace morlix::stream
