/*
 * Creates a fixture database layout in a temporary directory and checks it through SQLite. A
 * layout of version 0 must have no version table, later layouts must store their version there,
 * and the named table must hold at least one row. Each row uses a connection named fixture, opened
 * in an inner scope and removed afterwards.
 */
#include "fixtures.h"
#include "messages.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The fixture files are what every other test builds on: check that each layout
// exists, carries the version it claims and takes its sample rows.
class tst_Fixtures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestMessages::install(); }
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void layouts_data();
    void layouts();
};

void tst_Fixtures::layouts_data()
{
    QTest::addColumn<Fixtures::Db>("db");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("table");

    // Each row pairs a database and layout version with a table in which that layout should carry
    // sample rows.
    QTest::newRow("profile-v2") << Fixtures::Db::Profile << 2 << "profile";
    QTest::newRow("data-v2") << Fixtures::Db::Data << 2 << "patient";
    QTest::newRow("data-v0") << Fixtures::Db::Data << 0 << "department";
    QTest::newRow("data-v1") << Fixtures::Db::Data << 1 << "detail";
    QTest::newRow("profile-v0") << Fixtures::Db::Profile << 0 << "user";
    QTest::newRow("profile-v1") << Fixtures::Db::Profile << 1 << "curveInfo";
    QTest::newRow("qc-v0") << Fixtures::Db::Qc << 0 << "qcFile";
}

void tst_Fixtures::layouts()
{
    QFETCH(Fixtures::Db, db);
    QFETCH(int, version);
    QFETCH(QString, table);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Fixtures::create(dir.path(), db, version, true));
    {
        // The connection and query live in this block so that they are destroyed before
        // removeDatabase. Removing a connection still in use makes Qt print a warning, which
        // cleanup would count as an unexpected message.
        QSqlDatabase connection = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        connection.setDatabaseName(dir.filePath(Fixtures::fileName(db)));
        QVERIFY(connection.open());
        QSqlQuery query(connection);
        // Version 0 is recognised by the absence of the version table, not by a stored 0.
        if (version == 0) {
            QVERIFY(!connection.tables().contains("version"));
        } else {
            QVERIFY(query.exec("select version from version"));
            QVERIFY(query.next());
            QCOMPARE(query.value(0).toInt(), version);
        }
        // The table name comes from the test data, so it is concatenated into the statement rather
        // than bound.
        QVERIFY(query.exec("select count(*) from " + table));
        QVERIFY(query.next());
        QVERIFY(query.value(0).toInt() > 0);
    }
    QSqlDatabase::removeDatabase("fixture");
}

QTEST_GUILESS_MAIN(tst_Fixtures)
#include "tst_fixtures.moc"
