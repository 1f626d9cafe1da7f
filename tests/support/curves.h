#ifndef CURVES_H
#define CURVES_H

#include "clotcurve.h"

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

} // namespace Curves

#endif // CURVES_H
