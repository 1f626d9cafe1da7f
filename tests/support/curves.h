#ifndef CURVES_H
#define CURVES_H

#include "clotcurve.h"

#include <QByteArray>

#include <cstring>

// Clot curves for the tests of their blob form and their storage.
namespace Curves {

inline ClotCurve curveOf(ClotCurve::PointType type, const QVector<ClotCurve::Segment> &segments)
{
    ClotCurve curve;
    curve.setType(type);
    curve.setSegments(segments);
    return curve;
}

inline bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Equal type, segments and values, bit for bit (so NaN equals NaN and -0.0 differs from 0.0).
inline bool sameCurve(const ClotCurve &a, const ClotCurve &b)
{
    const QVector<ClotCurve::Segment> x = a.segments();
    const QVector<ClotCurve::Segment> y = b.segments();
    if (a.type() != b.type() || x.size() != y.size())
        return false;
    for (int s = 0; s < x.size(); ++s) {
        if (!sameBits(x.at(s).x0, y.at(s).x0) || !sameBits(x.at(s).dx, y.at(s).dx)
            || x.at(s).y.size() != y.at(s).y.size())
            return false;
        for (int i = 0; i < x.at(s).y.size(); ++i) {
            if (!sameBits(x.at(s).y.at(i), y.at(s).y.at(i)))
                return false;
        }
    }
    return true;
}

// A curve of count segments that share one vector of 2^20 values (8 MiB), and then, when
// lastValues is not 0, one segment of that many values: a blob of gigabytes in a few
// megabytes of memory.
inline QVector<ClotCurve::Segment> manySegments(int count, int lastValues)
{
    const QVector<double> values(1 << 20, 1.5);
    QVector<ClotCurve::Segment> segments(count, ClotCurve::Segment { 0.0, 0.5, values });
    if (lastValues > 0)
        segments.append({ 0.0, 0.5, QVector<double>(lastValues, 2.5) });
    return segments;
}

// Whether a byte array counts its bytes in 32 bits (Qt 5), so that a blob of 2 GiB or more
// is beyond it; one of a later Qt holds it, and building it would take gigabytes.
inline bool byteArrayHoldsUnder2GiB()
{
    return sizeof(QByteArray().size()) == sizeof(qint32);
}

} // namespace Curves

#endif // CURVES_H
