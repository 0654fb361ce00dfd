// Stream states of Z85 and of Base85 in RFC 1924's alphabet: four bytes to five
// characters, big-endian, in two alphabets.
// Z85: the encoder refuses, at the end, a stream whose length is not a multiple of
// 4, as the one-shot encoder does. The decoder has the one-shot rules on the
// concatenation: the length first (a multiple of 5), then the first bad character or
// group worth more than 32 bits.
// Base85: a last group of 1 to 3 bytes is written as its first 2 to 4 characters, or
// with `pad` as all five; the decoder reports the first bad character or group worth
// more than 32 bits at once, and at the end fills a last group of 2 to 4 characters
// with the largest digit, refusing a last group of one.
// Both decoders are group decoders (core/stream/group_decoder.hpp): whole groups go
// to the bulk kernel, a group begun in one piece is read here. Pure: no interpreter,
// no allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base85.hpp"
#include "core/stream/block_encoder.hpp"
#include "core/stream/group_decoder.hpp"
#include "core/stream/step.hpp"

namespace morlix::stream {

inline constexpr char z85_encode_length_message[] = "The length of data for Z85 (%llu) is not a multiple of 4";
inline constexpr char z85_length_message[] = "The length of Z85 data (%llu) is not a multiple of 5";
inline constexpr char base85_character_message[] = "Non-base85 character at position %llu";
inline constexpr char base85_overflow_message[] = "Base85 group at position %llu is worth more than 2**32 - 1";
inline constexpr char base85_lone_message[] = "Base85 data ends in a group of one character, at position %llu";

struct Z85Codec {
    using Bulk = void (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;
    static constexpr std::size_t in_group = 4;
    static constexpr std::size_t out_group = 5;
    Bulk bulk;

    void encode(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) const noexcept {
        bulk({in, 4 * groups}, out);
    }
    static constexpr std::size_t tail_size(std::size_t) noexcept { return 0; }
    void tail(const std::uint8_t*, std::size_t, std::uint8_t*) const noexcept {}
    static constexpr const char* tail_fault(std::size_t) noexcept { return z85_encode_length_message; }
};

using Z85Encoder = BlockEncoder<Z85Codec>;

struct Base85Codec {
    using Bulk = void (*)(std::span<const std::uint8_t>, std::uint8_t*, bool) noexcept;
    static constexpr std::size_t in_group = 4;
    static constexpr std::size_t out_group = 5;
    Bulk bulk;
    bool pad = false;

    void encode(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) const noexcept {
        bulk({in, 4 * groups}, out, false);
    }
    std::size_t tail_size(std::size_t n) const noexcept { return pad ? 5 : n + 1; }
    void tail(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const noexcept {
        base85::base85_encode_end({in, n}, out, pad);
    }
    static constexpr const char* tail_fault(std::size_t) noexcept { return nullptr; }
};

using Base85Encoder = BlockEncoder<Base85Codec>;

// What tells the two alphabets' decoders apart.
struct Z85Digits {
    static constexpr const base85::DigitMap& map = base85::z85_map;
    // A stream whose length is not a multiple of 5 is refused before anything else.
    static constexpr bool length_rule = true;
    static constexpr const char* length_message = z85_length_message;
};

struct Base85Digits {
    static constexpr const base85::DigitMap& map = base85::base85_map;
    static constexpr bool length_rule = false;
    static constexpr const char* length_message = nullptr;
};

// The side of a GroupDecoder of either alphabet: five characters to four bytes.
template <class Digits>
class Groups85 {
public:
    using Bulk = base85::DecodeResult (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;
    static constexpr std::size_t in_group = 5;
    static constexpr std::size_t out_group = 4;
    static constexpr bool length_rule = Digits::length_rule;
    static constexpr const char* length_message = Digits::length_message;

    explicit Groups85(Bulk bulk) noexcept : bulk_(bulk) {}

    void clear() noexcept {
        value_ = 0;
        held_ = 0;
        group_at_ = 0;
    }

    bool begun() const noexcept { return held_ != 0; }
    std::size_t held() const noexcept { return held_; }
    bool wants_room(std::uint8_t, std::size_t room) const noexcept { return held_ == 4 && room < 4; }
    static constexpr std::size_t runnable(const std::uint8_t*, std::size_t groups) noexcept { return groups; }
    // A whole group with no room for it waits for the next call.
    static constexpr bool stops_short(std::size_t left) noexcept { return left >= 5; }
    // The bytes of a last group of `chars` characters (fewer than 5) at the end.
    static constexpr std::size_t tail_bytes(std::size_t chars) noexcept {
        return length_rule || chars < 2 ? 0 : chars - 1;
    }

    GroupsResult bulk(std::span<const std::uint8_t> in, std::uint8_t* out) const noexcept {
        const base85::DecodeResult result = bulk_(in, out);
        if (result.status == base85::DecodeStatus::ok) return {};
        return {false, result.written, result.offset,
                result.status == base85::DecodeStatus::overflow ? base85_overflow_message : base85_character_message};
    }

    bool whole(const std::uint8_t* in, std::size_t n, std::uint8_t* out) const noexcept {
        return bulk_({in, n}, out).status == base85::DecodeStatus::ok;
    }

    GroupFault feed(std::uint8_t c, std::uint64_t at, std::uint8_t*& o) noexcept {
        const std::uint8_t v = Digits::map[c];
        if (v >= 85) return {base85_character_message, at};
        if (held_ == 0) group_at_ = at;
        value_ = value_ * 85 + v;
        if (++held_ == 5) {
            if (value_ > 0xFFFFFFFF) return {base85_overflow_message, group_at_};
            base85::store_be32(o, static_cast<std::uint32_t>(value_));
            o += 4;
            value_ = 0;
            held_ = 0;
        }
        return {};
    }

    // Base85's last group of 2 to 4 characters, filled with the largest digit, as its
    // first 1 to 3 bytes; Z85 has none (its length was judged before).
    GroupFault finish(std::uint8_t*& o, std::size_t room, bool& full) noexcept {
        if (held_ == 0) return {};
        if (held_ == 1) return {base85_lone_message, group_at_};
        std::uint64_t value = value_;
        for (std::size_t k = held_; k < 5; ++k) value = value * 85 + 84;
        if (value > 0xFFFFFFFF) return {base85_overflow_message, group_at_};
        const std::size_t bytes = held_ - 1;
        if (room < bytes) {
            full = true;
            return {};
        }
        for (std::size_t k = 0; k < bytes; ++k) *o++ = static_cast<std::uint8_t>(value >> (24 - 8 * k));
        clear();
        return {};
    }

private:
    Bulk bulk_;
    std::uint64_t value_ = 0;
    std::size_t held_ = 0;  // characters of the current group
    std::uint64_t group_at_ = 0;
};

using Z85Groups = Groups85<Z85Digits>;
using Base85Groups = Groups85<Base85Digits>;

using Z85Decoder = GroupDecoder<Z85Groups>;
using Base85Decoder = GroupDecoder<Base85Groups>;

}  // namespace morlix::stream
