// Times the quoted-printable cores directly, without the interpreter: the reference
// walks, the portable fast walks and the block kernels of every level, on the same
// inputs as bench/qp.py (prose with LF and CR LF line ends, random bytes, and their
// encodings for the decoder).
//   cmake -S . -B build/bench -DMORLIX_MODULE=OFF -DMORLIX_BENCH=ON && cmake --build build/bench
//   build/bench/qp_cores
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/digits.hpp"
#include "kernels/table.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace morlix;

// The digit values the interpreter gives the decoder.
constexpr const std::array<std::uint8_t, 256>& digit_values = digit_value_table;

// Fills text with whole lines of at most 72 characters. A word goes into the pending line first,
// and that line is added to text only when the next word would not fit. With 68 characters
// pending, a three-letter word still fits (68 + 1 + 3 = 72); with 69 it starts a new line.
Bytes prose(std::size_t size, const char* line_end) {
    static const char* words[] = {"the", "of", "and", "to", "a", "in", "is", "it", "that", "was",
                                  "for", "on", "are", "with", "as", "they", "be", "at", "one",
                                  "have", "this", "from", "word", "but", "what", "some", "water",
                                  "people", "number", "sentence", "through", "picture", "mother"};
    std::mt19937 rng(1);
    std::string text, line;
    while (text.size() < size) {
        std::string word = words[rng() % std::size(words)];
        if (rng() % 12 == 0) word += ".";
        if (line.size() + 1 + word.size() > 72) {
            text += line + line_end;
            line = word;
        } else {
            line += line.empty() ? word : " " + word;
        }
    }
    // Cuts the last line so that the input has exactly the asked size, even in the middle of a
    // line end.
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

Bytes random_bytes(std::size_t size) {
    std::mt19937 rng(2);
    Bytes data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

// Returns the shortest of 15 single calls. Interruptions only add time, so the minimum is closest
// to the undisturbed cost. One call per round is enough only because the inputs are large.
template <typename F>
double best_seconds(F&& run) {
    double best = 1e9;
    for (int round = 0; round < 15; ++round) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}


// The tables of every level this build has and this processor runs, the reference first.
std::vector<const Kernels*> levels() {
    const CpuFeatures cpu = detect_cpu();
    std::vector<const Kernels*> found;
    for (const Level level : level_chain) {
        // A level needs both a table in this build and a processor that runs it. The order of
        // level_chain is kept, and callers use front() as the reference, so the list must not be
        // empty.
        if (kernels_for(level) && runs_on(level, cpu)) found.push_back(kernels_for(level));
    }
    return found;
}

// Sizes the output first, allocates it, then encodes. The row timings therefore cover the choice
// of mode, the sizing pass and the allocation as well as the encoder.
Bytes encode_with(const Bytes& in, const Kernels& cores, qp_encode::Flags flags = {}) {
    const auto mode = qp_encode::mode_for(in, flags);
    const auto size = cores.qp_encode_size(in, mode, SIZE_MAX);
    Bytes out(size.count);
    out.resize(cores.qp_encode(in, mode, out.data(), out.size()).count);
    return out;
}

Bytes decode_with(const Bytes& in, const Kernels& cores, bool header = false) {
    // Decoding never makes the data longer, since an escape turns three characters into one byte,
    // so the input size is room enough.
    Bytes out(in.size());
    out.resize(cores.qp_decode(in, out.data(), digit_values.data(), header).written);
    return out;
}

// One row: the time of each level in microseconds, and the reference's time over
// the fastest level's.
template <typename Run>
void row(const char* core, const std::string& label, std::size_t bytes, const std::vector<const Kernels*>& cores,
         Run&& run) {
    std::printf("%-7s %-30s %8zu", core, label.c_str(), bytes);
    double reference = 0, best = 1e9;
    for (const Kernels* level : cores) {
        const double took = best_seconds([&] { run(*level); });
        if (level == cores.front()) reference = took;
        // The reference takes part in the minimum, so the printed ratio never falls below 1. Times
        // of 900, 300 and 150 us give 6.0x.
        best = std::min(best, took);
        std::printf(" %9.1f", took * 1e6);
    }
    std::printf(" %6.1fx\n", reference / best);
}

}  // namespace

// Each level's output is compared with the reference's before its row is timed, and a difference
// aborts the program.
int main() {
    constexpr std::size_t size = 1 << 20;
    const auto cores = levels();
    const std::pair<const char*, Bytes> inputs[] = {
        {"prose LF", prose(size, "\n")},
        {"prose CRLF", prose(size, "\r\n")},
        {"random bytes", random_bytes(size)},
    };
    // The names are suffixes for the row labels. The empty one also marks the default flags for
    // the test in the decoder loop.
    const std::pair<const char*, qp_encode::Flags> flag_sets[] = {
        {"", {}},
        {", header", {.header = true}},
        {", quotetabs", {.quotetabs = true}},
        {", istext=0", {.istext = false}},
    };
    std::printf("%-7s %-30s %8s", "core", "input (us per call)", "bytes");
    for (const Kernels* level : cores) std::printf(" %9.9s", level_name(level->level));
    std::printf("  ref/best\n");
    for (const auto& [flag_name, flags] : flag_sets) {
        for (const auto& [name, data] : inputs) {
            const Bytes expected = encode_with(data, *cores.front(), flags);
            for (const Kernels* level : cores) {
                if (encode_with(data, *level, flags) != expected) std::abort();
            }
            row("encode", std::string(name) + flag_name, data.size(), cores,
                [&](const Kernels& level) { encode_with(data, level, flags); });
        }
    }
    for (const auto& [flag_name, flags] : flag_sets) {
        for (const auto& [name, data] : inputs) {
            for (int raw = 0; raw < 2; ++raw) {
                // Raw input is decoded only for the random bytes, known by their first letter, and
                // only with default flags. "prose LF" starts with p and is skipped, so four flag
                // sets and three inputs give 12 encoded rows and one raw row. Another input name
                // starting with r would get a raw row too.
                if (raw && (name[0] != 'r' || flag_name[0])) continue;
                const Bytes text = raw ? data : encode_with(data, *cores.front(), flags);
                // The decoder takes only the header flag; the other flags matter here just through
                // the text they made the encoder produce.
                const Bytes expected = decode_with(text, *cores.front(), flags.header);
                for (const Kernels* level : cores) {
                    if (decode_with(text, *level, flags.header) != expected) std::abort();
                }
                row("decode", std::string(name) + (raw ? ", raw" : ", encoded") + flag_name, text.size(), cores,
                    [&](const Kernels& level) { decode_with(text, level, flags.header); });
            }
        }
    }
}
