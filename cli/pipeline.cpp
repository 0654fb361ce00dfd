#include "cli/pipeline.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace morlix::cli {

namespace {

// Chunks of at most this much input: large enough that handing one over costs
// nothing next to coding it, small enough that the buffers of eight threads stay
// within the budget. A chunk is read by as few read() calls as the input allows:
// from the page cache, reads of 64 KiB to 4 MiB, multiples of the page size or
// not, took the same system time per byte (0.035 to 0.095 s per GiB, AMD EPYC, a
// busy machine), and mapping the file less (cut_point, map_input).
constexpr std::size_t max_chunk = std::size_t{1} << 20;
constexpr std::size_t min_chunk = std::size_t{64} << 10;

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

    void resize(std::size_t n) {
        std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[n]);
        if (bytes) std::memcpy(grown.get(), bytes.get(), std::min(n, capacity));
        bytes = std::move(grown);
        capacity = n;
    }
    std::uint8_t* data() const { return bytes.get(); }
    std::size_t size() const { return capacity; }
};

struct Slot {
    SlotState state = SlotState::free;
    Buffer in;
    const std::uint8_t* view = nullptr;  // the chunk in the input's mapping, else in `in`
    std::size_t in_size = 0;
    std::uint64_t offset = 0;  // of in[0] in the input
    bool final = false;
    bool dependent = false;  // coded by the one coder that carries state from chunk to chunk
    int read_error = 0;      // errno of a failed read after in[in_size - 1]
    Buffer out;
    std::size_t out_size = 0;
    bool speculative = false;  // decoded alone on the guess that it starts a group
    bool aligned = false;      // its characters make whole groups, and it has no padding
    std::size_t characters = 0;  // its characters, line ends not counted
    bool speculation_held = false;  // and the guess held: the text is what one pass writes
    bool main_only = false;    // left to the writing thread's own decoder
    bool failed = false;
    std::uint64_t fault_offset = 0;
    std::string fault_message;
    std::optional<UuHeader> uu_header;  // the begin line, once read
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
        map_input();
        speculate_ = plan.speculate_group && mapped_;
        if (speculate_) cut_ = Cut::line;
        if (cut_ == Cut::none) {
            workers_ = 1;
            dependent_next_ = 0;
        }
        slots_.resize(workers_ + 3);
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
            for (unsigned k = 0; k < workers_; ++k) threads.emplace_back([this] { code_chunks(); });
        }
        PipelineResult result = write_all(sink, progress);
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        // A reader blocked on a terminal or a pipe may never return: the process ends
        // without waiting for it.
        for (std::thread& thread : threads) thread.detach();
        return result;
    }

private:
    Slot& slot_of(std::uint64_t sequence) { return slots_[sequence % slots_.size()]; }

    // Where a chunk of `size` bytes read so far may end; 0 where it cannot end yet.
    std::size_t cut_point(const std::uint8_t* data, std::size_t size) const {
        const auto after_last_line = [&]() -> std::size_t {
            const void* last = memrchr(data, '\n', size);
            return last ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - data) + 1 : 0;
        };
        switch (cut_) {
            case Cut::none: return size;
            case Cut::unit: return size - size % unit_;
            case Cut::line: return after_last_line();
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

    void read_all() {
        std::size_t carried = 0;
        std::uint64_t offset = 0;
        bool dependent = cut_ == Cut::none;
        for (std::uint64_t sequence = 0;; ++sequence) {
            Slot& slot = slot_of(sequence);
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || slot.state == SlotState::free; });
                if (stop_) return;
            }
            slot.view = nullptr;
            if (mapped_ && mapped_at_ < mapped_size_) {
                const std::size_t left = mapped_size_ - mapped_at_;
                if (left >= chunk_) {
                    // A whole chunk of the mapping, coded where it lies.
                    const std::uint8_t* view = mapped_ + mapped_at_;
                    std::size_t size = dependent ? chunk_ : cut_point(view, chunk_);
                    if (size == 0) {
                        // A line longer than a chunk: a guess that will not hold, or
                        // one coder in order from here.
                        dependent = !speculate_;
                        size = chunk_;
                    }
                    slot.speculative = speculate_;
                    slot.main_only = false;
                    if (speculate_) size = aligned_cut(view, size, slot);
                    publish(slot, sequence, view, size, offset, false, 0, dependent);
                    mapped_at_ += size;
                    offset += size;
                    continue;
                }
                // The mapping's last part ends the input, unless the file has grown
                // since it was mapped: then it starts the first chunk read beyond.
                std::memcpy(carry_.data(), mapped_ + mapped_at_, left);
                ssize_t more = 0;
                do {
                    more = ::read(input_.fd, carry_.data() + left, chunk_ - left);
                } while (more < 0 && errno == EINTR);
                if (more == 0) {
                    slot.speculative = speculate_;
                    slot.main_only = false;
                    publish(slot, sequence, mapped_ + mapped_at_, left, offset, true, 0, dependent);
                    mapped_at_ = mapped_size_;
                    return;
                }
                carried = left + (more > 0 ? static_cast<std::size_t>(more) : 0);
                mapped_at_ = mapped_size_;
            }
            std::memcpy(slot.in.data(), carry_.data(), carried);
            std::size_t filled = carried;
            carried = 0;
            bool end = false;
            int error = 0;
            std::size_t size = 0;
            for (;;) {
                const ssize_t n = ::read(input_.fd, slot.in.data() + filled, chunk_ - filled);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    error = errno;
                    end = true;
                } else if (n == 0) {
                    end = true;
                } else {
                    filled += static_cast<std::size_t>(n);
                }
                if (end) {
                    size = filled;
                    break;
                }
                // A regular file fills whole chunks; a pipe or a terminal hands on
                // what each read brings, so that text flows as it comes.
                if (filled < chunk_ && input_.regular) continue;
                size = dependent ? filled : cut_point(slot.in.data(), filled);
                if (size > 0) break;
                if (filled == chunk_) {
                    // A line longer than a chunk: from here on one coder takes the
                    // chunks in order, starting afresh, as a cut leaves it.
                    dependent = true;
                    size = filled;
                    break;
                }
            }
            carried = filled - size;
            std::memcpy(carry_.data(), slot.in.data() + size, carried);
            // Beyond the mapping no guess is made: the writing thread decodes on.
            slot.speculative = false;
            slot.main_only = speculate_;
            publish(slot, sequence, nullptr, size, offset, end, error, dependent);
            offset += size;
            if (end) return;
        }
    }

    // For a guess: the end of the line, among the chunk's last ones, before which the
    // characters make whole groups (lines of 76 characters make whole groups of 8 or
    // 5 only two or five at a time); whether it does so and has no padding goes in
    // slot.aligned.
    std::size_t aligned_cut(const std::uint8_t* view, std::size_t cut, Slot& slot) const {
        const std::size_t group = plan_.speculate_group;
        std::size_t characters = cut - line_end_count(view, cut);
        std::size_t at = cut;
        for (std::size_t step = 0; characters % group != 0 && step < group && at > 1; ++step) {
            const void* previous = memrchr(view, '\n', at - 1);
            if (!previous) break;
            const std::size_t line_start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(previous) - view) + 1;
            characters -= (at - line_start) - line_end_count(view + line_start, at - line_start);
            at = line_start;
        }
        if (characters % group == 0 && at > 0) {
            cut = at;
            slot.characters = characters;
            slot.aligned = !plan_.speculate_padding || !std::memchr(view, '=', cut);
        } else {
            slot.aligned = false;
        }
        return cut;
    }

    void publish(Slot& slot, std::uint64_t sequence, const std::uint8_t* view, std::size_t size,
                 std::uint64_t offset, bool end, int error, bool dependent) {
        {
            const std::lock_guard lock(mutex_);
            slot.view = view;
            slot.in_size = size;
            slot.offset = offset;
            slot.final = end;
            slot.read_error = error;
            slot.dependent = dependent;
            if (dependent && dependent_next_ == no_sequence) {
                dependent_next_ = sequence;
                dependent_base_ = offset;
            }
            slot.state = SlotState::ready;
        }
        changed_.notify_all();
    }

    // A regular file of a few chunks or more is mapped: the coders read the page
    // cache where it lies, which costs less than a copy by read(). The file is read
    // on after the mapping, from its descriptor, if it has grown.
    void map_input() {
        if (!input_.regular || input_.size < 4 * chunk_ || input_.size > SIZE_MAX / 2) return;
        void* map = mmap(nullptr, input_.size, PROT_READ, MAP_PRIVATE, input_.fd, 0);
        if (map == MAP_FAILED) return;
        if (lseek(input_.fd, static_cast<off_t>(input_.size), SEEK_SET) < 0) {
            munmap(map, input_.size);
            return;
        }
        madvise(map, input_.size, MADV_SEQUENTIAL);
        mapped_ = static_cast<const std::uint8_t*>(map);
        mapped_size_ = input_.size;
    }

    // The pages of a written chunk leave the process (they stay in the page cache),
    // so that its memory holds only the chunks in flight.
    void release_view(const Slot& slot) const {
        if (!slot.view) return;
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto start = reinterpret_cast<std::uintptr_t>(slot.view) / page * page;
        const auto end = (reinterpret_cast<std::uintptr_t>(slot.view) + slot.in_size) / page * page;
        if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
    }

    static constexpr std::uint64_t no_sequence = ~std::uint64_t{0};

    void code_chunks() {
        Coder own(kernels_, plan_);
        for (;;) {
            std::uint64_t sequence = 0;
            {
                std::unique_lock lock(mutex_);
                bool found = false;
                changed_.wait(lock, [&] {
                    if (stop_) return true;
                    for (std::uint64_t s = write_next_; s < write_next_ + slots_.size(); ++s) {
                        const Slot& slot = slot_of(s);
                        if (slot.state != SlotState::ready) continue;
                        if (slot.dependent && (s != dependent_next_ || dependent_busy_)) continue;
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
            if (slot.dependent && !header_seen_) {
                if (const auto* header = dependent_coder_.uu_header(); header && *header) {
                    slot.uu_header = **header;
                    header_seen_ = true;
                }
            }
            {
                const std::lock_guard lock(mutex_);
                slot.state = SlotState::coded;
                if (slot.dependent) {
                    dependent_next_ = sequence + 1;
                    dependent_busy_ = false;
                }
            }
            changed_.notify_all();
        }
    }

    void code_chunk(Slot& slot, Coder& own) {
        slot.out_size = 0;
        slot.failed = false;
        slot.speculation_held = false;
        if (slot.read_error || slot.main_only) return;
        if (slot.speculative) {
            speculate(slot, own);
            return;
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
        if (slot.in_size == 0 && (!slot.dependent || (plan_.empty_stays_empty && slot.offset == 0))) return;
        std::span<const std::uint8_t> in(slot.view ? slot.view : slot.in.data(), slot.in_size);
        for (;;) {
            const std::size_t need = coder.bound(in.size(), final);
            if (slot.out.size() - slot.out_size < need) slot.out.resize(slot.out_size + need);
            const stream::Step step =
                coder.code(in, slot.out.data() + slot.out_size, slot.out.size() - slot.out_size, final);
            slot.out_size += step.written;
            in = in.subspan(step.consumed);
            if (step.status == stream::Status::error) {
                const stream::Fault fault = coder.fault();
                slot.failed = true;
                slot.fault_offset = base + fault.offset;
                slot.fault_message = fault.message ? fault.message : "invalid input";
                return;
            }
            if (step.status != stream::Status::output_full) return;
        }
    }

    // A chunk decoded by a fresh decoder, on the guess that the text before it ends
    // with a whole group and no padding. The guess holds when that is so of the chunk
    // itself too (as of every chunk before it, which the writer checks in order) and
    // it decodes without a fault; then its text is what one decoder over the whole
    // input writes for it.
    void speculate(Slot& slot, Coder& own) {
        own.reset();
        const std::uint8_t* data = slot.view;
        const std::size_t size = slot.in_size;
        if (!slot.final && !slot.aligned) return;
        const std::size_t need = own.bound(size, slot.final);
        if (slot.out.size() < need) slot.out.resize(need);
        const stream::Step step = own.code({data, size}, slot.out.data(), slot.out.size(), slot.final);
        if (step.status == stream::Status::error || step.consumed != size) return;
        // A decoder that holds a fault back until it has seen the whole text (Base32
        // judges the length first) writes less than the chunk's groups are worth.
        if (!slot.final && step.written != slot.characters / plan_.speculate_group * plan_.speculate_bytes) return;
        slot.out_size = step.written;
        slot.speculation_held = true;
    }

    // From the first chunk whose guess did not hold on, the writing thread decodes
    // in order with a decoder of its own, which first reads the text before that
    // chunk (still mapped), so that it stands where one decoder over the whole input
    // would, faults and their offsets included.
    bool fall_back(const Slot& slot, PipelineResult& result) {
        if (!fallback_) {
            fallback_.emplace(kernels_, plan_);
            scratch_.resize(fallback_->bound(chunk_, true) + 64);
            for (std::uint64_t at = 0; at < slot.offset;) {
                const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_, slot.offset - at));
                if (!decode_fallback({mapped_ + at, piece}, false, result, nullptr)) return false;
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

    PipelineResult write_all(Sink& sink, Progress& progress) {
        PipelineResult result;
        for (;;) {
            Slot& slot = slot_of(write_next_);
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return slot.state == SlotState::coded; });
            }
            if (fallback_ || slot.main_only || (slot.speculative && !slot.speculation_held)) {
                if (slot.read_error) {
                    std::fprintf(stderr, "morlix: %s: %s\n", input_.name, std::strerror(slot.read_error));
                    result.status = exit_failure;
                    return result;
                }
                const std::span<const std::uint8_t> in(slot.view ? slot.view : slot.in.data(), slot.in_size);
                if (!fall_back(slot, result) || !decode_fallback(in, slot.final, result, &sink)) {
                    progress.finish();
                    return result;
                }
                result.consumed = slot.offset + slot.in_size;
                progress.update(result.consumed);
                if (slot.final) return result;
                release_view(slot);
                {
                    const std::lock_guard lock(mutex_);
                    slot.state = SlotState::free;
                    ++write_next_;
                }
                changed_.notify_all();
                continue;
            }
            if (slot.uu_header && !sink.header(*slot.uu_header)) {
                result.status = exit_failure;
                return result;
            }
            if (slot.out_size > 0 && !sink.write(slot.out.data(), slot.out_size)) {
                result.status = exit_failure;
                return result;
            }
            result.consumed = slot.offset + slot.in_size;
            progress.update(result.consumed);
            if (slot.failed) {
                progress.finish();
                std::fprintf(stderr, "morlix: %s: invalid input at offset %llu: %s\n", input_.name,
                             static_cast<unsigned long long>(slot.fault_offset), slot.fault_message.c_str());
                result.status = exit_failure;
                return result;
            }
            if (slot.read_error) {
                progress.finish();
                std::fprintf(stderr, "morlix: %s: %s\n", input_.name, std::strerror(slot.read_error));
                result.status = exit_failure;
                return result;
            }
            if (slot.final) return result;
            release_view(slot);
            {
                const std::lock_guard lock(mutex_);
                slot.state = SlotState::free;
                ++write_next_;
            }
            changed_.notify_all();
        }
    }

    const Kernels& kernels_;
    const Plan& plan_;
    const Input& input_;
    unsigned workers_;
    Cut cut_ = Cut::none;
    std::size_t unit_ = 1;
    std::size_t chunk_ = max_chunk;
    Coder dependent_coder_;
    std::vector<Slot> slots_;
    Buffer carry_;
    bool speculate_ = false;
    std::optional<Coder> fallback_;  // the writing thread's decoder, once a guess failed
    Buffer scratch_;
    const std::uint8_t* mapped_ = nullptr;
    std::size_t mapped_size_ = 0;
    std::size_t mapped_at_ = 0;  // where the reader stands in the mapping

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::uint64_t write_next_ = 0;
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
