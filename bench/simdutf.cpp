// The Base64 kernels of each vector level against simdutf's kernel of the same
// width, both writing into a buffer reused across calls: the kernels alone, without
// the interpreter's call or the result's allocation (bench.py --simdutf times
// those, morlix as a user calls it).
//
//   bench/simdutf [--quick] [--level NAME] [LIBRARY]
//       LIBRARY: libsimdutf-peer.so, or the environment variable MORLIX_BENCH_SIMDUTF;
//       --level: that level only
//
// simdutf is a timing peer, loaded at run time and not part of morlix. It picks
// its kernel once per loaded library, from SIMDUTF_FORCE_IMPLEMENTATION at its
// first call, so each level loads its own copy of the library file.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "bench/timing.hpp"
#include "kernels/table.hpp"

using namespace morlix;

namespace {

using Bytes = std::vector<std::uint8_t>;
using bench::Contender;
using bench::human_size;

bench::Timing timing;

// The entry points of one loaded copy of the library. load_peer does not keep the handle and does
// not close the library, so the pointers stay valid until the process ends.
struct Peer {
    std::size_t (*encode)(const char*, std::size_t, char*);
    long long (*decode)(const char*, std::size_t, char*);
    std::string kernel;
};

// A private copy of the library, loaded with its kernel forced to `implementation`.
bool load_peer(const std::string& library, const char* implementation, Peer& peer) {
    // Given a file that is already loaded, dlopen hands back the existing library, and that one
    // would keep the kernel it picked first. The process id and the kernel's name give each level
    // a file of its own.
    const std::string copy = "/tmp/morlix-simdutf-" + std::to_string(getpid()) + "-" + implementation + ".so";
    {
        // The inner scope closes both streams, so the copy is flushed before dlopen reads it.
        std::ifstream from(library, std::ios::binary);
        std::ofstream to(copy, std::ios::binary);
        if (!from || !to) return false;
        to << from.rdbuf();
    }
    setenv("SIMDUTF_FORCE_IMPLEMENTATION", implementation, 1);
    // RTLD_LOCAL keeps the symbols of this copy apart from those of later copies, which carry the
    // same names. RTLD_NOW makes an unresolved function fail here and not inside a timed call.
    void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The mapping outlives the directory entry, so the file can go at once. Doing it before the
    // handle is tested also removes the copy after a failed load.
    unlink(copy.c_str());
    if (!handle) {
        std::fprintf(stderr, "simdutf: %s\n", dlerror());
        return false;
    }
    auto name = reinterpret_cast<const char* (*)()>(dlsym(handle, "peer_implementation"));
    peer.encode = reinterpret_cast<decltype(peer.encode)>(dlsym(handle, "peer_base64_encode"));
    peer.decode = reinterpret_cast<decltype(peer.decode)>(dlsym(handle, "peer_base64_decode"));
    if (!name || !peer.encode || !peer.decode) return false;
    peer.kernel = name();  // the first call reads the variable
    unsetenv("SIMDUTF_FORCE_IMPLEMENTATION");
    return true;
}

Bytes random_bytes(std::size_t n, unsigned seed = 1) {
    std::mt19937_64 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// About n characters of Base64 of random bytes, in lines of `width` ended by
// `line_end` (width 0: one line).
Bytes base64_text(std::size_t n, std::size_t width, const char* line_end = "\n") {
    const std::size_t t = std::strlen(line_end);
    // The raw size is scaled down so that the text with its line ends comes to about n. For n =
    // 65536, width 76 and "\n": 49152 * 76 / 77 = 48513 bytes, which encode to 64684 characters;
    // these fill 851 lines and a last one of 8, and the 852 line ends bring the total to 65536.
    const std::size_t raw = width ? n * 3 / 4 * width / (width + t) : n * 3 / 4;
    const Bytes data = random_bytes(raw);
    Bytes text(base64::encoded_size(raw, false));
    base64::encode(data, text.data(), false);
    if (!width) return text;
    Bytes lines;
    for (std::size_t k = 0; k < text.size(); k += width) {
        lines.insert(lines.end(), text.begin() + k, text.begin() + std::min(text.size(), k + width));
        // The short last line gets a line end too.
        lines.insert(lines.end(), line_end, line_end + t);
    }
    return lines;
}

// The timed calls store their result here. A volatile write has to be carried out, so the
// optimiser cannot drop the call as unused.
volatile std::size_t sink;
int missed = 0;

void report(const char* job, const Kernels& kernels, const Peer& peer, std::size_t size, std::size_t input_bytes,
            std::vector<Contender> contenders) {
    // The times come back in the order of the contenders, so callers must pass morlix first and
    // simdutf second. With 2 ms for morlix and 3 ms for simdutf the row ends in 1.50x.
    const auto t = bench::measure(contenders, timing);
    std::printf("%-26s %-7s %-9s %7s  morlix %7.2f GB/s  simdutf %7.2f GB/s  %.2fx\n", job,
                level_name(kernels.level), peer.kernel.c_str(), human_size(size).c_str(), input_bytes / t[0] / 1e9,
                input_bytes / t[1] / 1e9, t[1] / t[0]);
    // The portable level is printed but not counted, as the closing line speaks of the vector
    // levels.
    if (t[1] / t[0] < 1.0 && kernels.level != Level::portable) ++missed;
}

void fail(const char* job, const Peer& peer) {
    std::fprintf(stderr, "%s: simdutf (%s) and morlix disagree\n", job, peer.kernel.c_str());
    std::exit(1);
}

void encode_row(const Kernels& kernels, const Peer& peer, std::size_t n) {
    const Bytes data = random_bytes(n);
    Bytes ours(base64::encoded_size(n, false)), theirs(ours.size());
    kernels.base64_encode(data, ours.data(), false);
    const std::size_t written =
        peer.encode(reinterpret_cast<const char*>(data.data()), n, reinterpret_cast<char*>(theirs.data()));
    // encoded_size gives the exact length, so a peer that writes fewer or more characters fails
    // here before the bytes are compared.
    if (written != ours.size() || ours != theirs) fail("b2a_base64", peer);
    report("b2a_base64 newline=False", kernels, peer, n, n,
           {{"morlix", [&] { sink = kernels.base64_encode(data, ours.data(), false); }},
            {"simdutf", [&] {
                 sink = peer.encode(reinterpret_cast<const char*>(data.data()), n,
                                    reinterpret_cast<char*>(theirs.data()));
             }}});
}

void decode_row(const char* job, const Kernels& kernels, const Peer& peer, std::size_t n, std::size_t width) {
    const Bytes text = base64_text(n, width);
    Bytes ours(base64::decoded_bound(text.size())), theirs(text.size());
    const auto result = kernels.base64_decode(text, ours.data());
    const long long written = peer.decode(reinterpret_cast<const char*>(text.data()), text.size(),
                                          reinterpret_cast<char*>(theirs.data()));
    // The order of the tests matters: std::equal runs over `written` bytes, and that is a valid
    // range only once it is known to equal the kernel's own count. A negative result from the peer
    // fails the second test and does not reach the third.
    if (result.status != base64::DecodeStatus::ok || written != static_cast<long long>(result.written) ||
        !std::equal(ours.begin(), ours.begin() + written, theirs.begin())) {
        fail(job, peer);
    }
    // The row is labelled with the nominal size n, while the rate uses the real length of the
    // text, which can differ from n by a few characters.
    report(job, kernels, peer, n, text.size(),
           {{"morlix", [&] { sink = kernels.base64_decode(text, ours.data()).written; }},
            {"simdutf", [&] {
                 sink = static_cast<std::size_t>(peer.decode(reinterpret_cast<const char*>(text.data()),
                                                             text.size(), reinterpret_cast<char*>(theirs.data())));
             }}});
}

// Text in lines against text without line ends at one level, per input byte, all
// four timed in one rotation.
void lines_row(const Kernels& kernels, std::size_t n) {
    const Bytes texts[] = {base64_text(n, 0), base64_text(n, 76), base64_text(n, 76, "\r\n"), base64_text(n, 64)};
    const char* const names[] = {"76-char LF", "76-char CRLF", "64-char LF"};
    Bytes out(base64::decoded_bound(texts[1].size()));
    std::vector<Contender> contenders;
    for (const Bytes& text : texts) {
        // `text` names an element of `texts`, which outlives the contenders, so each closure keeps
        // its own input after the loop moves on. They share `out`, since the calls run one after
        // another and the output is not read.
        contenders.push_back({"", [&] { sink = kernels.base64_decode(text, out.data()).written; }});
    }
    const auto t = bench::measure(contenders, timing);
    std::printf("%-26s %-7s %19s %7s  without line ends %6.2f GB/s;", "a2b_base64 lines/clean", level_name(kernels.level),
                "", human_size(n).c_str(), texts[0].size() / t[0] / 1e9);
    for (std::size_t k = 1; k < 4; ++k) {
        // Speeds are compared and not times, because the four texts differ slightly in length.
        // 0.90x means that a byte of text in lines takes a ninth longer than a byte of clean text.
        // texts[0] is the baseline, hence names[k - 1].
        std::printf(" %s %.2fx", names[k - 1], (texts[k].size() / t[k]) / (texts[0].size() / t[0]));
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* library = std::getenv("MORLIX_BENCH_SIMDUTF");
    const char* only = nullptr;
    for (int k = 1; k < argc; ++k) {
        if (std::strcmp(argv[k], "--level") == 0 && k + 1 < argc) {
            only = argv[++k];
        } else if (std::strcmp(argv[k], "--quick") == 0) {
            timing.quick();
        } else {
            library = argv[k];
        }
    }
    // Having no peer is not an error: the program says so and exits with 0.
    if (!library || !*library) {
        std::printf("simdutf: no peer library given (an argument or MORLIX_BENCH_SIMDUTF; "
                    "../shared/peers/build prints one); nothing timed\n");
        return 0;
    }
    const CpuFeatures cpu = detect_cpu();
    // Each morlix level with the name of the simdutf kernel it is measured against. That name is
    // used twice: load_peer forces it, and the loop below compares it with what the library
    // reports. Without the x86 kernels the portable pair is the one left.
    const struct {
        Level level;
        const char* peer;
    } pairs[] = {
#if MORLIX_X86_KERNELS
        {Level::ssse3, "westmere"},
        {Level::avx2, "haswell"},
        {Level::avx512, "icelake"},
#endif
        {Level::portable, "fallback"},
    };
    const std::size_t sizes[] = {64 << 10, 1 << 20, 16 << 20};
    std::printf("both writing into a warm buffer; %d rounds per contender, median shown; "
                "ratio: simdutf's time / morlix's\n\n", timing.rounds);
    for (const auto& pair : pairs) {
        if (only && std::strcmp(only, level_name(pair.level)) != 0) continue;
        const Kernels* kernels = kernels_for(pair.level);
        if (!kernels || !runs_on(pair.level, cpu)) {
            std::printf("%s~%s: morlix has no %s level here\n", level_name(pair.level), pair.peer,
                        level_name(pair.level));
            continue;
        }
        Peer peer;
        if (!load_peer(library, pair.peer, peer)) {
            std::fprintf(stderr, "simdutf: cannot load %s\n", library);
            return 1;
        }
        // Forcing is a request that the library may not fulfil, for instance on a processor
        // without the instructions. A row would then compare kernels of different widths, so the
        // level is skipped.
        if (peer.kernel != pair.peer) {
            std::printf("%s~%s: simdutf runs %s instead\n", level_name(pair.level), pair.peer, peer.kernel.c_str());
            continue;
        }
        std::printf("morlix kernels at %s: %s, %s\n", level_name(pair.level), kernels->base64_encode.name,
                    kernels->base64_decode.name);
        for (std::size_t n : sizes) encode_row(*kernels, peer, n);
        for (std::size_t n : sizes) decode_row("a2b_base64", *kernels, peer, n, 0);
        for (std::size_t n : sizes) decode_row("a2b_base64 76-char lines", *kernels, peer, n, 76);
        lines_row(*kernels, 1 << 20);
        std::printf("\n");
    }
    // The count is for the reader; it does not change the exit status.
    std::printf("%d cells of the vector levels below simdutf's speed\n", missed);
    return 0;
}
