// labcurve list over 10,000 stored curves (two segments, 421 points each), against the bare
// select of the same rows that reads every column and decodes nothing.

#include "curvestore.h"
#include "profile.h"

#include "benchfiles.h"
#include "benchutil.h"

#include <QBuffer>
#include <QDataStream>
#include <QGuiApplication>
#include <QSqlQuery>

#include <cmath>
#include <cstdio>

namespace {

const int Curves = 10000;
const int Rounds = 7;

// Writes the type as qint32 0 and the segment count as 2, then each segment's x0, dx, point count
// and values. The sigmoid's midpoint is at 12.6 + seed % 7, so seed 9 puts it at 14.6.
QByteArray blob(int seed)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(0) << quint32(2);
    const struct
    {
        double x0, dx;
        int n;
    } segments[] = { { 0.0, 0.1, 300 }, { 30.0, 0.5, 121 } };
    for (const auto &segment : segments) {
        out << segment.x0 << segment.dx << quint32(segment.n);
        for (int k = 0; k < segment.n; ++k) {
            const double t = segment.x0 + k * segment.dx;
            out << 31850.0 - 9200.0 / (1 + std::exp(-(t - 12.6 - seed % 7) / 1.15));
        }
    }
    return bytes;
}

bool fill()
{
    // A named connection keeps the fill from using the default connection; it is removed in main
    // once this function has returned and its handles are gone.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
    db.setDatabaseName(QStringLiteral("data.db"));
    QSqlQuery query(db);
    bool ok = db.open()
            && query.exec(QStringLiteral("create table patient(id integer primary key, "
                                         "sampleNo text, date text, name text)"))
            && query.exec(QStringLiteral("create table curve(id integer primary key, "
                                         "patientId integer, item text, curve blob)"))
            && db.transaction();
    const QStringList items = { QStringLiteral("PT"), QStringLiteral("APTT"), QStringLiteral("FIB"),
                                QStringLiteral("TT") };
    for (int i = 0; ok && i < Curves; ++i) {
        QSqlQuery insert(db);
        // Curves come in groups of four, one per item, that share a patient, so there are 2,500
        // patients. For i = 9999 the patient is 2500, the sample number is 2499 % 200 + 1 = 100,
        // and the date is day 9999 / 800 + 1 = 13.
        if (i % items.size() == 0) {
            insert.prepare(QStringLiteral("insert into patient values(?, ?, ?, 'bench')"));
            insert.addBindValue(i / items.size() + 1);
            insert.addBindValue(QString::number(i / items.size() % 200 + 1));
            insert.addBindValue(
                    QStringLiteral("2024-01-%1").arg(i / 800 + 1, 2, 10, QLatin1Char('0')));
            ok = insert.exec();
        }
        insert.prepare(QStringLiteral("insert into curve(patientId, item, curve) values(?, ?, ?)"));
        insert.addBindValue(i / items.size() + 1);
        insert.addBindValue(items.at(i % items.size()));
        insert.addBindValue(blob(i));
        // Because of the ok && chain, a failed patient insert also stops the curve inserts.
        ok = ok && insert.exec();
    }
    ok = ok && db.commit();
    db.close();
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const BenchFiles files;
    Failure failure;
    if (!files.isValid() || !fill() || !CurveStore::open(&failure)) {
        std::fprintf(stderr, "setup failed: %s\n", qPrintable(failure.message));
        return 1;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));

    qint64 bytes = 0;
    const auto times = medianNanoseconds(
            Rounds, 1,
            [&](int) {
                QBuffer out;
                out.open(QIODevice::WriteOnly);
                if (!CurveStore::list(&out, &failure))
                    std::fprintf(stderr, "list failed: %s\n", qPrintable(failure.message));
                // Only the last round's output size is kept for the printout.
                bytes = out.size();
            },
            [&](int) {
                QSqlQuery query(Profile::instance().dataDatabase());
                query.setForwardOnly(true);
                // The second cast term orders sample numbers as numbers, so "9" comes before "10",
                // and the text term then splits ties.
                query.exec(QStringLiteral(
                        "select c.patientId, p.sampleNo, p.date, c.item, c.curve from curve c "
                        "left join patient p on p.id = c.patientId "
                        "order by p.date, cast(p.sampleNo as integer), p.sampleNo, c.item, "
                        "c.rowid"));
                qint64 sum = 0;
                while (query.next()) {
                    // Every column is converted and measured, so each value is really fetched
                    // rather than skipped.
                    sum += query.value(0).toInt() + query.value(1).toString().size()
                            + query.value(2).toString().size() + query.value(3).toString().size()
                            + query.value(4).toByteArray().size();
                }
                // A sum of zero means the select found no rows, which would make the baseline
                // figure meaningless.
                if (sum == 0)
                    std::fprintf(stderr, "the select found nothing\n");
            });
    std::printf("list of %d curves: %lld bytes of text\n", Curves, bytes);
    report("labcurve list", "bare select of the same rows", times);
    return 0;
}
