// labcurve's SVG of a curve of 1,000,000 points with a gap after each one, so that every point
// is a dot of its own, against its SVG of the same points without the gaps, drawn as one
// thinned line. Prints the time and the file size of each; QSvgGenerator holds the whole
// document in memory until it ends, so the file size is also what it costs in memory.

#include "curveplot.h"
#include "outputfile.h"

#include "benchutil.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

const int Points = 1000000;
const int Rounds = 3;
const QSize Size(1200, 800);

ClotCurve makeCurve(bool gaps)
{
    QVector<double> y(Points);
    for (int i = 0; i < Points; ++i) {
        const double t = i * 1e-4;
        // A clotting reaction with the noise of a real signal on it.
        y[i] = gaps && i % 2 == 1
                ? std::numeric_limits<double>::quiet_NaN()
                : 31850.0 - 9200.0 / (1 + std::exp(-(t - 42.0) / 6.0)) + 40.0 * std::sin(977.0 * i);
    }
    ClotCurve curve;
    curve.append(0.0, 1e-4, y);
    return curve;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString title = QStringLiteral("Sample 7  ·  2024-01-02  ·  PT");
    const CurvePlot gappy(makeCurve(true), title, QStringLiteral("a gap after every point"));
    const CurvePlot whole(makeCurve(false), title, QStringLiteral("no gaps"));
    const QString gappyFile = dir.filePath(QStringLiteral("gappy.svg"));
    const QString wholeFile = dir.filePath(QStringLiteral("whole.svg"));
    auto draw = [](const CurvePlot &plot, const QString &file) {
        Failure failure;
        OutputFile output(file);
        if (!output.open(&failure)
            || !output.finish(plot.write(output.device(), CurvePlot::Svg, Size, &failure),
                              &failure))
            std::fprintf(stderr, "plot failed: %s\n", qPrintable(failure.message));
    };

    const auto times = medianNanoseconds(
            Rounds, 1, [&](int) { draw(gappy, gappyFile); }, [&](int) { draw(whole, wholeFile); });
    std::printf("SVG with a gap after every point: %lld bytes\n", QFileInfo(gappyFile).size());
    std::printf("SVG of the same points without gaps: %lld bytes\n", QFileInfo(wholeFile).size());
    report("labcurve plot to SVG, a gap after every point",
           "labcurve plot to SVG, the same points without gaps", times);
    return 0;
}
