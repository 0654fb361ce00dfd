// Runs one fuzz target without libFuzzer: every file of its seed folders, then a
// number of generated inputs, each through the target's LLVMFuzzerTestOneInput. Built
// with the target and FUZZ_REPLAY, so a failed check throws here instead of aborting:
// the input counts as failed, is saved, and the run goes on. This is how the fuzz
// targets' invariants (kernels against the scalar cores, round trips) run on
// processors where libFuzzer is not at hand, under emulation.
//
//   replay NAME [--inputs N] [--seconds T] [--seed S] [--save DIR] [SEED_DIR ...]
//
// Generation stops after N inputs or T seconds, whichever comes first; the inputs are
// the same sequence on every processor for a seed, so a shorter run tries a prefix.
// The last line is "NAME: P passed, F failed".
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <chrono>
#include <string>
#include <vector>

#include "fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

struct Failed {
    const char* file;
    int line;
    const char* condition;
};

}  // namespace

[[noreturn]] void fuzz::check_failed(const char* file, int line, const char* condition) {
    throw Failed{file, line, condition};
}

namespace {

using Input = std::vector<std::uint8_t>;

// splitmix64: a fixed seed gives the same inputs on every processor and every run.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = state += 0x9E3779B97F4A7C15u;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
    // Mostly short lengths, now and then up to 4 KiB: every block size of the
    // kernels and the tails after them.
    std::size_t length() { return below(std::size_t{2} << below(12)); }
};

bool read_file(const std::string& path, Input& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    std::uint8_t buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

void read_seeds(const char* dir, std::vector<Input>& seeds) {
    DIR* d = opendir(dir);
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        Input input;
        if (read_file(std::string(dir) + "/" + name, input)) seeds.push_back(std::move(input));
    }
}

// A generated input: random bytes; random bytes from one seed's alphabet (text the
// decoders accept, mostly); or a seed changed a few times, grown by repeating pieces.
Input generate(Random& rng, const std::vector<Input>& seeds) {
    Input out;
    const std::size_t kind = seeds.empty() ? 0 : rng.below(4);
    if (kind == 0) {
        out.resize(rng.length());
        for (auto& b : out) b = static_cast<std::uint8_t>(rng.next());
        return out;
    }
    const Input& seed = seeds[rng.below(seeds.size())];
    if (kind == 1 || seed.empty()) {
        // The first bytes of many targets are parameters: keep the seed's or draw them.
        out.assign(seed.begin(), seed.begin() + std::min<std::size_t>(seed.size(), rng.below(5)));
        const std::size_t n = rng.length();
        for (std::size_t k = 0; k < n; ++k) {
            out.push_back(seed.empty() ? static_cast<std::uint8_t>(rng.next()) : seed[rng.below(seed.size())]);
        }
        return out;
    }
    out = seed;
    const std::size_t edits = 1 + rng.below(8);
    for (std::size_t e = 0; e < edits && out.size() < 65536; ++e) {
        const std::size_t at = rng.below(out.size() + 1);
        switch (rng.below(5)) {
            case 0:
                if (at < out.size()) out[at] = static_cast<std::uint8_t>(rng.next());
                break;
            case 1:
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng.next()));
                break;
            case 2:
                if (at < out.size()) out.erase(out.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 3: {  // a piece repeated in place
                const std::size_t n = rng.below(out.size() - at + 1);
                const Input piece(out.begin() + static_cast<std::ptrdiff_t>(at),
                                  out.begin() + static_cast<std::ptrdiff_t>(at + n));
                for (std::size_t r = rng.below(16); r > 0; --r) {
                    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), piece.begin(), piece.end());
                }
                break;
            }
            default:
                out.resize(at);
        }
    }
    return out;
}

std::uint64_t hash_name(const char* name) {
    std::uint64_t h = 1469598103934665603u;
    for (; *name; ++name) h = (h ^ static_cast<std::uint8_t>(*name)) * 1099511628211u;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s NAME [--inputs N] [--seconds T] [--seed S] [--save DIR] [SEED_DIR ...]\n",
                     argv[0]);
        return 2;
    }
    const char* name = argv[1];
    unsigned long long inputs = 100000;
    double seconds = 1e9;
    std::uint64_t seed = 1;
    std::string save = ".";
    std::vector<Input> seeds;
    for (int k = 2; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--inputs" && k + 1 < argc) {
            inputs = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--seconds" && k + 1 < argc) {
            seconds = std::strtod(argv[++k], nullptr);
        } else if (arg == "--seed" && k + 1 < argc) {
            seed = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg == "--save" && k + 1 < argc) {
            save = argv[++k];
        } else {
            read_seeds(argv[k], seeds);
        }
    }

    unsigned long long passed = 0;
    unsigned long long failed = 0;
    const auto run = [&](const char* what, auto&& body) {
        try {
            body();
            ++passed;
            return;
        } catch (const Failed& failure) {
            if (failed < 10) std::printf("%s: %s: %s:%d: check failed: %s\n", name, what, failure.file, failure.line, failure.condition);
        }
        ++failed;
    };
    if (LLVMFuzzerInitialize) {
        int c = 1;
        char** v = argv;
        run("initialisation", [&] { LLVMFuzzerInitialize(&c, &v); });
    }
    Random rng{seed ^ hash_name(name)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (std::size_t k = 0; k < seeds.size() + inputs; ++k) {
        if (k >= seeds.size() && k % 64 == 0 && std::chrono::steady_clock::now() > deadline) break;
        const Input input = k < seeds.size() ? seeds[k] : generate(rng, seeds);
        const unsigned long long before = failed;
        run(k < seeds.size() ? "seed" : "generated input",
            [&] { LLVMFuzzerTestOneInput(input.data(), input.size()); });
        if (failed != before && failed <= 10) {
            const std::string path = save + "/" + name + "-failed-" + std::to_string(failed);
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(input.data(), 1, input.size(), f);
                std::fclose(f);
                std::printf("%s: input %zu (%zu bytes) saved as %s\n", name, k, input.size(), path.c_str());
            }
        }
    }
    std::printf("%s: %llu passed, %llu failed\n", name, passed, failed);
    return failed ? 1 : 0;
}
