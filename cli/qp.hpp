// Quoted-printable encoding for the program, by chunks that code alone, over the
// one-shot kernels, so that several threads take them; the line break is the one
// asked for (LF, or CR LF with --crlf), not the one of the input's first line. A
// chunk that ends with a line end is a text of its own: its encoding is what one
// pass over the whole input writes for it. A chunk cut inside a line (one longer
// than a chunk, or binary data) ends with a soft line break, so that every line
// stays within 76 characters; those lines break at other places than one pass would
// put them, and decode to the same bytes. Decoding, by the stream decoder, is the
// same for any cut where no escape or soft line break is begun (qp_decode_cut).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/qp_encode.hpp"
#include "kernels/jobs.hpp"
#include "kernels/stream.hpp"

namespace morlix::cli {

class QpChunkEncoder {
public:
    QpChunkEncoder(const Kernels& kernels, qp_encode::Mode mode) noexcept : kernels_(&kernels), mode_(mode) {}
    static std::size_t bound(std::size_t n) noexcept;
    // `last`: the chunk ends the input (no soft line break after it).
    stream::Step encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                        bool last) noexcept;

private:
    const Kernels* kernels_;
    qp_encode::Mode mode_;
};

// Where a chunk of quoted-printable text may end: after its last line end, else after
// the last byte that neither is nor follows "=" (no escape is open there); 0 if none.
std::size_t qp_decode_cut(const std::uint8_t* data, std::size_t size) noexcept;

}  // namespace morlix::cli
