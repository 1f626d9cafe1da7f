#include "clotcurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The OD conversion takes its baseline from this many units of x ...
const double baselineStartX = 3.0;
// ... and treats any signal below this floor as the floor itself ...
const double signalFloor = std::numeric_limits<double>::epsilon();
// ... and reports no optical density above this cap.
const double odCap = 5.0;

// qRound for the non-negative quotients of the OD window; a step small enough to push the
// quotient out of int's range saturates instead of overflowing.
int roundIndex(double d)
{
    if (d >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return qRound(d);
}

// The points of the segment that the OD conversion averages for its baseline: count points
// from index start. False when there is no such point: a step of 0 or below (or not a
// number), or a start that leaves the window's position undefined, gives no window, and so
// does a window that starts beyond the last point.
bool baselineIndices(const ClotCurve::Segment &segment, int *start, int *count)
{
    if (!(segment.dx > 0.0))
        return false;
    const double a = std::max(segment.x0, baselineStartX);
    const double offset = (a - segment.x0) / segment.dx;
    if (std::isnan(offset))
        return false;
    const int first = roundIndex(offset);
    const int per = roundIndex(1.0 / segment.dx);
    const int n = std::min(int(segment.y.size()) - first, std::max(1, per));
    if (n <= 0)
        return false;
    *start = first;
    *count = n;
    return true;
}

void convertToOD(ClotCurve::Segment &segment)
{
    const int c = segment.y.size();
    if (c == 0)
        return;
    double *y = segment.y.data();

    // Without a window to take a baseline from, every point reads as being before it.
    int start = 0;
    int n = 0;
    if (!baselineIndices(segment, &start, &n)) {
        std::fill(y, y + c, 0.0);
        return;
    }

    double sum = 0.0;
    for (int k = start; k < start + n; ++k)
        sum += y[k];
    const double baseline = sum / n;

    const int firstConverted = start + n / 2;
    std::fill(y, y + firstConverted, 0.0);
    for (int k = firstConverted; k < c; ++k)
        y[k] = std::min(std::log10(baseline / std::max(y[k], signalFloor)), odCap);
}

} // namespace

ClotCurve::ClotCurve()
    : pointType(Raw)
{ }

ClotCurve::PointType ClotCurve::type() const
{
    return PointType(pointType);
}

void ClotCurve::setType(PointType type)
{
    pointType = type;
}

QVector<ClotCurve::Segment> ClotCurve::segments() const
{
    return segmentVector;
}

void ClotCurve::setSegments(const QVector<Segment> &segments)
{
    segmentVector = segments;
}

bool ClotCurve::isEmpty() const
{
    return segmentVector.isEmpty();
}

int ClotCurve::size() const
{
    int count = 0;
    for (const Segment &segment : segmentVector)
        count += segment.y.size();
    return count;
}

// The segment that holds point i of the running index, with i turned into the index
// within that segment; nullptr when there is no such point (negative indices included).
const ClotCurve::Segment *ClotCurve::segmentOf(int &i) const
{
    if (i < 0)
        return nullptr;
    for (const Segment &segment : segmentVector) {
        if (i < segment.y.size())
            return &segment;
        i -= segment.y.size();
    }
    return nullptr;
}

double ClotCurve::x(int i) const
{
    const Segment *segment = segmentOf(i);
    return segment ? segment->x0 + double(i) * segment->dx : 0.0;
}

double ClotCurve::y(int i) const
{
    const Segment *segment = segmentOf(i);
    return segment ? segment->y.at(i) : 0.0;
}

void ClotCurve::append(const Segment &segment)
{
    segmentVector.append(segment);
}

void ClotCurve::append(double x0, double dx, const QVector<double> &y)
{
    segmentVector.append(Segment { x0, dx, y });
}

void ClotCurve::remove(int i, int n)
{
    // Negative positions and counts remove nothing.
    if (i < 0 || n <= 0)
        return;
    int s = 0;
    while (s < segmentVector.size() && n != 0) {
        const int c = segmentVector.at(s).y.size();
        if (i < c) {
            const int k = std::min(n, c - i);
            QVector<double> &y = segmentVector[s].y;
            y.remove(i, k);
            n -= k;
            if (y.isEmpty()) {
                segmentVector.remove(s);
                continue;
            }
        }
        i -= segmentVector.at(s).y.size();
        ++s;
    }
}

ClotCurve ClotCurve::simplified() const
{
    return *this;
}

bool ClotCurve::baselineWindow(double *from, double *to) const
{
    int start = 0;
    int n = 0;
    if (pointType != Raw || segmentVector.isEmpty()
        || !baselineIndices(segmentVector.first(), &start, &n))
        return false;
    const Segment &first = segmentVector.first();
    *from = first.x0 + double(start) * first.dx;
    *to = first.x0 + double(start + n - 1) * first.dx;
    return true;
}

ClotCurve ClotCurve::toType(PointType type) const
{
    if (type != OD || pointType != Raw)
        return *this;

    ClotCurve curve = simplified();
    curve.pointType = OD;
    if (!curve.segmentVector.isEmpty())
        convertToOD(curve.segmentVector.first());
    return curve;
}
