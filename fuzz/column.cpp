// The column loops against the one-value kernels: a column of values in each
// layout (32- and 64-bit offsets, views, spans), with nulls, converted in ranges
// that run from bases of their own in any order and then have their gaps closed,
// must give every value's own result (or null where its kernel faults), and in the
// stopping mode stop at the first bad value. The result buffer is exactly what the
// sizing pass asks for, so AddressSanitizer sees any write past it.
//
// Input: byte 0 picks the codec, byte 1 the layout, the number of ranges and the
// order they run in; then values, each a length byte (bit 7: null, bit 6: the next
// length byte too) and that many bytes, mapped onto mostly alphabet characters for
// the decoders.
#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/fuzz.hpp"
#include "fuzz/levels.hpp"
#include "kernels/column_codecs.hpp"

using namespace morlix;

namespace {

// A null value keeps its bytes too: they go into the column's storage like the others, so the
// loops under test must skip them by the validity bit and not by an empty length.
struct Value {
    bool null;
    std::vector<std::uint8_t> bytes;
};

// What a column has to give for one value. A null input and a value whose kernel faults look the
// same here, ok false and no bytes; check_layout() tells them apart by the input's validity bit.
struct Expected {
    bool ok;
    std::vector<std::uint8_t> bytes;
};

// Cuts the input into values until it runs out. The bytes 0x45 0x02 start a valid value of 5 + 2 *
// 4 = 13 bytes; a value the input ends within is kept with the bytes that were left.
std::vector<Value> parse(fuzz::Bytes in, const char* alphabet) {
    std::vector<Value> values;
    std::size_t i = 0;
    // The longest value has 63 + 255 * 4 = 1083 bytes, so 400 of them come to 433200 at most, well
    // within the 32-bit offsets.
    while (i < in.size() && values.size() < 400) {
        const std::uint8_t head = in[i++];
        std::size_t length = head & 0x3F;
        if ((head & 0x40) && i < in.size()) length += std::size_t{in[i++]} * 4;
        Value v{(head & 0x80) != 0, {}};
        for (std::size_t k = 0; k < length && i < in.size(); ++k, ++i) {
            const std::uint8_t c = in[i];
            // Bytes from 0xF0 up stay as they are even with an alphabet, so that decoders also
            // meet bytes outside it. The alphabet's closing zero is not counted and is thus not a
            // character to map onto.
            v.bytes.push_back(alphabet && c < 0xF0 ? static_cast<std::uint8_t>(alphabet[c % std::strlen(alphabet)]) : c);
        }
        values.push_back(std::move(v));
    }
    return values;
}

// A column in one layout, over storage it owns.
struct Layout {
    std::vector<std::uint8_t> validity;
    std::vector<std::int32_t> offsets32;
    std::vector<std::int64_t> offsets64;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> views;
    std::vector<column::Bytes> spans;
    const std::uint8_t* buffers[1];

    // Validity has one bit per value, set for a valid one, lowest bit first: value 10 is bit 2 of
    // byte 1. Both offset arrays start with 0 and get one entry per value after it, so value i
    // lies between entries i and i + 1.
    explicit Layout(const std::vector<Value>& values) : validity(values.size() / 8 + 1, 0) {
        offsets32.push_back(0);
        offsets64.push_back(0);
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (!values[i].null) validity[i / 8] |= std::uint8_t(1u << (i % 8));
            data.insert(data.end(), values[i].bytes.begin(), values[i].bytes.end());
            offsets32.push_back(static_cast<std::int32_t>(data.size()));
            offsets64.push_back(static_cast<std::int64_t>(data.size()));
        }
        data.push_back(0);  // never empty, so that every pointer below is one into it
        // This needs a loop of its own after the data is complete: the spans point into it, and a
        // later insertion could move the storage.
        for (std::size_t i = 0; i < values.size(); ++i) {
            // A view is 16 bytes: the length, then up to 12 bytes of the value itself. A longer
            // value, from 13 bytes on, has its first 4 bytes there, then the buffer's index and
            // its offset in that buffer. Starting from zeros leaves the unused bytes of a short
            // value zero.
            std::uint8_t view[16] = {};
            const auto n = static_cast<std::int32_t>(values[i].bytes.size());
            std::memcpy(view, &n, 4);
            if (n <= 12) {
                // An empty vector's data() may be null, which memcpy must not be given even for no
                // bytes.
                if (n) std::memcpy(view + 4, values[i].bytes.data(), static_cast<std::size_t>(n));
            } else {
                const std::int32_t index = 0, offset = offsets32[i];
                std::memcpy(view + 4, values[i].bytes.data(), 4);
                std::memcpy(view + 8, &index, 4);
                std::memcpy(view + 12, &offset, 4);
            }
            views.insert(views.end(), view, view + 16);
            spans.push_back({data.data() + offsets32[i], values[i].bytes.size()});
        }
        // This pointer and the spans refer to this object's own data, so a copy of a Layout would
        // still point into the one it was made from.
        buffers[0] = data.data();
    }
};

// Converts the column twice, by ranges with bad values made null and then in one run that stops at
// the first of them, and holds both against `want`. The nine boundaries in `starts` are enough for
// 8 ranges, the most that the entry point asks for.
template <typename Codec, typename Values>
void check_layout(const Codec& codec, const Values& values, const Layout& layout, const std::vector<Expected>& want,
                  std::size_t parts, bool reverse) {
    // Sized by the lengths alone the ranges leave more gaps to close.
    const bool tight = parts % 2 == 0;
    const std::size_t n = want.size();
    const column::Validity validity{layout.validity.data(), 0};
    std::size_t starts[9];
    const std::size_t count = column::split(values, n, parts, starts);
    std::vector<column::Range> ranges(count);
    std::vector<column::Sizes> sizes(count);
    std::size_t total = 0;
    // Each base is the sum of the sizes before it, so all ranges are sized before one runs: totals
    // of 10, 6 and 8 give the bases 0, 10 and 16 and a buffer of 24. That is what lets them run in
    // either order.
    for (std::size_t k = 0; k < count; ++k) {
        sizes[k] = column::size_range(codec, values, validity, starts[k], starts[k + 1], tight);
        FUZZ_CHECK(!sizes[k].overflow);
        ranges[k] = {starts[k], starts[k + 1], 0, total, {}};
        total += sizes[k].total;
    }
    std::vector<std::vector<std::uint8_t>> scratch(count);
    for (std::size_t k = 0; k < count; ++k) scratch[k].resize(sizes[k].scratch);
    // Exactly the size asked for: a write past it is a heap overflow.
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[total ? total : 1]);
    std::vector<std::int64_t> offsets(n + 1);
    // All bits start set, so a null or a fault passes the check below only if its bit has been
    // cleared.
    std::vector<std::uint8_t> out_validity(n / 8 + 1, 0xFF);
    const column::Output<std::int64_t> output{data.get(), offsets.data(), out_validity.data()};
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t k = reverse ? count - 1 - j : j;
        column::Range& r = ranges[k];
        // A range may write only from its base to its base plus its own size, with scratch of its
        // own. In this mode a bad value becomes null, so no fault index may come back.
        r.result = column::run_range(codec, values, validity, r.begin, r.end, 0, output, r.base,
                                     r.base + sizes[k].total, scratch[k].data(), scratch[k].size(),
                                     column::OnError::null);
        FUZZ_CHECK(r.result.fault_index == SIZE_MAX);
    }
    // A range can write less than it was sized for, which leaves a gap before the next one's base.
    // Closing the gaps moves the results together and must leave the last offset equal to the
    // total size.
    const std::size_t size = column::close_gaps(data.get(), offsets.data(), count,
                                                [&](std::size_t k) -> const column::Range& { return ranges[k]; });
    FUZZ_CHECK(size == static_cast<std::size_t>(offsets[n]));
    for (std::size_t i = 0; i < n; ++i) {
        const bool valid = (out_validity[i / 8] >> (i % 8)) & 1;
        FUZZ_CHECK(valid == want[i].ok);
        const auto start = static_cast<std::size_t>(offsets[i]), end = static_cast<std::size_t>(offsets[i + 1]);
        FUZZ_CHECK(start <= end);
        // A null or faulted value must take no room in the output, whatever its kernel may have
        // written before it failed.
        if (valid) FUZZ_CHECK(fuzz::same({data.get() + start, end - start}, want[i].bytes));
        else FUZZ_CHECK(start == end);
    }
    // Stopping at the first bad value, one range after another from 0.
    std::size_t first_bad = n;
    // Only a value that was valid on input counts as bad, since nulls do not stop a run; n stands
    // for none.
    for (std::size_t i = 0; i < n; ++i) {
        if (!want[i].ok && ((layout.validity[i / 8] >> (i % 8)) & 1)) {
            first_bad = i;
            break;
        }
    }
    // The single run over all values gets the largest scratch that one of the ranges asked for,
    // not their sum.
    std::vector<std::uint8_t> one_scratch(std::max_element(sizes.begin(), sizes.end(), [](auto& a, auto& b) {
                                              return a.scratch < b.scratch;
                                          })->scratch);
    // This run writes over the results checked above, so only its fault index is compared; a
    // column without a bad value must report SIZE_MAX.
    const auto r = column::run_range(codec, values, validity, 0, n, 0, output, 0, total, one_scratch.data(),
                                     one_scratch.size(), column::OnError::stop);
    FUZZ_CHECK(r.fault_index == (first_bad == n ? SIZE_MAX : first_bad));
}

// Works out the expected results and then picks the layout. They come from the same codec at the
// same level, so a mismatch points to the column loops and not to a difference between levels.
template <typename Codec>
void check(const Codec& codec, const std::vector<Value>& values, std::size_t parts, bool reverse, unsigned layout_pick) {
    // Each value through its kernel alone, into a buffer of exactly its room.
    std::vector<Expected> want;
    for (const Value& v : values) {
        if (v.null) {
            want.push_back({false, {}});
            continue;
        }
        auto out = fuzz::exact(codec.room(v.bytes));
        const column::Outcome o = codec.run(v.bytes, out.data(), out.size());
        if (o.status == 0) {
            // The column's ranges are sized ahead of the conversion, so a value must not give more
            // than its prediction.
            FUZZ_CHECK(o.written <= codec.predict(v.bytes));
            out.resize(o.written);
        }
        want.push_back({o.status == 0, o.status == 0 ? out : std::vector<std::uint8_t>{}});
    }
    // The value readers below hold pointers into this object, which therefore has to live until
    // check_layout() returns.
    const Layout layout(values);
    switch (layout_pick % 4) {
        case 0:
            check_layout(codec, column::OffsetValues<std::int32_t>{layout.offsets32.data(), layout.data.data()}, layout,
                         want, parts, reverse);
            break;
        case 1:
            check_layout(codec, column::OffsetValues<std::int64_t>{layout.offsets64.data(), layout.data.data()}, layout,
                         want, parts, reverse);
            break;
        case 2:
            check_layout(codec, column::ViewValues{layout.views.data(), layout.buffers}, layout, want, parts, reverse);
            break;
        default:
            check_layout(codec, column::SpanValues{layout.spans.data()}, layout, want, parts, reverse);
            break;
    }
}

constexpr const char* hex_text = "0123456789abcdefABCDEF";
// The padding character is one of the 65 here, as it is the last one in the URL-safe and Base32
// texts, so it turns up anywhere in a value and not just at its end.
constexpr const char* base64_text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr const char* url_text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_=";
constexpr const char* base32_text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567=";
// After the 85 digits from "!" to "u" come a second "u", "z" for a group of four zero bytes, a
// space and the "~" that begins the end marker.
constexpr const char* base85_text = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuuz ~";
constexpr const char* z85_text = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

// Byte 1 holds the layout in bits 0 and 1, the number of ranges less one in bits 2 to 4 and the
// reverse order in bit 5: 0x2D is 64-bit offsets in 4 ranges, last one first. Bits 6 and 7 are
// left for the codecs' own options.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned pick = data[0] % 14;
    const unsigned layout = data[1] & 3;
    const std::size_t parts = 1 + (data[1] >> 2 & 7);
    const bool reverse = data[1] & 0x20;
    // Indexed by the same pick as the switch below, so the two must stay in step. The encoders and
    // the checksum have no alphabet and take the bytes unchanged.
    static const char* const alphabets[14] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, hex_text,
                                              base64_text, url_text, base64_text, base32_text, base85_text,
                                              z85_text, nullptr};
    const auto values = parse(fuzz::Bytes(data + 2, size - 2), alphabets[pick]);
    static const std::uint8_t* digits = morlix::digit_value_table.data();
    std::vector<const Kernels*> tables{&fuzz::reference_kernels()};
    for (const Kernels* k : fuzz::fast_levels()) tables.push_back(k);
    // The same values go through the reference kernels and then each fast level, each with
    // expected results of its own.
    for (const Kernels* k : tables) {
        switch (pick) {
            case 0: check(column::HexEncode{k, ':', (data[1] & 0x40) ? 2 : 0}, values, parts, reverse, layout); break;
            case 1: check(column::Base64Encode{k, (data[1] & 0x40) != 0}, values, parts, reverse, layout); break;
            case 2: check(column::Base64UrlEncode{k, (data[1] & 0x40) != 0}, values, parts, reverse, layout); break;
            case 3: check(column::Base32Encode{k, (data[1] & 0x40) != 0}, values, parts, reverse, layout); break;
            case 4:
                check(column::Ascii85Encode{k, {(data[1] & 0x40) != 0, (data[1] & 0x80) != 0, 0}}, values, parts,
                      reverse, layout);
                break;
            case 5: check(column::Z85Encode{k}, values, parts, reverse, layout); break;
            case 6: check(column::HexDecode{k, digits}, values, parts, reverse, layout); break;
            case 7: check(column::Base64Decode{k}, values, parts, reverse, layout); break;
            case 8: check(column::Base64UrlDecode{k}, values, parts, reverse, layout); break;
            case 9: check(column::Base64StrictDecode{k}, values, parts, reverse, layout); break;
            case 10: check(column::Base32Decode{k, false, (data[1] & 0x40) != 0}, values, parts, reverse, layout); break;
            case 11: check(column::Ascii85Decode{k, (data[1] & 0x40) != 0}, values, parts, reverse, layout); break;
            case 12: check(column::Z85Decode{k}, values, parts, reverse, layout); break;
            default: {
                // Checksums: one per value, null for nulls.
                const Layout l(values);
                // One more than the values, so that the vector has storage even for an empty
                // column.
                std::vector<std::uint32_t> out(values.size() + 1);
                column::checksum_range(column::Crc32{k, 0}, column::SpanValues{l.spans.data()},
                                       column::Validity{l.validity.data(), 0}, 0, values.size(), 0, out.data());
                for (std::size_t i = 0; i < values.size(); ++i) {
                    // A null's slot must hold 0 although its bytes are in the column, which shows
                    // that they were not summed.
                    FUZZ_CHECK(out[i] == (values[i].null ? 0 : k->crc32(values[i].bytes, 0)));
                }
            }
        }
    }
    return 0;
}
