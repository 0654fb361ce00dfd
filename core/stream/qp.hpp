// Stream states of quoted-printable text.
//
// The decoder never refuses text. An item is at most three bytes ("=XY", "=" CR LF),
// so a piece is cut before its last bytes where they may begin one: the run up to
// the cut goes to the bulk kernel whole, and the rest waits for the next piece, or
// for the end, where the one-shot rules for the last bytes apply.
//
// The encoder makes the one-shot encoding of the concatenation. Every decision
// looks one byte ahead (the end of the data is a decision too), so the last byte of
// a piece waits for the next. A space or tab written last waits as well, because a
// line end after it rewrites it as "=20" or "=09". In text mode, from the start of a
// line, runs of whole lines go to the bulk kernel, whose walk starts at a line start;
// the rest is walked here with the same classification. The line break (LF or CR
// LF, from the first LF of the data) must be known before anything is coded: the
// facade holds the first line until then. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/qp_decode.hpp"
#include "core/qp_encode.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

class QpDecoder {
public:
    using Bulk = qp_decode::DecodeResult (*)(std::span<const std::uint8_t>, std::uint8_t*, const std::uint8_t*,
                                             bool) noexcept;

    QpDecoder(Bulk bulk, const std::uint8_t* digit_values, bool header) noexcept
        : bulk_(bulk), digits_(digit_values), header_(header) {}

    void reset() noexcept { *this = QpDecoder(bulk_, digits_, header_); }

    static constexpr std::size_t least_room() noexcept { return 1; }
    std::size_t bound(std::size_t n, bool) const noexcept {
        return n + held_ < n ? static_cast<std::size_t>(-1) : n + held_;
    }
    const Failure& failure() const noexcept { return failure_; }

    Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Step step;
        if (failure_.message) {
            step.status = Status::error;
            return step;
        }
        if (done_) {
            if (in.empty() && final) {
                step.status = Status::finished;
            } else {
                failure_ = {offset_, after_end_message, offset_};
                step.status = Status::error;
            }
            return step;
        }
        const std::size_t n = in.size();
        std::uint8_t* o = out;
        std::uint8_t* const end = out + capacity;
        std::size_t i = 0;
        // The bytes that waited, with the first bytes of this piece.
        if (held_ != 0) {
            std::uint8_t window[8];
            std::memcpy(window, held_bytes_, held_);
            const std::size_t more = n < 8 - held_ ? n : 8 - held_;
            std::memcpy(window + held_, in.data(), more);
            const std::size_t size = held_ + more;
            const bool ends = final && more == n;
            std::size_t k = 0;
            while (k < held_) {
                if (o == end) break;
                const std::size_t took = item(window + k, size - k, ends, o);
                if (took == 0) break;
                k += took;
            }
            if (k < held_) {
                if (o == end) {
                    // Out of room: what waited waits on.
                    std::memmove(held_bytes_, window + k, held_ - k);
                    held_ -= k;
                    return finish(step, 0, out, o, Status::output_full);
                }
                // The piece is too short to settle what waits (never at the end): it
                // all waits, two bytes at most.
                std::memmove(held_bytes_, window + k, size - k);
                held_ = size - k;
                return finish(step, n, out, o, Status::ok);
            }
            i = k - held_;
            held_ = 0;
        }
        // The run for the kernel ends where no item can reach past it: after two bytes
        // that are not "=".
        std::size_t cut = n;
        if (!final) {
            while (cut >= i + 2 && (in[cut - 1] == '=' || in[cut - 2] == '=')) --cut;
            if (cut < i + 2) cut = i;
        }
        const std::size_t room = static_cast<std::size_t>(end - o);
        bool short_of_room = false;
        if (cut - i > room) {
            // Output never exceeds input: a run as long as the room fits, cut again.
            cut = i + room;
            while (cut >= i + 2 && (in[cut - 1] == '=' || in[cut - 2] == '=')) --cut;
            if (cut < i + 2) cut = i;
            short_of_room = true;
        }
        const bool ran = cut > i;
        if (ran) {
            o += bulk_(in.subspan(i, cut - i), o, digits_, header_).written;
            i = cut;
        }
        // With less room than any run needs, the items are taken one at a time below.
        if (short_of_room && ran) return finish(step, i, out, o, Status::output_full);
        // The last bytes, an item at a time, while their items are settled.
        while (i < n) {
            if (o == end) return finish(step, i, out, o, Status::output_full);
            const std::size_t took = item(in.data() + i, n - i, final, o);
            if (took == 0) break;
            i += took;
        }
        if (i < n) {
            std::memcpy(held_bytes_, in.data() + i, n - i);
            held_ = n - i;
            i = n;
        }
        return finish(step, i, out, o, final ? Status::finished : Status::ok);
    }

private:
    Step finish(Step& step, std::size_t consumed, std::uint8_t* out, std::uint8_t* o, Status status) noexcept {
        step.consumed = consumed;
        step.written = static_cast<std::size_t>(o - out);
        step.status = status;
        offset_ += consumed;
        if (status == Status::finished) done_ = true;
        return step;
    }

    // One item from p (`size` bytes there, the end of the data after them if `ends`);
    // the bytes it took, 0 if it needs bytes that have not come yet. Writes at most
    // one byte.
    std::size_t item(const std::uint8_t* p, std::size_t size, bool ends, std::uint8_t*& o) const noexcept {
        const std::uint8_t b = p[0];
        if (b != '=') {
            *o++ = header_ && b == '_' ? std::uint8_t{' '} : b;
            return 1;
        }
        if (size < 2) return ends ? 1 : 0;  // a final "=" is dropped
        const std::uint8_t d = p[1];
        if (d == '\n') return 2;
        if (d == '\r') {
            if (size < 3) return ends ? 2 : 0;
            return p[2] == '\n' ? 3 : 2;
        }
        if (d == '=') {
            *o++ = '=';
            return 2;
        }
        if (digits_[d] < 16) {
            if (size < 3) {
                if (!ends) return 0;
            } else if (digits_[p[2]] < 16) {
                *o++ = static_cast<std::uint8_t>(digits_[d] << 4 | digits_[p[2]]);
                return 3;
            }
        }
        *o++ = '=';
        return 1;
    }

    Bulk bulk_;
    const std::uint8_t* digits_;
    bool header_;
    std::uint8_t held_bytes_[8] = {};
    std::size_t held_ = 0;
    std::uint64_t offset_ = 0;
    bool done_ = false;
    Failure failure_;
};

}  // namespace morlix::stream

namespace morlix::stream {

class QpEncoder {
public:
    using Bulk = qp_encode::Measure (*)(std::span<const std::uint8_t>, qp_encode::Mode, std::uint8_t*,
                                        std::size_t) noexcept;
    using Bound = std::size_t (*)(std::span<const std::uint8_t>, qp_encode::Mode) noexcept;
    // Runs of whole lines shorter than this are walked here.
    static constexpr std::size_t short_run = 256;
    // The most one step writes: a space or tab that waited, a soft line break, "=XX".
    static constexpr std::size_t step_room = 8;

    QpEncoder(Bulk bulk, Bound bound, qp_encode::Flags flags) noexcept : bulk_(bulk), bound_(bound) {
        mode_.flags = flags;
        mode_.crlf = false;
    }

    void reset() noexcept { *this = QpEncoder(bulk_, bound_, mode_.flags); }

    // The line break, once the facade knows it; before anything is coded.
    void set_crlf(bool crlf) noexcept { mode_.crlf = crlf; }

    static constexpr std::size_t least_room() noexcept { return step_room; }
    std::size_t bound(std::size_t n, bool) const noexcept {
        const std::size_t total = n + 2;
        if (total < n || total > static_cast<std::size_t>(-1) / 8) return static_cast<std::size_t>(-1);
        return qp_encode::size_bound(total, total, mode_) + step_room;
    }

    // Codes `in`; output_full when the room ran short (call again with the rest).
    Step encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Sink sink{this, out, out + capacity};
        const std::size_t n = in.size();
        std::size_t i = 0;
        const auto stop = [&](Status status) {
            return Step{i, static_cast<std::size_t>(sink.o - out), status};
        };
        if (has_held_) {
            // The byte that waited, with the first byte of this piece to look at.
            if (n == 0 && !final) return stop(Status::ok);
            if (sink.room() < step_room) return stop(Status::output_full);
            const std::uint8_t window[2] = {held_, n ? in[0] : std::uint8_t{0}};
            std::size_t k = 0;
            qp_encode::step(std::span<const std::uint8_t>(window, n ? 2 : 1), mode_.flags, k, line_length_,
                            blank_last_, sink);
            has_held_ = false;
            i = k - 1;  // a CR LF line end took the piece's first byte too
        }
        // Where the next run of whole lines may start: none before it in this piece.
        std::size_t next_run = 0;
        while (i < n) {
            if (mode_.flags.istext && line_length_ == 0 && !blank_last_ && i >= next_run && n - i >= short_run) {
                if (!run(in, i, sink)) next_run = n;
                if (i == n) break;
            }
            if (n - i == 1 && !final) {
                held_ = in[i];
                has_held_ = true;
                ++i;
                break;
            }
            if (sink.room() < step_room) return stop(Status::output_full);
            // One step: the piece's end is the data's only on the final call, and the
            // last byte of any other piece waited above.
            std::size_t k = i;
            qp_encode::step(in, mode_.flags, k, line_length_, blank_last_, sink);
            i = k;
        }
        if (final) {
            if (sink.room() < step_room) return stop(Status::output_full);
            sink.flush();
            return stop(Status::finished);
        }
        return stop(Status::ok);
    }

private:
    struct Sink {
        QpEncoder* self;
        std::uint8_t* o;
        std::uint8_t* end;

        std::size_t room() const noexcept { return static_cast<std::size_t>(end - o); }
        void put_break() noexcept {
            if (self->mode_.crlf) *o++ = '\r';
            *o++ = '\n';
        }
        void put_encoded(std::uint8_t b) noexcept {
            *o++ = '=';
            *o++ = static_cast<std::uint8_t>(qp_encode::hex_upper_digits[b >> 4]);
            *o++ = static_cast<std::uint8_t>(qp_encode::hex_upper_digits[b & 0x0F]);
        }
        void flush() noexcept {
            if (self->blank_) {
                *o++ = self->blank_;
                self->blank_ = 0;
            }
        }
        bool soft_break() noexcept {
            flush();
            *o++ = '=';
            put_break();
            return true;
        }
        bool encoded(std::uint8_t b) noexcept {
            flush();
            put_encoded(b);
            return true;
        }
        bool copied(std::uint8_t c) noexcept {
            flush();
            // A space or tab waits: a line end after it rewrites it.
            if (c == ' ' || c == '\t') {
                self->blank_ = c;
            } else {
                *o++ = c;
            }
            return true;
        }
        bool line_end(bool rewrite_blank) noexcept {
            if (rewrite_blank && self->blank_) {
                put_encoded(self->blank_);
                self->blank_ = 0;
            }
            flush();
            put_break();
            return true;
        }
    };

    // Whole lines from a line start (i), through the kernel: up to the last LF of the
    // piece, fewer where the room is short. False when there is no such run here.
    bool run(std::span<const std::uint8_t> in, std::size_t& i, Sink& sink) noexcept {
        std::size_t len = in.size() - i;
        for (;;) {
            const void* lf = memrchr_(in.data() + i, len);
            if (!lf) return false;
            len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - (in.data() + i)) + 1;
            if (len < short_run) return false;
            const std::span<const std::uint8_t> lines = in.subspan(i, len);
            const std::size_t room = sink.room();
            if (qp_encode::size_bound(len, len, mode_) <= room || bound_(lines, mode_) <= room) {
                sink.o += bulk_(lines, mode_, sink.o, room).count;
                i += len;
                line_length_ = 0;
                blank_last_ = false;
                return true;
            }
            len /= 2;
            if (len < short_run) return false;
        }
    }

    static const void* memrchr_(const std::uint8_t* p, std::size_t n) noexcept {
        while (n != 0) {
            if (p[n - 1] == '\n') return p + n - 1;
            --n;
        }
        return nullptr;
    }

    Bulk bulk_;
    Bound bound_;
    qp_encode::Mode mode_;
    std::size_t line_length_ = 0;
    bool blank_last_ = false;  // the last byte written is a space or tab
    std::uint8_t blank_ = 0;   // that byte, not yet written
    bool has_held_ = false;    // the last byte of the last piece, not yet coded
    std::uint8_t held_ = 0;
};

}  // namespace morlix::stream
