// nextSampleNo on a data.db of 1,000,000 patients over 1,000 days, against the same
// statement prepared once on a connection of its own; then both again with an index on
// patient(date), which the patient table does not have.

#include "labglobal.h"
#include "profile.h"

#include "benchutil.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

// Days * PatientsPerDay gives 1,000,000 rows; the generated index i runs from 0 to 999,999.
const int Days = 1000;
const int PatientsPerDay = 1000;
const QDate FirstDay(2021, 1, 1);

// Executes one statement and, on failure, prints it with the driver's error to stderr.
bool run(QSqlDatabase db, const QString &statement)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(statement), qPrintable(query.lastError().text()));
    return false;
}

// The three files the store opens, with the tables it and nextSampleNo need.
bool createFiles(const QString &dir)
{
    // Each step is chained with &&, so after a failure the later opens and statements are skipped.
    bool ok = true;
    {
        // One connection named "setup" serves all three files, closed and renamed between them.
        QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(QDir(dir).filePath(QStringLiteral("profile.db")));
        ok = ok && db.open()
                && run(db, QStringLiteral("create table profile(name text unique, value)"));
        db.close();
        db.setDatabaseName(QDir(dir).filePath(QStringLiteral("qc.db")));
        ok = ok && db.open()
                && run(db,
                       QStringLiteral("create table qcFile(id integer primary key, name text)"));
        db.close();
        db.setDatabaseName(QDir(dir).filePath(QStringLiteral("data.db")));
        // Day = i / 1000, sample number = (i * 7919) % 1000 + 1; since 7919 shares no factor with
        // 1000, each block of 1000 i hits every number 1..1000 once, so each day's maximum is 1000
        // (i = 1 gives 920 on the first day, i = 1000 starts the second day).
        ok = ok && db.open()
                && run(db,
                       QStringLiteral("create table patient(id integer primary key, sampleNo text, "
                                      "date text, name text, sampleType text, hospitalNo text)"))
                // Sample numbers 1..1000 of each day, as text, in a shuffled order.
                && run(db,
                       QStringLiteral("insert into patient(sampleNo, date, name) "
                                      "with recursive n(i) as (select 0 union all select i + 1 "
                                      "from n where i < %1) "
                                      "select ((i * 7919) % %2) + 1, date('%3', '+' || (i / %2) "
                                      "|| ' days'), 'name' from n")
                               .arg(Days * PatientsPerDay - 1)
                               .arg(PatientsPerDay)
                               .arg(FirstDay.toString(Qt::ISODate)));
        db.close();
    }
    // Called after the block, once the db handle is gone, so the connection is no longer in use.
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    return ok;
}

// The day of call i: spread over the whole range, so that no day is cached more than another.
QDate dayOf(int i)
{
    // 397 shares no factor with 1000, so 1000 consecutive i visit each day once: i = 1, 2, 3 give
    // days 397, 794, 191.
    return FirstDay.addDays((i * 397) % Days);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QTemporaryDir dir;
    const auto started = std::chrono::steady_clock::now();
    if (!dir.isValid() || !createFiles(dir.path()))
        return 1;
    std::printf("data.db: %d patients over %d days, made in %.1f s\n", Days * PatientsPerDay, Days,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    // Set before Profile::instance() is first reached, so relative names resolve inside the
    // scratch directory.
    QDir::setCurrent(dir.path());

    // Reached before timing, so its first-call cost falls outside the measured rounds.
    Profile::instance();
    bool ok = true;
    {
        // The baseline: the statement prepared once, on a connection of its own.
        QSqlDatabase own =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("own"));
        own.setDatabaseName(QDir(dir.path()).filePath(QStringLiteral("data.db")));
        if (!own.open())
            return 1;
        QSqlQuery prepared(own);
        prepared.prepare(QStringLiteral(
                "select max(cast(sampleNo as integer)) from patient where date=:date"));
        const auto baseline = [&prepared, &ok](int i) {
            prepared.bindValue(QStringLiteral(":date"), dayOf(i));
            prepared.exec();
            // With each day holding 1..1000, both ways must give 1001; no row gives 1.
            const int next = prepared.next() ? prepared.value(0).toInt() + 1 : 1;
            // Ends the active statement so the next bindValue and exec start afresh.
            prepared.finish();
            ok = ok && next == PatientsPerDay + 1;
        };
        // ok collects every mismatch and is checked only after the connection is removed.
        const auto ours = [&ok](int i) { ok = ok && nextSampleNo(dayOf(i)) == PatientsPerDay + 1; };

        // Only 4 calls per round without the index, as each call scans all million rows; 200 per
        // round with it.
        const auto scan = medianNanoseconds(9, 4, ours, baseline);
        std::printf("without index: nextSampleNo %.0f us per call, prepared once %.0f us\n",
                    scan.first / 1000, scan.second / 1000);

        const QString file = QDir(dir.path()).filePath(QStringLiteral("data.db"));
        const qint64 before = QFileInfo(file).size();
        // A failure here is printed only; the indexed rounds still run.
        run(own, QStringLiteral("create index patient_date on patient(date)"));
        std::printf("the index grows data.db from %.1f MB to %.1f MB\n", before / 1e6,
                    QFileInfo(file).size() / 1e6);
        const auto indexed = medianNanoseconds(7, 200, ours, baseline);
        std::printf("with an index on patient(date): nextSampleNo %.0f us per call, prepared "
                    "once %.0f us (ratio %.2f)\n",
                    indexed.first / 1000, indexed.second / 1000, indexed.first / indexed.second);
        std::printf("the index makes nextSampleNo %.0f times faster\n", scan.first / indexed.first);
        // The closing ratio is ours over the baseline, without the index.
        std::printf("ratio: %.2f\n", scan.first / scan.second);
        // Released before removeDatabase below, so the connection is not in use when removed.
        prepared.clear();
        own.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("own"));
    if (!ok) {
        std::fprintf(stderr, "wrong sample number\n");
        return 1;
    }
    return 0;
}
