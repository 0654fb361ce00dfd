// What a stream state carries from one call to the next whatever its format: the
// bytes of a group (or line) one call began and a later one completes, and the
// stream's end: the offset reached, whether the final call has closed it, and the
// fault that stopped it. Pure: no interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/stream/step.hpp"

namespace morlix::stream {

// The input bytes of a group of `size` begun in one call.
template <std::size_t size>
struct Held {
    std::uint8_t bytes[size] = {};
    std::size_t count = 0;

    bool empty() const noexcept { return count == 0; }
    std::span<const std::uint8_t> view() const noexcept { return {bytes, count}; }

    // Takes from the input (p, left bytes there) what completes the group begun;
    // true once it is whole.
    bool fill(const std::uint8_t*& p, std::size_t& left) noexcept {
        const std::size_t take = size - count < left ? size - count : left;
        std::memcpy(bytes + count, p, take);
        count += take;
        p += take;
        left -= take;
        return count == size;
    }
    // Keeps the input's last bytes, fewer than the group has room for.
    void keep(const std::uint8_t*& p, std::size_t& left) noexcept {
        std::memcpy(bytes + count, p, left);
        count += left;
        p += left;
        left = 0;
    }
};

// The stream's end, the same for every state: after a fault each call fails; after
// the final call an empty final call finishes again, and anything else is the fault
// "data after the end of the stream" at the stream's length.
struct Closing {
    std::uint64_t offset = 0;  // stream bytes before this call
    bool done = false;         // closed by a final call
    Failure failure;

    bool failed() const noexcept { return failure.message != nullptr; }

    // True when a call with `in` may go on; else `step` holds its answer.
    bool admits(std::span<const std::uint8_t> in, bool final, Step& step) noexcept {
        if (failed()) {
            step.status = Status::error;
            return false;
        }
        if (done) {
            if (in.empty() && final) {
                step.status = Status::finished;
            } else {
                failure = {offset, after_end_message, offset};
                step.status = Status::error;
            }
            return false;
        }
        return true;
    }

    // A fault at stream offset `at`; false, for the callers that pass it on.
    bool fault(std::uint64_t at, const char* message) noexcept {
        failure = {at, message, at};
        return false;
    }
    // The same as the call's answer.
    Step fail(Step& step, std::uint64_t at, const char* message) noexcept {
        fault(at, message);
        step.status = Status::error;
        return step;
    }
};

}  // namespace morlix::stream
