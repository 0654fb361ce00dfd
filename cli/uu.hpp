// Uuencoded files for the program: the lines of the data as a stream (the program
// writes the begin and end lines around them), and a whole file read back: lines
// before the begin line passed over, the begin line's mode and name kept, the data
// lines decoded, the end line required. Over the one-line cores of core/uu.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kernels/stream.hpp"

namespace morlix::cli {

struct UuHeader {
    unsigned mode = 0;
    std::string name;
};

// Lines of 45 bytes (the last one shorter), "`" for a zero value as sharutils writes.
class UuLineEncoder {
public:
    std::size_t bound(std::size_t n, bool final) const noexcept;
    stream::Step encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                        bool final) noexcept;
    void reset() noexcept { pending_ = 0; }

private:
    std::uint8_t line_[45] = {};
    std::size_t pending_ = 0;
};

class UuFileDecoder {
public:
    // The size of the text for n more input bytes, if its lines are as an encoder
    // writes them; a call with less room stops at a line and says output_full.
    std::size_t bound(std::size_t n, bool final) const noexcept;
    stream::Step decode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                        bool final) noexcept;
    void reset() noexcept;
    stream::Fault fault() const noexcept { return fault_; }
    // The begin line's mode and name, once it has been read.
    const std::optional<UuHeader>& header() const noexcept { return header_; }

private:
    enum class Part : std::uint8_t { before_begin, data, after_zero_line, after_end };
    // Codes one whole line (without its LF) that starts at stream offset `at`; false
    // after setting the fault. Needs 63 bytes of room.
    bool line(std::span<const std::uint8_t> text, std::uint64_t at, std::uint8_t*& out) noexcept;
    bool fail(std::uint64_t at, const char* message) noexcept;

    // The longest line kept: a begin line with a long name; data lines are 62.
    static constexpr std::size_t max_line = 4096 + 16;
    Part part_ = Part::before_begin;
    std::string partial_;        // the line begun, up to max_line bytes
    bool partial_too_long_ = false;
    std::uint64_t offset_ = 0;   // of the next input byte
    std::uint64_t line_start_ = 0;
    std::optional<UuHeader> header_;
    stream::Fault fault_;
    bool failed_ = false;
};

}  // namespace morlix::cli
