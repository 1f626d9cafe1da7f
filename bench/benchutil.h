#ifndef BENCHUTIL_H
#define BENCHUTIL_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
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

// Times a read of one byte with nothing arriving against its total time-out, and a bare wait of
// the same length (1 ms for the byte + the time-out), runs times for each time-out. Prints the
// overshoot of each past that length and, last, the ratio of the summed medians. setTimeout(ms)
// applies a total read time-out, read() returns the count read, wait(ms) waits. 1 when a read
// received anything, else 0.
template<typename SetTimeout, typename Read, typename Wait>
int reportReadOvershoot(const char *ours, const char *baseline, std::initializer_list<int> timeouts,
                        int runs, SetTimeout setTimeout, Read read, Wait wait)
{
    using Clock = std::chrono::steady_clock;
    const auto millisecondsSince = [](Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const auto medianAndMax = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return std::make_pair(values[values.size() / 2], values.back());
    };
    double oursTotal = 0;
    double baselineTotal = 0;
    std::printf("read of 1 byte, nothing arriving, %d runs; overshoot past 1 ms + time-out\n",
                runs);
    for (const int timeout : timeouts) {
        const int limit = timeout + 1;
        setTimeout(timeout);
        std::vector<double> oursElapsed;
        std::vector<double> baselineElapsed;
        for (int run = 0; run < runs; ++run) {
            Clock::time_point start = Clock::now();
            if (read() != 0)
                return 1;
            oursElapsed.push_back(millisecondsSince(start));

            start = Clock::now();
            wait(limit);
            baselineElapsed.push_back(millisecondsSince(start));
        }
        const auto oursFigures = medianAndMax(oursElapsed);
        const auto baselineFigures = medianAndMax(baselineElapsed);
        oursTotal += oursFigures.first;
        baselineTotal += baselineFigures.first;
        std::printf("time-out %5d ms: %s overshoot median %.3f ms, max %.3f ms;"
                    " %s overshoot median %.3f ms, max %.3f ms\n",
                    timeout, ours, oursFigures.first - limit, oursFigures.second - limit, baseline,
                    baselineFigures.first - limit, baselineFigures.second - limit);
    }
    std::printf("elapsed, %s / %s, sum of medians\n", ours, baseline);
    std::printf("ratio: %.2f\n", oursTotal / baselineTotal);
    return 0;
}

#endif // BENCHUTIL_H
