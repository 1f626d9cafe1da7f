/*
 * Tests the sample-number proposal, the sample prefixes and setGeneratedValue against the data
 * database of the process-wide settings store. initTestCase creates fixtures in a scratch
 * directory and makes it current before the first access to Profile::instance(). init empties the
 * patient table so rows from one case never count in the next. The nextSampleNo cases insert rows
 * directly through the store's connection and compare the proposed number. Other cases rename the
 * table, close the connection or move the working directory, and expect the fallback of 1 with the
 * warnings it logs.
 */
#include "fixtures.h"
#include "labglobal.h"
#include "labqtcompatsql.h"
#include "messages.h"
#include "profile.h"

#include <QDate>
#include <QDir>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <utility>

// The settings store of the process opens data.db in the working directory, so this test
// has an executable of its own and a scratch directory as working directory.
// The files are sound, so the store shows no message box and needs no QApplication.
class tst_SampleNumber : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void nextSampleNo_data();
    void nextSampleNo();
    void nextSampleNoProposesWithoutReserving();
    void nextSampleNoWithoutTable();
    void nextSampleNoWithoutDatabase();
    void nextSampleNoAfterClose();
    void samplePrefix_data();
    void samplePrefix();
    void samplePrefixStored();
    void setGeneratedValue();
    void setGeneratedValueUnknownField();

private:
    // Runs one statement on the store's connection; on failure it logs the statement with its
    // error, so a failed QVERIFY on it shows why.
    bool execData(const QString &statement);

    QTemporaryDir dir;
    QString oldCurrent;
};

void tst_SampleNumber::initTestCase()
{
    TestMessages::install();
    QVERIFY(dir.isValid());
    QVERIFY(Fixtures::createAll(dir.path(), 2));
    oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // This is the first use of the store, so its data.db is the one just created in the scratch
    // directory.
    QVERIFY(Profile::instance().dataDatabase().isOpen());
}

void tst_SampleNumber::cleanupTestCase()
{
    QDir::setCurrent(oldCurrent);
}

void tst_SampleNumber::init()
{
    QVERIFY(execData(QStringLiteral("delete from patient")));
}

bool tst_SampleNumber::execData(const QString &statement)
{
    QSqlQuery query(Profile::instance().dataDatabase());
    if (query.exec(statement))
        return true;
    qWarning() << statement << query.lastError();
    return false;
}

// Rows as "date sampleNo" pairs; "null" stands for a NULL sample number.
void tst_SampleNumber::nextSampleNo_data()
{
    // Worked cases: "10" beats "2" numerically, giving 11; "007" counts as 7, giving 8; "12abc"
    // counts its leading 12, giving 13. Values with no leading digits and NULLs count as nothing,
    // giving 1. Only rows whose date text equals the day count.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<int>("next");

    const QDate day(2024, 1, 2);
    QTest::newRow("no-rows") << QStringList() << day << 1;
    QTest::newRow("numeric-not-textual-max")
            << QStringList { "2024-01-02 1", "2024-01-02 2", "2024-01-02 10" } << day << 11;
    QTest::newRow("leading-zeros") << QStringList { "2024-01-02 007", "2024-01-02 3" } << day << 8;
    QTest::newRow("no-leading-digits")
            << QStringList { "2024-01-02 S1", "2024-01-02 abc" } << day << 1;
    QTest::newRow("digits-then-text")
            << QStringList { "2024-01-02 12abc", "2024-01-02 9" } << day << 13;
    QTest::newRow("null-sample-numbers") << QStringList { "2024-01-02 null" } << day << 1;
    QTest::newRow("other-days-ignored")
            << QStringList { "2024-01-02 5", "2024-01-01 900", "2024-01-03 1000", "2023-01-02 700" }
            << day << 6;
    QTest::newRow("only-other-days") << QStringList { "2024-01-01 900" } << day << 1;
    QTest::newRow("date-in-other-form")
            << QStringList { "2024/01/02 50", "2024-01-02T00:00:00 60", "2024-1-2 70" } << day << 1;
    // Negative numbers are taken as they are: -5 proposes -4.
    QTest::newRow("negative") << QStringList { "2024-01-02 -5" } << day << -4;
    QTest::newRow("largest-int") << QStringList { "2024-01-02 2147483646" } << day
                                 << std::numeric_limits<int>::max();
    // A number past the int range still proposes the int maximum rather than wrapping.
    QTest::newRow("beyond-int") << QStringList { "2024-01-02 99999999999" } << day
                                << std::numeric_limits<int>::max();
    // The row " 3" has an empty date; with an invalid day even it does not count, so the answer is
    // 1.
    QTest::newRow("invalid-day") << QStringList { "2024-01-02 5", " 3" } << QDate() << 1;
}

void tst_SampleNumber::nextSampleNo()
{
    QFETCH(QStringList, rows);
    QFETCH(QDate, day);
    QFETCH(int, next);

    QSqlQuery insert(Profile::instance().dataDatabase());
    QVERIFY(insert.prepare(QStringLiteral("insert into patient(date, sampleNo) values(?, ?)")));
    for (const QString &row : std::as_const(rows)) {
        // Everything after the first space is the number; the literal "null" binds a null
        // QVariant, which is stored as SQL NULL.
        const QString sampleNo = row.section(QLatin1Char(' '), 1);
        insert.addBindValue(row.section(QLatin1Char(' '), 0, 0));
        insert.addBindValue(sampleNo == QLatin1String("null") ? QVariant() : QVariant(sampleNo));
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }

    // The leading :: reaches the global function, which the slot of the same name would otherwise
    // hide.
    QCOMPARE(::nextSampleNo(day), next);
}

void tst_SampleNumber::nextSampleNoProposesWithoutReserving()
{
    QVERIFY(execData(
            QStringLiteral("insert into patient(date, sampleNo) values('2024-01-02', '4')")));
    const QDate day(2024, 1, 2);
    // Asking twice gives the same number: only an inserted row moves the proposal on.
    QCOMPARE(::nextSampleNo(day), 5);
    QCOMPARE(::nextSampleNo(day), 5);
    QVERIFY(execData(
            QStringLiteral("insert into patient(date, sampleNo) values('2024-01-02', '5')")));
    QCOMPARE(::nextSampleNo(day), 6);
}

void tst_SampleNumber::nextSampleNoWithoutTable()
{
    QVERIFY(execData(
            QStringLiteral("insert into patient(date, sampleNo) values('2024-01-02', '4')")));
    // With the table renamed, the query fails and the function logs the two warnings expected
    // below, then returns 1.
    QVERIFY(execData(QStringLiteral("alter table patient rename to patient_kept")));

    TestMessages::expect(QtWarningMsg,
                         "labglobal(145): QSqlError(\"1\", \"Unable to execute statement\", "
                         "\"no such table: patient\")");
    TestMessages::expect(QtWarningMsg,
                         "labglobal(148): QSqlError(\"\", \"Parameter count mismatch\", \"\")");
    const int next = ::nextSampleNo(QDate(2024, 1, 2));

    // Renamed back before the compare, because a failing QCOMPARE returns at once and would leave
    // the table missing for later tests.
    QVERIFY(execData(QStringLiteral("alter table patient_kept rename to patient")));
    QCOMPARE(next, 1);
}

// A connection that cannot be opened again: the working directory holds a directory
// named data.db, and the store reopens the closed connection by its relative name.
void tst_SampleNumber::nextSampleNoWithoutDatabase()
{
    QTemporaryDir other;
    QVERIFY(other.isValid());
    QVERIFY(QDir(other.path()).mkdir(QStringLiteral("data.db")));
    // Fetches the connection without opening it, so closing it forces the store to reopen it.
    QSqlDatabase::database(QStringLiteral("data"), false).close();
    // From here the relative name data.db is a directory, so reopening fails.
    QVERIFY(QDir::setCurrent(other.path()));

    TestMessages::expect(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^QSqlDatabasePrivate::database: unable to open")));
    TestMessages::expect(QtWarningMsg, "QSqlQuery::prepare: database not open");
    TestMessages::expect(QtWarningMsg, "labglobal(145): QSqlError(\"\", \"\", \"\")");
    TestMessages::expect(QtWarningMsg,
                         "labglobal(148): QSqlError(\"\", \"Unable to fetch row\", \"No query\")");
    const int next = ::nextSampleNo(QDate(2024, 1, 2));

    // Restored before the compare, for the same reason as the rename above; the store then reopens
    // its own database, which later tests need.
    QVERIFY(QDir::setCurrent(dir.path()));
    QVERIFY(Profile::instance().dataDatabase().isOpen());
    QCOMPARE(next, 1);
}

// The store opens a closed connection again before the statement.
void tst_SampleNumber::nextSampleNoAfterClose()
{
    QVERIFY(execData(
            QStringLiteral("insert into patient(date, sampleNo) values('2024-01-02', '41')")));
    QSqlDatabase::database(QStringLiteral("data"), false).close();

    // Returns 42 from the row with 41, which the function can only have read after reopening the
    // closed connection.
    QCOMPARE(::nextSampleNo(QDate(2024, 1, 2)), 42);
}

void tst_SampleNumber::samplePrefix_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("patient") << int(lab::PatientSample) << QString();
    QTest::newRow("statim-default") << int(lab::StatimSample) << "S";
    QTest::newRow("qc-default") << int(lab::QcSample) << "QC";
    // The value 7, named unknown here, expects the same empty prefix as a patient sample.
    QTest::newRow("unknown") << 7 << QString();
}

void tst_SampleNumber::samplePrefix()
{
    QFETCH(int, type);
    QFETCH(QString, prefix);

    // The column is an int because the enum is not registered as a metatype; it is cast back here.
    QCOMPARE(::samplePrefix(lab::SampleType(type)), prefix);
}

// The named settings are fixed at their first read (the defaults, read above); their setters
// change them and store the new text.
void tst_SampleNumber::samplePrefixStored()
{
    Profile::instance().set_statim_sample_prefix(QStringLiteral("急"));
    Profile::instance().set_qc_sample_prefix(QStringLiteral("Q"));

    QCOMPARE(::samplePrefix(lab::StatimSample), QStringLiteral("急"));
    QCOMPARE(::samplePrefix(lab::QcSample), QStringLiteral("Q"));
    QCOMPARE(::samplePrefix(lab::PatientSample), QString());
    // The setter also stores the new text, which value() reads back.
    QCOMPARE(Profile::instance().value(QStringLiteral("statim_sample_prefix")),
             QVariant(QStringLiteral("急")));
}

void tst_SampleNumber::setGeneratedValue()
{
    QSqlRecord record;
    record.append(LabQtCompat::sqlField(QStringLiteral("sampleNo"), QMetaType::QString));
    record.append(LabQtCompat::sqlField(QStringLiteral("date"), QMetaType::QString));
    // Both fields start out of the generated set, so only what setGeneratedValue marks can appear
    // in a statement.
    record.setGenerated(QStringLiteral("sampleNo"), false);
    record.setGenerated(QStringLiteral("date"), false);

    ::setGeneratedValue(record, QStringLiteral("sampleNo"), QStringLiteral("12"));

    QVERIFY(record.isGenerated(QStringLiteral("sampleNo")));
    QCOMPARE(record.value(QStringLiteral("sampleNo")), QVariant(QStringLiteral("12")));
    QVERIFY(!record.isGenerated(QStringLiteral("date")));
    // The driver lists only generated fields in the insert, so the statement names sampleNo alone.
    QCOMPARE(Profile::instance().dataDatabase().driver()->sqlStatement(
                     QSqlDriver::InsertStatement, QStringLiteral("patient"), record, false),
             QStringLiteral("INSERT INTO \"patient\" (\"sampleNo\") VALUES ('12')"));
}

void tst_SampleNumber::setGeneratedValueUnknownField()
{
    QSqlRecord record;
    record.append(LabQtCompat::sqlField(QStringLiteral("sampleNo"), QMetaType::QString));
    record.setValue(0, QStringLiteral("3"));
    record.setGenerated(0, false);
    // Copied so that the value, the generated flag and the field count can all be checked as
    // unchanged.
    const QSqlRecord before = record;

    ::setGeneratedValue(record, QStringLiteral("missing"), QStringLiteral("12"));

    QCOMPARE(record, before);
    QCOMPARE(record.count(), 1);
    QVERIFY(!record.isGenerated(0));
}

QTEST_GUILESS_MAIN(tst_SampleNumber)
#include "tst_samplenumber.moc"
