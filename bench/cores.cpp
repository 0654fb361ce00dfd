// Throughput of the cores that have no peer outside morlix: the BinHex six-bit and
// run-length cores and the CRC-CCITT paths, each against its plain reference version
// (the byte-at-a-time code kept beside it), in one process and on the same inputs.
//
//   bench/cores [--quick] [--max-isa LEVEL]   (builds build/bench/cores and runs it)
//
// --max-isa caps the level whose kernels are timed, as MORLIX_MAX_ISA caps the
// module's: the kernels of a lower level on the same processor.
//
// Every cell times each contender in turn, in a rotating order, for a number of
// rounds and reports the median. A ratio is the reference's time over the
// contender's: above 1 the contender is faster. Results are checked against the
// reference before anything is timed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/crc.hpp"
#include "core/hqx.hpp"
#include "kernels/table.hpp"
#include "core/rle.hpp"
#include "bench/inputs.hpp"
#include "bench/timing.hpp"

using namespace morlix;

namespace {

using Bytes = std::vector<std::uint8_t>;
using bench::Contender;
using bench::text_bytes;
using bench::human_size;
using bench::median;

bench::Timing timing;

// The level whose kernels are timed: the best this processor runs, up to --max-isa.
Level timed_level = Level::reference;

// The seed is fixed, so repeated runs time the same bytes. Each byte is the low eight bits of one
// 64-bit draw.
Bytes random_bytes(std::size_t n, unsigned seed = 1) {
    std::mt19937_64 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Data with runs, as the run-length coder meets it (as bench.py's runs_bytes).
Bytes runs_bytes(std::size_t n, unsigned seed = 3) {
    // 0x90 is the run marker of BinHex 4, so one run in five is made of bytes that the coder has
    // to escape.
    static constexpr std::uint8_t values[] = {0x00, 0x90, 'A', 'B', 0xFF};
    // Length 1 is listed twice, so two draws in five give a single byte. The mean length is (1 + 1
    // + 2 + 5 + 40) / 5 = 9.8, and neighbouring draws of the same value join into longer runs.
    static constexpr std::size_t lengths[] = {1, 1, 2, 5, 40};
    std::mt19937_64 rng(seed);
    Bytes out;
    while (out.size() < n) out.insert(out.end(), lengths[rng() % 5], values[rng() % 5]);
    // The last run can overshoot n by up to 39 bytes.
    out.resize(n);
    return out;
}

// Builds decoder input from raw bytes. A line of 0 leaves the text unbroken; otherwise a CR
// follows every `line` characters and also the last, possibly shorter, line. For 768 raw bytes and
// lines of 64 that is 1024 characters, 16 CRs and the closing ":", 1041 bytes in all.
Bytes hqx_text(const Bytes& raw, std::size_t line) {
    Bytes text(hqx::encoded_size(raw.size()));
    hqx::portable::encode(raw, text.data());
    if (line) {
        Bytes broken;
        for (std::size_t k = 0; k < text.size(); k += line) {
            broken.insert(broken.end(), text.begin() + k, text.begin() + std::min(text.size(), k + line));
            broken.push_back('\r');
        }
        text = broken;
    }
    text.push_back(':');
    return text;
}

Bytes rle_coded(const Bytes& raw) {
    Bytes coded(rle::encoded_bound(raw.size()));
    // The buffer starts at the upper bound and is cut to the length the encoder returns, so no
    // unused tail reaches the decoders.
    coded.resize(rle::portable::encode(raw, coded.data()));
    return coded;
}

std::string human_time(double s) {
    char text[32];
    if (s >= 1e-3) std::snprintf(text, sizeof text, "%.3g ms", s * 1e3);
    else if (s >= 1e-6) std::snprintf(text, sizeof text, "%.3g us", s * 1e6);
    else std::snprintf(text, sizeof text, "%.3g ns", s * 1e9);
    return text;
}

struct Target {
    std::string row;
    std::string contender;
    double least;
    // Stays at -1 until report() finds the matching row, so a target that was never measured
    // prints as missed.
    double ratio = -1;
};
std::vector<Target> targets;

// Stores to a volatile must be carried out, so the compiler cannot drop a timed call as having an
// unused result.
volatile std::uint32_t sink;

// One row at one size: the first contender is the reference.
void report(const std::string& row, std::size_t size, std::size_t input_bytes, std::vector<Contender> contenders) {
    bench::measure(contenders, timing);
    const double reference = median(contenders[0].samples);
    std::printf("%-30s %7s  reference %9s %8.1f MB/s", row.c_str(), human_size(size).c_str(),
                human_time(reference).c_str(), input_bytes / reference / 1e6);
    for (std::size_t k = 1; k < contenders.size(); ++k) {
        const double t = median(contenders[k].samples);
        std::printf(" | %s %s %.2f GB/s %.2fx", contenders[k].name.c_str(), human_time(t).c_str(),
                    input_bytes / t / 1e9, reference / t);
        for (auto& target : targets) {
            if (target.row == row && target.contender == contenders[k].name && size == (1u << 20)) {
                target.ratio = reference / t;
            }
        }
    }
    std::printf("\n");
}

// Ends the whole run with status 1, since the speed of a wrong result means nothing.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "%s: the fast core disagrees with the reference\n", what.c_str());
        std::exit(1);
    }
}

void crc_rows(std::size_t n) {
    const Bytes data = random_bytes(n);
    const Kernels& best = *kernels_for(timed_level);
    const auto expected = crc::reference::ccitt(data, 0x1D0F);
    check(crc::portable::ccitt(data, 0x1D0F) == expected && best.crc_ccitt(data, 0x1D0F) == expected, "crc_ccitt");
    std::vector<Contender> contenders = {
        {"reference", [&] { sink = crc::reference::ccitt(data, 0x1D0F); }},
        {"slicing", [&] { sink = crc::portable::ccitt(data, 0x1D0F); }},
    };
    if (best.crc_ccitt.run != crc::portable::ccitt) {
        contenders.push_back({best.crc_ccitt.name, [&] { sink = best.crc_ccitt(data, 0x1D0F); }});
    }
    report("crc_ccitt", n, n, contenders);
}

void hqx_encode_row(std::size_t n) {
    const Bytes data = random_bytes(n);
    Bytes a(hqx::encoded_size(n)), b(hqx::encoded_size(n));
    hqx::reference::encode(data, a.data());
    hqx::portable::encode(data, b.data());
    check(a == b, "b2a_hqx");
    // Both contenders write into buffers allocated beforehand, so no allocation is timed.
    report("b2a_hqx random", n, n,
           {{"reference", [&] { hqx::reference::encode(data, a.data()); }},
            {"fast", [&] { hqx::portable::encode(data, b.data()); }}});
}

void hqx_decode_row(const std::string& row, std::size_t n, std::size_t line) {
    // Three raw bytes make four characters, so n * 3 / 4 bytes give n characters: 12 bytes for 16,
    // 768 for 1024. Line breaks and the final ":" come on top.
    const Bytes text = hqx_text(random_bytes(n * 3 / 4), line);
    Bytes a(hqx::decoded_bound(text.size())), b(hqx::decoded_bound(text.size()));
    const auto ra = hqx::reference::decode(text, a.data());
    const auto rb = hqx::portable::decode(text, b.data());
    // Compares the whole buffers, not just the written part. Both start as zeros, so stray bytes
    // stored past `written` can fail the check too.
    check(ra.written == rb.written && ra.status == rb.status && ra.done == rb.done && a == b, row);
    report(row, n, text.size(),
           {{"reference", [&] { sink = static_cast<std::uint32_t>(hqx::reference::decode(text, a.data()).written); }},
            {"fast", [&] { sink = static_cast<std::uint32_t>(hqx::portable::decode(text, b.data()).written); }}});
}

// The word-at-a-time encoder and, where the processor has one, the kernel of the
// level the dispatcher would choose.
void rle_encode_row(const std::string& row, const Bytes& data) {
    const Kernels& best = *kernels_for(timed_level);
    Bytes a(rle::encoded_bound(data.size())), b(rle::encoded_bound(data.size())), c(rle::encoded_bound(data.size()));
    const std::size_t na = rle::reference::encode(data, a.data());
    const std::size_t nb = rle::portable::encode(data, b.data());
    const std::size_t nc = best.rle_encode(data, c.data());
    check(na == nb && std::equal(a.begin(), a.begin() + na, b.begin()), row);
    check(na == nc && std::equal(a.begin(), a.begin() + na, c.begin()), row);
    std::vector<Contender> contenders = {
        {"reference", [&] { sink = static_cast<std::uint32_t>(rle::reference::encode(data, a.data())); }},
        {"portable", [&] { sink = static_cast<std::uint32_t>(rle::portable::encode(data, b.data())); }},
    };
    if (best.rle_encode.run != rle::portable::encode) {
        contenders.push_back({best.rle_encode.name, [&] { sink = static_cast<std::uint32_t>(best.rle_encode(data, c.data())); }});
    }
    report(row, data.size(), data.size(), contenders);
}

// The run-length decoder as the binding runs it: into a guess of twice the input,
// sized exactly and resumed when that runs out. `out` has room for either.
std::size_t rle_decode_as_bound(const Bytes& coded, Bytes& out) {
    auto progress = rle::portable::decode(coded, 0, out.data(), 0, 2 * coded.size());
    if (progress.status == rle::DecodeStatus::too_large) {
        const auto sized = rle::portable::decoded_size(coded, SIZE_MAX);
        // Resumes at the read and write positions where the first call stopped, so the part
        // already decoded is kept. Only the sizing walks the input from its start.
        progress = rle::portable::decode(coded, progress.read, out.data(), progress.written, sized.size);
    }
    return progress.written;
}

void rle_decode_row(const std::string& row, std::size_t n, const Bytes& raw) {
    const Bytes coded = rle_coded(raw);
    // The second buffer must hold both the guess and the exact result, whichever is larger, plus
    // the slack the fast decoder is given.
    Bytes a(raw.size()), b(std::max(raw.size(), 2 * coded.size()) + rle::decode_slack);
    const auto ra = rle::reference::decode(coded, 0, a.data(), 0, a.size());
    // The coded bytes came from the portable encoder, so this round trip also tests that encoder
    // against the reference decoder.
    check(ra.status == rle::DecodeStatus::ok && a == raw, row);
    check(rle_decode_as_bound(coded, b) == raw.size() && std::equal(raw.begin(), raw.end(), b.begin()), row);
    report(row, n, coded.size(),
           {{"reference", [&] { sink = static_cast<std::uint32_t>(rle::reference::decode(coded, 0, a.data(), 0, a.size()).written); }},
            {"fast", [&] { sink = static_cast<std::uint32_t>(rle_decode_as_bound(coded, b)); }}});
}

}  // namespace

int main(int argc, char** argv) {
    Level cap = level_chain[std::size(level_chain) - 1];
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--quick") == 0) {
            timing.quick();
        } else if (std::strcmp(argv[k], "--max-isa") == 0 && k + 1 < argc) {
            if (!level_from_name(argv[++k], cap)) {
                std::fprintf(stderr, "no level %s\n", argv[k]);
                return 2;
            }
        }
    }
    const std::size_t sizes[] = {16, 1024, 1u << 20};
    // The run-length encoder is held to the kernel the dispatcher would choose, on
    // every input.
    timed_level = best_level(detect_cpu(), cap);
    const std::string rle_kernel = kernels_for(timed_level)->rle_encode.name;
    targets = {{"b2a_hqx random", "fast", 2.0},          {"a2b_hqx", "fast", 2.0},
               {"rlecode_hqx runs", rle_kernel, 2.0},     {"rlecode_hqx random", rle_kernel, 2.0},
               {"rlecode_hqx text", rle_kernel, 2.0},     {"rledecode_hqx runs", "fast", 2.0}};
    std::printf("kernels timed: those of the level the dispatcher would choose, up to --max-isa: %s\n",
                level_name(timed_level));
    std::printf("%d rounds per contender, median shown\n\n", timing.rounds);
    for (std::size_t n : sizes) crc_rows(n);
    for (std::size_t n : sizes) hqx_encode_row(n);
    for (std::size_t n : sizes) hqx_decode_row("a2b_hqx", n, 0);
    for (std::size_t n : sizes) hqx_decode_row("a2b_hqx 64-char lines", n, 64);
    for (std::size_t n : sizes) rle_encode_row("rlecode_hqx runs", runs_bytes(n));
    for (std::size_t n : sizes) rle_encode_row("rlecode_hqx random", random_bytes(n));
    for (std::size_t n : sizes) rle_encode_row("rlecode_hqx text", text_bytes(n));
    for (std::size_t n : sizes) rle_decode_row("rledecode_hqx runs", n, runs_bytes(n));
    for (std::size_t n : sizes) rle_decode_row("rledecode_hqx random", n, random_bytes(n));
    for (std::size_t n : sizes) rle_decode_row("rledecode_hqx long runs", n, Bytes(n, 'A'));

    std::printf("\ntargets (1 MiB, time of the reference over the fast core's)\n");
    for (const auto& t : targets) {
        std::printf("  %-7s %-30s %.2fx (at least %.1fx)\n", t.ratio >= t.least ? "met" : "MISSED", t.row.c_str(),
                    t.ratio, t.least);
    }
    return 0;
}
