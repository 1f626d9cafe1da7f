#ifndef MEDIANRUN_H
#define MEDIANRUN_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Times our workload and its baseline in alternating runs (so that both see the same state of
// a shared machine), prints the median time per operation of each and, last, their ratio.
template<typename Ours, typename Baseline>
double compareMedians(const char *oursName, Ours ours, const char *baselineName, Baseline baseline,
                      long operationsPerRun, int runs = 21)
{
    using Clock = std::chrono::steady_clock;
    auto nanosPerOperation = [operationsPerRun](auto &workload) {
        const Clock::time_point start = Clock::now();
        workload();
        const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
        return elapsed.count() / operationsPerRun;
    };
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };

    ours();
    baseline();
    std::vector<double> oursTimes;
    std::vector<double> baselineTimes;
    for (int i = 0; i < runs; ++i) {
        // Alternate which one goes first, so that neither always inherits the other's caches.
        if (i % 2) {
            baselineTimes.push_back(nanosPerOperation(baseline));
            oursTimes.push_back(nanosPerOperation(ours));
        } else {
            oursTimes.push_back(nanosPerOperation(ours));
            baselineTimes.push_back(nanosPerOperation(baseline));
        }
    }
    const double oursMedian = median(oursTimes);
    const double baselineMedian = median(baselineTimes);
    const double ratio = oursMedian / baselineMedian;
    std::printf("%s: %.3f ns/op (median of %d runs)\n", oursName, oursMedian, runs);
    std::printf("%s: %.3f ns/op (median of %d runs)\n", baselineName, baselineMedian, runs);
    std::printf("ratio: %.2f\n", ratio);
    return ratio;
}

#endif // MEDIANRUN_H
