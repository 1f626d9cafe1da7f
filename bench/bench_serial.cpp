// How far past its time-out a read with nothing arriving returns, beside a bare poll() for the
// same time on the same pseudo terminal.
#include "serial.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int runs = 5;
constexpr int timeouts[] = { 50, 500, 5000 };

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

int main()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    ::close(slave);

    Serial port;
    port.setFileName(QString::fromLocal8Bit(name));
    if (!port.open()) {
        std::fprintf(stderr, "open %s: %s\n", name, qPrintable(port.errorString()));
        return 1;
    }

    // A read of one byte may take one millisecond for the byte plus the total time-out.
    char byte;
    double serialTotal = 0;
    double pollTotal = 0;
    std::printf("read of 1 byte, nothing arriving, %d runs; overshoot past 1 ms + time-out\n",
                runs);
    for (const int timeout : timeouts) {
        const int limit = timeout + 1;
        port.setTimeouts(0, timeout, 0);
        std::vector<double> serialElapsed;
        std::vector<double> pollElapsed;
        for (int run = 0; run < runs; ++run) {
            Clock::time_point start = Clock::now();
            if (port.read(&byte, 1) != 0)
                return 1;
            serialElapsed.push_back(millisecondsSince(start));

            pollfd entry = { master, POLLIN, 0 };
            start = Clock::now();
            ::poll(&entry, 1, limit);
            pollElapsed.push_back(millisecondsSince(start));
        }
        const Figures serial = figures(serialElapsed);
        const Figures baseline = figures(pollElapsed);
        serialTotal += serial.median;
        pollTotal += baseline.median;
        std::printf("time-out %5d ms: Serial::read overshoot median %.3f ms, max %.3f ms;"
                    " poll() overshoot median %.3f ms, max %.3f ms\n",
                    timeout, serial.median - limit, serial.max - limit, baseline.median - limit,
                    baseline.max - limit);
    }
    ::close(master);
    std::printf("elapsed, Serial::read / poll(), sum of medians\n");
    std::printf("ratio: %.2f\n", serialTotal / pollTotal);
    return 0;
}
