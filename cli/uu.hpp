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

#include "kernels/jobs.hpp"
#include "kernels/stream.hpp"

namespace morlix::cli {

struct UuHeader {
    unsigned mode = 0;
    std::string name;
};

// Lines of 45 bytes (the last one shorter), "`" for a zero value as sharutils writes.
// Whole lines go through the Base64 kernel, their characters moved to uu's.
class UuLineEncoder {
public:
    explicit UuLineEncoder(const Kernels& kernels) noexcept : kernels_(&kernels) {}
    std::size_t bound(std::size_t n, bool final) const noexcept;
    stream::Step encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                        bool final) noexcept;
    void reset() noexcept { pending_ = 0; }

private:
    // Writes `lines` whole lines of `in` (45 bytes each) to `out`.
    void encode_lines(const std::uint8_t* in, std::size_t lines, std::uint8_t* out) noexcept;

    const Kernels* kernels_;
    std::uint8_t line_[45] = {};
    std::size_t pending_ = 0;
};

// Runs of whole data lines ("M", 60 characters, the line end) have their
// characters moved to Base64's and go through the Base64 kernel; any other line
// through the one-line core.
class UuFileDecoder {
public:
    explicit UuFileDecoder(const Kernels& kernels) noexcept : kernels_(&kernels) {}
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
    // Decodes the whole data lines that start `in`, as many as `room` takes; returns
    // the input bytes they took, 0 where the first line is not one.
    std::size_t whole_lines(std::span<const std::uint8_t> in, std::uint8_t*& out, std::size_t room) noexcept;

    const Kernels* kernels_;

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
