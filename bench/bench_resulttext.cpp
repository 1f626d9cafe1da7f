#include "analysisresult.h"
#include "benchutil.h"
#include "profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

// toString of a valid result with two marks against the least that text needs: the number
// formatted by the toolkit between two constant marks.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
    {
        // The three files, each with a table, so that the store opens without complaint.
        QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        for (const QString &file :
             { QStringLiteral("data.db"), QStringLiteral("qc.db"), QStringLiteral("profile.db") }) {
            db.setDatabaseName(file);
            db.open();
            QSqlQuery(db).exec(QStringLiteral("create table profile(name text unique, value)"));
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));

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
