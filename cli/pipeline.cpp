#include "cli/pipeline.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morlix::cli {

namespace {

// Chunks of at most this much input: large enough that handing one over costs
// nothing next to coding it, small enough that the buffers of eight threads stay
// within the budget.
//
// The input is read, never mapped: from the page cache a read() costs about half of
// what mapping the same pages and dropping them again does (about 0.05 s against
// 0.1-0.12 s of CPU per GiB, AMD EPYC), and the chunk it fills is then in the cache
// for the coder. Read sizes, multiples of the page size or not, made no difference.
constexpr std::size_t max_chunk = std::size_t{1} << 20;
constexpr std::size_t min_chunk = std::size_t{64} << 10;

// A read() that failed with this "errno" found the end of a regular file before the
// size it had when the program opened it: the file was cut short meanwhile.
constexpr int shrank = -1;

enum class SlotState : std::uint8_t { free, ready, coding, coded };

// The line ends of a text that a decoder skips, LF and the CR of a CR LF, counted a
// block of bytes at a time, which the compiler does many bytes an instruction (a
// byte is at most one of them). A lone CR is no line end.
std::size_t line_end_count(const std::uint8_t* data, std::size_t size) {
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 241 <= size; i += 240) {
        std::uint8_t block = 0;
        for (std::size_t j = 0; j < 240; ++j) {
            block += (data[i + j] == '\n') | ((data[i + j] == '\r') & (data[i + j + 1] == '\n'));
        }
        count += block;
    }
    for (; i < size; ++i) count += data[i] == '\n' || (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n');
    return count;
}

// Memory left unwritten, so that a small input touches only the pages it uses.
struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;

    // To n bytes, the first `keep` of them kept.
    void resize(std::size_t n, std::size_t keep = 0) {
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[n]);
        if (keep) std::memcpy(grown.get(), bytes.get(), std::min(n, keep));
        bytes = std::move(grown);
        capacity = n;
    }
    std::uint8_t* data() const { return bytes.get(); }
    std::size_t size() const { return capacity; }
};

struct Slot {
    SlotState state = SlotState::free;
    Buffer in;
    std::size_t in_size = 0;
    std::uint64_t offset = 0;  // of in[0] in the input
    bool final = false;
    bool dependent = false;  // coded by the one coder that carries state from chunk to chunk
    int read_error = 0;      // errno (or `shrank`) of a failed read after in[in_size - 1]
    Buffer out;
    std::size_t out_size = 0;
    bool speculative = false;       // decoded alone on the guess that it starts a group
    bool speculation_held = false;  // and the guess held: the text is what one pass writes
    bool failed = false;
    std::uint64_t fault_offset = 0;
    std::string fault_message;
    std::optional<UuHeader> uu_header;  // the begin line, once read
};

// What the reader has read and not yet handed on, from chunk to chunk.
struct Reading {
    std::size_t carried = 0;  // bytes in carry_, which start the next chunk
    std::uint64_t offset = 0;
    bool dependent = false;
};

// A chunk as read, before it is handed to the coders.
struct Chunk {
    std::size_t size = 0;
    std::uint64_t offset = 0;
    bool end = false;
    int error = 0;
    bool dependent = false;
};

class Pipeline {
public:
    Pipeline(const Kernels& kernels, const Plan& plan, const Input& input, unsigned workers)
        : kernels_(kernels), plan_(plan), input_(input), workers_(workers), dependent_coder_(kernels, plan) {
        // Text per input byte, from the bound of a whole chunk.
        const double expansion =
            static_cast<double>(dependent_coder_.bound(max_chunk, true)) / static_cast<double>(max_chunk);
        const std::size_t slots = workers_ + 3;
        std::size_t chunk = static_cast<std::size_t>(static_cast<double>(buffer_budget) /
                                                     (static_cast<double>(slots) * (1.0 + expansion)));
        chunk = std::clamp(chunk, min_chunk, max_chunk);
        cut_ = plan.cut;
        unit_ = plan.unit;
        if (cut_ == Cut::unit) {
            if (unit_ > chunk / 2) {
                cut_ = Cut::none;
            } else {
                chunk -= chunk % unit_;
            }
        }
        chunk_ = chunk;
        // A guess needs coders side by side, and an input that can be read again from
        // its start, for the decoder that takes over when a guess fails.
        speculate_ = plan.speculate_group && input_.regular && workers_ > 1;
        if (speculate_) cut_ = Cut::line;
        if (cut_ == Cut::none) {
            workers_ = 1;
            dependent_next_ = 0;
        }
        slots_.resize(workers_ + 3);
        if (input_.regular) batch_ = slots_.size() / 2;
        const std::size_t out_size = dependent_coder_.bound(chunk_, true) + 64;
        for (Slot& slot : slots_) {
            slot.in.resize(chunk_);
            slot.out.resize(out_size);
        }
        carry_.resize(chunk_);
    }

    PipelineResult run(Sink& sink, Progress& progress) {
        std::vector<std::thread> threads;
        {
            // The interrupt signals stay with this thread, which alone changes what
            // their handler reads.
            const SignalsBlocked blocked;
            threads.emplace_back([this] { read_all(); });
            // The calling thread is one of the coders.
            for (unsigned k = 1; k < workers_; ++k) threads.emplace_back([this] { code_chunks(); });
        }
        PipelineResult result = write_all(sink, progress);
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        freed_.notify_all();
        readied_.notify_all();
        writer_.notify_all();
        // A reader blocked on a terminal or a pipe may never return: the process ends
        // without waiting for it.
        for (std::thread& thread : threads) thread.detach();
        return result;
    }

private:
    Slot& slot_of(std::uint64_t sequence) { return slots_[sequence % slots_.size()]; }
    const Slot& slot_of(std::uint64_t sequence) const { return slots_[sequence % slots_.size()]; }

    // Where a chunk of `size` bytes read so far may end; 0 where it cannot end yet.
    std::size_t cut_point(const std::uint8_t* data, std::size_t size) const {
        const auto after_last_line = [&]() -> std::size_t {
            const void* last = memrchr(data, '\n', size);
            return last ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - data) + 1 : 0;
        };
        switch (cut_) {
            case Cut::none: return size;
            case Cut::unit: return size - size % unit_;
            case Cut::line: return speculate_ ? speculative_cut(data, size) : after_last_line();
            case Cut::qp_encode: {
                const std::size_t cut = after_last_line();
                return cut > 0 || size < chunk_ ? cut : size;
            }
            case Cut::qp_decode: {
                const std::size_t cut = after_last_line();
                return cut > 0 || size < chunk_ ? cut : qp_decode_cut(data, size);
            }
        }
        return size;
    }

    // Reads the next chunk into slot.in: whole chunks of a regular file, what each
    // read brings from a pipe or a terminal (so that text flows as it comes), cut
    // where the plan allows, the rest carried on to the next chunk.
    Chunk read_chunk(Slot& slot, Reading& reading) {
        std::memcpy(slot.in.data(), carry_.data(), reading.carried);
        std::size_t filled = reading.carried;
        reading.carried = 0;
        Chunk chunk;
        chunk.offset = reading.offset;
        for (;;) {
            const ssize_t n = ::read(input_.fd, slot.in.data() + filled, chunk_ - filled);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                chunk.error = errno;
                chunk.end = true;
            } else if (n == 0) {
                chunk.end = true;
            } else {
                filled += static_cast<std::size_t>(n);
            }
            if (chunk.end) {
                chunk.size = filled;
                break;
            }
            if (filled < chunk_ && input_.regular) continue;
            chunk.size = reading.dependent ? filled : cut_point(slot.in.data(), filled);
            if (chunk.size > 0) break;
            if (filled == chunk_) {
                // A line longer than a chunk: from here on one coder takes the chunks
                // in order, starting afresh, as a cut leaves it.
                reading.dependent = true;
                chunk.size = filled;
                break;
            }
        }
        reading.carried = filled - chunk.size;
        std::memcpy(carry_.data(), slot.in.data() + chunk.size, reading.carried);
        // A full chunk that reaches the size the file had: one more read tells whether
        // it is the last, so that the last chunk codes as the end of the text (a
        // guess on a text that ends in padding holds only there).
        if (!chunk.end && input_.regular && chunk.offset + filled >= input_.size) {
            ssize_t n = 0;
            do {
                n = ::read(input_.fd, carry_.data() + reading.carried, chunk_ - reading.carried);
            } while (n < 0 && errno == EINTR);
            if (n > 0) {
                reading.carried += static_cast<std::size_t>(n);
            } else {
                if (n < 0) chunk.error = errno;
                chunk.end = true;
                // The end takes everything read.
                std::memcpy(slot.in.data() + chunk.size, carry_.data(), reading.carried);
                chunk.size += reading.carried;
                reading.carried = 0;
            }
        }
        if (chunk.end && !chunk.error && input_.regular && chunk.offset + chunk.size < input_.size) {
            chunk.error = shrank;
        }
        chunk.dependent = reading.dependent;
        reading.offset += chunk.size;
        return chunk;
    }

    // For a guess: an end of line before which the chunk's characters make whole
    // groups. Texts broken into lines of one length (what encoders write) are cut
    // after a multiple of the lines that make whole groups (lines of 76 characters
    // make whole groups of 8 or 5 only two or five at a time), found from the first
    // line alone; other texts by counting their line ends. A wrong guess costs no
    // more than time: the decoder of the chunk finds it.
    std::size_t speculative_cut(const std::uint8_t* data, std::size_t size) const {
        const std::size_t group = plan_.speculate_group;
        const void* first = std::memchr(data, '\n', size);
        // One line longer than the chunk: whole groups of it.
        if (!first) return size - size % group;
        const std::size_t line = static_cast<std::size_t>(static_cast<const std::uint8_t*>(first) - data) + 1;
        const std::size_t ends = line >= 2 && data[line - 2] == '\r' ? 2 : 1;
        const std::size_t characters = line - ends;
        if (characters > 0) {
            const std::size_t lines = line * (group / std::gcd(characters, group));
            const std::size_t cut = size / lines * lines;
            if (cut > 0 && data[cut - 1] == '\n' && (ends == 1 || data[cut - 2] == '\r')) return cut;
        }
        const void* last = memrchr(data, '\n', size);
        std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - data) + 1;
        std::size_t count = at - line_end_count(data, at);
        const std::size_t cut = at;
        for (std::size_t step = 0; count % group != 0 && step < group && at > 1; ++step) {
            const void* previous = memrchr(data, '\n', at - 1);
            if (!previous) break;
            const std::size_t line_start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(previous) - data) + 1;
            count -= (at - line_start) - line_end_count(data + line_start, at - line_start);
            at = line_start;
        }
        return count % group == 0 && at > 0 ? at : cut;
    }

    void fill_slot(Slot& slot, const Chunk& chunk) const {
        slot.in_size = chunk.size;
        slot.offset = chunk.offset;
        slot.final = chunk.end;
        slot.read_error = chunk.error;
        slot.dependent = chunk.dependent;
        slot.speculative = speculate_ && !chunk.dependent;
    }

    void read_all() {
        Reading reading{.dependent = cut_ == Cut::none};
        for (std::uint64_t sequence = 0;; ++sequence) {
            Slot& slot = slot_of(sequence);
            {
                std::unique_lock lock(mutex_);
                reader_next_ = sequence;
                if (slot.state != SlotState::free) freed_.wait(lock, [&] { return stop_ || batch_free(); });
                if (stop_) return;
            }
            const Chunk chunk = read_chunk(slot, reading);
            bool wake = true;
            bool helper = false;
            {
                const std::lock_guard lock(mutex_);
                fill_slot(slot, chunk);
                if (chunk.dependent && dependent_next_ == no_sequence) {
                    dependent_next_ = sequence;
                    dependent_base_ = chunk.offset;
                }
                slot.state = SlotState::ready;
                wake = batch_ready();
                helper = backlog();
            }
            if (wake) writer_.notify_one();
            if (helper) readied_.notify_one();
            if (chunk.end) return;
        }
    }

    static constexpr std::uint64_t no_sequence = ~std::uint64_t{0};

    // Handing a chunk to a thread that sleeps costs a wake-up, which from a regular
    // file is paid once for every few chunks: a thread that finds its next slot not
    // yet there sleeps until a batch of them is (or the input's end). Under the lock.
    bool batch_ready() const {
        for (std::uint64_t s = write_next_; s < write_next_ + batch_; ++s) {
            const Slot& slot = slot_of(s);
            if (slot.state == SlotState::free) return false;
            if (slot.final) break;
        }
        return true;
    }
    // The writing thread codes the chunks it is to write itself, as long as it keeps
    // up with the reader; the other coders are woken only for the chunks beyond a
    // batch that wait for a coder. So a form that codes faster than the input is
    // read costs no more on several threads than on one. Under the lock.
    bool backlog() const {
        if (workers_ < 2) return false;
        std::size_t waiting = 0;
        for (std::uint64_t s = write_next_; s < write_next_ + slots_.size(); ++s) {
            waiting += slot_of(s).state == SlotState::ready;
        }
        return waiting > batch_;
    }
    bool takeable(std::uint64_t sequence) const {
        const Slot& slot = slot_of(sequence);
        return slot.state == SlotState::ready && (!slot.dependent || (sequence == dependent_next_ && !dependent_busy_));
    }
    bool batch_free() const {
        for (std::uint64_t s = reader_next_; s < reader_next_ + batch_; ++s) {
            if (slot_of(s).state != SlotState::free) return false;
        }
        return true;
    }

    void code_chunks() {
        Coder own(kernels_, plan_);
        for (;;) {
            std::uint64_t sequence = 0;
            {
                std::unique_lock lock(mutex_);
                bool found = false;
                readied_.wait(lock, [&] {
                    if (stop_) return true;
                    // The chunk to be written next is the writing thread's, unless
                    // nothing else waits.
                    for (std::uint64_t k = 1; k <= slots_.size(); ++k) {
                        const std::uint64_t s = write_next_ + k % slots_.size();
                        if (!takeable(s)) continue;
                        sequence = s;
                        found = true;
                        return true;
                    }
                    return false;
                });
                if (!found) return;
                Slot& slot = slot_of(sequence);
                slot.state = SlotState::coding;
                if (slot.dependent) dependent_busy_ = true;
            }
            Slot& slot = slot_of(sequence);
            code_chunk(slot, own);
            note_header(slot);
            bool next = false;
            {
                const std::lock_guard lock(mutex_);
                slot.state = SlotState::coded;
                if (slot.dependent) {
                    dependent_next_ = sequence + 1;
                    dependent_busy_ = false;
                }
                next = sequence == write_next_;
            }
            if (next) writer_.notify_one();
        }
    }

    // The begin line of a uuencoded file goes with the chunk whose coding read it.
    void note_header(Slot& slot) {
        if (!slot.dependent || header_seen_) return;
        if (std::optional<UuHeader> header = dependent_coder_.uu_header()) {
            slot.uu_header = std::move(header);
            header_seen_ = true;
        }
    }

    // Codes a chunk into slot.out. A text that outgrows it (a uuencoded file of
    // empty lines writes 42 bytes for each) grows it, or, given the sink (the writing
    // thread coding the chunks itself), is written out as it comes, so that memory
    // stays bounded. False when such a write failed.
    bool code_chunk(Slot& slot, Coder& own, Sink* sink = nullptr) {
        slot.out_size = 0;
        slot.failed = false;
        slot.speculation_held = false;
        slot.uu_header.reset();
        if (slot.read_error) return true;
        if (slot.speculative) {
            speculate(slot, own);
            return true;
        }
        // An independent chunk is a whole text of its own, from a fresh coder; the
        // dependent ones go through one coder in order, closed by the last.
        Coder& coder = slot.dependent ? dependent_coder_ : own;
        const bool final = slot.dependent ? slot.final : true;
        const std::uint64_t base = slot.dependent ? dependent_base_ : slot.offset;
        if (!slot.dependent) own.reset();
        coder.set_last(slot.final);
        // An empty chunk adds no text (a fresh encoder would end its text with a line
        // end), and neither does an empty input where the form says so.
        if (slot.in_size == 0 && (!slot.dependent || (plan_.empty_stays_empty && slot.offset == 0))) return true;
        std::span<const std::uint8_t> in(slot.in.data(), slot.in_size);
        for (bool first = true;; first = false) {
            if (!first && sink) {
                note_header(slot);
                if (slot.uu_header && !sink->header(*slot.uu_header)) return false;
                slot.uu_header.reset();
                if (slot.out_size > 0 && !sink->write(slot.out.data(), slot.out_size)) return false;
                slot.out_size = 0;
            }
            const std::size_t need = coder.bound(in.size(), final);
            if (slot.out.size() - slot.out_size < need && (first || !sink)) {
                slot.out.resize(slot.out_size + need, slot.out_size);
            }
            const stream::Step step =
                coder.code(in, slot.out.data() + slot.out_size, slot.out.size() - slot.out_size, final);
            slot.out_size += step.written;
            in = in.subspan(step.consumed);
            if (step.status == stream::Status::error) {
                const stream::Fault fault = coder.fault();
                slot.failed = true;
                slot.fault_offset = base + fault.offset;
                slot.fault_message = fault.message ? fault.message : "invalid input";
                return true;
            }
            if (step.status != stream::Status::output_full) return true;
        }
    }

    // A chunk decoded by a fresh decoder as a whole text, on the guess that the text
    // before it ends with a whole group and no padding. The guess holds when that is
    // so of the chunk too (as of every chunk before it, which the writer takes in
    // order): the decoder took it without a fault (so its characters make whole
    // groups: these decoders refuse a text cut inside a group), and wrote whole
    // groups' worth of bytes (a padded group writes less), unless the chunk ends the
    // input. Its text is then what one decoder over the whole input writes for it.
    void speculate(Slot& slot, Coder& own) {
        // Once a guess has failed, the writer decodes everything after it itself.
        if (fallback_started_.load(std::memory_order_relaxed)) return;
        own.reset();
        const std::size_t size = slot.in_size;
        const std::size_t need = own.bound(size, true);
        if (slot.out.size() < need) slot.out.resize(need);
        const stream::Step step = own.code({slot.in.data(), size}, slot.out.data(), slot.out.size(), true);
        if (step.status != stream::Status::finished || step.consumed != size) return;
        if (!slot.final && step.written % plan_.speculate_bytes != 0) return;
        slot.out_size = step.written;
        slot.speculation_held = true;
    }

    // Reads `size` bytes at `offset` into reread_; false after a message.
    bool reread(std::uint64_t offset, std::size_t size) {
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = pread(input_.fd, reread_.data() + got, size - got, static_cast<off_t>(input_.start + offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                report_read_error(n < 0 ? errno : shrank);
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    // From the first chunk whose guess did not hold on, the writing thread decodes
    // in order with a decoder of its own, which first reads the text before that
    // chunk again, so that it stands where one decoder over the whole input would,
    // faults and their offsets included.
    bool fall_back(const Slot& slot, PipelineResult& result) {
        if (!fallback_) {
            fallback_started_.store(true, std::memory_order_relaxed);
            fallback_.emplace(kernels_, plan_);
            scratch_.resize(fallback_->bound(chunk_, true) + 64);
            reread_.resize(chunk_);
            for (std::uint64_t at = 0; at < slot.offset;) {
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, slot.offset - at));
                if (!reread(at, piece)) {
                    result.status = exit_failure;
                    return false;
                }
                if (!decode_fallback({reread_.data(), piece}, false, result, nullptr)) return false;
                at += piece;
            }
        }
        return true;
    }

    // Decodes `in` with the writing thread's decoder into scratch_; with a sink, writes
    // what it decoded. False after a fault (reported in `result`) or a failed write.
    bool decode_fallback(std::span<const std::uint8_t> in, bool final, PipelineResult& result, Sink* sink) {
        for (;;) {
            const std::size_t need = fallback_->bound(in.size(), final);
            if (scratch_.size() < need) scratch_.resize(need);
            const stream::Step step = fallback_->code(in, scratch_.data(), scratch_.size(), final);
            in = in.subspan(step.consumed);
            if (sink && step.written > 0 && !sink->write(scratch_.data(), step.written)) {
                result.status = exit_failure;
                return false;
            }
            if (step.status == stream::Status::error) {
                const stream::Fault fault = fallback_->fault();
                std::fprintf(stderr, "morlix: %s: invalid input at offset %llu: %s\n", input_.name,
                             static_cast<unsigned long long>(fault.offset),
                             fault.message ? fault.message : "invalid input");
                result.status = exit_failure;
                return false;
            }
            if (step.status != stream::Status::output_full) return true;
        }
    }

    void report_read_error(int error) const {
        if (error == shrank) {
            std::fprintf(stderr, "morlix: %s: the file shrank while it was read\n", input_.name);
        } else {
            std::fprintf(stderr, "morlix: %s: %s\n", input_.name, std::strerror(error));
        }
    }

    // Writes a coded chunk's text, or reports what stopped it; false when the run
    // ends with it.
    bool write_slot(const Slot& slot, Sink& sink, Progress& progress, PipelineResult& result) {
        if (slot.read_error) {
            progress.finish();
            report_read_error(slot.read_error);
            result.status = exit_failure;
            return false;
        }
        if (fallback_ || (slot.speculative && !slot.speculation_held)) {
            const std::span<const std::uint8_t> in(slot.in.data(), slot.in_size);
            if (!fall_back(slot, result) || !decode_fallback(in, slot.final, result, &sink)) {
                progress.finish();
                return false;
            }
        } else {
            if (slot.uu_header && !sink.header(*slot.uu_header)) {
                result.status = exit_failure;
                return false;
            }
            if (slot.out_size > 0 && !sink.write(slot.out.data(), slot.out_size)) {
                result.status = exit_failure;
                return false;
            }
            if (slot.failed) {
                progress.finish();
                std::fprintf(stderr, "morlix: %s: invalid input at offset %llu: %s\n", input_.name,
                             static_cast<unsigned long long>(slot.fault_offset), slot.fault_message.c_str());
                result.status = exit_failure;
                return false;
            }
        }
        result.consumed = slot.offset + slot.in_size;
        progress.update(result.consumed);
        return !slot.final;
    }

    PipelineResult write_all(Sink& sink, Progress& progress) {
        PipelineResult result;
        Coder own(kernels_, plan_);
        for (;;) {
            Slot& slot = slot_of(write_next_);
            bool mine = false;
            {
                std::unique_lock lock(mutex_);
                const auto go = [&] { return slot.state == SlotState::coded || takeable(write_next_); };
                if (!go()) writer_.wait(lock, [&] { return slot.state == SlotState::coded || (takeable(write_next_) && batch_ready()); });
                if (slot.state != SlotState::coded) {
                    mine = true;
                    slot.state = SlotState::coding;
                    if (slot.dependent) dependent_busy_ = true;
                }
            }
            if (mine) {
                if (!code_chunk(slot, own, &sink)) {
                    result.status = exit_failure;
                    return result;
                }
                note_header(slot);
                const std::lock_guard lock(mutex_);
                if (slot.dependent) {
                    dependent_next_ = write_next_ + 1;
                    dependent_busy_ = false;
                }
            }
            if (!write_slot(slot, sink, progress, result)) return result;
            bool wake = true;
            {
                const std::lock_guard lock(mutex_);
                slot.state = SlotState::free;
                ++write_next_;
                wake = batch_free();
            }
            if (wake) freed_.notify_one();
        }
    }

    const Kernels& kernels_;
    const Plan& plan_;
    const Input& input_;
    unsigned workers_;
    Cut cut_ = Cut::none;
    std::size_t unit_ = 1;
    std::size_t chunk_ = max_chunk;
    std::size_t batch_ = 1;
    Coder dependent_coder_;
    std::vector<Slot> slots_;
    Buffer carry_;
    bool speculate_ = false;
    std::optional<Coder> fallback_;  // the writing thread's decoder, once a guess failed
    std::atomic<bool> fallback_started_{false};
    Buffer scratch_;
    Buffer reread_;

    std::mutex mutex_;
    // One for each kind of waiter, so that a change wakes only a thread it concerns:
    // the reader waits for a free slot, the coders for a ready one, the writer for
    // the next one, ready or coded.
    std::condition_variable freed_;
    std::condition_variable readied_;
    std::condition_variable writer_;
    bool stop_ = false;
    std::uint64_t write_next_ = 0;
    std::uint64_t reader_next_ = 0;
    std::uint64_t dependent_next_ = no_sequence;
    std::uint64_t dependent_base_ = 0;
    bool dependent_busy_ = false;
    bool header_seen_ = false;  // by the dependent coder, whose thread alone reads this
};

}  // namespace

PipelineResult run_pipeline(const Kernels& kernels, const Plan& plan, const Input& input, Sink& sink,
                            Progress& progress, unsigned threads) {
    // The pipeline outlives this call in the threads it leaves behind (a reader
    // blocked on a terminal): it is never freed, and the process ends soon after.
    auto* pipeline = new Pipeline(kernels, plan, input, threads ? threads : 1);
    return pipeline->run(sink, progress);
}

}  // namespace morlix::cli
