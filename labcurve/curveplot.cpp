/*
 * Draws a clot curve as a plot on a QPainter and writes it as PNG, SVG or PDF. write() chooses the
 * paint device, a text unit scaled to the picture and a thinning column width, then calls paint().
 * paint() builds one Layout with layOut(), which sizes both axes from the drawable points (and the
 * baseline window), and then draws in a fixed order. That order is band, grid, curves, frame,
 * ticks, titles and legend, so that each layer covers the one before it. The Layout is shared by
 * every paint step and is not changed after layOut() returns it.
 */
#include "curveplot.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSvgGenerator>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QColor Ink(0x21, 0x21, 0x21);
const QColor Muted(0x55, 0x5b, 0x63);
const QColor Grid(0xe3, 0xe6, 0xea);
// The band's fill is semi-transparent; the dashed BandEdge lines mark its limits.
const QColor Band(0xff, 0xc1, 0x07, 0x48);
const QColor BandEdge(0xc7, 0x8c, 0x00);
// Colours of the segments, in turn; far from each other and from grey, also in print.
const QColor SegmentColours[] = { QColor(0x15, 0x65, 0xc0), QColor(0xe6, 0x51, 0x00),
                                  QColor(0x2e, 0x7d, 0x32), QColor(0x8e, 0x24, 0xaa),
                                  QColor(0x00, 0x83, 0x8f), QColor(0xad, 0x14, 0x57) };

QColor segmentColour(int s)
{
    // The colours repeat once the list runs out: with six colours, segment 7 gets colour 1.
    return SegmentColours[s % int(sizeof SegmentColours / sizeof SegmentColours[0])];
}

QFont fontOf(qreal pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    // Small units can round to 0, and a pixel size must be at least 1.
    font.setPixelSize(std::max(1, qRound(pixels)));
    font.setBold(bold);
    return font;
}

// Values beyond this are left out of the picture, so that the axis arithmetic stays finite.
bool drawable(double v)
{
    // NaN fails this comparison, so NaN counts as not drawable, just as both infinities do.
    return std::abs(v) <= 1e300;
}

// An axis from min to max with ticks every step, all round numbers (1, 2 or 5 times a power
// of ten), covering the data.
struct Axis
{
    double min = 0.0;
    double max = 1.0;
    double step = 0.2;

    // The 1e-9 absorbs rounding in the division: for min 0, max 1 and step 0.2 the quotient may
    // come out as 4.9999…, which still gives 6 ticks.
    int ticks() const { return int(std::floor((max - min) / step + 1e-9)) + 1; }
    double tick(int i) const { return min + i * step; }
    QString label(int i) const
    {
        const double v = tick(i);
        // min + i * step can leave a residue such as 5.5e-17 where the tick is zero, and this
        // prints it as "0".
        if (std::abs(v) < step * 1e-9)
            return QStringLiteral("0");
        if (std::abs(v) >= 1e7 || step < 1e-6)
            return QString::number(v, 'g', 6);
        // The decimals follow the step: a step of 0.2 gives floor(-0.699) = -1, so 1 decimal; a
        // step of 50 gives 0 decimals.
        const int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
        return QString::number(v, 'f', decimals);
    }
};

Axis axisOf(double lo, double hi, int maxTicks)
{
    // This also catches the empty case, where lo is still +inf and hi is -inf, and any NaN bound.
    if (!(lo <= hi)) { // no finite point
        lo = 0.0;
        hi = 1.0;
    }
    // A range too narrow for a step of a normal double (values all equal, or apart by a few
    // subnormals) is widened around its values.
    if (!((hi - lo) / std::max(1, maxTicks) >= 1e-290)) {
        // For example, values that are all 10 widen to 9.5..10.5, while values that are all 0
        // become -1..1.
        const double pad = lo == 0.0 ? 1.0 : std::max(std::abs(lo) * 0.05, 1e-280);
        lo -= pad;
        hi += pad;
    }
    const double raw = (hi - lo) / std::max(1, maxTicks);
    // The step is the raw step rounded up to 1, 2 or 5 times a power of ten: a raw step of 0.23
    // has power 0.1 and f 2.3, so the step is 0.5.
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    Axis axis;
    axis.step = (f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0) * power;
    // Both bounds snap outward to whole steps; the 1e-9 keeps a bound that lies on a tick, apart
    // from rounding, from being pushed one step further out.
    axis.min = std::floor(lo / axis.step + 1e-9) * axis.step;
    axis.max = std::ceil(hi / axis.step - 1e-9) * axis.step;
    return axis;
}

// Appends a run of device points to a polyline, keeping of the points that share a column of
// the given width only the first, the least, the greatest and the last, in their order.
void addThinned(QVector<QPointF> &out, const QVector<QPointF> &run, qreal column)
{
    // Each column of a run keeps at most four points, so the polyline's vertical extent in each
    // column survives while its length is bounded by the picture's width.
    int i = 0;
    while (i < run.size()) {
        const qreal c = std::floor(run.at(i).x() / column);
        int least = i;
        int greatest = i;
        int last = i;
        while (last + 1 < run.size() && std::floor(run.at(last + 1).x() / column) == c) {
            ++last;
            if (run.at(last).y() < run.at(least).y())
                least = last;
            if (run.at(last).y() > run.at(greatest).y())
                greatest = last;
        }
        out.append(run.at(i));
        // The least and greatest points go out in their original order; the checks keep an index
        // that is already emitted as first or last from being added twice.
        const int a = std::min(least, greatest);
        const int b = std::max(least, greatest);
        if (a != i && a != last)
            out.append(run.at(a));
        if (b != a && b != i && b != last)
            out.append(run.at(b));
        if (last != i)
            out.append(run.at(last));
        i = last + 1;
    }
}

QString yTitle(ClotCurve::PointType type)
{
    switch (type) {
    case ClotCurve::Raw:
        return QStringLiteral("Signal (a.u.)");
    case ClotCurve::OD:
        return QStringLiteral("Optical density (OD)");
    }
    // Only Raw and OD have their own titles; any other type value falls through to this generic
    // one.
    return QStringLiteral("y (point type %1)").arg(int(type));
}

QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// Where everything of the picture goes: the fonts, the frame of the plot and its axes.
struct Layout
{
    Layout(QPaintDevice *device, const QRectF &area, qreal unit)
        : area(area)
        , unit(unit)
        , titleFont(fontOf(1.35 * unit, true))
        , subFont(fontOf(0.9 * unit))
        , bodyFont(fontOf(unit))
        , tickFont(fontOf(0.85 * unit))
        , titleMetrics(titleFont, device)
        , subMetrics(subFont, device)
        , bodyMetrics(bodyFont, device)
        , tickMetrics(tickFont, device)
        , pad(0.9 * unit)
        , tickLength(0.4 * unit)
        // Frame lines of whole device pixels on pixel centres stay crisp.
        , frameWidth(std::max(1.0, std::round(0.08 * unit)))
        , curveWidth(0.16 * unit)
    { }

    // These map data coordinates linearly onto the plot rectangle. py runs upward from
    // plot.bottom(), because device y grows downward.
    qreal px(double x) const
    {
        return plot.left() + (x - xAxis.min) / (xAxis.max - xAxis.min) * plot.width();
    }
    qreal py(double y) const
    {
        return plot.bottom() - (y - yAxis.min) / (yAxis.max - yAxis.min) * plot.height();
    }

    QRectF area;
    qreal unit;
    QFont titleFont;
    QFont subFont;
    QFont bodyFont;
    QFont tickFont;
    QFontMetricsF titleMetrics;
    QFontMetricsF subMetrics;
    QFontMetricsF bodyMetrics;
    QFontMetricsF tickMetrics;
    qreal pad;
    qreal tickLength;
    qreal frameWidth;
    qreal curveWidth;
    // Counted by layOut; paintTitles shows a note when it is zero, and paint draws the window band
    // only when it is not.
    int points = 0; // the points that can be drawn
    QRectF plot;
    Axis xAxis;
    Axis yAxis;
    qreal titleBase = 0.0;
    qreal subBase = 0.0;
};

// The frame and axes around the drawable points of the segments and, when there is one, the
// baseline window.
Layout layOut(QPainter *painter, const QRectF &area, qreal unit,
              const QVector<ClotCurve::Segment> &segments, const double *window)
{
    Layout layout(painter->device(), area, unit);
    const double inf = std::numeric_limits<double>::infinity();
    double xlo = inf, xhi = -inf, ylo = inf, yhi = -inf;
    for (const ClotCurve::Segment &segment : segments) {
        for (int k = 0; k < segment.y.size(); ++k) {
            // x is computed as in paintCurves, so the axes span exactly the points that get drawn.
            const double x = segment.x0 + double(k) * segment.dx;
            const double y = segment.y.at(k);
            if (!drawable(x) || !drawable(y))
                continue;
            xlo = std::min(xlo, x);
            xhi = std::max(xhi, x);
            ylo = std::min(ylo, y);
            yhi = std::max(yhi, y);
            ++layout.points;
        }
    }
    // The window only widens the x range, and only when there are points, so an empty curve keeps
    // the default axes.
    if (window && layout.points > 0) {
        xlo = std::min(xlo, window[0]);
        xhi = std::max(xhi, window[1]);
    }

    // The space above the plot holds the title and subtitle; the space below holds the ticks, the
    // tick labels and the x title.
    const qreal top = area.top() + layout.pad + layout.titleMetrics.height() + 0.25 * unit
            + layout.subMetrics.height() + 0.9 * unit;
    const qreal bottom = area.bottom() - layout.pad - layout.bodyMetrics.height() - 0.35 * unit
            - layout.tickMetrics.height() - 0.3 * unit - layout.tickLength;
    // The y axis comes first because the width of its labels decides the plot's left edge, and
    // that edge decides the width available to the x axis. It gets about one tick per 3 units of
    // height, and at least 2.
    layout.yAxis = axisOf(ylo, yhi, std::max(2, int((bottom - top) / (3.0 * unit))));
    qreal yLabelWidth = 0.0;
    for (int i = 0; i < layout.yAxis.ticks(); ++i)
        yLabelWidth =
                std::max(yLabelWidth, layout.tickMetrics.horizontalAdvance(layout.yAxis.label(i)));
    const qreal left = area.left() + layout.pad + layout.bodyMetrics.height() + 0.6 * unit
            + yLabelWidth + 0.3 * unit + layout.tickLength;
    const qreal right = area.right() - 1.6 * unit;
    const qreal frameWidth = layout.frameWidth;
    // With an odd frame width the edges land on pixel centres, so a 1-pixel line covers one pixel
    // column: a left edge of 57.3 becomes 57.5.
    auto snap = [frameWidth](qreal v) {
        return std::floor(v) + (int(frameWidth) % 2 == 1 ? 0.5 : 0.0);
    };
    layout.plot = QRectF(QPointF(snap(left), snap(top)), QPointF(snap(right), snap(bottom)));

    // Fewer x ticks until their labels leave room between them.
    const qreal width = layout.plot.width();
    // Each round allows 1.4 times more space per tick. The loop stops when the widest label plus
    // 1.5 units fits between neighbouring ticks, or when the spacing exceeds the width, which
    // leaves the minimum of 2 ticks and ends the loop.
    for (qreal spacing = 6.0 * unit;; spacing *= 1.4) {
        layout.xAxis = axisOf(xlo, xhi, std::max(2, int(width / spacing)));
        qreal widest = 0.0;
        for (int i = 0; i < layout.xAxis.ticks(); ++i)
            widest = std::max(widest, layout.tickMetrics.horizontalAdvance(layout.xAxis.label(i)));
        if (widest + 1.5 * unit <= width / std::max(1, layout.xAxis.ticks() - 1) || spacing > width)
            break;
    }

    layout.titleBase = area.top() + layout.pad + layout.titleMetrics.ascent();
    layout.subBase = layout.titleBase + layout.titleMetrics.descent() + 0.25 * unit
            + layout.subMetrics.ascent();
    return layout;
}

// The baseline window as a band under everything else, with its edges and its name.
void paintWindow(QPainter *painter, const Layout &layout, double from, double to)
{
    const QRectF &plot = layout.plot;
    const qreal unit = layout.unit;
    const qreal a = layout.px(from);
    // The band is kept at least 0.15 unit wide, so a window of zero width still shows.
    const qreal b = std::max(layout.px(to), a + 0.15 * unit);
    painter->fillRect(QRectF(QPointF(a, plot.top()), QPointF(b, plot.bottom())), Band);
    painter->setPen(QPen(BandEdge, 0.06 * unit, Qt::DashLine));
    painter->drawLine(QPointF(a, plot.top()), QPointF(a, plot.bottom()));
    painter->drawLine(QPointF(b, plot.top()), QPointF(b, plot.bottom()));
    painter->setFont(layout.tickFont);
    painter->setPen(BandEdge.darker(130));
    painter->drawText(
            QPointF(b + 0.3 * unit, plot.top() + 0.3 * unit + layout.tickMetrics.ascent()),
            QStringLiteral("OD baseline"));
}

// Grid lines at the inner ticks.
void paintGrid(QPainter *painter, const Layout &layout)
{
    const QRectF &plot = layout.plot;
    painter->setPen(QPen(Grid, std::max(1.0, 0.06 * layout.unit)));
    // The first and last ticks are the axis ends and fall on the plot's edges, where the frame is
    // drawn, so only the inner ticks get grid lines.
    for (int i = 1; i + 1 < layout.xAxis.ticks(); ++i)
        painter->drawLine(QPointF(layout.px(layout.xAxis.tick(i)), plot.top()),
                          QPointF(layout.px(layout.xAxis.tick(i)), plot.bottom()));
    for (int i = 1; i + 1 < layout.yAxis.ticks(); ++i)
        painter->drawLine(QPointF(plot.left(), layout.py(layout.yAxis.tick(i))),
                          QPointF(plot.right(), layout.py(layout.yAxis.tick(i))));
}

// The lone points of a segment, each a dot a little wider than the line, since a line of no
// length draws nothing. Like a line's points, the dots that share a device column are drawn
// together: those that overlap as one stroke from the least to the greatest, so that their
// number is bounded by the picture and not by the points.
class Dots
{
public:
    Dots(QPainter *painter, const QColor &colour, qreal radius, qreal column)
        : painter(painter)
        , colour(colour)
        , radius(radius)
        , column(column)
    { }
    // Copying is disabled because the destructor draws whatever is pending; a copy would draw
    // those dots a second time.
    Dots(const Dots &) = delete;
    Dots &operator=(const Dots &) = delete;
    ~Dots() { flush(); }

    void add(const QPointF &point)
    {
        const qreal c = std::floor(point.x() / column);
        // When the point enters a new column, the dots of the previous column are drawn first. All
        // dots of a column are drawn at the x of its first point.
        if (!ys.isEmpty() && c != current)
            flush();
        if (ys.isEmpty()) {
            current = c;
            x = point.x();
        }
        ys.append(point.y());
    }

    // Draws the dots of the column so far, before anything else is drawn over them.
    void flush()
    {
        if (ys.isEmpty())
            return;
        std::sort(ys.begin(), ys.end());
        qreal from = ys.first();
        qreal to = from;
        for (int i = 1; i < ys.size(); ++i) {
            // Sorted ys whose gaps stay within one radius merge into a single stroke. With radius
            // 2, ys of 10, 11 and 20 give a stroke from 10 to 11 and a dot at 20.
            if (ys.at(i) - to > radius) {
                draw(from, to);
                from = ys.at(i);
            }
            to = ys.at(i);
        }
        draw(from, to);
        ys.clear();
    }

private:
    void draw(qreal from, qreal to)
    {
        // Saving and restoring the painter keeps this pen and brush from replacing the line pen
        // that paintCurves has set.
        painter->save();
        if (from == to) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(colour);
            painter->drawEllipse(QPointF(x, from), radius, radius);
        } else {
            QPen pen(colour, 2.0 * radius);
            pen.setCapStyle(Qt::RoundCap);
            painter->setPen(pen);
            painter->drawLine(QPointF(x, from), QPointF(x, to));
        }
        painter->restore();
    }

    QPainter *painter;
    QColor colour;
    qreal radius;
    qreal column;
    qreal current = 0.0;
    qreal x = 0.0;
    QVector<qreal> ys;
};

// The segments, each its own line; a value that cannot be drawn breaks the line.
void paintCurves(QPainter *painter, const Layout &layout,
                 const QVector<ClotCurve::Segment> &segments, qreal column)
{
    const double inf = std::numeric_limits<double>::infinity();
    const qreal curveWidth = layout.curveWidth;
    painter->save();
    // Clipping keeps round caps and dots that lie at the plot's edges inside the frame.
    painter->setClipRect(layout.plot);
    // run and line live outside the loops so that their storage is reused. Because of the sentinel
    // below, run is always empty when each segment starts.
    QVector<QPointF> run;
    QVector<QPointF> line;
    for (int s = 0; s < segments.size(); ++s) {
        QPen pen(segmentColour(s), curveWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        Dots dots(painter, segmentColour(s), 1.2 * curveWidth, column);
        const ClotCurve::Segment &segment = segments.at(s);
        // The loop goes one step past the last point. That step takes an undrawable y as a
        // sentinel, so the run still open at the segment's end gets drawn.
        for (int k = 0; k <= segment.y.size(); ++k) {
            const double x = k < segment.y.size() ? segment.x0 + double(k) * segment.dx : 0.0;
            const double y = k < segment.y.size() ? segment.y.at(k) : inf;
            if (drawable(x) && drawable(y)) {
                run.append(QPointF(layout.px(x), layout.py(y)));
                continue;
            }
            if (run.isEmpty())
                continue;
            line.clear();
            addThinned(line, run, column);
            run.clear();
            const QPointF first = line.first();
            // After thinning, a run whose device points all coincide is a single spot. A polyline
            // of zero length draws nothing, so the spot is drawn as a dot instead.
            if (std::all_of(line.cbegin(), line.cend(),
                            [first](const QPointF &p) { return p == first; })) {
                dots.add(first);
            } else {
                // Pending dots are drawn before the line, so the drawing follows the order of the
                // points.
                dots.flush();
                painter->drawPolyline(line.constData(), line.size());
            }
        }
    }
    painter->restore();
}

// The frame of the plot, its edges the ends of the axes.
void paintFrame(QPainter *painter, const Layout &layout)
{
    // The frame is drawn after the curves, so it covers line ends that the clip leaves at the
    // edges.
    painter->setPen(QPen(Ink, layout.frameWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(layout.plot);
}

// The ticks of both axes and their labels.
void paintTicks(QPainter *painter, const Layout &layout)
{
    const QRectF &plot = layout.plot;
    const QFontMetricsF &metrics = layout.tickMetrics;
    const qreal tickLength = layout.tickLength;
    painter->setFont(layout.tickFont);
    for (int i = 0; i < layout.xAxis.ticks(); ++i) {
        const qreal x = layout.px(layout.xAxis.tick(i));
        painter->setPen(QPen(Ink, layout.frameWidth));
        painter->drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + tickLength));
        const QString label = layout.xAxis.label(i);
        // x labels are centred under their ticks. y labels are right-aligned against their ticks
        // and centred vertically by half of ascent minus descent.
        painter->drawText(
                QPointF(x - metrics.horizontalAdvance(label) / 2,
                        plot.bottom() + tickLength + 0.3 * layout.unit + metrics.ascent()),
                label);
    }
    for (int i = 0; i < layout.yAxis.ticks(); ++i) {
        const qreal y = layout.py(layout.yAxis.tick(i));
        painter->drawLine(QPointF(plot.left() - tickLength, y), QPointF(plot.left(), y));
        const QString label = layout.yAxis.label(i);
        painter->drawText(QPointF(plot.left() - tickLength - 0.3 * layout.unit
                                          - metrics.horizontalAdvance(label),
                                  y + (metrics.ascent() - metrics.descent()) / 2),
                          label);
    }
}

// The axis titles, a note where there is nothing to draw, the title and the line under it.
void paintTitles(QPainter *painter, const Layout &layout, ClotCurve::PointType type,
                 const QString &title, const QString &subtitle)
{
    const QRectF &plot = layout.plot;
    const QFontMetricsF &metrics = layout.bodyMetrics;
    painter->setFont(layout.bodyFont);
    const QString xTitle = QStringLiteral("Time (s)");
    painter->drawText(QPointF(plot.center().x() - metrics.horizontalAdvance(xTitle) / 2,
                              layout.area.bottom() - layout.pad - metrics.descent()),
                      xTitle);
    const QString yText = yTitle(type);
    painter->save();
    // The painter is translated to the left margin at the plot's vertical centre and turned -90°,
    // so the y title reads from bottom to top, centred on the plot.
    painter->translate(layout.area.left() + layout.pad + metrics.ascent(), plot.center().y());
    painter->rotate(-90);
    painter->drawText(QPointF(-metrics.horizontalAdvance(yText) / 2, 0), yText);
    painter->restore();

    if (layout.points == 0) {
        painter->setPen(Muted);
        const QString none = QStringLiteral("no points to draw");
        painter->drawText(
                QPointF(plot.center().x() - metrics.horizontalAdvance(none) / 2, plot.center().y()),
                none);
    }

    painter->setPen(Ink);
    painter->setFont(layout.titleFont);
    painter->drawText(QPointF(plot.left(), layout.titleBase), title);
    painter->setFont(layout.subFont);
    painter->setPen(Muted);
    painter->drawText(QPointF(plot.left(), layout.subBase), subtitle);
}

// The legend of the segments, right of the line under the title where it leaves room.
void paintLegend(QPainter *painter, const Layout &layout,
                 const QVector<ClotCurve::Segment> &segments, const QString &subtitle)
{
    const qreal unit = layout.unit;
    const QFontMetricsF &metrics = layout.subMetrics;
    const qreal swatch = 1.6 * unit;
    QStringList entries;
    qreal width = 0.0;
    for (const ClotCurve::Segment &segment : segments) {
        // An entry names the segment's time span and step: x0 0, 300 points and dx 0.5 give
        // "0–149.5 s, step 0.5 s".
        const QString entry = segment.y.isEmpty()
                ? QStringLiteral("no points")
                : QStringLiteral("%1–%2 s, step %3 s")
                          .arg(number(segment.x0),
                               number(segment.x0 + double(segment.y.size() - 1) * segment.dx),
                               number(segment.dx));
        entries.append(entry);
        width += swatch + 0.4 * unit + metrics.horizontalAdvance(entry) + 1.2 * unit;
    }
    // The summed width includes a trailing gap of 1.2 units, so adding that gap back makes the
    // legend end at the plot's right edge.
    qreal x = layout.plot.right() - width + 1.2 * unit;
    // When the legend would come within 2 units of the subtitle, it is left out entirely rather
    // than overlapping.
    if (x <= layout.plot.left() + metrics.horizontalAdvance(subtitle) + 2.0 * unit)
        return;
    for (int s = 0; s < entries.size(); ++s) {
        QPen pen(segmentColour(s), layout.curveWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        const qreal mid = layout.subBase - (metrics.ascent() - metrics.descent()) / 2;
        painter->drawLine(QPointF(x, mid), QPointF(x + swatch, mid));
        x += swatch + 0.4 * unit;
        painter->setPen(Muted);
        painter->drawText(QPointF(x, layout.subBase), entries.at(s));
        x += metrics.horizontalAdvance(entries.at(s)) + 1.2 * unit;
    }
}

} // namespace

CurvePlot::CurvePlot(const ClotCurve &curve, const QString &title, const QString &subtitle)
    : curve(curve)
    , title(title)
    , subtitle(subtitle)
{ }

void CurvePlot::setBaselineWindow(double from, double to)
{
    hasWindow = true;
    windowFrom = from;
    windowTo = to;
}

void CurvePlot::paint(QPainter *painter, const QRectF &area, qreal unit, qreal column) const
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter->fillRect(area, Qt::white);

    const QVector<ClotCurve::Segment> segments = curve.segments();
    // The band is drawn only when setBaselineWindow has been called and some point can be drawn;
    // layOut uses the same test when it widens the x axis.
    const double window[] = { windowFrom, windowTo };
    const Layout layout = layOut(painter, area, unit, segments, hasWindow ? window : nullptr);
    if (hasWindow && layout.points > 0)
        paintWindow(painter, layout, windowFrom, windowTo);
    paintGrid(painter, layout);
    paintCurves(painter, layout, segments, column);
    paintFrame(painter, layout);
    paintTicks(painter, layout);
    paintTitles(painter, layout, curve.type(), title, subtitle);
    if (segments.size() > 1)
        paintLegend(painter, layout, segments, subtitle);
    painter->restore();
}

bool CurvePlot::formatOf(const QString &fileName, Format *format)
{
    // The suffix is compared case-insensitively, so "Plot.PNG" gives Png. Any other suffix returns
    // false and leaves *format unchanged.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        *format = Png;
    else if (suffix == QLatin1String("svg"))
        *format = Svg;
    else if (suffix == QLatin1String("pdf"))
        *format = Pdf;
    else
        return false;
    return true;
}

bool CurvePlot::write(QIODevice *device, Format format, const QSize &size, Failure *failure) const
{
    // BadInput is preset so that the early return for an image that cannot be made reports it;
    // drawing failures later go to fail with RunError.
    failure->code = Failure::BadInput;
    // The body text is about a fiftieth of the picture's height (16 px at 1200x800).
    auto unitFor = [](const QSizeF &area) {
        // The unit is a fiftieth of the limiting side, where the width counts as width / 1.5, and
        // never less than 11. At 600x400 this gives 400 / 50 = 8, which is raised to 11.
        return std::max(11.0, std::min(area.width() / 1.5, area.height()) / 50.0);
    };
    bool painted = false;
    if (format == Png) {
        QImage image(size, QImage::Format_RGB32);
        if (image.isNull()) {
            failure->message = QStringLiteral("cannot make a picture of %1x%2 pixels")
                                       .arg(size.width())
                                       .arg(size.height());
            return false;
        }
        {
            // The painter is scoped so that it ends before image.save() reads the image.
            QPainter painter(&image);
            paint(&painter, QRectF(QPointF(0, 0), QSizeF(size)), unitFor(size), 1.0);
        }
        painted = image.save(device, "PNG");
    } else if (format == Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(device);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(title);
        svg.setDescription(subtitle);
        QPainter painter;
        if (painter.begin(&svg)) {
            // Scalable: keep detail for four times the nominal size.
            paint(&painter, QRectF(QPointF(0, 0), QSizeF(size)), unitFor(size), 0.25);
            painted = painter.end();
        }
    } else {
        // For PDF the size argument is not used: the area is the A4 landscape page inside 10 mm
        // margins, in device units at 300 dpi.
        QPdfWriter pdf(device);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("labcurve"));
        QPainter painter;
        if (painter.begin(&pdf)) {
            const QSizeF page(pdf.width(), pdf.height());
            paint(&painter, QRectF(QPointF(0, 0), page), unitFor(page), 1.0);
            painted = painter.end();
        }
    }
    // A failed save, begin or end falls through to fail with RunError.
    return painted
            || fail(failure, Failure::RunError, QStringLiteral("drawing the picture failed"));
}
