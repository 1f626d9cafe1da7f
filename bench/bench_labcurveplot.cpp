// labcurve's plot of a curve of 10 segments of 10,000 points into a 1200x800 PNG file, against
// QPainter::drawPolyline of the same points, with the same pen, on an image of the same size.

#include "curveplot.h"
#include "outputfile.h"

#include "benchutil.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>

namespace {

const int Segments = 10;
const int Points = 10000;
const int Rounds = 7;
const QSize Size(1200, 800);

ClotCurve makeCurve()
{
    ClotCurve curve;
    for (int s = 0; s < Segments; ++s) {
        QVector<double> y(Points);
        for (int i = 0; i < Points; ++i) {
            const double t = s * 10.0 + i * 0.001;
            // A clotting reaction with the noise of a real signal on it.
            y[i] = 31850.0 - 9200.0 / (1 + std::exp(-(t - 42.0) / 6.0))
                    + 40.0 * std::sin(977.0 * i + s);
        }
        curve.append(s * 10.0, 0.001, y);
    }
    return curve;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    if (argc > 1) // keep the picture to look at
        dir.setAutoRemove(false);
    const ClotCurve curve = makeCurve();
    const CurvePlot plot(curve, QStringLiteral("Sample 7  ·  2024-01-02  ·  PT"),
                         QStringLiteral("Patient 1  ·  raw signal  ·  10 segments, 100000 points"));
    const QString file = dir.filePath(QStringLiteral("plot.png"));

    // The baseline draws what the plot draws of the curve: each segment as a polyline with an
    // anti-aliased pen of the plot's width (0.16 of its 16-pixel text).
    const QVector<ClotCurve::Segment> segments = curve.segments();
    const auto times = medianNanoseconds(
            Rounds, 1,
            [&](int) {
                Failure failure;
                OutputFile output(file);
                if (!output.open(&failure)
                    || !output.finish(plot.write(output.device(), CurvePlot::Png, Size, &failure),
                                      &failure))
                    std::fprintf(stderr, "plot failed: %s\n", qPrintable(failure.message));
            },
            [&](int) {
                QImage image(Size, QImage::Format_RGB32);
                image.fill(Qt::white);
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                QPen pen(QColor(0x15, 0x65, 0xc0), 0.16 * 16);
                pen.setCapStyle(Qt::RoundCap);
                pen.setJoinStyle(Qt::RoundJoin);
                painter.setPen(pen);
                QVector<QPointF> line(Points);
                for (const ClotCurve::Segment &segment : segments) {
                    for (int k = 0; k < segment.y.size(); ++k)
                        line[k] = QPointF((segment.x0 + k * segment.dx) * 12.0,
                                          800.0 - (segment.y.at(k) - 22000.0) * 0.07);
                    painter.drawPolyline(line.constData(), line.size());
                }
            });
    if (argc > 1)
        std::printf("picture: %s\n", qPrintable(file));
    report("labcurve plot to PNG", "QPainter::drawPolyline of the same points", times);
    return 0;
}
