// Times the quoted-printable cores directly, without the interpreter: the reference
// walk against the fast one, on the same inputs as bench/qp.py (prose with LF and
// CR LF line ends, random bytes, and their encodings for the decoder).
//   g++ -std=c++20 -O3 -I. bench/qp_cores.cpp -o build/qp_cores && build/qp_cores
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/qp_decode.hpp"
#include "kernels/qp_decode_fast.hpp"
#include "core/qp_encode.hpp"
#include "kernels/qp_encode_fast.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace morlix;

constexpr std::array<std::uint8_t, 256> digit_values = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = 37;
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    return table;
}();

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
    text.resize(size);
    return Bytes(text.begin(), text.end());
}

Bytes random_bytes(std::size_t size) {
    std::mt19937 rng(2);
    Bytes data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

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


Bytes encode_with(const Bytes& in, bool fast, qp_encode::Flags flags = {}) {
    const auto mode = qp_encode::mode_for(in, flags);
    const auto size = fast ? qp_encode::fast::measure(in, mode, SIZE_MAX) : qp_encode::measure(in, mode, SIZE_MAX);
    Bytes out(size.count);
    out.resize(fast ? qp_encode::fast::encode(in, mode, out.data(), size.count).count
                    : qp_encode::encode(in, mode, out.data(), size.count).count);
    return out;
}

Bytes decode_with(const Bytes& in, bool fast, bool header = false) {
    Bytes out(in.size());
    const auto result = fast ? qp_decode::fast::decode(in, out.data(), digit_values.data(), header)
                             : qp_decode::decode(in, out.data(), digit_values.data(), header);
    out.resize(result.written);
    return out;
}

}  // namespace

int main() {
    constexpr std::size_t size = 1 << 20;
    const std::pair<const char*, Bytes> inputs[] = {
        {"prose LF", prose(size, "\n")},
        {"prose CRLF", prose(size, "\r\n")},
        {"random bytes", random_bytes(size)},
    };
    const std::pair<const char*, qp_encode::Flags> flag_sets[] = {
        {"", {}},
        {", header", {.header = true}},
        {", quotetabs", {.quotetabs = true}},
        {", istext=0", {.istext = false}},
    };
    std::printf("%-8s %-34s %9s %10s %9s %7s\n", "core", "input", "bytes", "scalar us", "fast us", "ratio");
    for (const auto& [flag_name, flags] : flag_sets) {
        for (const auto& [name, data] : inputs) {
            if (encode_with(data, true, flags) != encode_with(data, false, flags)) std::abort();
            const double scalar = best_seconds([&] { encode_with(data, false, flags); });
            const double fast = best_seconds([&] { encode_with(data, true, flags); });
            const std::string label = std::string(name) + flag_name;
            std::printf("%-8s %-34s %9zu %10.1f %9.1f %6.1fx\n", "encode", label.c_str(), data.size(),
                        scalar * 1e6, fast * 1e6, scalar / fast);
        }
    }
    for (const auto& [flag_name, flags] : flag_sets) {
        for (const auto& [name, data] : inputs) {
            for (int raw = 0; raw < 2; ++raw) {
                if (raw && (name[0] != 'r' || flag_name[0])) continue;
                const Bytes text = raw ? data : encode_with(data, false, flags);
                if (decode_with(text, true, flags.header) != decode_with(text, false, flags.header)) std::abort();
                const double scalar = best_seconds([&] { decode_with(text, false, flags.header); });
                const double fast = best_seconds([&] { decode_with(text, true, flags.header); });
                const std::string label = std::string(name) + (raw ? ", raw" : ", encoded") + flag_name;
                std::printf("%-8s %-34s %9zu %10.1f %9.1f %6.1fx\n", "decode", label.c_str(), text.size(),
                            scalar * 1e6, fast * 1e6, scalar / fast);
            }
        }
    }
}
