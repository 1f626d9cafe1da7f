#include "curvecsv.h"

#include <QLocale>
#include <QVector>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace CurveCsv {

namespace {

const char Header[] = "segment,index,x,y";
const double Inf = std::numeric_limits<double>::infinity();

template<typename T>
void appendNumber(QByteArray &out, T value)
{
    // std::to_chars writes the shortest form that reads back to the same double.
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, int(result.ptr - buffer));
}

// x of point k of a segment as ClotCurve computes it; the first point keeps x0 itself, so that
// a start of -0.0 is not turned into 0.0 by the addition.
double xOf(const ClotCurve::Segment &segment, int k)
{
    return k == 0 ? segment.x0 : segment.x0 + double(k) * segment.dx;
}

struct Field
{
    const char *begin;
    const char *end;

    bool isEmpty() const { return begin == end; }
    QString text() const { return QString::fromUtf8(begin, int(end - begin)); }
};

Field trimmed(const char *begin, const char *end)
{
    while (begin != end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end != begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    return { begin, end };
}

bool parseDouble(Field field, double *value)
{
    // A leading plus sign is common in instrument logs; std::from_chars takes none.
    if (field.end - field.begin > 1 && *field.begin == '+' && field.begin[1] != '-')
        ++field.begin;
    if (field.isEmpty())
        return false;
    const std::from_chars_result result = std::from_chars(field.begin, field.end, *value);
    return result.ec == std::errc() && result.ptr == field.end;
}

bool parseCount(Field field, int *value)
{
    if (field.isEmpty())
        return false;
    const std::from_chars_result result = std::from_chars(field.begin, field.end, *value);
    return result.ec == std::errc() && result.ptr == field.end && *value >= 0;
}

quint64 bitsOf(double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

double doubleOf(quint64 bits)
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The shortest decimal in [lo, hi], the one nearest their middle where several are as short:
// a p-digit decimal inside the range is the rounding of lo, of hi or of the middle to p digits.
double shortestIn(double lo, double hi)
{
    const double middle = lo + (hi - lo) / 2;
    for (int digits = 1; digits <= 17; ++digits) {
        double best = Inf;
        for (const double candidate : { middle, lo, hi }) {
            char buffer[32];
            const std::to_chars_result written =
                    std::to_chars(buffer, buffer + sizeof buffer, candidate,
                                  std::chars_format::scientific, digits - 1);
            double d = 0.0;
            std::from_chars(buffer, written.ptr, d);
            if (d >= lo && d <= hi && std::abs(d - middle) < std::abs(best - middle))
                best = d;
        }
        if (best != Inf)
            return best;
    }
    return middle;
}

// The step of a segment whose xs rise strictly from xs[0]. Each x0 + k * step rises with the
// step, so the steps that give back one x exactly form a range, and so do those that give back
// all of them; positive doubles are ordered as their bit patterns, which a bisection walks.
// Returns -1 with the position of the first x off an even spacing when there is none.
double stepOf(const QVector<double> &xs, int *offPoint)
{
    const int n = xs.size();
    if (n < 2)
        return 0.0;
    const double x0 = xs.first();
    auto allAtLeast = [&](double step) {
        for (int k = 1; k < n; ++k) {
            if (x0 + double(k) * step < xs.at(k))
                return false;
        }
        return true;
    };
    auto allAtMost = [&](double step) {
        for (int k = 1; k < n; ++k) {
            if (x0 + double(k) * step > xs.at(k))
                return false;
        }
        return true;
    };
    const quint64 infinity = bitsOf(std::numeric_limits<double>::infinity());
    quint64 a = 1, b = infinity; // the least step that reaches every x
    while (a < b) {
        const quint64 m = a + (b - a) / 2;
        if (allAtLeast(doubleOf(m)))
            b = m;
        else
            a = m + 1;
    }
    const quint64 lo = a;
    a = 0;
    b = infinity - 1; // the greatest step that passes none
    while (a < b) {
        const quint64 m = a + (b - a + 1) / 2;
        if (allAtMost(doubleOf(m)))
            a = m;
        else
            b = m - 1;
    }
    const quint64 hi = a;
    if (lo <= hi)
        return shortestIn(doubleOf(lo), doubleOf(hi));

    // xs written with fewer digits than a double holds: evenly spaced within 1 % of a step.
    // The mean step is off by an ulp or two where the exact step is a short decimal.
    const double mean = (xs.last() - x0) / double(n - 1);
    const double step = shortestIn(std::nextafter(std::nextafter(mean, 0.0), 0.0),
                                   std::nextafter(std::nextafter(mean, Inf), Inf));
    for (int k = 1; k < n; ++k) {
        if (std::abs(x0 + double(k) * step - xs.at(k)) > step / 100) {
            *offPoint = k;
            return -1.0;
        }
    }
    return step;
}

class Reader
{
public:
    explicit Reader(Error *error)
        : error(error)
    { }

    bool row(int line, Field segmentField, Field indexField, Field xField, Field yField);
    bool finish();

    QVector<ClotCurve::Segment> segments;

private:
    bool fail(int line, const QString &message)
    {
        error->line = line;
        error->message = message;
        return false;
    }
    bool finishSegment();

    Error *error;
    bool pointless = false; // the segment being read is a line without a point
    int index = 0; // running index of the next point
    QVector<double> xs; // of the segment being read
    QVector<int> lines; // the line of each of those points
};

bool Reader::row(int line, Field segmentField, Field indexField, Field xField, Field yField)
{
    int segment = 0;
    if (!parseCount(segmentField, &segment))
        return fail(line,
                    QStringLiteral("segment \"%1\" is not a number of 0 or more")
                            .arg(segmentField.text()));
    const int current = segments.size() - 1;
    if (segment == current + 1) {
        if (!finishSegment())
            return false;
        segments.append(ClotCurve::Segment { 0.0, 0.0, {} });
        pointless = false;
    } else if (segment != current) {
        return fail(line,
                    current < 0 ? QStringLiteral("segment %1 where 0 was expected: segments are "
                                                 "numbered 0, 1, 2, ... in order")
                                          .arg(segment)
                                : QStringLiteral("segment %1 where %2 or %3 was expected: "
                                                 "segments are numbered 0, 1, 2, ... in order")
                                          .arg(segment)
                                          .arg(current)
                                          .arg(current + 1));
    } else if (pointless || indexField.isEmpty()) {
        return fail(line,
                    QStringLiteral("segment %1 has a line without a point, which must be the "
                                   "only line of its segment")
                            .arg(segment));
    }
    ClotCurve::Segment &target = segments.last();

    if (indexField.isEmpty()) {
        // A segment without points: its x, if any, is its start.
        if (!yField.isEmpty())
            return fail(line,
                        QStringLiteral("a line without an index (a segment without "
                                       "points) must have no y"));
        if (!xField.isEmpty() && (!parseDouble(xField, &target.x0) || !std::isfinite(target.x0)))
            return fail(line, QStringLiteral("x \"%1\" is not a finite number").arg(xField.text()));
        pointless = true;
        return true;
    }

    int i = 0;
    if (!parseCount(indexField, &i))
        return fail(
                line,
                QStringLiteral("index \"%1\" is not a number of 0 or more").arg(indexField.text()));
    if (i != index)
        return fail(line,
                    QStringLiteral("index %1 where %2 was expected: the points are numbered "
                                   "0, 1, 2, ... across the segments")
                            .arg(i)
                            .arg(index));
    double x = 0.0;
    if (!parseDouble(xField, &x) || !std::isfinite(x))
        return fail(line, QStringLiteral("x \"%1\" is not a finite number").arg(xField.text()));
    if (!xs.isEmpty() && !(x > xs.last()))
        return fail(line,
                    QStringLiteral("x %1 does not rise above the x %2 of the point before: "
                                   "x rises within a segment")
                            .arg(xField.text())
                            .arg(xs.last()));
    double y = 0.0;
    if (!parseDouble(yField, &y))
        return fail(line, QStringLiteral("y \"%1\" is not a number").arg(yField.text()));
    if (index == std::numeric_limits<int>::max())
        return fail(line, QStringLiteral("too many points"));
    ++index;
    xs.append(x);
    lines.append(line);
    target.y.append(y);
    return true;
}

bool Reader::finishSegment()
{
    if (segments.isEmpty() || pointless)
        return true;
    ClotCurve::Segment &segment = segments.last();
    // Each x comes back as x0 + k * step: where x lies further from x0 than the largest
    // double, neither the step nor the spacing it is checked against can be represented.
    for (int k = 1; k < xs.size(); ++k) {
        if (!std::isfinite(xs.at(k) - xs.first()))
            return fail(
                    lines.at(k),
                    QStringLiteral("the step of segment %1 cannot be represented: x %2 lies "
                                   "further from the segment's start at x %3 than the "
                                   "largest double")
                            .arg(segments.size() - 1)
                            .arg(QString::number(xs.at(k), 'g', QLocale::FloatingPointShortest),
                                 QString::number(xs.first(), 'g', QLocale::FloatingPointShortest)));
    }
    int off = 0;
    const double step = stepOf(xs, &off);
    if (step < 0.0) {
        const double expected =
                xs.first() + double(off) * (xs.last() - xs.first()) / (xs.size() - 1);
        return fail(lines.at(off),
                    QStringLiteral("x %1 is off the even spacing of segment %2 (about %3 "
                                   "expected): the points of a segment lie a fixed step apart")
                            .arg(xs.at(off), 0, 'g', 17)
                            .arg(segments.size() - 1)
                            .arg(expected, 0, 'g', 10));
    }
    segment.x0 = xs.first();
    segment.dx = step;
    segment.y.squeeze();
    xs.clear();
    lines.clear();
    return true;
}

bool Reader::finish()
{
    return finishSegment();
}

} // namespace

QByteArray write(const ClotCurve &curve)
{
    const QVector<ClotCurve::Segment> segments = curve.segments();
    QByteArray out;
    out.reserve(int(std::min<qint64>(qint64(curve.size()) * 48 + 64, 1 << 30)));
    out.append(Header).append('\n');
    int index = 0;
    for (int s = 0; s < segments.size(); ++s) {
        const ClotCurve::Segment &segment = segments.at(s);
        if (segment.y.isEmpty()) {
            appendNumber(out, s);
            out.append(",,");
            appendNumber(out, segment.x0);
            out.append(",\n");
            continue;
        }
        for (int k = 0; k < segment.y.size(); ++k) {
            appendNumber(out, s);
            out.append(',');
            appendNumber(out, index++);
            out.append(',');
            appendNumber(out, xOf(segment, k));
            out.append(',');
            appendNumber(out, segment.y.at(k));
            out.append('\n');
        }
    }
    return out;
}

bool read(const QByteArray &text, ClotCurve::PointType type, ClotCurve *curve, Error *error)
{
    const char *p = text.constData();
    const char *const end = p + text.size();
    if (text.startsWith("\xEF\xBB\xBF"))
        p += 3;

    Reader reader(error);
    bool headerSeen = false;
    for (int line = 1; p < end; ++line) {
        const char *eol = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!eol)
            eol = end;
        const char *lineEnd = eol;
        if (lineEnd != p && lineEnd[-1] == '\r')
            --lineEnd;
        const char *const lineBegin = p;
        p = eol + 1;
        if (trimmed(lineBegin, lineEnd).isEmpty())
            continue;

        Field fields[4];
        int count = 0;
        for (const char *f = lineBegin;; ++count) {
            const char *comma = static_cast<const char *>(std::memchr(f, ',', size_t(lineEnd - f)));
            if (count < 4)
                fields[count] = trimmed(f, comma ? comma : lineEnd);
            if (!comma) {
                ++count;
                break;
            }
            f = comma + 1;
        }

        if (!headerSeen) {
            const QByteArray header = QByteArray(lineBegin, int(lineEnd - lineBegin))
                                              .replace(' ', "")
                                              .replace('\t', "")
                                              .toLower();
            if (header != Header) {
                error->line = line;
                error->message =
                        QStringLiteral("expected the header \"%1\"").arg(QLatin1String(Header));
                return false;
            }
            headerSeen = true;
            continue;
        }
        if (count != 4) {
            error->line = line;
            error->message = QStringLiteral("%1 fields where 4 (segment,index,x,y) were expected")
                                     .arg(count);
            return false;
        }
        if (!reader.row(line, fields[0], fields[1], fields[2], fields[3]))
            return false;
    }
    if (!headerSeen) {
        error->line = 0;
        error->message = QStringLiteral("the file is empty: expected the header \"%1\"")
                                 .arg(QLatin1String(Header));
        return false;
    }
    if (!reader.finish())
        return false;

    curve->setType(type);
    curve->setSegments(reader.segments);
    return true;
}

} // namespace CurveCsv
