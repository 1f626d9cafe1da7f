// How far past its time-out a read with nothing arriving returns, through the platform layer
// of this system (or of Windows under Wine), beside a bare pause of the same length on the
// same system. Usage, with the peer on the other end: serialpeer -- bench_serialport PORT
#include "serialport_p.h"
#include "sleep_p.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int runs = 5;
constexpr int timeouts[] = { 20, 100, 500 };

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures
{
    double median;
    double max;
};

Figures figures(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return { values[values.size() / 2], values.back() };
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    auto port = SerialPort::create();
    std::string error;
    if (!port->open(SerialPort::devicePath(argv[1]),
                    SerialPort::ReadAccess | SerialPort::WriteAccess, &error)
        || !port->setSettings({ 115200, 8, 0, 0 })) {
        std::fprintf(stderr, "open %s: %s\n", argv[1], error.c_str());
        return 1;
    }

    // A read of one byte may take one millisecond for the byte plus the total time-out.
    char byte;
    double readTotal = 0;
    double pauseTotal = 0;
    std::printf("read of 1 byte, nothing arriving, %d runs; overshoot past 1 ms + time-out\n",
                runs);
    for (const int timeout : timeouts) {
        const int limit = timeout + 1;
        if (!port->setTimeouts({ 0, timeout, 0 }))
            return 1;
        std::vector<double> readElapsed;
        std::vector<double> pauseElapsed;
        for (int run = 0; run < runs; ++run) {
            Clock::time_point start = Clock::now();
            if (port->read(&byte, 1, &error) != 0)
                return 1;
            readElapsed.push_back(millisecondsSince(start));

            start = Clock::now();
            sleepThread(limit);
            pauseElapsed.push_back(millisecondsSince(start));
        }
        const Figures read = figures(readElapsed);
        const Figures baseline = figures(pauseElapsed);
        readTotal += read.median;
        pauseTotal += baseline.median;
        std::printf("time-out %4d ms: read overshoot median %.3f ms, max %.3f ms;"
                    " pause overshoot median %.3f ms, max %.3f ms\n",
                    timeout, read.median - limit, read.max - limit, baseline.median - limit,
                    baseline.max - limit);
    }
    std::printf("elapsed, read / pause of the same length, sum of medians\n");
    std::printf("ratio: %.2f\n", readTotal / pauseTotal);
    return 0;
}
