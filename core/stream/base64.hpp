// Stream states of Base64 with "=" padding (the classic and the URL-safe alphabet)
// and of the lenient decoder that skips every byte outside the alphabet and only
// counts "=". The encoder is a block encoder of three bytes to four characters. The
// lenient decoder hands whole runs to the bulk kernel from the start of a group and
// reads the state at the end of the run off what it wrote and the last characters
// of the run; a group begun in an earlier piece is completed byte by byte first.
// Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base64.hpp"
#include "core/base64url.hpp"
#include "core/stream/base64_lines.hpp"
#include "core/stream/block_encoder.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

inline constexpr char base64_excess_message[] =
    "Invalid base64-encoded string: number of data characters (%llu) cannot be 1 more than a multiple of 4";
inline constexpr char base64_padding_message[] = "Incorrect padding";

// The classic alphabet always pads; the URL-safe one as asked.
struct Base64Codec {
    using Bulk = std::size_t (*)(std::span<const std::uint8_t>, std::uint8_t*, bool) noexcept;
    using Lines = std::size_t (*)(std::span<const std::uint8_t>, std::uint8_t*, LineLayout, std::size_t, bool) noexcept;
    static constexpr std::size_t in_group = 3;
    static constexpr std::size_t out_group = 4;
    Bulk bulk;           // base64_encode (flag: newline) or base64url_encode (flag: padding)
    Lines lines;         // base64_encode_lines
    bool url = false;
    bool padding = true;

    std::size_t encode_lines(const std::uint8_t* in, std::size_t groups, std::uint8_t* out, const LineLayout& layout,
                             std::size_t column) const noexcept {
        return lines({in, 3 * groups}, out, layout, column, url);
    }

    void encode(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) const noexcept {
        bulk({in, 3 * groups}, out, url);
    }
    constexpr std::size_t tail_size(std::size_t n) const noexcept { return padding ? 4 : n + 1; }
    void tail(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const noexcept {
        bulk({in, n}, out, url && padding);
    }
    static constexpr const char* tail_fault(std::size_t) noexcept { return nullptr; }
};

using Base64Encoder = BlockEncoder<Base64Codec>;

class Base64LenientDecoder {
public:
    using Bulk = base64::DecodeResult (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;

    explicit Base64LenientDecoder(Bulk bulk) noexcept : bulk_(bulk) {}

    void reset() noexcept { *this = Base64LenientDecoder(bulk_); }

    std::size_t bound(std::size_t n, bool) const noexcept {
        const std::size_t p = state_.position;
        // Every byte taken for an alphabet character; saturates.
        if (n > (static_cast<std::size_t>(-1) - 3) / 3) return static_cast<std::size_t>(-1);
        return (3 * (p + n)) / 4 - (3 * p) / 4;
    }

    static constexpr std::size_t least_room() noexcept { return 1; }

    const Failure& failure() const noexcept { return failure_; }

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
            return fail(step, offset_, after_end_message, 0);
        }
        const std::size_t n = in.size();
        std::uint8_t* o = out;
        std::uint8_t* const end = out + capacity;
        std::size_t i = 0;
        // The rest of a group begun earlier.
        while (state_.position != 0 && i < n) {
            const std::uint8_t c = in[i];
            if (c != '=' && base64::decode_map[c] < 64 && o == end) return stop(step, i, out, o);
            o = base64::feed(state_, in.subspan(i, 1), o);
            ++i;
        }
        if (i < n) {
            std::size_t take = n - i;
            const std::size_t room = static_cast<std::size_t>(end - o);
            const std::size_t fits = room / 3 * 4 + room % 3 + 1;
            const bool short_of_room = fits < take;
            if (short_of_room) take = fits;
            const std::span<const std::uint8_t> run = in.subspan(i, take);
            const base64::DecodeResult result = bulk_(run, o);
            o += result.written;
            i += take;
            settle(run, result);
            if (short_of_room) return stop(step, i, out, o);
        }
        written_ += static_cast<std::uint64_t>(o - out);
        step.consumed = i;
        step.written = static_cast<std::size_t>(o - out);
        offset_ += i;
        if (final) {
            const base64::DecodeResult verdict = base64::finish(state_, 0);
            if (verdict.status == base64::DecodeStatus::excess_character) {
                return fail(step, offset_, base64_excess_message, written_ / 3 * 4 + 1);
            }
            if (verdict.status == base64::DecodeStatus::incorrect_padding) {
                return fail(step, offset_, base64_padding_message, 0);
            }
            done_ = true;
            step.status = Status::finished;
        }
        return step;
    }

private:
    // The state after a run decoded from the start of a group: the position follows
    // from the bytes written (a lone character writes none, and the kernel says so),
    // the leftover bits from the last alphabet character, and the "=" are counted back
    // to it. The "=" matter only inside a group: at position 0 the next character
    // clears them before they can count.
    void settle(std::span<const std::uint8_t> run, const base64::DecodeResult& result) noexcept {
        unsigned position;
        if (result.status == base64::DecodeStatus::excess_character) {
            position = 1;
        } else {
            position = static_cast<unsigned>(result.written % 3 == 0 ? 0 : result.written % 3 + 1);
        }
        state_.position = position;
        if (position == 0) {
            state_.leftover = 0;
            state_.pads = 0;
            return;
        }
        std::size_t pads = 0;
        std::size_t k = run.size();
        while (k != 0) {
            const std::uint8_t c = run[--k];
            if (c == '=') {
                ++pads;
            } else if (base64::decode_map[c] < 64) {
                static constexpr std::uint8_t masks[4] = {0, 0x3F, 0x0F, 0x03};
                state_.leftover = static_cast<std::uint8_t>(base64::decode_map[c] & masks[position]);
                break;
            }
        }
        state_.pads = pads;
    }

    Step stop(Step& step, std::size_t i, std::uint8_t* out, std::uint8_t* o) noexcept {
        written_ += static_cast<std::uint64_t>(o - out);
        offset_ += i;
        step.consumed = i;
        step.written = static_cast<std::size_t>(o - out);
        step.status = Status::output_full;
        return step;
    }

    Step fail(Step& step, std::uint64_t at, const char* message, std::uint64_t number) noexcept {
        failed_ = true;
        failure_ = {at, message, number};
        step.status = Status::error;
        return step;
    }

    Bulk bulk_;
    base64::DecodeState state_;
    std::uint64_t offset_ = 0;   // stream bytes before this call
    std::uint64_t written_ = 0;  // bytes written in the stream so far
    bool done_ = false;
    bool failed_ = false;
    Failure failure_;
};

}  // namespace morlix::stream
