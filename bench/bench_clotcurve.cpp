/*
 * Builds a 100,000-point decaying signal, converts it to an OD curve both with ClotCurve::toType
 * and with a hand-written loop over a std::vector, and checks that the two agree at every point
 * before timing them. Each timed call reads one value of its result into a sink, and that sum
 * decides the exit code. Any mismatch ends the program with exit code 1 before timing begins.
 */
#include "benchutil.h"
#include "clotcurve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const int pointCount = 100000;
const double x0 = 0.0;
const double dx = 0.01;

QVector<double> rawSignal()
{
    QVector<double> y(pointCount);
    for (int k = 0; k < pointCount; ++k)
        y[k] = 1000.0 * std::exp(-k / 40000.0) + (k % 7);
    return y;
}

// The same conversion over a bare std::vector: window near x = 3.0, mean baseline, zeroed
// half-window, capped log ratio into a new vector.
std::vector<double> bareConversion(const std::vector<double> &y)
{
    const double epsilon = std::numeric_limits<double>::epsilon();
    const int c = int(y.size());
    // With x0 = 0 and dx = 0.01, start = round(3.0 / 0.01) = 300 and n = min(99700, 100) = 100, so
    // the baseline is the mean of points 300 to 399.
    const int start = qRound((std::max(x0, 3.0) - x0) / dx);
    const int n = std::min(c - start, std::max(1, qRound(1.0 / dx)));
    double sum = 0.0;
    for (int k = start; k < start + n; ++k)
        sum += y[k];
    const double baseline = sum / n;
    std::vector<double> od(y);
    // Points before start + n / 2 = 350 are zeroed, and only points from 350 on get a log ratio.
    std::fill(od.begin(), od.begin() + start + n / 2, 0.0);
    for (int k = start + n / 2; k < c; ++k)
        od[k] = std::min(std::log10(baseline / std::max(od[k], epsilon)), 5.0);
    return od;
}

} // namespace

int main()
{
    const QVector<double> signal = rawSignal();
    ClotCurve raw;
    raw.append(x0, dx, signal);
    const std::vector<double> bare(signal.cbegin(), signal.cend());

    // Both sides must compute the same thing for the figures to mean anything.
    const ClotCurve od = raw.toType(ClotCurve::OD);
    const std::vector<double> expected = bareConversion(bare);
    for (int k = 0; k < pointCount; ++k) {
        // The comparison uses exact equality, so even a difference in the last bit counts as a
        // mismatch.
        if (od.y(k) != expected[size_t(k)]) {
            std::printf("results differ at point %d\n", k);
            return 1;
        }
    }

    double sink = 0.0;
    const auto times = medianNanoseconds(
            21, 10, [&](int) { sink += raw.toType(ClotCurve::OD).y(pointCount - 1); },
            [&](int) { sink += bareConversion(bare).back(); });
    report("ClotCurve::toType(OD) of 100000 points", "bare std::vector<double> loop", times);
    // The sink also sets the exit code: a sum of zero returns 1.
    return sink == 0.0 ? 1 : 0;
}
