// Timing shared by the C++ benchmarks: each contender is timed in turn, in an order
// that rotates every round, and its seconds per call are the median of the rounds.
// A sample repeats the call often enough to last about `budget` seconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Timing {
    int rounds = 9;
    double budget = 0.02;  // seconds per sample

    // --quick: fewer and shorter samples, for a smoke run.
    void quick() {
        rounds = 3;
        budget = 0.005;
    }
};

struct Contender {
    Contender(std::string name, std::function<void()> run) : name(std::move(name)), run(std::move(run)) {}
    std::string name;
    std::function<void()> run;
    std::vector<double> samples;  // seconds per call, one per round
    long number = 1;              // calls per sample
};

inline double seconds(const std::function<void()>& run, long number) {
    const auto start = std::chrono::steady_clock::now();
    for (long k = 0; k < number; ++k) run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Fills each contender's samples; returns their medians, in order.
inline std::vector<double> measure(std::vector<Contender>& contenders, const Timing& timing) {
    for (auto& c : contenders) {
        for (long number = 1;; number *= 10) {
            const double t = seconds(c.run, number);
            if (t >= timing.budget / 10 || number >= (1L << 26)) {
                c.number = std::max(1L, static_cast<long>(number * timing.budget / std::max(t, 1e-9)));
                break;
            }
        }
    }
    for (int r = 0; r < timing.rounds; ++r) {
        for (std::size_t k = 0; k < contenders.size(); ++k) {
            auto& c = contenders[(k + r) % contenders.size()];
            c.samples.push_back(seconds(c.run, c.number) / c.number);
        }
    }
    std::vector<double> medians;
    for (const auto& c : contenders) medians.push_back(median(c.samples));
    return medians;
}

inline std::string human_size(std::size_t n) {
    if (n >= (1u << 20) && n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
    if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " B";
}

}  // namespace bench
