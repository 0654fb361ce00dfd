// Inputs shared by the C++ benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace bench {

// Mail-like text with CRLF line ends, as bench.py's text_bytes.
inline std::vector<std::uint8_t> text_bytes(std::size_t n, unsigned seed = 2) {
    static const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                                        "caf\xc3\xa9", "=", "a\tb", "1999", "morlix,"};
    std::mt19937_64 rng(seed);
    std::vector<std::uint8_t> out;
    // The loop starts a step with at most n - 1 bytes and adds at most 9, the seven of "morlix,"
    // and a CR LF, so n + 16 leaves no need to reallocate.
    out.reserve(n + 16);
    std::size_t column = 0;
    while (out.size() < n) {
        const char* word = words[rng() % 13];
        out.insert(out.end(), word, word + std::strlen(word));
        column += std::strlen(word);
        if (column > 60) {
            out.push_back('\r');
            out.push_back('\n');
            column = 0;
        } else {
            out.push_back(' ');
        }
    }
    // The last step can overshoot n, and the cut may split a word, a two-byte character or a CR LF
    // pair.
    out.resize(n);
    return out;
}

}  // namespace bench
