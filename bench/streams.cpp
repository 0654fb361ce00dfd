// Throughput of the stream facade against the one-shot kernels it is built on, in
// one process and on the same inputs:
//   1. each format both ways in pieces of 64 KiB, into one reused buffer, against
//      one call of the kernel on 64 MiB; and the cost of a call as pieces shrink to
//      one byte;
//   2. Base64 encoded in lines of 76 (LF and CR LF) against the unwrapped kernel, and
//      Base32, hex, Z85 (lines of 75) and strict Base64 (LF and CR LF) in lines of 76
//      decoded (line ends skipped) against the unwrapped text;
//   3. whole uu files of 256 MiB against uuencode and uudecode in CPU time (the
//      programs' with their file I/O in the page cache, in rounds with ours);
//   4. quoted-printable text in 64 KiB pieces against one b2a_qp walk.
//
//   bench/streams [--quick] [--max-isa LEVEL] [--only 1|2|3|4]   (builds build/bench/streams and runs it)
//
// A ratio is the one-shot time over the stream's: above 1 the stream is faster.
// Every stream's output is checked against the one-shot output before it is timed.
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/inputs.hpp"
#include "bench/timing.hpp"
#include "core/base32.hpp"
#include "core/base64.hpp"
#include "core/base85.hpp"
#include "core/digits.hpp"
#include "core/qp_encode.hpp"
#include "kernels/stream.hpp"
#include "kernels/table.hpp"

using namespace morlix;

namespace {

using Bytes = std::vector<std::uint8_t>;
using bench::Contender;
using bench::text_bytes;

bench::Timing timing;
// Set in main before a section runs; the sections dereference it without a test.
const Kernels* kernels = nullptr;
// Input size of the sections, cut to 4 MiB by --quick; the uu section uses four times this. Both
// values are powers of two, which the code relies on: random_bytes fills whole words of 8 and Z85
// takes groups of 4. Base32 needs a multiple of 5 and trims its input itself.
std::size_t big = 64u << 20;
volatile std::size_t sink;

Bytes random_bytes(std::size_t n, unsigned seed = 1) {
    std::mt19937_64 rng(seed);
    Bytes out(n);
    // Fills eight bytes per draw, which matters for inputs of hundreds of megabytes. A tail of
    // fewer than eight bytes would stay zero; the sizes used here leave none.
    for (std::size_t k = 0; k + 8 <= n; k += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&out[k], &v, 8);
    }
    return out;
}

Bytes in_lines(const Bytes& text, std::size_t wrap, bool crlf = false) {
    Bytes out;
    // `wrap` must not be 0: it divides here and is the step of the loop below. Two bytes are
    // reserved for each line end, so 100 characters in lines of 76 reserve 100 + 2 * 2 = 104, just
    // what two CR LF lines take.
    out.reserve(text.size() + 2 * (text.size() / wrap + 1));
    for (std::size_t k = 0; k < text.size(); k += wrap) {
        out.insert(out.end(), text.begin() + k, text.begin() + std::min(text.size(), k + wrap));
        if (crlf) out.push_back('\r');
        out.push_back('\n');
    }
    return out;
}

// Codes `in` in pieces of `piece` bytes through one buffer of `room` bytes (the
// bound of a piece); returns the whole output when `keep`, else its size only.
template <typename Coder, typename Call>
std::size_t stream_through(Coder& coder, const Bytes& in, std::size_t piece, Bytes& buffer, Call call,
                           Bytes* keep = nullptr) {
    // Makes the coder usable again after an earlier run was closed by its final piece, so one
    // coder serves the check and the timed rounds.
    coder.reset();
    std::size_t total = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t n = std::min(piece, in.size() - at);
        // The flag goes with the last piece itself and not with an empty call after it: 128 bytes
        // in pieces of 64 make two calls, the second one final. Empty input still gets one final
        // call, with n = 0.
        const bool final = at + n == in.size();
        std::span<const std::uint8_t> rest(in.data() + at, n);
        // Repeats the same piece for as long as the coder reports a full buffer, passing what it
        // has not consumed and the same `final`. Output held back by a full buffer is thus drained
        // before the next piece is offered.
        for (;;) {
            const stream::Step step = call(coder, rest, buffer.data(), buffer.size(), final);
            // The next call overwrites the buffer, so the output has to be copied now. Timed runs
            // pass no `keep` and do not pay for this.
            if (keep) keep->insert(keep->end(), buffer.begin(), buffer.begin() + step.written);
            total += step.written;
            rest = rest.subspan(step.consumed);
            if (step.status == stream::Status::error) {
                std::fprintf(stderr, "stream error: %s at %llu\n", coder.fault().message,
                             static_cast<unsigned long long>(coder.fault().offset));
                std::exit(1);
            }
            // Another status than output_full ends the piece, and `at` then moves on by the whole
            // of n: the coder is expected to have taken in the full piece, holding an incomplete
            // group itself.
            if (step.status != stream::Status::output_full) break;
        }
        at += n;
        if (final) break;
    }
    return total;
}

// This and decode_call give both directions one signature, so that stream_through can be a single
// template that takes the direction as an argument.
stream::Step encode_call(stream::Encoder& e, std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t cap,
                         bool final) {
    return e.encode(in, out, cap, final);
}
stream::Step decode_call(stream::Decoder& d, std::span<const std::uint8_t> in, std::uint8_t* out, std::size_t cap,
                         bool final) {
    return d.decode(in, out, cap, final);
}

// Needs at least two contenders, the one-shot first: the ratio is the first time over the second,
// so 10 ms against 8 ms prints 1.25. Both rates are taken over the same `bytes`, the stream's
// input, even where the one-shot call reads the text without line ends.
void row(const char* what, const std::string& detail, std::size_t bytes, std::vector<Contender>& contenders) {
    const std::vector<double> t = bench::measure(contenders, timing);
    std::printf("%-28s %-26s", what, detail.c_str());
    for (std::size_t k = 0; k < contenders.size(); ++k) {
        std::printf(" %s %6.2f GB/s", contenders[k].name.c_str(), static_cast<double>(bytes) / t[k] / 1e9);
    }
    std::printf("   ratio %.2f\n", t[0] / t[1]);
}

// One format one way: the one-shot call on the whole input against the stream in
// pieces of 64 KiB; the stream's output must equal `expected`.
template <typename Coder, typename Call, typename OneShot>
void versus(const char* what, const std::string& detail, Coder& coder, Call call, const Bytes& in,
            const Bytes& expected, OneShot one_shot) {
    const std::size_t piece = 64 * 1024;
    // The bound is asked for before stream_through resets the coder. A closed stream's bound is 0,
    // so the coder must come in fresh or reset.
    Bytes buffer(std::max(coder.bound(piece, true), coder.least_room()));
    Bytes got;
    // An untimed run that keeps its output for the comparison. The timed runs below go through the
    // same buffer and keep nothing.
    stream_through(coder, in, piece, buffer, call, &got);
    if (got != expected) {
        std::fprintf(stderr, "%s %s: the stream's output is not the one-shot output\n", what, detail.c_str());
        std::exit(1);
    }
    std::vector<Contender> contenders = {
        {"one-shot", [&] { sink = one_shot(); }},
        {"stream", [&] { sink = stream_through(coder, in, piece, buffer, call); }},
    };
    row(what, detail, in.size(), contenders);
}

// The cost of one call as the pieces shrink, in nanoseconds per call and per byte.
template <typename Coder, typename Call>
void per_call(const char* what, Coder& coder, Call call, const Bytes& in) {
    std::printf("%-28s", what);
    for (std::size_t piece : {std::size_t{1}, std::size_t{16}, std::size_t{256}, std::size_t{4096}, std::size_t{65536}}) {
        // At most the first 1 MiB is used, as pieces of one byte already make a million calls of
        // it.
        const Bytes part(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(in.size(), 1u << 20)));
        coder.reset();  // a closed stream's bound is 0
        Bytes buffer(std::max(coder.bound(piece, true), coder.least_room()));
        std::vector<Contender> one = {{"s", [&] { sink = stream_through(coder, part, piece, buffer, call); }}};
        const double t = bench::measure(one, timing)[0];
        // Pieces rounded up, so a short last piece counts as a call: 100 bytes in pieces of 16
        // make (100 + 15) / 16 = 7. Repeats after a full buffer are not counted.
        const double calls = static_cast<double>((part.size() + piece - 1) / piece);
        std::printf("  %5zu B: %6.1f ns/call %5.2f ns/B", piece, t / calls * 1e9, t / part.size() * 1e9);
    }
    std::printf("\n");
}

// In each block the one-shot kernel first makes `text`. It is the expected output of the stream
// encoder and then the input of the stream decoder, which must give back the raw bytes. The blocks
// are scopes so that their large buffers are freed before the next format allocates its own.
void group_formats() {
    const Bytes data = random_bytes(big);
    const Kernels& k = *kernels;
    std::printf("\n1. pieces of 64 KiB against one call on %s\n", bench::human_size(big).c_str());
    {
        Bytes text(2 * big);
        stream::Encoder e(k, stream::Format::hex, {});
        k.hex_encode(data, text.data());
        Bytes out(2 * big);
        versus("hex encode", "", e, encode_call, data, text, [&] {
            k.hex_encode(data, out.data());
            // The kernel's call is not used for a count here, so a byte of the output goes to the
            // sink instead.
            return out[0];
        });
        stream::Decoder d(k, stream::Format::hex, {});
        versus("hex decode", "", d, decode_call, text, data, [&] {
            return static_cast<std::size_t>(k.hex_decode(text, out.data(), digit_value_table.data()));
        });
    }
    {
        Bytes text(base64::encoded_size(big, false));
        k.base64_encode(data, text.data(), false);
        // One buffer serves the one-shot calls of both directions; the encoded text is the longer
        // of the two.
        Bytes out(text.size() + 64);
        stream::Encoder e(k, stream::Format::base64, {});
        versus("base64 encode", "", e, encode_call, data, text, [&] { return k.base64_encode(data, out.data(), false); });
        stream::Decoder d(k, stream::Format::base64, {});
        versus("base64 decode", "", d, decode_call, text, data, [&] { return k.base64_decode(text, out.data()).written; });
        stream::Decoder s(k, stream::Format::base64_strict, {});
        versus("base64_strict decode", "", s, decode_call, text, data,
               [&] { return k.base64_strict_decode(text, out.data()).written; });
    }
    {
        Bytes text(base64::url_encoded_size(big, false));
        k.base64url_encode(data, text.data(), false);
        Bytes out(text.size() + 64);
        stream::EncoderOptions o;
        // Has to match the one-shot call above, or the outputs differ at the end: 64 MiB leaves
        // one byte over after groups of three, and padding would add two "=" after its two
        // characters.
        o.padding = false;
        stream::Encoder e(k, stream::Format::base64url, o);
        versus("base64url encode", "", e, encode_call, data, text,
               [&] { return k.base64url_encode(data, out.data(), false); });
        stream::Decoder d(k, stream::Format::base64url, {});
        versus("base64url decode", "", d, decode_call, text, data,
               [&] { return k.base64url_decode(text, out.data()).written; });
    }
    {
        // Base32 turns 5 bytes into 8 characters. Cutting 67108864 bytes to 67108860 leaves whole
        // groups, so the text has no padding.
        const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(big / 5 * 5));
        Bytes text(base32::encoded_size(in.size()));
        k.base32_encode(in, text.data(), false);
        Bytes out(text.size());
        stream::Encoder e(k, stream::Format::base32, {});
        versus("base32 encode", "", e, encode_call, in, text, [&] {
            k.base32_encode(in, out.data(), false);
            return out[0];
        });
        stream::Decoder d(k, stream::Format::base32, {});
        versus("base32 decode", "", d, decode_call, text, in,
               [&] { return k.base32_decode(text, out.data(), false, false).written; });
    }
    {
        // Z85 turns 4 bytes into 5 characters and has no form for a partial group, so `big` must
        // be a multiple of 4.
        Bytes text(big / 4 * 5);
        k.z85_encode(data, text.data());
        Bytes out(text.size());
        stream::Encoder e(k, stream::Format::z85, {});
        versus("z85 encode", "", e, encode_call, data, text, [&] {
            k.z85_encode(data, out.data());
            return out[0];
        });
        stream::Decoder d(k, stream::Format::z85, {});
        versus("z85 decode", "", d, decode_call, text, data, [&] { return k.z85_decode(text, out.data()).written; });
    }
    {
        const base85::Ascii85Options options{false, false, 0};
        Bytes text(base85::ascii85_encoded_bound(big, options));
        // The length depends on the data, since a group of zeros is shortened to one character.
        // The text is therefore written into a buffer of the bound's size and then cut to the
        // count returned.
        text.resize(k.ascii85_encode(data, text.data(), options));
        Bytes out(std::max(text.size(), big) + 64);
        stream::Encoder e(k, stream::Format::ascii85, {});
        versus("ascii85 encode", "", e, encode_call, data, text, [&] { return k.ascii85_encode(data, out.data(), options); });
        stream::Decoder d(k, stream::Format::ascii85, {});
        versus("ascii85 decode", "", d, decode_call, text, data, [&] {
            // Counting the abbreviations is part of the timed one-shot call, because the bound on
            // the output depends on them. The room passed on is capped at what `out` really has.
            const std::size_t bound = base85::ascii85_decoded_bound(text.size(), k.ascii85_abbreviations(text));
            return k.ascii85_decode(text, out.data(), std::min(bound, out.size()), false).written;
        });
    }
    std::printf("\n   cost per call, pieces down to one byte (1 MiB of input)\n");
    {
        stream::Encoder e(k, stream::Format::base64, {});
        per_call("base64 encode", e, encode_call, data);
        // 1 MiB encodes to 1398104 characters, of which per_call takes the first 1048576. That is
        // a multiple of 4, so the cut falls between groups and the decoder can finish cleanly.
        Bytes text(base64::encoded_size(1u << 20, false));
        k.base64_encode({data.data(), 1u << 20}, text.data(), false);
        stream::Decoder d(k, stream::Format::base64, {});
        per_call("base64 decode", d, decode_call, text);
        stream::Encoder h(k, stream::Format::hex, {});
        per_call("hex encode", h, encode_call, data);
        Bytes qp = text_bytes(1u << 20);
        stream::Encoder q(k, stream::Format::qp, {});
        per_call("qp encode", q, encode_call, qp);
    }
}

void wrapped() {
    const Bytes data = random_bytes(big);
    const Kernels& k = *kernels;
    std::printf("\n2. lines of 76 against one line, %s\n", bench::human_size(big).c_str());
    Bytes line(base64::encoded_size(big, false));
    k.base64_encode(data, line.data(), false);
    for (bool crlf : {false, true}) {
        const Bytes text = in_lines(line, 76, crlf);
        stream::EncoderOptions o;
        o.wrap = 76;
        o.crlf = crlf;
        // in_lines ends the short last line as well, and versus compares byte for byte, so the
        // stream has to write that line end too.
        o.newline = true;
        stream::Encoder e(k, stream::Format::base64, o);
        // Room for the one-shot call, which writes no line ends; the stream writes into the buffer
        // that versus allocates.
        Bytes out(line.size() + 64);
        versus("base64 encode wrap=76", crlf ? "CRLF, vs b2a_base64" : "LF, vs b2a_base64", e, encode_call, data, text,
               [&] { return k.base64_encode(data, out.data(), false); });
    }
    // Shared by the decoders below, whose input has line ends that are not part of the encoding.
    stream::DecoderOptions lines;
    lines.skip = stream::Skip::lines;
    {
        const Bytes in(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(big / 5 * 5));
        Bytes one(base32::encoded_size(in.size()));
        k.base32_encode(in, one.data(), false);
        // A line of 76 holds nine groups of eight characters and half of a tenth, so groups
        // straddle the line ends and the decoder has to join them. Hex does not have this: 76
        // digits are 38 whole bytes.
        const Bytes text = in_lines(one, 76);
        Bytes out(one.size());
        stream::Decoder d(k, stream::Format::base32, lines);
        versus("base32 decode lines of 76", "vs a2b_base32 of one line", d, decode_call, text, in,
               [&] { return k.base32_decode(one, out.data(), false, false).written; });
    }
    {
        Bytes one(2 * big);
        k.hex_encode(data, one.data());
        const Bytes text = in_lines(one, 76);
        Bytes out(big);
        stream::Decoder d(k, stream::Format::hex, lines);
        versus("hex decode lines of 76", "vs a2b_hex of one line", d, decode_call, text, data, [&] {
            return static_cast<std::size_t>(k.hex_decode(one, out.data(), digit_value_table.data()));
        });
    }
    {
        Bytes one(big / 4 * 5);
        k.z85_encode(data, one.data());
        // 75 characters are 15 whole groups of five, so no group is split by a line end.
        const Bytes text = in_lines(one, 75);
        Bytes out(big);
        stream::Decoder d(k, stream::Format::z85, lines);
        versus("z85 decode lines of 75", "vs a2b_z85 of one line", d, decode_call, text, data,
               [&] { return k.z85_decode(one, out.data()).written; });
    }
    // What the command-line program reads: strict Base64 in coreutils' lines of 76.
    for (bool crlf : {false, true}) {
        const Bytes text = in_lines(line, 76, crlf);
        Bytes out(big + 64);
        stream::Decoder d(k, stream::Format::base64_strict, lines);
        versus("base64_strict decode lines", crlf ? "of 76 CRLF, vs one line" : "of 76, vs one line", d, decode_call,
               text, data, [&] { return k.base64_strict_decode(line, out.data()).written; });
    }
}

// User and system time of the children that have ended and been waited for, added up since the
// process started. Callers take the difference around std::system, which waits for its child; the
// shell it starts is included.
double child_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void uu_files(const char* folder) {
    const std::size_t n = big * 4;
    std::printf("\n3. whole uu files of %s: the cores, in pieces of 64 KiB, against the programs' CPU time\n",
                bench::human_size(n).c_str());
    const Bytes data = random_bytes(n);
    const std::string raw = std::string(folder) + "/uu-data", coded = std::string(folder) + "/uu-data.uu",
                      back = std::string(folder) + "/uu-back";
    if (FILE* f = std::fopen(raw.c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    stream::EncoderOptions o;
    o.whole_file = true;
    o.name = "uu-data";
    // uuencode writes the mode and name of the file into its "begin" line, so both options must
    // match it for the texts to compare equal. fopen creates the raw file with mode 644 under a
    // umask of 022; another umask gives another header line.
    o.mode = 0644;
    stream::Encoder e(*kernels, stream::Format::uu, o);
    Bytes buffer(e.bound(64 * 1024, true));
    Bytes text;
    // The text is kept for two uses: it is the decoder's input, and at the end it is compared with
    // what uuencode wrote.
    stream_through(e, data, 64 * 1024, buffer, encode_call, &text);
    stream::DecoderOptions d_options;
    d_options.whole_file = true;
    stream::Decoder d(*kernels, stream::Format::uu, d_options);
    Bytes out(d.bound(64 * 1024, true));
    Bytes again;
    stream_through(d, text, 64 * 1024, out, decode_call, &again);
    if (again != data) {
        std::fprintf(stderr, "uu: the file does not decode back\n");
        std::exit(1);
    }
    // Runs inside the folder, so its file names are relative to that. The decode command stays in
    // the current directory and takes names with the folder in front.
    const std::string encode_command = "cd " + std::string(folder) + " && uuencode uu-data uu-data > uu-data.uu";
    const std::string decode_command = "uudecode -o " + back + " " + coded;
    // Rounds of the four in turn, the median of each: CPU time, the programs' as the
    // system accounts it for a child, ours as it does for this thread.
    const int rounds = timing.rounds < 5 ? timing.rounds : 5;
    std::vector<double> ours_e, ours_d, theirs_e, theirs_d;
    const auto clock = [](auto&& run) {
        timespec start{}, stop{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        run();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &stop);
        // The two fields are subtracted separately. The nanoseconds may come out negative and the
        // sum is still right: from 1.9 s to 2.1 s gives 1 - 0.8 = 0.2 s.
        return static_cast<double>(stop.tv_sec - start.tv_sec) + static_cast<double>(stop.tv_nsec - start.tv_nsec) / 1e9;
    };
    for (int r = 0; r < rounds; ++r) {
        ours_e.push_back(clock([&] { sink = stream_through(e, data, 64 * 1024, buffer, encode_call); }));
        double start = child_seconds();
        if (std::system(encode_command.c_str()) != 0) {
            std::printf("uuencode did not run\n");
            return;
        }
        theirs_e.push_back(child_seconds() - start);
        ours_d.push_back(clock([&] { sink = stream_through(d, text, 64 * 1024, out, decode_call); }));
        start = child_seconds();
        // Reads the file that uuencode wrote earlier in the same round, so the encoding has to
        // come first.
        if (std::system(decode_command.c_str()) != 0) {
            std::printf("uudecode did not run\n");
            return;
        }
        theirs_d.push_back(child_seconds() - start);
    }
    const double ours_encode = bench::median(ours_e), ours_decode = bench::median(ours_d);
    const double theirs_encode = bench::median(theirs_e), theirs_decode = bench::median(theirs_d);
    FILE* f = std::fopen(coded.c_str(), "rb");
    // The extra byte exposes a longer file: fread would then return text.size() + 1, and the
    // length test fails. A file that cannot be opened counts as 0 bytes and fails it too.
    Bytes theirs(text.size() + 1);
    const std::size_t got = f ? std::fread(theirs.data(), 1, theirs.size(), f) : 0;
    if (f) std::fclose(f);
    std::printf("%-28s uuencode %.3f s CPU, ours %.3f s: %.1fx%s\n", "uu encode whole file", theirs_encode, ours_encode,
                theirs_encode / ours_encode, got == text.size() && std::memcmp(theirs.data(), text.data(), got) == 0
                                                     ? " (the same text)"
                                                     : " (TEXT DIFFERS)");
    std::printf("%-28s uudecode %.3f s CPU, ours %.3f s: %.1fx\n", "uu decode whole file", theirs_decode, ours_decode,
                theirs_decode / ours_decode);
    std::remove(raw.c_str());
    std::remove(coded.c_str());
    std::remove(back.c_str());
}

void qp_pieces() {
    const Kernels& k = *kernels;
    const Bytes text = text_bytes(big);
    std::printf("\n4. quoted-printable in pieces of 64 KiB against one b2a_qp walk, %s of mail text\n",
                bench::human_size(big).c_str());
    // The mode is found once, outside the timing, and must be the same for the bound and the walk.
    const qp_encode::Mode mode = qp_encode::mode_for(text, {});
    Bytes one(k.qp_encode_bound(text, mode));
    // Cuts the buffer from the bound to the length really written, as versus compares sizes too.
    one.resize(k.qp_encode(text, mode, one.data(), one.size()).count);
    Bytes out(k.qp_encode_bound(text, mode));
    stream::Encoder e(k, stream::Format::qp, {});
    versus("qp encode", "", e, encode_call, text, one, [&] {
        // b2a_qp's way: a cheap bound, then one walk into it.
        const std::size_t bound = k.qp_encode_bound(text, mode);
        return k.qp_encode(text, mode, out.data(), std::min(bound, out.size())).count;
    });
    stream::Decoder d(k, stream::Format::qp, {});
    // Decoding does not lengthen quoted-printable text, so the encoded size is room enough.
    Bytes plain(one.size());
    versus("qp decode", "", d, decode_call, one, text,
           [&] { return k.qp_decode(one, plain.data(), digit_value_table.data(), false).written; });
}

}  // namespace

int main(int argc, char** argv) {
    // The cap starts at the last level of the chain and --max-isa can replace it; the processor's
    // own features limit the choice as well.
    Level cap = level_chain[std::size(level_chain) - 1];
    const char* folder = "build/bench";
    int only = 0;  // one section, or all
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--quick") == 0) {
            timing.quick();
            big = 4u << 20;
        } else if (std::strcmp(argv[k], "--max-isa") == 0 && k + 1 < argc) {
            if (!level_from_name(argv[++k], cap)) {
                std::fprintf(stderr, "no level %s\n", argv[k]);
                return 2;
            }
        } else if (std::strcmp(argv[k], "--only") == 0 && k + 1 < argc) {
            // atoi gives 0 for text that is not a number, and 0 stands for all sections.
            only = std::atoi(argv[++k]);
        } else if (std::strcmp(argv[k], "--folder") == 0 && k + 1 < argc) {
            folder = argv[++k];
        }
    }
    // Comes after the options, which can change the cap, and before the sections, which read
    // `kernels`.
    kernels = kernels_for(best_level(detect_cpu(), cap));
    std::printf("kernels: level %s; %d rounds per contender, median shown\n", level_name(kernels->level),
                timing.rounds);
    if (only == 0 || only == 1) group_formats();
    if (only == 0 || only == 2) wrapped();
    if (only == 0 || only == 3) uu_files(folder);
    if (only == 0 || only == 4) qp_pieces();
    return 0;
}
