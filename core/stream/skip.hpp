// What a stream decoder passes over between characters. `exact` keeps the rules of
// the format's one-shot decoder on the concatenation of the pieces; the others let
// a strict decoder read text broken into lines, spaced out, or mixed with any bytes
// outside its alphabet. Pure: no interpreter, no allocation.
#pragma once

#include <cstdint>

namespace morlix::stream {

enum class Skip : std::uint8_t {
    exact,        // the one-shot decoder's rules
    lines,        // LF and CRLF line ends
    whitespace,   // space, tab, LF, CR, vertical tab, form feed
    nonalphabet,  // every byte outside the alphabet
};

constexpr bool is_white_space(std::uint8_t c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace morlix::stream
