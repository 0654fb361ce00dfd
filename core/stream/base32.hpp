// Stream states of Base32 in both alphabets. The encoder is a block encoder of five
// bytes to eight characters, the last group padded with "=". The decoder is a group
// decoder (core/stream/group_decoder.hpp) with the one-shot decoder's rules on the
// concatenation: the length first (a multiple of 8), then the first bad character
// or padding in order. Whole groups go to the bulk kernel; a group begun in one
// piece and the padded last group are read here a character at a time. Pure: no
// interpreter, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base32.hpp"
#include "core/stream/block_encoder.hpp"
#include "core/stream/group_decoder.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

inline constexpr char base32_length_message[] =
    "Incorrect padding: the length of base32 data (%llu) is not a multiple of 8";
inline constexpr char base32_character_message[] = "Non-base32 character at position %llu";
inline constexpr char base32_padding_message[] = "Incorrect padding at position %llu";
inline constexpr char base32_bits_message[] = "Non-zero bits after the data in the character at position %llu";

struct Base32Codec {
    using Bulk = void (*)(std::span<const std::uint8_t>, std::uint8_t*, bool) noexcept;
    static constexpr std::size_t in_group = 5;
    static constexpr std::size_t out_group = 8;
    Bulk bulk;
    bool hex = false;

    void encode(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) const noexcept {
        bulk({in, 5 * groups}, out, hex);
    }
    static constexpr std::size_t tail_size(std::size_t) noexcept { return 8; }
    void tail(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const noexcept { bulk({in, n}, out, hex); }
    static constexpr const char* tail_fault(std::size_t) noexcept { return nullptr; }
};

using Base32Encoder = BlockEncoder<Base32Codec>;

// The Base32 side of a GroupDecoder: eight characters to five bytes, the padded
// last group read here a character at a time.
class Base32Groups {
public:
    using Bulk = base32::DecodeResult (*)(std::span<const std::uint8_t>, std::uint8_t*, bool, bool) noexcept;
    static constexpr std::size_t in_group = 8;
    static constexpr std::size_t out_group = 5;
    static constexpr bool length_rule = true;
    static constexpr const char* length_message = base32_length_message;

    Base32Groups(Bulk bulk, bool hex, bool casefold) noexcept
        : bulk_(bulk), hex_(hex), casefold_(casefold), map_(base32::decode_map_of(hex, casefold)) {}

    void clear() noexcept {
        held_ = 0;
        padding_ = false;
        chars_ = 0;
        trailing_ = false;
        pad_at_ = 0;
    }

    bool begun() const noexcept { return held_ != 0 || padding_; }
    std::size_t held() const noexcept { return held_; }
    bool wants_room(std::uint8_t c, std::size_t room) const noexcept {
        return held_ == 7 && !padding_ && map_[c] < 32 && room < 5;
    }
    // A run the kernel takes whole must not end in "=": that group may be the padded
    // last one, which is read here.
    static std::size_t runnable(const std::uint8_t* in, std::size_t groups) noexcept {
        while (groups != 0 && in[8 * groups - 1] == '=') --groups;
        return groups;
    }
    static constexpr bool stops_short(std::size_t) noexcept { return false; }

    GroupsResult bulk(std::span<const std::uint8_t> in, std::uint8_t* out) const noexcept {
        const base32::DecodeResult result = bulk_(in, out, hex_, casefold_);
        if (result.status == base32::DecodeStatus::ok) return {};
        // A "=" inside the run is bad padding in the stream as well, since the run
        // does not end the stream.
        return {false, result.offset / 8 * 5, result.offset,
                result.status == base32::DecodeStatus::bad_character ? base32_character_message
                                                                     : base32_padding_message};
    }

    // Whole groups without padding, or false.
    bool whole(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const noexcept {
        const base32::DecodeResult result = bulk_({in, n}, out, hex_, casefold_);
        return result.status == base32::DecodeStatus::ok && result.written == n / 8 * 5;
    }

    // One character at `at`, outside the bulk runs.
    GroupFault feed(std::uint8_t c, std::uint64_t at, std::uint8_t*& o) noexcept {
        if (padding_) {
            // After the first "=": only "=" to the end of the group, and nothing after.
            if (c != '=' || held_ == 8) return {base32_padding_message, pad_at_};
            ++held_;
            return {};
        }
        if (map_[c] < 32) {
            group_[held_++] = c;
            if (held_ == 8) {
                o = decode_part(o);
                held_ = 0;
            }
            return {};
        }
        if (c != '=') return {base32_character_message, at};
        if (!base32::padded_length(held_)) return {base32_padding_message, at};
        padding_ = true;
        pad_at_ = at;
        // Bits of the last character below the last byte.
        const unsigned bits = static_cast<unsigned>(held_) * 5 % 8;
        trailing_ = (map_[group_[held_ - 1]] & ((1u << bits) - 1)) != 0;
        chars_ = held_;
        ++held_;
        return {};
    }

    // The padded last group, at the end of the stream.
    GroupFault finish(std::uint8_t*& o, std::size_t room, bool& full) noexcept {
        if (!padding_) return {};
        if (trailing_) return {base32_bits_message, pad_at_ - 1};
        if (room < 4) {
            full = true;
            return {};
        }
        o = decode_part(o);
        return {};
    }

private:
    // The bytes of the characters waiting (a whole group, or the padded one's).
    std::uint8_t* decode_part(std::uint8_t* o) const noexcept {
        const std::size_t chars = padding_ ? chars_ : 8;
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 8; ++k) bits = bits << 5 | (k < chars ? map_[group_[k]] : 0);
        for (std::size_t k = 0; k < chars * 5 / 8; ++k) *o++ = static_cast<std::uint8_t>(bits >> (32 - 8 * k));
        return o;
    }

    Bulk bulk_;
    bool hex_;
    bool casefold_;
    const std::uint8_t* map_;
    std::uint8_t group_[8] = {};
    std::size_t held_ = 0;      // characters of the current group
    bool padding_ = false;      // a "=" seen: the group is the padded last one
    std::size_t chars_ = 0;     // its characters before the "="
    bool trailing_ = false;     // its last character has bits below the last byte
    std::uint64_t pad_at_ = 0;  // where its first "=" is
};

using Base32Decoder = GroupDecoder<Base32Groups>;

}  // namespace morlix::stream
