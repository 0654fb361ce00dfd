// Stream states of Z85: four bytes to five characters. The encoder refuses, at the
// end, a stream whose length is not a multiple of 4, as the one-shot encoder does.
// The decoder is a group decoder (core/stream/group_decoder.hpp) with the one-shot
// rules on the concatenation: the length first (a multiple of 5), then the first bad
// character or group worth more than 32 bits. Whole groups go to the bulk kernel, a
// group begun in one piece is read here. Pure: no interpreter, no allocation.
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

// The Z85 side of a GroupDecoder: five characters to four bytes.
class Z85Groups {
public:
    using Bulk = base85::DecodeResult (*)(std::span<const std::uint8_t>, std::uint8_t*) noexcept;
    static constexpr std::size_t in_group = 5;
    static constexpr std::size_t out_group = 4;
    static constexpr const char* length_message = z85_length_message;

    explicit Z85Groups(Bulk bulk) noexcept : bulk_(bulk) {}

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
        const std::uint8_t v = base85::z85_map[c];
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

    static constexpr GroupFault finish(std::uint8_t*&, std::size_t, bool&) noexcept { return {}; }

private:
    Bulk bulk_;
    std::uint64_t value_ = 0;
    std::size_t held_ = 0;  // characters of the current group
    std::uint64_t group_at_ = 0;
};

using Z85Decoder = GroupDecoder<Z85Groups>;

}  // namespace morlix::stream
