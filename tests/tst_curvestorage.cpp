/*
 * Tests ClotCurve::save and ClotCurve::load against the curve table of the settings store's data
 * database. initTestCase builds fixtures in a scratch directory and makes it the working directory
 * before the database is first used, and init empties the curve table before each test. The tests
 * then inspect rows directly through QSqlQuery with the exec and rows helpers. They cover round
 * trips, the stored column types and bytes, deletion on empty saves, loads that find nothing,
 * removal of curves with their patient, logged SQL failures and the refusal of oversized curves.
 */
#include "clotcurve.h"
#include "curves.h"
#include "fixtures.h"
#include "messages.h"
#include "profile.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// Curves saved to and loaded from the curve table of data.db. The settings store of the
// process opens data.db in the working directory, so this test has an executable of its
// own and a scratch directory as working directory.
// The files are sound, so the store shows no message box and needs no QApplication.
class tst_CurveStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void roundTrip_data();
    void roundTrip();
    void storedBlob();
    void saveEmptyDeletes();
    void loadMiss_data();
    void loadMiss();
    void loadTakesFirstRow();
    void deletingPatientRemovesCurves();
    void failures();
    void refusedInsert();
    void tooLargeNotStored();

private:
    static QSqlDatabase data() { return Profile::instance().dataDatabase(); }
    static bool exec(const QString &statement);
    static int rows(const QString &condition);

    // The scratch directory, which QTemporaryDir removes when the test object is destroyed.
    QTemporaryDir dir;
    // The working directory from before the test, restored in cleanupTestCase.
    QString oldCurrent;
};

namespace {

using Curves::curveOf;
using Curves::sameCurve;

const ClotCurve Example = curveOf(ClotCurve::Raw, { { 0.0, 0.5, { 1.0, 2.0 } } });

} // namespace

Q_DECLARE_METATYPE(ClotCurve)

void tst_CurveStorage::initTestCase()
{
    TestMessages::install();
    QVERIFY(dir.isValid());
    QVERIFY(Fixtures::createAll(dir.path(), 2, true));
    oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // data() is first called here, after the working directory has changed, so the store opens the
    // data.db of the fixtures.
    QVERIFY(data().isOpen());
}

void tst_CurveStorage::cleanupTestCase()
{
    QDir::setCurrent(oldCurrent);
}

void tst_CurveStorage::init()
{
    // Each test starts with an empty curve table, so row counts cover only that test's own saves.
    QVERIFY(exec(QStringLiteral("delete from curve")));
}

bool tst_CurveStorage::exec(const QString &statement)
{
    QSqlQuery query(data());
    if (query.exec(statement))
        return true;
    // A failed statement is logged with its error and reported as false.
    qWarning() << statement << query.lastError();
    return false;
}

int tst_CurveStorage::rows(const QString &condition)
{
    QSqlQuery query(data());
    // The condition is appended as raw SQL, and -1 means the count could not be run or read.
    if (!query.exec(QStringLiteral("select count(*) from curve where ") + condition)
        || !query.next())
        return -1;
    return query.value(0).toInt();
}

void tst_CurveStorage::roundTrip_data()
{
    QTest::addColumn<ClotCurve>("curve");

    QTest::newRow("raw-one-segment") << Example;
    QTest::newRow("od-segments") << curveOf(
            ClotCurve::OD,
            { { 0.0, 0.1, { 0.0, 0.01, 0.5 } }, { 10.0, 0.5, {} }, { 12.0, 1.0, { 5.0 } } });
    QTest::newRow("segment-without-points") << curveOf(ClotCurve::Raw, { { 3.0, 0.25, {} } });
}

void tst_CurveStorage::roundTrip()
{
    QFETCH(ClotCurve, curve);

    curve.save(1, QStringLiteral("PT"));
    // The target starts with the other type and a dummy segment, so a pass shows that load
    // replaced both.
    ClotCurve loaded = curveOf(curve.type() == ClotCurve::OD ? ClotCurve::Raw : ClotCurve::OD,
                               { { 9.0, 9.0, { 9.0 } } });
    loaded.load(1, QStringLiteral("PT"));

    QVERIFY(sameCurve(loaded, curve));
    // Besides the segments, every point read back through x() and y() must match.
    QCOMPARE(loaded.size(), curve.size());
    for (int i = 0; i < curve.size(); ++i) {
        QCOMPARE(loaded.x(i), curve.x(i));
        QCOMPARE(loaded.y(i), curve.y(i));
    }
}

// The row holds the patient as an integer, the item as text and the curve as a blob of the
// documented bytes.
void tst_CurveStorage::storedBlob()
{
    Example.save(7, QStringLiteral("APTT"));
    curveOf(ClotCurve::OD, { { 0.0, 0.5, {} } }).save(7, QStringLiteral("FIB"));

    QSqlQuery query(data());
    // typeof() reports SQLite's storage class for each column, and ordering by item puts APTT
    // before FIB.
    QVERIFY(query.exec(QStringLiteral("select typeof(patientId), typeof(item), typeof(curve), "
                                      "patientId, item, curve from curve order by item")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("integer"));
    QCOMPARE(query.value(1).toString(), QStringLiteral("text"));
    QCOMPARE(query.value(2).toString(), QStringLiteral("blob"));
    QCOMPARE(query.value(3).toInt(), 7);
    QCOMPARE(query.value(4).toString(), QStringLiteral("APTT"));
    QCOMPARE(query.value(5).toByteArray().toHex(),
             QByteArray("00000000000000010000000000000000"
                        "3fe000000000000000000002"
                        "3ff00000000000004000000000000000"));
    QVERIFY(query.next());
    QCOMPARE(query.value(5).toByteArray().toHex(),
             QByteArray("000000010000000100000000000000003fe000000000000000000000"));
    QVERIFY(!query.next());
}

void tst_CurveStorage::saveEmptyDeletes()
{
    // Saving the same patient and item twice leaves two rows, so the four saves give four rows.
    Example.save(3, QStringLiteral("PT"));
    Example.save(3, QStringLiteral("PT"));
    Example.save(3, QStringLiteral("TT"));
    Example.save(4, QStringLiteral("PT"));
    QCOMPARE(rows(QStringLiteral("1")), 4);

    // An empty curve removes every row of its patient and item, here both PT rows of patient 3.
    curveOf(ClotCurve::OD, {}).save(3, QStringLiteral("PT"));

    QCOMPARE(rows(QStringLiteral("patientId=3 and item='PT'")), 0);
    QCOMPARE(rows(QStringLiteral("1")), 2);
    // When there is no row to remove, an empty save changes nothing.
    ClotCurve().save(5, QStringLiteral("PT"));
    QCOMPARE(rows(QStringLiteral("1")), 2);
}

// After no row, an empty blob or a NULL the curve has no segments and keeps its type.
void tst_CurveStorage::loadMiss_data()
{
    QTest::addColumn<QString>("row");

    // Each row leaves patient 2 without a usable PT curve: no row at all, a row for another item,
    // an empty blob or a NULL.
    QTest::newRow("no-row") << QString();
    QTest::newRow("other-item")
            << "insert into curve(patientId, item, curve) values(2, 'TT', x'00000000')";
    QTest::newRow("empty-blob") << "insert into curve(patientId, item, curve) values(2, 'PT', x'')";
    QTest::newRow("null") << "insert into curve(patientId, item, curve) values(2, 'PT', null)";
}

void tst_CurveStorage::loadMiss()
{
    QFETCH(QString, row);
    if (!row.isEmpty())
        QVERIFY(exec(row));

    // The curve starts non-empty as OD, so the checks show that load cleared its segments without
    // resetting the type.
    ClotCurve curve = curveOf(ClotCurve::OD, { { 0.0, 1.0, { 1.0 } } });
    curve.load(2, QStringLiteral("PT"));

    QVERIFY(curve.isEmpty());
    QCOMPARE(curve.type(), ClotCurve::OD);
}

void tst_CurveStorage::loadTakesFirstRow()
{
    // A hand-made row with id 1 comes before the saved row, and the loaded curve is OD and empty,
    // not Example.
    QVERIFY(exec(QStringLiteral("insert into curve(id, patientId, item, curve) "
                                "values(1, 6, 'PT', x'000000010000000000')")));
    Example.save(6, QStringLiteral("PT"));

    ClotCurve curve;
    curve.load(6, QStringLiteral("PT"));
    QCOMPARE(curve.type(), ClotCurve::OD);
    QVERIFY(curve.isEmpty());
}

void tst_CurveStorage::deletingPatientRemovesCurves()
{
    Example.save(1, QStringLiteral("PT"));
    Example.save(2, QStringLiteral("PT"));
    // Removing the patient row also removes that patient's curves, while patient 2's curve stays.
    QVERIFY(exec(QStringLiteral("delete from patient where id=1")));
    QCOMPARE(rows(QStringLiteral("patientId=1")), 0);
    QCOMPARE(rows(QStringLiteral("patientId=2")), 1);
}

// The QDebug text of the two QSqlErrors that the store logs.
#define MISMATCH "QSqlError(\"\", \"Parameter count mismatch\", \"\")"
#define NO_TABLE "QSqlError(\"1\", \"Unable to execute statement\", \"no such table: curve\")"

// Without the table every step logs its tag and the query's error, and goes on to its end.
void tst_CurveStorage::failures()
{
    Example.save(8, QStringLiteral("PT"));
    // Renaming the table keeps the saved row aside while every statement on curve fails.
    QVERIFY(exec(QStringLiteral("alter table curve rename to curve_kept")));

    // Each call logs two warnings, which are expected in the order shown.
    TestMessages::expect(QtWarningMsg, "analysisresult(94): " NO_TABLE);
    TestMessages::expect(QtWarningMsg, "analysisresult(106): " MISMATCH);
    Example.save(8, QStringLiteral("PT"));

    TestMessages::expect(QtWarningMsg, "analysisresult(88): " NO_TABLE);
    TestMessages::expect(QtWarningMsg, "analysisresult(106): " MISMATCH);
    ClotCurve().save(8, QStringLiteral("PT"));

    TestMessages::expect(QtWarningMsg, "analysisresult(113): " NO_TABLE);
    TestMessages::expect(QtWarningMsg, "analysisresult(119): " MISMATCH);
    ClotCurve loaded = curveOf(ClotCurve::OD, { { 0.0, 1.0, { 1.0 } } });
    loaded.load(8, QStringLiteral("PT"));

    // After the rename back, the single row saved before the failures is still there, and the
    // failed load left the curve empty with its OD type.
    QVERIFY(exec(QStringLiteral("alter table curve_kept rename to curve")));
    QVERIFY(loaded.isEmpty());
    QCOMPARE(loaded.type(), ClotCurve::OD);
    QCOMPARE(rows(QStringLiteral("patientId=8")), 1);
}

// A statement that prepares but fails to run is logged once, after the execution.
void tst_CurveStorage::refusedInsert()
{
    // The trigger aborts every insert into curve with the message refused.
    QVERIFY(exec(QStringLiteral("create trigger refuse before insert on curve "
                                "begin select raise(abort, 'refused'); end")));
    TestMessages::expect(QtWarningMsg,
                         "analysisresult(106): QSqlError(\"19\", \"Unable to fetch row\", "
                         "\"refused\")");
    Example.save(9, QStringLiteral("PT"));
    QVERIFY(exec(QStringLiteral("drop trigger refuse")));
    // The refused insert leaves no row for patient 9.
    QCOMPARE(rows(QStringLiteral("patientId=9")), 0);
}

// A curve whose blob would exceed what a byte array holds (4 GiB and a little more, in a few
// megabytes of shared values) is refused with a warning; the stored row stays as it was.
void tst_CurveStorage::tooLargeNotStored()
{
    if (!Curves::byteArrayHoldsUnder2GiB())
        QSKIP("a byte array of this Qt holds such a blob");
    Example.save(10, QStringLiteral("PT"));

    TestMessages::expect(QtWarningMsg,
                         "ClotCurve::save: the curve of patient 10, item PT, is too large to "
                         "store");
    curveOf(ClotCurve::Raw, Curves::manySegments(512, 0)).save(10, QStringLiteral("PT"));

    // After the refused save, the checks find the earlier Example row alone and unchanged.
    QCOMPARE(rows(QStringLiteral("1")), 1);
    ClotCurve loaded;
    loaded.load(10, QStringLiteral("PT"));
    QVERIFY(sameCurve(loaded, Example));
}

QTEST_GUILESS_MAIN(tst_CurveStorage)
#include "tst_curvestorage.moc"
