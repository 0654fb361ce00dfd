// A strict stream decoder reading past line ends, white space or every byte outside
// its alphabet: the bytes passed over are taken out a block at a time into a scratch
// area, which the inner decoder (one in the exact mode) reads, and its offsets are
// mapped back to the stream's. The rules are the inner decoder's on the text without
// the bytes passed over. In the lines mode a CR is passed over only before an LF;
// any other CR reaches the inner decoder, which refuses it. Pure: no interpreter, no
// allocation.
//
// Text in lines of one width (the width of the first line) takes a faster way in the
// lines mode: from the start of a line where the inner decoder is between groups,
// whole blocks of lines go through the decode_lines kernel, which checks each line
// end in place and hands the characters to the inner decoder's group step, and the
// inner decoder is told how many it took. Any line the kernel does not take (another
// width, a bad character, padding, the end of the piece) goes through the block path,
// which then comes back to the next line where a group starts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/stream/lines.hpp"
#include "core/stream/skip.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

// Which bytes pass to the inner decoder: the alphabet (and "=" where it pads) for
// the nonalphabet mode.
using KeepTable = std::array<bool, 256>;

constexpr KeepTable keep_table(Skip skip, const KeepTable& alphabet) noexcept {
    KeepTable keep{};
    for (unsigned c = 0; c < 256; ++c) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (skip) {
            case Skip::exact: keep[c] = true; break;
            case Skip::lines: keep[c] = b != '\n' && b != '\r'; break;
            case Skip::whitespace: keep[c] = !is_white_space(b); break;
            case Skip::nonalphabet: keep[c] = alphabet[c]; break;
        }
    }
    return keep;
}

template <typename Inner>
class Skipping {
public:
    // Clean bytes per block, and runs of them: a block ends at either limit.
    static constexpr std::size_t block = 16384;
    static constexpr std::size_t max_runs = 512;

    // strip_line_ends(in, out): the lines mode's compaction (kernels/jobs.hpp).
    using Strip = std::size_t (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;
    // decode_lines(in, shape, groups, out, capacity): the lines mode's fast way.
    using Lines = LinesDone (*)(std::span<const std::uint8_t>, LineShape, const GroupRun&, std::uint8_t*,
                                std::size_t) noexcept;

    Skipping(const Inner& inner, Skip skip, const KeepTable& alphabet, Strip strip, Lines lines) noexcept
        : inner_(inner), lines_(skip == Skip::lines), keep_(keep_table(skip, alphabet)), strip_(strip),
          lines_run_(lines) {}

    void reset() noexcept {
        inner_.reset();
        offset_ = 0;
        clean_ = 0;
        cr_ = false;
        held_mapped_ = false;
        failed_ = false;
        failure_ = {};
        shape_ = {};
        shape_known_ = false;
        line_start_ = true;
    }

    std::size_t least_room() const noexcept { return inner_.least_room(); }
    std::size_t bound(std::size_t n, bool final) const noexcept { return inner_.bound(n + (cr_ ? 1 : 0), final); }
    const Failure& failure() const noexcept { return failure_; }
    const Inner& inner() const noexcept { return inner_; }

    Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity, bool final) noexcept {
        Step step;
        if (failed_) {
            step.status = Status::error;
            return step;
        }
        const std::size_t n = in.size();
        std::size_t i = 0;
        std::size_t written = 0;
        piece_ = n;
        bool cut = false;  // the block before ended where a group starts, to come back
        for (;;) {
            // Compact the next block.
            std::size_t size = 0;
            runs_ = 0;
            if (cr_ && (i < n || final)) {
                // A CR that ended the last piece: a line end with this LF, else a byte
                // for the inner decoder.
                cr_ = false;
                if (i < n && in[0] == '\n') {
                    i = 1;
                    if (!shape_known_) learn(offset_, true);
                } else {
                    add_run(0, cr_at_);
                    scratch_[size++] = '\r';
                }
            }
            Cut how = Cut::none;
            if (lines_) {
                if (!shape_known_) {
                    how = Cut::first_line;
                } else if (usable_ && size == 0 && i < n) {
                    if ((i == 0 ? line_start_ : in[i - 1] == '\n') && inner_.at_group_start()) {
                        written += fast_lines(in, i, out + written, capacity - written);
                    } else if (!cut) {
                        how = Cut::group_start;
                    }
                }
                cut = how == Cut::group_start;
                strip_block(in, i, size, final, how);
            }
            while (!lines_ && i < n && size < block && runs_ < max_runs) {
                const std::uint8_t c = in[i];
                if (!keep_[c]) {
                    if (lines_ && c == '\r') {
                        if (i + 1 == n) {
                            if (!final) {
                                cr_ = true;
                                cr_at_ = offset_ + i;
                                ++i;
                                break;
                            }
                        } else if (in[i + 1] == '\n') {
                            i += 2;
                            continue;
                        }
                        // A CR of its own is the inner decoder's to refuse.
                    } else {
                        ++i;
                        continue;
                    }
                }
                // A run of kept bytes.
                std::size_t stop = i + 1;
                const std::size_t limit = i + (block - size) < n ? i + (block - size) : n;
                while (stop < limit && keep_[in[stop]]) ++stop;
                add_run(size, offset_ + i);
                std::memcpy(scratch_ + size, in.data() + i, stop - i);
                size += stop - i;
                i = stop;
            }
            const bool last = i == n && !(cr_ && !final);
            const bool closing = final && last && !cr_;
            const Step inner = inner_.decode({scratch_, size}, out + written, capacity - written, closing);
            written += inner.written;
            if constexpr (requires { inner_.held_fault(); }) {
                // A fault the inner decoder holds to the end of the stream is mapped
                // now, while its block is at hand.
                if (!held_mapped_) {
                    if (const Failure* held = inner_.held_fault()) {
                        held_clean_ = held->offset;
                        held_original_ = original(held->offset, size);
                        held_mapped_ = true;
                    }
                }
            }
            if (inner.status == Status::error) {
                failed_ = true;
                const Failure& f = inner_.failure();
                failure_ = f;
                failure_.offset = held_mapped_ && f.offset == held_clean_ ? held_original_ : original(f.offset, size);
                if (f.number_is_offset) failure_.number = failure_.offset;
                step.consumed = i;  // nothing after a fault matters
                step.written = written;
                step.status = Status::error;
                offset_ += i;
                clean_ += inner.consumed;
                return step;
            }
            if (inner.consumed < size) {
                // Out of room: the rest of the block goes back to the caller.
                const std::uint64_t at = original(clean_ + inner.consumed, size);
                // The CR of the last piece, not taken yet, waits again.
                cr_ = at < offset_;
                i = cr_ ? 0 : static_cast<std::size_t>(at - offset_);
                remember_part(inner.consumed);
                clean_ += inner.consumed;
                step.consumed = i;
                step.written = written;
                step.status = Status::output_full;
                offset_ += i;
                if (i != 0) line_start_ = in[i - 1] == '\n';
                return step;
            }
            clean_ += size;
            remember(size);
            if (i == n) {
                if (closing && inner.status == Status::output_full) {
                    step.status = Status::output_full;
                } else if (closing) {
                    step.status = inner.status;
                }
                break;
            }
        }
        step.consumed = n;
        step.written = written;
        offset_ += n;
        if (n != 0) line_start_ = in[n - 1] == '\n';
        return step;
    }

private:
    // The shape of the lines, from the first line end of the stream at `lf_at`.
    void learn(std::uint64_t lf_at, bool cr_before) noexcept {
        shape_known_ = true;
        shape_.ending = cr_before ? 2 : 1;
        shape_.width = static_cast<std::size_t>(lf_at - (cr_before ? 1 : 0));
        usable_ = lines_per_block(shape_.width, Inner::group_chars) != 0;
    }

    // Whole blocks of lines from in[i], at the start of a line and of a group, through
    // the kernel; moves i past them and returns the bytes written.
    std::size_t fast_lines(std::span<const std::uint8_t> in, std::size_t& i, std::uint8_t* out,
                           std::size_t capacity) noexcept {
        const GroupRun groups = inner_.group_run();
        const LinesDone done = lines_run_(in.subspan(i), shape_, groups, out, capacity);
        if (done.consumed == 0) return 0;
        inner_.advance(done.chars);
        // The stream offsets of the last clean bytes taken, for faults found later.
        const std::size_t width = shape_.width;
        const std::size_t stride = width + shape_.ending;
        const std::size_t back = done.chars < recent_.size() ? done.chars : recent_.size();
        for (std::size_t c = done.chars - back; c < done.chars; ++c) {
            recent_[recent_at_] = offset_ + i + c / width * stride + c % width;
            recent_at_ = (recent_at_ + 1) % recent_.size();
        }
        clean_ += done.chars;
        i += done.consumed;
        return done.written;
    }

    // Whether any byte of the word w is b.
    static constexpr bool has_byte(std::uint64_t w, std::uint8_t b) noexcept {
        const std::uint64_t x = w ^ (0x0101010101010101ULL * b);
        return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
    }

    // The lines mode's block: up to `block` bytes of the piece through the strip
    // kernel. A CR that ends the block goes to the next, which sees its LF; one that
    // ends the piece waits for the next piece, but on the final call. The block is
    // one run: offsets in it are found again by reading it (see original()).
    enum class Cut : std::uint8_t {
        none,         // as long a block as fits
        first_line,   // up to the first line end, which gives the width
        group_start,  // up to the first line end where a group starts, if the lines keep their width
    };

    void strip_block(std::span<const std::uint8_t> in, std::size_t& i, std::size_t& size, bool final,
                     Cut how) noexcept {
        const std::size_t n = in.size();
        std::size_t j = n - i > block - size ? i + (block - size) : n;
        if (how != Cut::none && j > i) {
            const void* found = std::memchr(in.data() + i, '\n', j - i);
            if (found) {
                const auto q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - in.data());
                const bool cr_before = q > i && in[q - 1] == '\r';
                if (how == Cut::first_line) {
                    learn(offset_ + q, q > 0 && in[q - 1] == '\r');
                    j = q + 1;
                } else {
                    // The lines after this one reach a group start after m of them.
                    const std::size_t group = Inner::group_chars;
                    const std::size_t width = shape_.width;
                    std::uint64_t chars = clean_ + size + (q - i) - (cr_before ? 1 : 0);
                    std::size_t m = 0;
                    while (m < group && chars % group != 0) {
                        chars += width;
                        ++m;
                    }
                    if (m == group) m = 0;
                    const std::size_t stop = q + 1 + m * (width + shape_.ending);
                    if (stop < j) j = stop;
                }
            }
        }
        if (j > i && in[j - 1] == '\r') {
            if (j < n) {
                --j;
            } else if (!final) {
                cr_ = true;
                cr_at_ = offset_ + j - 1;
                --j;
            }
        }
        strip_from_ = i;
        strip_at_ = size;
        size += strip_(in.subspan(i, j - i), scratch_ + size);
        strip_end_ = j;
        i = cr_ && j == n - 1 ? n : j;
        piece_data_ = in.data();
    }

    // The piece index of the clean byte at `at` of a stripped block.
    std::size_t stripped_original(std::size_t at) const noexcept {
        std::size_t k = strip_from_;
        std::size_t count = strip_at_;
        for (; k < strip_end_; ++k) {
            const std::uint8_t c = piece_data_[k];
            if (c == '\n' || (c == '\r' && k + 1 < strip_end_ && piece_data_[k + 1] == '\n')) continue;
            if (count == at) return k;
            ++count;
        }
        return k;
    }

    void add_run(std::size_t clean_at, std::uint64_t original_at) noexcept {
        run_clean_[runs_] = static_cast<std::uint16_t>(clean_at);
        run_original_[runs_] = original_at;
        ++runs_;
    }

    // The stream offset of clean offset x, during a block of `size` clean bytes
    // starting at clean_. A clean offset at the end of the text is the end of the
    // stream; one before the block is among the last bytes of the blocks before.
    std::uint64_t original(std::uint64_t x, std::size_t size) const noexcept {
        if (lines_ && x >= clean_ + strip_at_ && x < clean_ + size) {
            return offset_ + stripped_original(static_cast<std::size_t>(x - clean_));
        }
        if (x >= clean_ && x < clean_ + size) {
            const auto at = static_cast<std::size_t>(x - clean_);
            std::size_t r = runs_ - 1;
            while (run_clean_[r] > at) --r;
            return run_original_[r] + (at - run_clean_[r]);
        }
        if (x < clean_) {
            const std::uint64_t back = clean_ - x;
            if (back <= recent_.size() && back <= clean_) return recent_[(recent_at_ + recent_.size() - back) % recent_.size()];
            return x;
        }
        return offset_ + piece_;
    }

    // The stream offsets of the last clean bytes of the first `count` of a block cut
    // short, as remember() does for a finished one: a fault found later may name them.
    void remember_part(std::size_t count) noexcept {
        std::size_t k = count > recent_.size() ? count - recent_.size() : 0;
        const std::size_t by_runs = lines_ ? (strip_at_ < count ? strip_at_ : count) : count;
        for (; k < by_runs; ++k) {
            std::size_t r = runs_ - 1;
            while (run_clean_[r] > k) --r;
            push_recent(run_original_[r] + (k - run_clean_[r]));
        }
        if (k == count) return;
        // The stripped part, walked once from its start.
        std::size_t clean = strip_at_;
        for (std::size_t p = strip_from_; p < strip_end_ && clean < count; ++p) {
            const std::uint8_t c = piece_data_[p];
            if (c == '\n' || (c == '\r' && p + 1 < strip_end_ && piece_data_[p + 1] == '\n')) continue;
            if (clean >= k) push_recent(offset_ + p);
            ++clean;
        }
    }

    void push_recent(std::uint64_t at) noexcept {
        recent_[recent_at_] = at;
        recent_at_ = (recent_at_ + 1) % recent_.size();
    }

    // The stream offsets of the last clean bytes of a finished block.
    void remember(std::size_t size) noexcept {
        std::uint64_t tail[16];
        std::size_t tail_count = 0;
        std::size_t stripped = 0;  // clean bytes of the stripped part that tail holds
        if (lines_ && size > strip_at_) {
            // Back from the block's end over its last clean bytes.
            const std::size_t want = size - strip_at_ < 16 ? size - strip_at_ : 16;
            for (std::size_t k = strip_end_; k > strip_from_ && tail_count < want;) {
                --k;
                const std::uint8_t c = piece_data_[k];
                if (c == '\n' || (c == '\r' && k + 1 < strip_end_ && piece_data_[k + 1] == '\n')) continue;
                tail[tail_count++] = offset_ + k;
            }
            stripped = tail_count;
        }
        // The bytes before them, by the runs: none if the tail fills the ring.
        const std::size_t plain_end = stripped == recent_.size() ? 0 : size - stripped;
        for (std::size_t k = plain_end > recent_.size() ? plain_end - recent_.size() : 0; k < plain_end; ++k) {
            std::size_t r = runs_ - 1;
            while (run_clean_[r] > k) --r;
            recent_[recent_at_] = run_original_[r] + (k - run_clean_[r]);
            recent_at_ = (recent_at_ + 1) % recent_.size();
        }
        while (tail_count != 0) {
            recent_[recent_at_] = tail[--tail_count];
            recent_at_ = (recent_at_ + 1) % recent_.size();
        }
    }

    Inner inner_;
    bool lines_;
    KeepTable keep_;
    Strip strip_;
    Lines lines_run_;
    // The lines mode's lines: the shape of the first, whether blocks of them fit the
    // kernel, and whether the next byte of the stream starts a line.
    LineShape shape_{};
    bool shape_known_ = false;
    bool usable_ = false;
    bool line_start_ = true;
    std::uint8_t scratch_[block + 64];  // the strip kernels store whole blocks
    // The lines mode's stripped block: piece indices [strip_from_, strip_end_), clean
    // bytes from strip_at_ in the scratch area.
    const std::uint8_t* piece_data_ = nullptr;
    std::size_t strip_from_ = 0;
    std::size_t strip_end_ = 0;
    std::size_t strip_at_ = 0;
    std::uint16_t run_clean_[max_runs + 1] = {};
    std::uint64_t run_original_[max_runs + 1] = {};
    std::size_t runs_ = 0;
    std::array<std::uint64_t, 16> recent_{};
    std::size_t recent_at_ = 0;
    std::uint64_t offset_ = 0;  // stream bytes before this call
    std::uint64_t clean_ = 0;   // bytes given to the inner decoder before this block
    std::size_t piece_ = 0;  // the size of the piece of this call
    bool cr_ = false;  // a CR that ended the last piece
    std::uint64_t cr_at_ = 0;
    bool held_mapped_ = false;  // the inner decoder's held fault, mapped
    std::uint64_t held_clean_ = 0;
    std::uint64_t held_original_ = 0;
    bool failed_ = false;
    Failure failure_;
};

}  // namespace morlix::stream
