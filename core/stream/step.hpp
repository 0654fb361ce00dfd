// What one call of a stream state did, and where a decoder found a fault. Shared by
// every encoder and decoder state under core/stream/. Pure: no interpreter, no
// allocation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morlix::stream {

enum class Status : std::uint8_t {
    ok,           // all the input consumed; more may follow
    output_full,  // stopped cleanly for want of room: call again with the rest
    error,        // a fault, described by the state's fault(); nothing more is coded
    finished,     // the final call is complete: the stream is closed until reset()
};

struct Step {
    std::size_t consumed = 0;  // input bytes taken (some may wait in the state)
    std::size_t written = 0;   // output bytes written
    Status status = Status::ok;
};

// A fault: `offset` counts input bytes from the start of the stream. `message` is a
// fixed text, or a printf format with one %llu that takes `number`: the offset
// again, or a length where number_is_offset is false.
struct Failure {
    std::uint64_t offset = 0;
    const char* message = nullptr;
    std::uint64_t number = 0;
    bool number_is_offset = true;
};

inline constexpr char after_end_message[] = "data after the end of the stream";

}  // namespace morlix::stream
