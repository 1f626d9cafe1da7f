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

// The baseline of the OD conversion is the mean signal of one unit of x from the point
// nearest this x of the first segment (ClotCurve::toType()).
const double BaselineStartX = 3.0;

const QColor Ink(0x21, 0x21, 0x21);
const QColor Muted(0x55, 0x5b, 0x63);
const QColor Grid(0xe3, 0xe6, 0xea);
const QColor Band(0xff, 0xc1, 0x07, 0x48);
const QColor BandEdge(0xc7, 0x8c, 0x00);
// Colours of the segments, in turn; far from each other and from grey, also in print.
const QColor SegmentColours[] = { QColor(0x15, 0x65, 0xc0), QColor(0xe6, 0x51, 0x00),
                                  QColor(0x2e, 0x7d, 0x32), QColor(0x8e, 0x24, 0xaa),
                                  QColor(0x00, 0x83, 0x8f), QColor(0xad, 0x14, 0x57) };

QColor segmentColour(int s)
{
    return SegmentColours[s % int(sizeof SegmentColours / sizeof SegmentColours[0])];
}

QFont fontOf(qreal pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, qRound(pixels)));
    font.setBold(bold);
    return font;
}

// Values beyond this are left out of the picture, so that the axis arithmetic stays finite.
bool drawable(double v)
{
    return std::abs(v) <= 1e300;
}

// An axis from min to max with ticks every step, all round numbers (1, 2 or 5 times a power
// of ten), covering the data.
struct Axis
{
    double min = 0.0;
    double max = 1.0;
    double step = 0.2;

    int ticks() const { return int(std::floor((max - min) / step + 1e-9)) + 1; }
    double tick(int i) const { return min + i * step; }
    QString label(int i) const
    {
        const double v = tick(i);
        if (std::abs(v) < step * 1e-9)
            return QStringLiteral("0");
        if (std::abs(v) >= 1e7 || step < 1e-6)
            return QString::number(v, 'g', 6);
        const int decimals = std::max(0, int(-std::floor(std::log10(step) + 1e-9)));
        return QString::number(v, 'f', decimals);
    }
};

Axis axisOf(double lo, double hi, int maxTicks)
{
    if (!(lo <= hi)) { // no finite point
        lo = 0.0;
        hi = 1.0;
    }
    // A range too narrow for a step of a normal double (values all equal, or apart by a few
    // subnormals) is widened around its values.
    if (!((hi - lo) / std::max(1, maxTicks) >= 1e-290)) {
        const double pad = lo == 0.0 ? 1.0 : std::max(std::abs(lo) * 0.05, 1e-280);
        lo -= pad;
        hi += pad;
    }
    const double raw = (hi - lo) / std::max(1, maxTicks);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    Axis axis;
    axis.step = (f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0) * power;
    axis.min = std::floor(lo / axis.step + 1e-9) * axis.step;
    axis.max = std::ceil(hi / axis.step - 1e-9) * axis.step;
    return axis;
}

// Appends a run of device points to a polyline, keeping of the points that share a column of
// the given width only the first, the least, the greatest and the last, in their order.
void addThinned(QVector<QPointF> &out, const QVector<QPointF> &run, qreal column)
{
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
    return QStringLiteral("y (point type %1)").arg(int(type));
}

QString number(double v)
{
    return QString::number(v, 'g', 6);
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

bool CurvePlot::baselineWindow(const ClotCurve &raw, double *from, double *to)
{
    const QVector<ClotCurve::Segment> segments = raw.segments();
    if (segments.isEmpty() || !(segments.first().dx > 0.0))
        return false;
    const ClotCurve::Segment &first = segments.first();
    const double offset = (std::max(first.x0, BaselineStartX) - first.x0) / first.dx;
    if (!(offset < double(std::numeric_limits<int>::max())))
        return false;
    const int start = qRound(offset);
    const int n = std::min(int(first.y.size()) - start,
                           std::max(1,
                                    1.0 / first.dx < double(std::numeric_limits<int>::max())
                                            ? qRound(1.0 / first.dx)
                                            : std::numeric_limits<int>::max()));
    if (n <= 0)
        return false;
    *from = first.x0 + double(start) * first.dx;
    *to = first.x0 + double(start + n - 1) * first.dx;
    return true;
}

void CurvePlot::paint(QPainter *painter, const QRectF &area, qreal unit, qreal column) const
{
    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter->fillRect(area, Qt::white);

    const QVector<ClotCurve::Segment> segments = curve.segments();
    const double inf = std::numeric_limits<double>::infinity();
    double xlo = inf, xhi = -inf, ylo = inf, yhi = -inf;
    int points = 0;
    for (const ClotCurve::Segment &segment : segments) {
        for (int k = 0; k < segment.y.size(); ++k) {
            const double x = segment.x0 + double(k) * segment.dx;
            const double y = segment.y.at(k);
            if (!drawable(x) || !drawable(y))
                continue;
            xlo = std::min(xlo, x);
            xhi = std::max(xhi, x);
            ylo = std::min(ylo, y);
            yhi = std::max(yhi, y);
            ++points;
        }
    }
    if (hasWindow && points > 0) {
        xlo = std::min(xlo, windowFrom);
        xhi = std::max(xhi, windowTo);
    }

    const QFont titleFont = fontOf(1.35 * unit, true);
    const QFont subFont = fontOf(0.9 * unit);
    const QFont bodyFont = fontOf(unit);
    const QFont tickFont = fontOf(0.85 * unit);
    QPaintDevice *device = painter->device();
    const QFontMetricsF titleMetrics(titleFont, device);
    const QFontMetricsF subMetrics(subFont, device);
    const QFontMetricsF bodyMetrics(bodyFont, device);
    const QFontMetricsF tickMetrics(tickFont, device);

    const qreal pad = 0.9 * unit;
    const qreal tickLength = 0.4 * unit;
    const qreal top = area.top() + pad + titleMetrics.height() + 0.25 * unit + subMetrics.height()
            + 0.9 * unit;
    const qreal bottom = area.bottom() - pad - bodyMetrics.height() - 0.35 * unit
            - tickMetrics.height() - 0.3 * unit - tickLength;
    const Axis yAxis = axisOf(ylo, yhi, std::max(2, int((bottom - top) / (3.0 * unit))));
    qreal yLabelWidth = 0.0;
    for (int i = 0; i < yAxis.ticks(); ++i)
        yLabelWidth = std::max(yLabelWidth, tickMetrics.horizontalAdvance(yAxis.label(i)));
    const qreal left = area.left() + pad + bodyMetrics.height() + 0.6 * unit + yLabelWidth
            + 0.3 * unit + tickLength;
    const qreal right = area.right() - 1.6 * unit;
    // Frame lines of whole device pixels on pixel centres stay crisp.
    const qreal frameWidth = std::max(1.0, std::round(0.08 * unit));
    auto snap = [frameWidth](qreal v) {
        return std::floor(v) + (int(frameWidth) % 2 == 1 ? 0.5 : 0.0);
    };
    const QRectF plot(QPointF(snap(left), snap(top)), QPointF(snap(right), snap(bottom)));

    // Fewer x ticks until their labels leave room between them.
    Axis xAxis;
    for (qreal spacing = 6.0 * unit;; spacing *= 1.4) {
        xAxis = axisOf(xlo, xhi, std::max(2, int(plot.width() / spacing)));
        qreal widest = 0.0;
        for (int i = 0; i < xAxis.ticks(); ++i)
            widest = std::max(widest, tickMetrics.horizontalAdvance(xAxis.label(i)));
        if (widest + 1.5 * unit <= plot.width() / std::max(1, xAxis.ticks() - 1)
            || spacing > plot.width())
            break;
    }
    auto px = [&](double x) {
        return plot.left() + (x - xAxis.min) / (xAxis.max - xAxis.min) * plot.width();
    };
    auto py = [&](double y) {
        return plot.bottom() - (y - yAxis.min) / (yAxis.max - yAxis.min) * plot.height();
    };

    // The baseline window under everything else.
    if (hasWindow && points > 0) {
        const qreal a = px(windowFrom);
        const qreal b = std::max(px(windowTo), a + 0.15 * unit);
        painter->fillRect(QRectF(QPointF(a, plot.top()), QPointF(b, plot.bottom())), Band);
        painter->setPen(QPen(BandEdge, 0.06 * unit, Qt::DashLine));
        painter->drawLine(QPointF(a, plot.top()), QPointF(a, plot.bottom()));
        painter->drawLine(QPointF(b, plot.top()), QPointF(b, plot.bottom()));
        painter->setFont(tickFont);
        painter->setPen(BandEdge.darker(130));
        painter->drawText(QPointF(b + 0.3 * unit, plot.top() + 0.3 * unit + tickMetrics.ascent()),
                          QStringLiteral("OD baseline"));
    }

    // Grid lines at the ticks.
    painter->setPen(QPen(Grid, std::max(1.0, 0.06 * unit)));
    for (int i = 1; i + 1 < xAxis.ticks(); ++i)
        painter->drawLine(QPointF(px(xAxis.tick(i)), plot.top()),
                          QPointF(px(xAxis.tick(i)), plot.bottom()));
    for (int i = 1; i + 1 < yAxis.ticks(); ++i)
        painter->drawLine(QPointF(plot.left(), py(yAxis.tick(i))),
                          QPointF(plot.right(), py(yAxis.tick(i))));

    // The segments, each its own line; a value that cannot be drawn breaks the line.
    const qreal curveWidth = 0.16 * unit;
    painter->save();
    painter->setClipRect(plot);
    QVector<QPointF> run;
    QVector<QPointF> line;
    for (int s = 0; s < segments.size(); ++s) {
        QPen pen(segmentColour(s), curveWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        const ClotCurve::Segment &segment = segments.at(s);
        for (int k = 0; k <= segment.y.size(); ++k) {
            const double x = k < segment.y.size() ? segment.x0 + double(k) * segment.dx : 0.0;
            const double y = k < segment.y.size() ? segment.y.at(k) : inf;
            if (drawable(x) && drawable(y)) {
                run.append(QPointF(px(x), py(y)));
                continue;
            }
            if (run.isEmpty())
                continue;
            line.clear();
            addThinned(line, run, column);
            run.clear();
            const QPointF first = line.first();
            if (std::all_of(line.cbegin(), line.cend(),
                            [first](const QPointF &p) { return p == first; })) {
                // Points without a neighbour apart from them are a dot a little wider than
                // the line: a line of no length draws nothing.
                painter->save();
                painter->setPen(Qt::NoPen);
                painter->setBrush(segmentColour(s));
                painter->drawEllipse(first, 1.2 * curveWidth, 1.2 * curveWidth);
                painter->restore();
            } else {
                painter->drawPolyline(line.constData(), line.size());
            }
        }
    }
    painter->restore();

    // Frame, ticks and their labels.
    painter->setPen(QPen(Ink, frameWidth));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(plot);
    painter->setFont(tickFont);
    for (int i = 0; i < xAxis.ticks(); ++i) {
        const qreal x = px(xAxis.tick(i));
        painter->setPen(QPen(Ink, frameWidth));
        painter->drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + tickLength));
        const QString label = xAxis.label(i);
        painter->drawText(QPointF(x - tickMetrics.horizontalAdvance(label) / 2,
                                  plot.bottom() + tickLength + 0.3 * unit + tickMetrics.ascent()),
                          label);
    }
    for (int i = 0; i < yAxis.ticks(); ++i) {
        const qreal y = py(yAxis.tick(i));
        painter->drawLine(QPointF(plot.left() - tickLength, y), QPointF(plot.left(), y));
        const QString label = yAxis.label(i);
        painter->drawText(QPointF(plot.left() - tickLength - 0.3 * unit
                                          - tickMetrics.horizontalAdvance(label),
                                  y + (tickMetrics.ascent() - tickMetrics.descent()) / 2),
                          label);
    }

    // Axis titles.
    painter->setFont(bodyFont);
    const QString xTitle = QStringLiteral("Time (s)");
    painter->drawText(QPointF(plot.center().x() - bodyMetrics.horizontalAdvance(xTitle) / 2,
                              area.bottom() - pad - bodyMetrics.descent()),
                      xTitle);
    const QString yText = yTitle(curve.type());
    painter->save();
    painter->translate(area.left() + pad + bodyMetrics.ascent(), plot.center().y());
    painter->rotate(-90);
    painter->drawText(QPointF(-bodyMetrics.horizontalAdvance(yText) / 2, 0), yText);
    painter->restore();

    if (points == 0) {
        painter->setPen(Muted);
        const QString none = QStringLiteral("no points to draw");
        painter->drawText(QPointF(plot.center().x() - bodyMetrics.horizontalAdvance(none) / 2,
                                  plot.center().y()),
                          none);
    }

    // Title, the line under it, and the legend of the segments at its right.
    painter->setPen(Ink);
    painter->setFont(titleFont);
    const qreal titleBase = area.top() + pad + titleMetrics.ascent();
    painter->drawText(QPointF(plot.left(), titleBase), title);
    painter->setFont(subFont);
    painter->setPen(Muted);
    const qreal subBase = titleBase + titleMetrics.descent() + 0.25 * unit + subMetrics.ascent();
    painter->drawText(QPointF(plot.left(), subBase), subtitle);

    if (segments.size() > 1) {
        const qreal swatch = 1.6 * unit;
        QStringList entries;
        qreal width = 0.0;
        for (const ClotCurve::Segment &segment : segments) {
            const QString entry = segment.y.isEmpty()
                    ? QStringLiteral("no points")
                    : QStringLiteral("%1–%2 s, step %3 s")
                              .arg(number(segment.x0),
                                   number(segment.x0 + double(segment.y.size() - 1) * segment.dx),
                                   number(segment.dx));
            entries.append(entry);
            width += swatch + 0.4 * unit + subMetrics.horizontalAdvance(entry) + 1.2 * unit;
        }
        qreal x = plot.right() - width + 1.2 * unit;
        if (x > plot.left() + subMetrics.horizontalAdvance(subtitle) + 2.0 * unit) {
            for (int s = 0; s < entries.size(); ++s) {
                QPen pen(segmentColour(s), curveWidth);
                pen.setCapStyle(Qt::RoundCap);
                painter->setPen(pen);
                const qreal mid = subBase - (subMetrics.ascent() - subMetrics.descent()) / 2;
                painter->drawLine(QPointF(x, mid), QPointF(x + swatch, mid));
                x += swatch + 0.4 * unit;
                painter->setPen(Muted);
                painter->drawText(QPointF(x, subBase), entries.at(s));
                x += subMetrics.horizontalAdvance(entries.at(s)) + 1.2 * unit;
            }
        }
    }
    painter->restore();
}

bool CurvePlot::formatOf(const QString &fileName, Format *format)
{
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
    failure->code = Failure::BadInput;
    // The body text is about a fiftieth of the picture's height (16 px at 1200x800).
    auto unitFor = [](const QSizeF &area) {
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
    return painted
            || fail(failure, Failure::RunError, QStringLiteral("drawing the picture failed"));
}
