// Saves a fixed set of clot curves into data.db of a directory, or loads them from there and
// compares them bit for bit: run by tests/crossbuild.sh with the program of one Qt build
// writing and that of the other reading, both ways.
// Usage: curveexchange write|read DIR (DIR must not hold data.db for write)

#include "clotcurve.h"
#include "curves.h"
#include "fixtures.h"
#include "profile.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <limits>

namespace {

using Curves::curveOf;

QVector<ClotCurve> exchangedCurves()
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    QVector<double> ramp;
    for (int i = 0; i < 1000; ++i)
        ramp.append(i * 0.001 - 0.25);
    return {
        curveOf(ClotCurve::Raw, { { 0.0, 0.5, { 1.0, 2.0 } } }),
        curveOf(ClotCurve::OD, { { 1.0, 2.0, {} }, { 3.0, 4.0, { 5.0 } } }),
        curveOf(ClotCurve::Raw, { { 3.0, 0.1, {} } }),
        curveOf(ClotCurve::OD, { { -0.0, 1e-300, { inf, -inf, nan, tiny, -0.0, 1e308 } } }),
        curveOf(ClotCurve::Raw,
                { { 0.0, 0.1, ramp }, { 100.0, 0.2, ramp }, { 200.0, 0.3, { 7.0 } } }),
    };
}

const QString Item = QStringLiteral("exchange");

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool write = arguments.value(1) == QLatin1String("write");
    if (arguments.size() != 3 || (!write && arguments.value(1) != QLatin1String("read"))) {
        std::fprintf(stderr, "usage: curveexchange write|read DIR\n");
        return 2;
    }
    const QString dir = arguments.at(2);
    if (write && (!QDir().mkpath(dir) || !Fixtures::createAll(dir, 2))) {
        std::fprintf(stderr, "curveexchange: cannot make the database files in %s\n",
                     qPrintable(dir));
        return 1;
    }
    if (!QDir::setCurrent(dir))
        return 1;

    const QVector<ClotCurve> curves = exchangedCurves();
    int wrong = 0;
    for (int i = 0; i < curves.size(); ++i) {
        const int patientId = i + 1;
        if (write) {
            curves.at(i).save(patientId, Item);
            continue;
        }
        ClotCurve loaded;
        loaded.load(patientId, Item);
        if (!Curves::sameCurve(loaded, curves.at(i))) {
            std::fprintf(stderr, "curveexchange: curve %d differs from the one saved\n", patientId);
            ++wrong;
        }
    }
    return wrong == 0 ? 0 : 1;
}
