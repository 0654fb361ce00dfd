// How the program codes one form in one direction: the stream format and its
// options, where an input may be cut into chunks that code independently (so that
// several threads can take them), and how many threads pay.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "cli/options.hpp"
#include "cli/qp.hpp"
#include "kernels/jobs.hpp"
#include "kernels/stream.hpp"

namespace morlix::cli {

// A uuencoded file's begin line.
struct UuHeader {
    unsigned mode = 0;
    std::string name;
};

enum class Cut {
    none,  // the chunks depend on each other: one coder takes them all, in order
    unit,  // any multiple of `unit` input bytes codes alone to its own part of the text
    line,  // so does everything up to and including an LF
    // quoted-printable through the chunk coders of cli/qp.hpp: after an LF, and where
    // a full chunk has none, anywhere (encoding) or where no escape is open (decoding)
    qp_encode,
    qp_decode,
};

struct Plan {
    bool decode = false;
    stream::Format format = stream::Format::base64;
    stream::EncoderOptions encoder;
    stream::DecoderOptions decoder;
    Cut cut = Cut::none;
    std::size_t unit = 1;
    // A uuencoded file: the program writes the begin and end lines around the lines
    // of the stream encoder, whose chunks of whole lines code side by side.
    bool uu_frame = false;
    // An empty input gives an empty output (the encoders that end their text with a
    // line end would write one).
    bool empty_stays_empty = false;
    // What pays on this processor when --threads is not given.
    unsigned default_threads = 1;
    // Characters of a group, for the decoders whose chunks may be decoded side by side
    // on the guess that each starts a group (a regular file; see cli/pipeline.cpp);
    // 0 for none.
    std::size_t speculate_group = 0;
    std::size_t speculate_bytes = 0;  // the bytes of such a group
    // Quoted-printable encoded by the program's chunk encoder (cli/qp.hpp), which
    // breaks lines as asked whatever the input's first line has.
    bool qp_chunks = false;
    qp_encode::Mode qp_mode{};
};

// The plan of a command line; nullopt with a message (a usage error) for a form that
// this build cannot code in that direction.
std::optional<Plan> make_plan(const Options& options);

// A stream encoder or decoder of a plan: one interface over both directions.
class Coder {
public:
    Coder(const Kernels& kernels, const Plan& plan);
    std::size_t bound(std::size_t n, bool final) const noexcept;
    stream::Step code(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                      bool final) noexcept;
    stream::Fault fault() const noexcept;
    void reset() noexcept;
    // Whether the next chunk ends the input: a quoted-printable chunk cut inside a
    // line ends with a soft line break unless it does.
    void set_last(bool last) noexcept { last_ = last; }
    // A uuencoded file's begin line, once read.
    std::optional<UuHeader> uu_header() const;

private:
    std::optional<stream::Encoder> encoder_;
    std::optional<stream::Decoder> decoder_;
    std::optional<QpChunkEncoder> qp_encoder_;
    bool uu_file_ = false;  // decoding a uuencoded file
    bool last_ = true;
};

}  // namespace morlix::cli
