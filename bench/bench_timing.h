#pragma once

#include "tests/support/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Timing shared by the benchmarks: every figure is compared with a baseline
// measured in the same run, since the machines are shared and noisy.

inline double Milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One warm-up call, then the median of `runs` timed calls.
inline double MedianMilliseconds(const std::function<void()>& work, int runs) {
    work();
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) times.push_back(Milliseconds(work));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct PairedTimes {
    double baselineMs = 0;  // median
    double workMs = 0;      // median
    double ratio = 0;       // median of work / baseline over the pairs
};

// Times the baseline and the work alternately, `runs` pairs after one warm-up
// pair, so that a change in the machine's load touches both alike.
inline PairedTimes TimePairs(const std::function<void()>& baseline, const std::function<void()>& work, int runs) {
    baseline();
    work();
    std::vector<double> baselineTimes, workTimes, ratios;
    for (int run = 0; run < runs; ++run) {
        baselineTimes.push_back(Milliseconds(baseline));
        workTimes.push_back(Milliseconds(work));
        ratios.push_back(workTimes.back() / baselineTimes.back());
    }
    const auto median = [](std::vector<double>& values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {median(baselineTimes), median(workTimes), median(ratios)};
}

// Prints the time and its ratio to the baseline; true when the ratio is within the goal.
inline bool ReportRatio(const char* label, double milliseconds, double ratio, double goal) {
    const bool ok = ratio <= goal;
    std::printf("%s: %.3f ms = %.2fx baseline (goal <= %.1fx) %s\n", label, milliseconds, ratio, goal,
                ok ? "ok" : "MISSED");
    return ok;
}

inline bool Report(const char* label, double milliseconds, double baseline, double goal) {
    return ReportRatio(label, milliseconds, milliseconds / baseline, goal);
}

// A GET of `target` on a running engine that fails when the answer is not 200
// or `valid` rejects its body.
inline std::function<void()> CheckedGet(uint16_t port, const std::string& target,
                                        const std::function<bool(const std::string&)>& valid) {
    return [=] {
        const HttpReply reply = HttpFetch(port, "GET", target);
        if (reply.status != 200 || !valid(reply.body))
            throw std::runtime_error("GET " + target + " gave status " + std::to_string(reply.status) + " and " +
                                     std::to_string(reply.body.size()) + " bytes");
    };
}

inline double TimeRequest(uint16_t port, const std::string& target, int runs,
                          const std::function<bool(const std::string&)>& valid) {
    return MedianMilliseconds(CheckedGet(port, target, valid), runs);
}

// Runs a benchmark: its exit code, or 1 with the reason when it could not run.
inline int RunBenchmark(const char* name, const std::function<int()>& run) {
    try {
        return run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s failed: %s\n", name, error.what());
        return 1;
    }
}
