#include "analysisresult.h"
#include "benchfiles.h"
#include "benchutil.h"
#include "profile.h"

#include <QCoreApplication>

// toString of a valid result with two marks against the least that text needs: the number
// formatted by the toolkit between two constant marks.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchFiles files;
    if (!files.isValid())
        return 1;

    AnalysisResult result(12.3);
    result.setFlags(lab::ManualInputFlag | lab::UpperMarkLimitFlag);
    const double value = result.value();
    if (result.toString(AnalysisResult::WithMarks, 'f', 1) != QStringLiteral("M 12.3 ↑"))
        return 1;

    qsizetype sink = 0;
    const auto times = medianNanoseconds(
            21, 20000,
            [&](int) { sink += result.toString(AnalysisResult::WithMarks, 'f', 1).size(); },
            [&](int) {
                const QString text = QStringLiteral("M ") + QString::number(value, 'f', 1)
                        + QStringLiteral(" ↑");
                sink += text.size();
            });
    report("AnalysisResult::toString(WithMarks, 'f', 1) with two marks",
           "QString::number(v, 'f', 1) between two constant strings", times);
    return sink == 0 ? 1 : 0;
}
