/*
 * Tests ClotCurve, a curve of segments, each with a start x0, a step dx and values y. Points are
 * numbered across all segments, and a point's x is x0 plus its position in its segment times dx.
 * The tests cover lookup and removal across segment boundaries, segments without points, and
 * toType(). toType() turns a raw curve into OD values against a baseline, the mean of the window
 * that baselineWindow() reports. Each point from the window's middle on becomes log10(baseline /
 * signal), capped at 5.0, and each earlier point becomes 0.0. Values from ramp() let each expected
 * number be worked out from its index.
 */
#include "clotcurve.h"
#include "messages.h"

#include <QtTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(ClotCurve)
Q_DECLARE_METATYPE(ClotCurve::PointType)

namespace {

// Zero and negative signals are replaced by eps, as the floor rows of toTypeRatio_data() expect.
const double eps = std::numeric_limits<double>::epsilon();
const double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Values 1, 2, ... c: every point tells its own index.
QVector<double> ramp(int c, double first = 1.0)
{
    QVector<double> y(c);
    for (int k = 0; k < c; ++k)
        y[k] = first + k;
    return y;
}

// Segments {x0 0.0, dx 0.1, y 1..5} and {x0 10.0, dx 0.5, y 6..8}.
ClotCurve twoSegments()
{
    ClotCurve curve;
    curve.append(0.0, 0.1, ramp(5));
    curve.append(ClotCurve::Segment { 10.0, 0.5, ramp(3, 6.0) });
    return curve;
}

// The same points with a segment of no points between the two.
ClotCurve twoSegmentsWithEmptyBetween()
{
    ClotCurve curve;
    curve.append(0.0, 0.1, ramp(5));
    curve.append(5.0, 1.0, {});
    curve.append(10.0, 0.5, ramp(3, 6.0));
    return curve;
}

// These helpers compare curves by segment starts and values; dx is checked on its own where it
// matters.
QVector<double> startsOf(const ClotCurve &curve)
{
    QVector<double> starts;
    for (const ClotCurve::Segment &segment : curve.segments())
        starts.append(segment.x0);
    return starts;
}

QVector<QVector<double>> valuesOf(const ClotCurve &curve)
{
    QVector<QVector<double>> values;
    for (const ClotCurve::Segment &segment : curve.segments())
        values.append(segment.y);
    return values;
}

} // namespace

class tst_ClotCurve : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestMessages::install(); }
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void defaultCurve();
    void emptySegment();
    void segmentsRoundTrip();
    void setTypeKeepsValues();
    void lookup_data();
    void lookup();
    void remove_data();
    void remove();
    void removeLeavesCopies();
    void simplified();
    void toTypeWindow_data();
    void toTypeWindow();
    void toTypeRatio_data();
    void toTypeRatio();
    void toTypeBeforeWindow_data();
    void toTypeBeforeWindow();
    void toTypeNoSegments();
    void toTypeOtherRequests_data();
    void toTypeOtherRequests();
    void toTypeKeepsSourceAndLaterSegments();
    void toTypeWithoutWindow_data();
    void toTypeWithoutWindow();
    void baselineWindow_data();
    void baselineWindow();
    void baselineWindowOfOtherTypes_data();
    void baselineWindowOfOtherTypes();
};

void tst_ClotCurve::defaultCurve()
{
    // A new curve is Raw with no segments, and an index without a point gives 0.0 for both x and
    // y.
    const ClotCurve curve;
    QCOMPARE(curve.type(), ClotCurve::Raw);
    QVERIFY(curve.isEmpty());
    QCOMPARE(curve.size(), 0);
    QCOMPARE(curve.x(0), 0.0);
    QCOMPARE(curve.y(0), 0.0);
    QVERIFY(curve.segments().isEmpty());
}

void tst_ClotCurve::emptySegment()
{
    ClotCurve curve;
    // A segment without points makes the curve non-empty while size() stays 0: isEmpty() counts
    // segments and size() counts points.
    curve.append(1.0, 0.1, {});
    QVERIFY(!curve.isEmpty());
    QCOMPARE(curve.size(), 0);
    QCOMPARE(curve.x(0), 0.0);
    QCOMPARE(curve.segments().size(), 1);
}

void tst_ClotCurve::segmentsRoundTrip()
{
    QVector<ClotCurve::Segment> segments;
    segments.append({ 2.0, 0.25, { 4.0, 5.0 } });
    segments.append({ 7.0, 1.0, { 6.0 } });

    ClotCurve curve = twoSegments();
    // setSegments replaces the two segments that twoSegments() had instead of adding to them.
    curve.setSegments(segments);
    QCOMPARE(startsOf(curve), QVector<double>({ 2.0, 7.0 }));
    QCOMPARE(valuesOf(curve), QVector<QVector<double>>({ { 4.0, 5.0 }, { 6.0 } }));
    QCOMPARE(curve.segments().at(0).dx, 0.25);
    QCOMPARE(curve.size(), 3);

    // The curve holds its own segments: changing the argument afterwards changes nothing.
    segments[0].y[0] = -1.0;
    segments.removeLast();
    QCOMPARE(curve.y(0), 4.0);
    QCOMPARE(curve.size(), 3);

    // An empty list leaves no segments, so the curve becomes empty.
    curve.setSegments({});
    QVERIFY(curve.isEmpty());
}

void tst_ClotCurve::setTypeKeepsValues()
{
    ClotCurve curve = twoSegments();
    // setType only relabels the curve; its values stay as they were.
    curve.setType(ClotCurve::OD);
    QCOMPARE(curve.type(), ClotCurve::OD);
    QCOMPARE(valuesOf(curve), valuesOf(twoSegments()));
}

void tst_ClotCurve::lookup_data()
{
    QTest::addColumn<ClotCurve>("curve");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    // twoSegments() holds 8 points. Indices 0..4 lie in the first segment at x 0.0 + k × 0.1, and
    // indices 5..7 in the second at 10.0 + k × 0.5, so index 7 is at 10.0 + 2 × 0.5 = 11.0.
    const ClotCurve two = twoSegments();
    QTest::newRow("first-point") << two << 0 << 0.0 << 1.0;
    QTest::newRow("inside-first") << two << 2 << 0.2 << 3.0;
    QTest::newRow("last-of-first") << two << 4 << 0.4 << 5.0;
    QTest::newRow("first-of-second") << two << 5 << 10.0 << 6.0;
    QTest::newRow("last-point") << two << 7 << 11.0 << 8.0;
    // Any index outside 0..7, the int extremes included, gives 0.0 for both x and y.
    QTest::newRow("one-past-end") << two << 8 << 0.0 << 0.0;
    QTest::newRow("far-past-end") << two << std::numeric_limits<int>::max() << 0.0 << 0.0;
    QTest::newRow("negative-index") << two << -1 << 0.0 << 0.0;
    QTest::newRow("most-negative-index") << two << std::numeric_limits<int>::min() << 0.0 << 0.0;

    const ClotCurve gap = twoSegmentsWithEmptyBetween();
    // The empty segment adds no index: point 5 is still the last segment's first point, at 10.0.
    QTest::newRow("empty-segment-skipped-last") << gap << 4 << 0.4 << 5.0;
    QTest::newRow("empty-segment-skipped-next") << gap << 5 << 10.0 << 6.0;
    QTest::newRow("empty-segment-end") << gap << 8 << 0.0 << 0.0;
}

void tst_ClotCurve::lookup()
{
    QFETCH(ClotCurve, curve);
    QFETCH(int, index);
    QFETCH(double, x);
    QFETCH(double, y);

    // Both curves hold 8 points; the empty segment counts none.
    QCOMPARE(curve.size(), 8);
    QCOMPARE(curve.x(index), x);
    QCOMPARE(curve.y(index), y);
}

void tst_ClotCurve::remove_data()
{
    QTest::addColumn<ClotCurve>("curve");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<double>>("starts");
    QTest::addColumn<QVector<QVector<double>>>("values");

    const ClotCurve two = twoSegments();
    const QVector<double> bothStarts { 0.0, 10.0 };
    const QVector<QVector<double>> unchanged { { 1, 2, 3, 4, 5 }, { 6, 7, 8 } };

    // Index 3 with count 4 takes points 3 and 4 from the first segment and 5 and 6 from the
    // second. That leaves {1, 2, 3} and {8}, and both segments keep their starts.
    QTest::newRow("across-boundary")
            << two << 3 << 4 << bothStarts << QVector<QVector<double>> { { 1, 2, 3 }, { 8 } };
    // A segment that a removal empties is dropped, so only the start 10.0 remains.
    QTest::newRow("whole-first-segment") << two << 0 << 5 << QVector<double> { 10.0 }
                                         << QVector<QVector<double>> { { 6, 7, 8 } };
    QTest::newRow("first-segment-and-one-more")
            << two << 0 << 6 << QVector<double> { 10.0 } << QVector<QVector<double>> { { 7, 8 } };
    QTest::newRow("inside-first") << two << 1 << 2 << bothStarts
                                  << QVector<QVector<double>> { { 1, 4, 5 }, { 6, 7, 8 } };
    QTest::newRow("inside-second") << two << 6 << 1 << bothStarts
                                   << QVector<QVector<double>> { { 1, 2, 3, 4, 5 }, { 6, 8 } };
    QTest::newRow("whole-second-segment") << two << 5 << 3 << QVector<double> { 0.0 }
                                          << QVector<QVector<double>> { { 1, 2, 3, 4, 5 } };
    // A count past the end stops at the last point: from index 2 it removes points 2..7, which
    // empties and drops the second segment.
    QTest::newRow("count-beyond-end")
            << two << 2 << 100 << QVector<double> { 0.0 } << QVector<QVector<double>> { { 1, 2 } };
    QTest::newRow("everything") << two << 0 << 8 << QVector<double>() << QVector<QVector<double>>();
    // A zero count, a start of 8 just past the last point, a negative index and a negative count
    // each leave the curve unchanged.
    QTest::newRow("zero-count") << two << 2 << 0 << bothStarts << unchanged;
    QTest::newRow("start-past-end") << two << 8 << 3 << bothStarts << unchanged;
    QTest::newRow("negative-index") << two << -1 << 3 << bothStarts << unchanged;
    QTest::newRow("negative-count") << two << 1 << -2 << bothStarts << unchanged;

    // A segment of no points is dropped only when a removal empties it, not when it is passed.
    const ClotCurve gap = twoSegmentsWithEmptyBetween();
    // Points 3 and 4 go from the first segment and points 5 and 6 from the last; the empty segment
    // between them keeps its start 5.0.
    QTest::newRow("across-empty-segment") << gap << 3 << 4 << QVector<double> { 0.0, 5.0, 10.0 }
                                          << QVector<QVector<double>> { { 1, 2, 3 }, {}, { 8 } };
    QTest::newRow("first-segment-before-empty") << gap << 0 << 5 << QVector<double> { 5.0, 10.0 }
                                                << QVector<QVector<double>> { {}, { 6, 7, 8 } };
}

void tst_ClotCurve::remove()
{
    QFETCH(ClotCurve, curve);
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(QVector<double>, starts);
    QFETCH(QVector<QVector<double>>, values);

    curve.remove(index, count);
    QCOMPARE(startsOf(curve), starts);
    QCOMPARE(valuesOf(curve), values);
    // isEmpty() follows the segments that are left, so removing every point leaves an empty curve.
    QCOMPARE(curve.isEmpty(), starts.isEmpty());
}

void tst_ClotCurve::removeLeavesCopies()
{
    ClotCurve curve = twoSegments();
    const ClotCurve copy = curve;
    curve.remove(3, 4);

    // Moved points take their x from their new place in the segment.
    QCOMPARE(curve.x(3), 10.0);
    QCOMPARE(curve.y(3), 8.0);
    // The copy taken before the removal still has all 8 points.
    QCOMPARE(valuesOf(copy), valuesOf(twoSegments()));
    QCOMPARE(copy.size(), 8);
}

void tst_ClotCurve::simplified()
{
    ClotCurve curve = twoSegments();
    curve.setType(ClotCurve::OD);
    // For this curve, simplified() keeps the type and every segment's start and values.
    const ClotCurve simple = curve.simplified();
    QCOMPARE(simple.type(), ClotCurve::OD);
    QCOMPARE(startsOf(simple), startsOf(curve));
    QCOMPARE(valuesOf(simple), valuesOf(curve));
}

// The window is read from the result: values are 1, 2, ... so the baseline is the mean of
// the window's indices plus one, and every value below the half-window is zero.
void tst_ClotCurve::toTypeWindow_data()
{
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("dx");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("window");

    // The window starts at x 3.0, which is index 3.0 / 0.1 = 30, and covers ten points up to 3.9.
    QTest::newRow("step-0.1-from-0") << 0.0 << 0.1 << 100 << 30 << 10;
    // A curve that starts at or after 3.0 has its window begin at its first point.
    QTest::newRow("starts-at-3") << 3.0 << 0.1 << 50 << 0 << 10;
    QTest::newRow("starts-after-3") << 5.0 << 0.1 << 50 << 0 << 10;
    QTest::newRow("step-0.5") << 0.0 << 0.5 << 20 << 6 << 2;
    QTest::newRow("offset-start") << 1.1 << 0.25 << 20 << 8 << 4;
    // (3.0 − 0.0) / 0.4 = 7.5 rounds up to index 8, at x 3.2, and the window holds three points up
    // to 4.0.
    QTest::newRow("half-rounds-up") << 0.0 << 0.4 << 20 << 8 << 3;
    // With a step of 4.0, 3.0 / 4.0 = 0.75 rounds to index 1, at x 4.0, and the window keeps one
    // point.
    QTest::newRow("step-above-2") << 0.0 << 4.0 << 5 << 1 << 1;
    // 33 points end at index 32, so the window of ten is cut to indices 30..32.
    QTest::newRow("window-cut-by-end") << 0.0 << 0.1 << 33 << 30 << 3;
    QTest::newRow("one-point-in-window") << 0.0 << 0.1 << 31 << 30 << 1;
    // (3.0 − (−1.0)) / 0.5 = 8 gives the start index, and two points cover the window.
    QTest::newRow("negative-start") << -1.0 << 0.5 << 20 << 8 << 2;
    // An infinite step puts the window at index 0 with one point.
    QTest::newRow("infinite-step") << 0.0 << infinity << 5 << 0 << 1;
}

void tst_ClotCurve::toTypeWindow()
{
    QFETCH(double, x0);
    QFETCH(double, dx);
    QFETCH(int, count);
    QFETCH(int, start);
    QFETCH(int, window);

    ClotCurve raw;
    raw.append(x0, dx, ramp(count));
    const ClotCurve od = raw.toType(ClotCurve::OD);

    QCOMPARE(od.type(), ClotCurve::OD);
    QCOMPARE(od.size(), count);
    QCOMPARE(od.x(count - 1), raw.x(count - 1));
    // The mean of the ramp values start + 1 through start + window: with start 30 and window 10 it
    // is 31 + 4.5 = 35.5.
    const double baseline = start + 1 + (window - 1) / 2.0;
    // The window's middle point by integer division: 30 + 10 / 2 = 35 is the first converted
    // point, and a window of three from 30 gives 31.
    const int firstConverted = start + window / 2;
    for (int k = 0; k < count; ++k) {
        // In the first row point 35 expects log10(35.5 / 36), slightly below zero, and points
        // 0..34 expect 0.0.
        const double expected =
                k < firstConverted ? 0.0 : std::min(std::log10(baseline / (k + 1)), 5.0);
        // qFuzzyCompare cannot compare against 0.0, so both sides are shifted by 1.0.
        QVERIFY2(qFuzzyCompare(1.0 + od.y(k), 1.0 + expected),
                 qPrintable(QStringLiteral("index %1: %2, expected %3")
                                    .arg(k)
                                    .arg(od.y(k))
                                    .arg(expected)));
    }
}

// One segment from x = 3.0 with a step of 1.0: the window is point 0 alone, so point 0 is
// the baseline and point 1 is converted against it.
void tst_ClotCurve::toTypeRatio_data()
{
    QTest::addColumn<double>("baseline");
    QTest::addColumn<double>("signal");
    QTest::addColumn<double>("od");

    QTest::newRow("equal-to-baseline") << 2.5 << 2.5 << 0.0;
    // OD is log10(baseline / signal): 100 / 10 gives 1, and 1 / 10 gives −1.
    QTest::newRow("one-tenth") << 100.0 << 10.0 << 1.0;
    QTest::newRow("ten-times") << 1.0 << 10.0 << -1.0;
    // Results above 5.0 are capped at 5.0, while log10(99999) stays just under the cap.
    QTest::newRow("capped") << 1e6 << 1.0 << 5.0;
    QTest::newRow("just-below-cap") << 99999.0 << 1.0 << std::log10(99999.0);
    // A zero or negative signal becomes eps, so 1 / eps gives about 15.7, which is capped at 5.0.
    QTest::newRow("zero-signal-floored") << 1.0 << 0.0 << 5.0;
    QTest::newRow("negative-signal-floored") << 1.0 << -3.0 << 5.0;
    // 1e-10 / eps is about 4.5e5, above the cap, while 1e-12 / eps is about 4.5e3, whose log10 of
    // about 3.65 is kept.
    QTest::newRow("floor-small-baseline-capped") << 1e-10 << 0.0 << 5.0;
    QTest::newRow("floor-tiny-baseline") << 1e-12 << 0.0 << std::log10(1e-12 / eps);
    // The baseline gets no floor: 0 gives log10(0) = −infinity, a negative baseline gives NaN, and
    // an infinite one gives infinity, capped at 5.0.
    QTest::newRow("zero-baseline") << 0.0 << 1.0 << -infinity;
    QTest::newRow("negative-baseline") << -1.0 << 1.0 << notANumber;
    // NaN in either place comes through as NaN.
    QTest::newRow("nan-signal") << 1.0 << notANumber << notANumber;
    QTest::newRow("nan-baseline") << notANumber << 1.0 << notANumber;
    QTest::newRow("infinite-baseline") << infinity << 1.0 << 5.0;
}

void tst_ClotCurve::toTypeRatio()
{
    QFETCH(double, baseline);
    QFETCH(double, signal);
    QFETCH(double, od);

    ClotCurve raw;
    raw.append(3.0, 1.0, { baseline, signal });
    const ClotCurve converted = raw.toType(ClotCurve::OD);
    QCOMPARE(converted.size(), 2);
    // Point 1 is the signal measured against point 0 alone.
    QCOMPARE(converted.y(1), od);
}

void tst_ClotCurve::toTypeBeforeWindow_data()
{
    QTest::addColumn<int>("count");

    // 30 points at a step of 0.1 end at x 2.9, before the window's place at 3.0, so no point has a
    // baseline.
    QTest::newRow("30-points") << 30;
    QTest::newRow("one-point") << 1;
    QTest::newRow("no-points") << 0;
}

void tst_ClotCurve::toTypeBeforeWindow()
{
    QFETCH(int, count);

    ClotCurve raw;
    raw.append(0.0, 0.1, ramp(count));
    const ClotCurve od = raw.toType(ClotCurve::OD);
    QCOMPARE(od.type(), ClotCurve::OD);
    // Even with no points, the single segment is kept and holds count zeros.
    QCOMPARE(valuesOf(od), QVector<QVector<double>>({ QVector<double>(count, 0.0) }));
}

void tst_ClotCurve::toTypeNoSegments()
{
    // A curve without segments still takes the OD type.
    const ClotCurve od = ClotCurve().toType(ClotCurve::OD);
    QCOMPARE(od.type(), ClotCurve::OD);
    QVERIFY(od.isEmpty());
}

void tst_ClotCurve::toTypeOtherRequests_data()
{
    QTest::addColumn<ClotCurve::PointType>("from");
    QTest::addColumn<ClotCurve::PointType>("to");

    // Only Raw to OD converts; every other pair returns the curve as it was, with its own type,
    // even an unknown one such as 7.
    QTest::newRow("od-to-raw") << ClotCurve::OD << ClotCurve::Raw;
    QTest::newRow("od-to-od") << ClotCurve::OD << ClotCurve::OD;
    QTest::newRow("raw-to-raw") << ClotCurve::Raw << ClotCurve::Raw;
    QTest::newRow("raw-to-unknown") << ClotCurve::Raw << ClotCurve::PointType(7);
    QTest::newRow("unknown-to-od") << ClotCurve::PointType(7) << ClotCurve::OD;
}

void tst_ClotCurve::toTypeOtherRequests()
{
    QFETCH(ClotCurve::PointType, from);
    QFETCH(ClotCurve::PointType, to);

    ClotCurve curve;
    curve.append(0.0, 0.1, ramp(50));
    curve.setType(from);
    const ClotCurve result = curve.toType(to);
    // The result keeps from's type, not the requested one.
    QCOMPARE(result.type(), from);
    QCOMPARE(valuesOf(result), valuesOf(curve));
    QCOMPARE(startsOf(result), startsOf(curve));
}

void tst_ClotCurve::toTypeKeepsSourceAndLaterSegments()
{
    ClotCurve raw;
    // 40 points reach x 3.9, so the window is indices 30..39, the baseline is 35.5 and index 35 is
    // the first converted point.
    raw.append(0.0, 0.1, ramp(40));
    // The second segment stays raw: its values 0.0 and 3.0 come through unchanged.
    raw.append(20.0, 0.5, { 0.0, 3.0 });
    const QVector<QVector<double>> before = valuesOf(raw);

    const ClotCurve od = raw.toType(ClotCurve::OD);
    // toType returns a new curve and leaves raw as it was.
    QCOMPARE(raw.type(), ClotCurve::Raw);
    QCOMPARE(valuesOf(raw), before);
    QCOMPARE(od.segments().size(), 2);
    QCOMPARE(od.segments().at(1).y, QVector<double>({ 0.0, 3.0 }));
    // Index 40 is the second segment's first point, at its start 20.0.
    QCOMPARE(od.x(40), 20.0);
    QCOMPARE(od.y(34), 0.0);
    // The baseline 35.5 against the ramp's value 36 at index 35.
    QCOMPARE(od.y(35), std::log10(35.5 / 36.0));
}

// Steps of 0 or below and starts that leave the window's place undefined give no window for
// a baseline; so does a step so small that the window's start lies beyond any point. Every
// value becomes 0.0.
void tst_ClotCurve::toTypeWithoutWindow_data()
{
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("dx");

    QTest::newRow("zero-step") << 0.0 << 0.0;
    // A zero step gives no window even when the curve starts after 3.0.
    QTest::newRow("zero-step-after-3") << 4.0 << 0.0;
    QTest::newRow("negative-step") << 0.0 << -0.1;
    QTest::newRow("nan-step") << 0.0 << notANumber;
    QTest::newRow("nan-start") << notANumber << 0.1;
    QTest::newRow("minus-infinite-start") << -infinity << 0.1;
    QTest::newRow("infinite-start") << infinity << 0.1;
    // 3.0 / 1e-300 is about 3e300, far beyond int, so the window's start has no index; a start of
    // −1e300 does the same.
    QTest::newRow("tiny-step") << 0.0 << 1e-300;
    QTest::newRow("far-start") << -1e300 << 0.1;
}

void tst_ClotCurve::toTypeWithoutWindow()
{
    QFETCH(double, x0);
    QFETCH(double, dx);

    ClotCurve raw;
    raw.append(x0, dx, ramp(50));
    const ClotCurve od = raw.toType(ClotCurve::OD);
    QCOMPARE(od.type(), ClotCurve::OD);
    QCOMPARE(valuesOf(od), QVector<QVector<double>>({ QVector<double>(50, 0.0) }));
}

// The window that baselineWindow() reports is the one toType() averages: the first converted
// point is the one in its middle, and its value is the signal against the window's mean.
void tst_ClotCurve::baselineWindow_data()
{
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("dx");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");

    QTest::newRow("step-0.1-from-0") << 0.0 << 0.1 << 100 << true << 3.0 << 3.9;
    QTest::newRow("starts-at-3") << 3.0 << 0.1 << 50 << true << 3.0 << 3.9;
    QTest::newRow("starts-after-3") << 5.0 << 0.1 << 50 << true << 5.0 << 5.9;
    // 7.5 rounds up to index 8, at 3.2, and the window of three points runs to 4.0.
    QTest::newRow("offset-half-rounds-up") << 0.0 << 0.4 << 20 << true << 3.2 << 4.0;
    // 3.0 / 0.7 ≈ 4.29 rounds to index 4, at x 2.8 below 3.0, and the window is that single point.
    QTest::newRow("offset-below-half") << 0.0 << 0.7 << 20 << true << 2.8 << 2.8;
    // (3.0 − 1.0) / 0.4 = 5 lands exactly on 3.0, and the window runs to 3.8, three points.
    QTest::newRow("per-unit-half-rounds-up") << 1.0 << 0.4 << 20 << true << 3.0 << 3.8;
    QTest::newRow("step-above-2") << 0.0 << 4.0 << 5 << true << 4.0 << 4.0;
    QTest::newRow("window-cut-by-end") << 0.0 << 0.1 << 33 << true << 3.0 << 3.2;
    QTest::newRow("one-point-in-window") << 0.0 << 0.1 << 31 << true << 3.0 << 3.0;
    // 30 points end at 2.9, so the window's start at index 30 lies past them; the second segment
    // at 20.0 does not supply a window either.
    QTest::newRow("starts-after-last-point") << 0.0 << 0.1 << 30 << false << 0.0 << 0.0;
    QTest::newRow("zero-step") << 0.0 << 0.0 << 50 << false << 0.0 << 0.0;
    QTest::newRow("negative-step") << 0.0 << -0.1 << 50 << false << 0.0 << 0.0;
    QTest::newRow("nan-step") << 0.0 << notANumber << 50 << false << 0.0 << 0.0;
    QTest::newRow("nan-start") << notANumber << 0.1 << 50 << false << 0.0 << 0.0;
    QTest::newRow("infinite-start-nan-offset") << infinity << 0.1 << 50 << false << 0.0 << 0.0;
    QTest::newRow("minus-infinite-start") << -infinity << 0.1 << 50 << false << 0.0 << 0.0;
    QTest::newRow("offset-beyond-int") << 0.0 << 1e-300 << 50 << false << 0.0 << 0.0;
    QTest::newRow("far-start") << -1e300 << 0.1 << 50 << false << 0.0 << 0.0;
    // A first segment without points gives no window, although the second segment has points.
    QTest::newRow("no-points") << 0.0 << 0.1 << 0 << false << 0.0 << 0.0;
}

void tst_ClotCurve::baselineWindow()
{
    QFETCH(double, x0);
    QFETCH(double, dx);
    QFETCH(int, count);
    QFETCH(bool, found);
    QFETCH(double, from);
    QFETCH(double, to);

    ClotCurve raw;
    raw.append(x0, dx, ramp(count));
    // Every row adds a second segment at 20.0; the expectations show that the window comes from
    // the first segment alone.
    raw.append(20.0, 0.5, ramp(3));
    // −1.0 marks the out-parameters, which have to stay untouched when no window is found.
    double first = -1.0;
    double last = -1.0;
    QCOMPARE(raw.baselineWindow(&first, &last), found);
    const ClotCurve od = raw.toType(ClotCurve::OD);
    if (!found) {
        QCOMPARE(first, -1.0);
        QCOMPARE(last, -1.0);
        // Without a window the whole first segment becomes zeros.
        QCOMPARE(valuesOf(od).first(), QVector<double>(count, 0.0));
        return;
    }
    // Compared with a tolerance because the x values come from x0 + k × dx in floating point.
    QVERIFY2(qFuzzyCompare(first, from) && qFuzzyCompare(last, to),
             qPrintable(QStringLiteral("%1 .. %2").arg(first).arg(last)));

    // The window's points by their index; the ramp's value at index k is k + 1.
    const int start = std::isinf(dx) ? 0 : qRound((first - x0) / dx);
    const int n = std::isinf(dx) ? 1 : qRound((last - first) / dx) + 1;
    // In that example the mean of ramp values 31..33 is 32, and the middle index 30 + 3 / 2 = 31
    // holds the value 32, so its OD is log10(32 / 32) = 0.
    const double baseline = start + 1 + (n - 1) / 2.0;
    const int middle = start + n / 2;
    // A middle at index 0 has no point before it to check.
    if (middle > 0)
        QCOMPARE(od.y(middle - 1), 0.0);
    if (middle < count)
        QVERIFY(qFuzzyCompare(od.y(middle), std::log10(baseline / (middle + 1))));
}

// Only a raw curve has a window: toType() converts no other.
void tst_ClotCurve::baselineWindowOfOtherTypes_data()
{
    QTest::addColumn<ClotCurve::PointType>("type");

    QTest::newRow("od") << ClotCurve::OD;
    QTest::newRow("unknown") << ClotCurve::PointType(7);
}

void tst_ClotCurve::baselineWindowOfOtherTypes()
{
    QFETCH(ClotCurve::PointType, type);

    ClotCurve curve;
    curve.append(0.0, 0.1, ramp(50));
    curve.setType(type);
    double from = -1.0;
    double to = -1.0;
    QVERIFY(!curve.baselineWindow(&from, &to));
    QCOMPARE(from, -1.0);
    // A default curve has no segments and so no window.
    QVERIFY(!ClotCurve().baselineWindow(&from, &to));
}

QTEST_GUILESS_MAIN(tst_ClotCurve)
#include "tst_clotcurve.moc"
