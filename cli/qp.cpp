#include "cli/qp.hpp"

#include <cstring>

#include "core/digits.hpp"
#include "core/qp_decode.hpp"
#include "kernels/qp_encode_fast.hpp"

namespace morlix::cli {

std::size_t QpChunkEncoder::bound(std::size_t n) noexcept {
    // Every byte as "=XX", a soft line break (up to three bytes) per 73 characters,
    // and the two soft line breaks a chunk cut inside a line may end with.
    return 3 * n + (3 * n / 73 + 1) * 3 + 6;
}

stream::Step QpChunkEncoder::encode(std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t capacity,
                                    bool last) noexcept {
    stream::Step step;
    const qp_encode::Measure written = in.size() < kernels_->qp_short_input
                                           ? qp_encode::short_walk::encode(in, mode_, out, capacity)
                                           : kernels_->qp_encode(in, mode_, out, capacity);
    step.consumed = in.size();
    step.written = written.count;
    if (!last && !in.empty() && (!mode_.flags.istext || in.back() != '\n')) {
        // The chunk was coded as a whole text, whose last line may run to the limit
        // (no soft line break is needed after the last item of a text): then its
        // last item moves to a line of its own.
        const std::size_t end_size = mode_.crlf ? 2 : 1;
        const auto* lf = static_cast<const std::uint8_t*>(memrchr(out, '\n', step.written));
        const std::size_t line = step.written - (lf ? static_cast<std::size_t>(lf - out) + 1 : 0);
        if (line + 1 > qp_encode::line_limit) {
            const std::size_t item = line >= 3 && out[step.written - 3] == '=' ? 3 : 1;
            std::uint8_t* at = out + step.written - item;
            std::memmove(at + 1 + end_size, at, item);
            at[0] = '=';
            if (mode_.crlf) at[1] = '\r';
            at[end_size] = '\n';
            step.written += 1 + end_size;
        }
        out[step.written++] = '=';
        if (mode_.crlf) out[step.written++] = '\r';
        out[step.written++] = '\n';
    }
    step.status = stream::Status::finished;
    return step;
}

std::size_t qp_decode_cut(const std::uint8_t* data, std::size_t size) noexcept {
    if (const void* lf = memrchr(data, '\n', size)) {
        return static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - data) + 1;
    }
    // An escape or a soft line break is at most three bytes and starts with "=":
    // where neither of the two bytes before a place is "=", none is open there.
    for (std::size_t p = size; p >= 2; --p) {
        if (data[p - 1] != '=' && data[p - 2] != '=') return p;
    }
    return 0;
}

}  // namespace morlix::cli
