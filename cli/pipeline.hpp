// The coding pipeline: a reader thread fills chunks of the input, coding threads
// code them, and the calling thread writes their text in input order. Memory is a
// fixed set of chunk buffers, sized from the plan and the thread count, whatever the
// input's size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/output.hpp"
#include "cli/plan.hpp"
#include "cli/progress.hpp"
#include "kernels/jobs.hpp"

namespace morlix::cli {

struct Input {
    int fd = 0;
    const char* name = "standard input";
    bool regular = false;  // a regular file: read whole chunks at a time
    std::uint64_t start = 0;  // where reading starts in a regular file
    std::uint64_t size = 0;   // its bytes from there, when it was opened
    unsigned mode = 0;  // permission bits
};

// What the pipeline's writes go to: called in input order, from the calling thread.
class Sink {
public:
    virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
    // A uuencoded file's begin line, once, before the text that follows it; false
    // after a message to stop.
    virtual bool header(const UuHeader&) { return true; }

protected:
    ~Sink() = default;
};

struct PipelineResult {
    int status = 0;             // exit_ok, or exit_failure after a message (or a closed pipe)
    std::uint64_t consumed = 0;  // input bytes coded
};

// Budget of the chunk buffers, input and text together, for any thread count.
inline constexpr std::size_t buffer_budget = std::size_t{20} << 20;

PipelineResult run_pipeline(const Kernels& kernels, const Plan& plan, const Input& input, Sink& sink,
                            Progress& progress, unsigned threads);

}  // namespace morlix::cli
