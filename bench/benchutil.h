#ifndef BENCHUTIL_H
#define BENCHUTIL_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Runs ours and the baseline in turns, rounds times each, and returns the median time of each
// per call in nanoseconds. Taking turns spreads the noise of a shared machine over both.
template<typename Ours, typename Baseline>
std::pair<double, double> medianNanoseconds(int rounds, int callsPerRound, Ours ours,
                                            Baseline baseline)
{
    using Clock = std::chrono::steady_clock;
    auto time = [callsPerRound](auto &&body) {
        const auto start = Clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            body(i);
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        return elapsed.count() / callsPerRound;
    };
    std::vector<double> oursTimes, baselineTimes;
    for (int round = 0; round < rounds; ++round) {
        oursTimes.push_back(time(ours));
        baselineTimes.push_back(time(baseline));
    }
    auto median = [](std::vector<double> &v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return { median(oursTimes), median(baselineTimes) };
}

// Prints both figures and, last, the ratio of ours to the baseline.
inline void report(const char *ours, const char *baseline, std::pair<double, double> times)
{
    std::printf("%s: %.2f ns\n", ours, times.first);
    std::printf("%s: %.2f ns\n", baseline, times.second);
    std::printf("ratio: %.2f\n", times.first / times.second);
}

#endif // BENCHUTIL_H
