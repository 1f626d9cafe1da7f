#include "analysisresult.h"
#include "clotcurve.h"
#include "profile.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTranslator>

// An application of the installed Core, run in a folder of upgraded database files: with the
// English translation of Core it prints a setting that the upgrade seeded, the text of a result
// that did not clot, and a clot curve stored in data.db, read back and converted to OD.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);

    QTranslator english;
    if (!english.load(QStringLiteral("core_en"), QStringLiteral(LABCORE_TRANSLATIONS_DIR))) {
        QTextStream(stderr) << "no core_en.qm in " << LABCORE_TRANSLATIONS_DIR << '\n';
        return 1;
    }
    QCoreApplication::installTranslator(&english);

    Profile &profile = Profile::instance();
    out << "sample type: " << profile.value(QStringLiteral("patient/sampleType")).toString()
        << '\n';

    const AnalysisResult notClotted(AnalysisResult::notClottedValue);
    out << "result: " << notClotted.toString(AnalysisResult::WithMarks, 'f', 1) << '\n';

    // A flat raw signal of 200 that drops to 100 after x = 5.
    ClotCurve curve;
    curve.append(0.0, 0.5, { 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 100, 100 });
    curve.save(100, QStringLiteral("APTT"));
    ClotCurve stored;
    stored.load(100, QStringLiteral("APTT"));
    const ClotCurve od = stored.toType(ClotCurve::OD);
    out << "curve: " << stored.size() << " points, OD at x = " << od.x(11) << ": " << od.y(11)
        << '\n';
    return 0;
}
