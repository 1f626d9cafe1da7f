/*
 * Tests the upgrade framework by driving its protected tools through a thin subclass against real
 * SQLite files in a fresh temporary directory. Each test builds a file with Fixtures::exec, runs
 * one tool or a whole beginUpgrade/commitUpgrade or rollbackUpgrade sequence, and then reads the
 * file back with rows() or compares its raw bytes. Expected warnings are registered with
 * TestMessages before the call that emits them, and cleanup fails the test on any message that was
 * not expected. The tests cover version reading, tolerated and fatal statement failures, copying
 * and rebuilding tables, and how a failure decides between commit and rollback.
 */
#include "fixtures.h"
#include "labqtcompatsql.h"
#include "messages.h"
#include "sqlrows.h"
#include "updatebase.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Opens the tools of the framework to the test.
class Upgrader : public UpdateBase
{
public:
    // The default name is relative, so it resolves inside the temporary directory that init makes
    // current.
    explicit Upgrader(const QString &fileName = QStringLiteral("test.db"))
        : UpdateBase(fileName)
    { }
    // Does nothing and reports success; the tests call the individual tools themselves rather than
    // a full upgrade.
    bool update() override { return true; }

    using UpdateBase::beginUpgrade;
    using UpdateBase::commitUpgrade;
    using UpdateBase::copyTable;
    using UpdateBase::execute;
    using UpdateBase::rebuildTable;
    using UpdateBase::renameTable;
    using UpdateBase::rollbackUpgrade;
    using UpdateBase::writeVersion;
};

// New definition used by the rebuild tests: abbr gains NOCASE collation, so after a rebuild a
// lookup of 'nk' finds a row stored as 'NK'.
const char Department[] =
        "create table department( id integer primary key, abbr text COLLATE NOCASE, "
        "name text)";
// With "if not exists", an older index of the same name would survive this statement unless the
// rebuild removes it first.
const char DepartmentIndex[] = "create index if not exists department_index on department (abbr)";

// Raw bytes of the file, or an empty array if it cannot be opened; tests compare these before and
// after a failed upgrade to prove nothing was written.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The framework of the upgrade program, driven directly: version read, the statement tools,
// the table rebuild and the one transaction of an upgrade.
class tst_UpdateBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestMessages::install(); }
    void init();
    void cleanup();

    void schemaVersion_data();
    void schemaVersion();
    void unreadableVersion();
    void unopenableFile();
    void executeToleratesFailure();
    void renameOntoExistingTable();

    void copyKeepsEveryValue();
    void copyMatchesColumnsByName();
    void copyFromMissingTable();
    void copyFromEmptyTable();
    void copyIntoTableLackingColumn();
    void copyStopsAtFailingRow();
    void copyStopsAtUnreadableRow();

    void rebuildKeepsReferences();
    void rebuildKeepsIndex_data();
    void rebuildKeepsIndex();

    void toleratedFailureInTransaction();
    void failedCopyRollsBack();
    void transactionEndedBySqlite();
    void fullDiskEndsUpgrade();
    void commitNeedsVersion2();
    void commitNeedsVersionWrite();

private:
    // Absolute path of the same file the upgraders open by relative name.
    QString path() const { return m_dir->filePath(QStringLiteral("test.db")); }
    // Runs the given script against the test file; a false result fails the calling test at once
    // through QVERIFY.
    bool setUp(const QString &sql) { return Fixtures::exec(path(), sql); }

    // Rebuilt for every test so no file or state carries over; releasing it deletes the directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Restored in cleanup, since init changes the process's current directory.
    QString m_previousDir;
};

void tst_UpdateBase::init()
{
    // Replacing the pointer also destroys any directory a failed cleanup left behind.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_previousDir = QDir::currentPath();
    // The upgraders open their files by relative name.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_UpdateBase::cleanup()
{
    // Both connection names are dropped so the next test opens its own file and does not reuse a
    // handle to a deleted one.
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    // The old directory is made current again before the temporary directory is deleted.
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
    // Fails the test if any warning was emitted that no TestMessages::expect call announced.
    QVERIFY_NO_UNEXPECTED_MESSAGES();
}

void tst_UpdateBase::schemaVersion_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("version");

    // A file without a version table counts as version 0.
    QTest::newRow("no-version-table") << "create table t(x);" << 0;
    QTest::newRow("empty-version-table") << "create table version(version integer);" << 0;
    QTest::newRow("version-1")
            << "create table version(version integer); insert into version values(1);" << 1;
    QTest::newRow("version-2")
            << "create table version(version integer); insert into version values(2);" << 2;
    QTest::newRow("above-2")
            << "create table version(version integer); insert into version values(7);" << 7;
    QTest::newRow("negative")
            << "create table version(version integer); insert into version values(-1);" << -1;
    // A value that is not a number reads as 0, as does a null.
    QTest::newRow("no-number")
            << "create table version(version); insert into version values('abc');" << 0;
    QTest::newRow("null")
            << "create table version(version integer); insert into version values(null);" << 0;
    // Only the first row is read: with 1 then 2 the version is 1.
    QTest::newRow("first-row-counts")
            << "create table version(version integer); insert into version values(1); "
               "insert into version values(2);"
            << 1;
    // An empty string marks the case of a zero-byte file, which schemaVersion creates instead of
    // running a script.
    QTest::newRow("empty-file") << QString() << 0;
}

void tst_UpdateBase::schemaVersion()
{
    QFETCH(QString, sql);
    QFETCH(int, version);

    // QFile creates the file on open, so this leaves an existing but empty database file.
    if (sql.isEmpty()) {
        QFile empty(path());
        QVERIFY(empty.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(setUp(sql));
    }
    Upgrader upgrader;
    // Read once the transaction has the file, not before.
    QCOMPARE(upgrader.schemaVersion(), 0);
    QVERIFY(upgrader.beginUpgrade());
    QCOMPARE(upgrader.schemaVersion(), version);
}

void tst_UpdateBase::unreadableVersion()
{
    // A version table that is there but cannot be read is no version 0: the old steps would
    // run again on a current file.
    const int pageSize = 1024;
    // A fixed page size lets the version table's root page be located by byte offset below.
    QVERIFY(setUp(QStringLiteral("pragma page_size = 1024; create table t(x);"
                                 "create table version(version integer);"
                                 "insert into version values(2);")));
    const QStringList root = rows(
            path(), QStringLiteral("select rootpage from sqlite_master where name = 'version'"));
    QCOMPARE(root.size(), 1);
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // SQLite numbers pages from 1, so page p starts at (p - 1) * 1024; a root page of 3 gives
    // offset 2048.
    QVERIFY(file.seek((root.first().toInt() - 1) * pageSize));
    // Filling the page with 0xff bytes leaves the version table present in the schema but
    // unreadable.
    QCOMPARE(file.write(QByteArray(pageSize, '\xff')), qint64(pageSize));
    file.close();
    const QByteArray before = contents(path());

    Upgrader upgrader;
    TestMessages::expect(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                                 "^updatebase \\( 30 \\):  database disk image is malformed .* : "
                                 "\\[ select version from version \\] $")));
    // The damage is found again when the file is checked after the failed upgrade.
    TestMessages::expect(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                                 "^Can't make sure that test.db is as it was before the update: "
                                 "\\*\\*\\* in database main \\*\\*\\*")));
    TestMessages::expect(QtWarningMsg, "Can't update test.db to version 2");
    // beginUpgrade must fail rather than treat the damage as version 0, and the file must match
    // its bytes from before the attempt.
    QVERIFY(!upgrader.beginUpgrade());
    QCOMPARE(contents(path()), before);
}

void tst_UpdateBase::unopenableFile()
{
    // A directory named like the database makes the file impossible to open as SQLite.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("test.db")));
    // The open failure is expected before the upgrader is built and asked for its version, since
    // either step may report it.
    TestMessages::expect(QtWarningMsg,
                         "Can't open test.db: unable to open database file Error opening database");
    Upgrader upgrader;
    QCOMPARE(upgrader.schemaVersion(), 0);
    // Nothing can reach the file: the upgrade fails at once and names the file.
    TestMessages::expect(QtWarningMsg, "Can't update test.db to version 2");
    QVERIFY(!upgrader.beginUpgrade());
}

void tst_UpdateBase::executeToleratesFailure()
{
    QVERIFY(setUp(
            QStringLiteral("create table patient(id integer primary key, sampleType text);")));
    Upgrader upgrader;
    TestMessages::expect(QtWarningMsg,
                         "updatedata ( 15 ):  duplicate column name: sampleType Unable to execute "
                         "statement : [ alter table patient add sampleType text ] ");
    // execute still returns true when its statement fails: the failure is logged with the given
    // tag and number, and the next statement runs.
    QVERIFY(upgrader.execute(QStringLiteral("alter table patient add sampleType text"),
                             "updatedata", 15));
    // This statement still applies after the failed one, which the column list below confirms.
    QVERIFY(upgrader.execute(QStringLiteral("alter table patient add hospitalNo text"),
                             "updatedata", 16));
    QCOMPARE(rows(path(), QStringLiteral("select name from pragma_table_info('patient')")),
             QStringList({ "id", "sampleType", "hospitalNo" }));
}

void tst_UpdateBase::renameOntoExistingTable()
{
    QVERIFY(setUp(QStringLiteral("create table sex(id); create table sex_bak(id);")));
    Upgrader upgrader;
    TestMessages::expect(QtWarningMsg,
                         "updatebase ( 40 ):  there is already another table or index with this "
                         "name: sex_bak Unable to execute statement : [ alter table sex rename to "
                         "sex_bak ] ");
    // A failed rename is also tolerated: true is returned and only a warning is logged.
    QVERIFY(upgrader.renameTable(QStringLiteral("sex"), QStringLiteral("sex_bak")));
}

void tst_UpdateBase::copyKeepsEveryValue()
{
    // Untyped columns keep whatever storage class they are given; the first row's type must
    // not decide how later rows are written.
    QVERIFY(setUp(QStringLiteral("create table src(id integer primary key, v);"
                                 "insert into src values(1, 7);"
                                 "insert into src values(2, 'text');"
                                 "insert into src values(3, 9223372036854775807);"
                                 "insert into src values(4, -9007199254740993);"
                                 "insert into src values(5, 3.0);"
                                 "insert into src values(6, 0.1 + 0.2);"
                                 "insert into src values(7, 1e300);"
                                 "insert into src values(8, -2.5e-310);"
                                 "insert into src values(9, 'it''s \"中文\" %1 \\ ');"
                                 "insert into src values(10, '');"
                                 "insert into src values(11, x'0001ff27');"
                                 "insert into src values(12, x'');"
                                 "insert into src values(13, null);"
                                 "insert into src values(14, '7');"
                                 "insert into src values(15, 'line\nbreak');"
                                 "create table dst(v, id integer primary key);")));
    // The target lists its columns in a different order from the source, so a copy by position
    // would swap id and v.
    Upgrader upgrader;
    // An empty record and an empty list mean every source column is copied unchanged.
    QVERIFY(upgrader.copyTable(QStringLiteral("dst"), QStringLiteral("src"), QSqlRecord(), {}));
    // The left join keeps every source row; for each one, type, identity ("is") and hex bytes of
    // the copy must match the original. -9007199254740993 is 2^53 + 1 negated, which a double
    // cannot hold, so a round trip through floating point would change it.
    const QString compare = QStringLiteral(
            "select src.id, typeof(src.v), typeof(dst.v), src.v is dst.v, hex(src.v) = hex(dst.v) "
            "from src left join dst using(id) order by src.id");
    // rows() joins each row's columns with '|', which the split below undoes.
    const QStringList copied = rows(path(), compare);
    QCOMPARE(copied.size(), 15);
    for (const QString &row : copied) {
        const QStringList columns = row.split(QLatin1Char('|'));
        QVERIFY2(columns.at(1) == columns.at(2), qPrintable(row));
        QVERIFY2(columns.at(3) == QLatin1String("1"), qPrintable(row));
        // hex() is only compared when the value is not null; the "is" check already covers a null.
        QVERIFY2(columns.at(4) == QLatin1String("1") || columns.at(1) == QLatin1String("null"),
                 qPrintable(row));
    }
}

void tst_UpdateBase::copyMatchesColumnsByName()
{
    QVERIFY(setUp(QStringLiteral(
            "create table src(id integer primary key, a, b, c);"
            "insert into src values(1, 'a1', 'b1', 'c1');"
            "insert into src values(2, 'a2', 'b2', 'c2');"
            "create table dst(c, extra, a, id integer primary key, b default 'none');")));
    // Fields in this record replace the source values for every copied row: a becomes 'fixed' and
    // extra, absent from the source, becomes the integer 5.
    QSqlRecord values;
    values.append(LabQtCompat::sqlField(QStringLiteral("a"), QMetaType::QString));
    values.setValue(0, QStringLiteral("fixed"));
    values.append(LabQtCompat::sqlField(QStringLiteral("extra"), QMetaType::Int));
    values.setValue(1, 5);
    Upgrader upgrader;
    // Names in the list are left out of the copy: b falls back to its default 'none', and nosuch,
    // a column of neither table, is ignored.
    QVERIFY(upgrader.copyTable(QStringLiteral("dst"), QStringLiteral("src"), values,
                               { QStringLiteral("b"), QStringLiteral("nosuch") }));
    // c is matched by name despite its different position, and typeof(extra) shows the Int field
    // arrives as an integer.
    QCOMPARE(rows(path(),
                  QStringLiteral("select id, a, b, c, typeof(extra), extra from dst order by id")),
             QStringList({ "1|fixed|none|c1|integer|5", "2|fixed|none|c2|integer|5" }));
}

void tst_UpdateBase::copyFromMissingTable()
{
    QVERIFY(setUp(QStringLiteral("create table dst(id);")));
    Upgrader upgrader;
    TestMessages::expect(QtWarningMsg,
                         "updatebase ( 48 ):  no such table: nosuch Unable to execute statement : "
                         "[ select * from nosuch ] ");
    // A missing source is logged at the statement reading its columns, yet copyTable still returns
    // true.
    QVERIFY(upgrader.copyTable(QStringLiteral("dst"), QStringLiteral("nosuch"), QSqlRecord(), {}));
}

void tst_UpdateBase::copyFromEmptyTable()
{
    // No row, so no insert runs, not even into a table that could not take one.
    QVERIFY(setUp(QStringLiteral("create table src(id, n); create table narrow(id);")));
    Upgrader upgrader;
    // No warning and true: the source's extra column n is never tested against the narrow target.
    QVERIFY(upgrader.copyTable(QStringLiteral("narrow"), QStringLiteral("src"), QSqlRecord(), {}));
}

void tst_UpdateBase::copyIntoTableLackingColumn()
{
    QVERIFY(setUp(QStringLiteral("create table src(id, n); insert into src values(1, 2);"
                                 "insert into src values(3, 4); create table narrow(id);")));
    Upgrader upgrader;
    // The insert lists the source's columns, so a column the target lacks fails the whole
    // statement.
    TestMessages::expect(
            QtWarningMsg,
            "updatebase ( 70 ):  table narrow has no column named n Unable to execute "
            "statement : [ insert into \"narrow\" (\"id\", \"n\") select \"id\", \"n\" "
            "from \"src\" ] ");
    // This failure is not tolerated: copyTable returns false and the target stays empty.
    QVERIFY(!upgrader.copyTable(QStringLiteral("narrow"), QStringLiteral("src"), QSqlRecord(), {}));
    QCOMPARE(rows(path(), QStringLiteral("select count(*) from narrow")), QStringList({ "0" }));
}

void tst_UpdateBase::copyStopsAtFailingRow()
{
    // The target's unique NOCASE name makes row 2, 'ADMIN', collide with row 1, 'admin'.
    QVERIFY(setUp(QStringLiteral(
            "create table src(id integer primary key, name);"
            "insert into src values(1, 'admin');"
            "insert into src values(2, 'ADMIN');"
            "insert into src values(3, 'guest');"
            "create table dst(id integer primary key, name text unique COLLATE NOCASE);")));
    Upgrader upgrader;
    TestMessages::expect(
            QtWarningMsg,
            "updatebase ( 70 ):  UNIQUE constraint failed: dst.name Unable to fetch row "
            ": [ insert into \"dst\" (\"id\", \"name\") select \"id\", \"name\" from \"src\" ] ");
    QVERIFY(!upgrader.copyTable(QStringLiteral("dst"), QStringLiteral("src"), QSqlRecord(), {}));
    // The copy is one statement: a failing row leaves the target as it was.
    QCOMPARE(rows(path(), QStringLiteral("select count(*) from dst")), QStringList({ "0" }));
}

void tst_UpdateBase::copyStopsAtUnreadableRow()
{
    // One row per page, so that a damaged page in the middle of the table ends the read of
    // the source after some rows; the rest must not be taken for the end of the table.
    QVERIFY(setUp(QStringLiteral(
            "pragma page_size = 1024;"
            "create table dst(id integer primary key, t);"
            "create table src(id integer primary key, t);"
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 60) "
            "insert into src select i, printf('%0600d', i) from n;")));
    // Each 600-character text row leaves no room for a second on a 1024-byte page, so the 60 rows
    // need at least 60 pages.
    const int pageSize = 1024;
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Guarantees that the page overwritten below lies inside the file and, with one row per page,
    // among the rows of src.
    QVERIFY(file.size() > 60 * pageSize);
    // Offset 30 * 1024 is the start of page 31 in SQLite's 1-based numbering.
    QVERIFY(file.seek(30 * pageSize));
    QCOMPARE(file.write(QByteArray(pageSize, '\xff')), qint64(pageSize));
    file.close();

    Upgrader upgrader;
    TestMessages::expect(QtWarningMsg,
                         "updatebase ( 70 ):  database disk image is malformed Unable to fetch "
                         "row : [ insert into \"dst\" (\"id\", \"t\") select \"id\", \"t\" from "
                         "\"src\" ] ");
    // The damaged page fails the single insert ... select statement, so none of the rows read
    // before it reach dst.
    QVERIFY(!upgrader.copyTable(QStringLiteral("dst"), QStringLiteral("src"), QSqlRecord(), {}));
    QCOMPARE(rows(path(), QStringLiteral("select count(*) from dst")), QStringList({ "0" }));
}

void tst_UpdateBase::rebuildKeepsReferences()
{
    // The view, trigger and foreign key all name department, so they show whether the rebuild
    // leaves objects that depend on it working.
    QVERIFY(setUp(QStringLiteral(
            "create table department(id integer primary key, abbr text, name text);"
            "create table sex(id integer primary key, abbr text, name text);"
            "insert into department values(4, 'NK', 'inner');"
            "create table ward(id integer primary key, departmentId integer references "
            "department(id));"
            "create view departmentNames as select abbr, name from department;"
            "create trigger closeWard after delete on ward begin "
            "delete from department where id = old.departmentId; end;"
            "insert into ward values(1, 4);"
            "create table version(version integer); insert into version values(2);")));
    // The stored SQL of the dependent objects must come out of the upgrade unchanged.
    const QString others = QStringLiteral(
            "select name, sql from sqlite_master where name in ('ward', 'departmentNames', "
            "'closeWard') order by name");
    const QStringList before = rows(path(), others);
    QCOMPARE(before.size(), 3);
    {
        Upgrader upgrader;
        QVERIFY(upgrader.beginUpgrade());
        // Rebuilds department with the NOCASE definition and its index inside the open
        // transaction.
        QVERIFY(upgrader.rebuildTable(QStringLiteral("department"), "updatedata",
                                      QLatin1String(Department), 23, QLatin1String(DepartmentIndex),
                                      24, 26));
        // A later rename is not blocked by objects left pointing at a dropped table.
        QVERIFY(upgrader.rebuildTable(
                QStringLiteral("sex"), "updatedata",
                QStringLiteral("create table sex( id integer primary key, abbr text COLLATE "
                               "NOCASE, name text)"),
                33, QStringLiteral("create index if not exists sex_index on sex (abbr)"), 34, 36));
        // Writes version 2 so that commitUpgrade accepts the upgrade.
        upgrader.writeVersion("updatedata", 103, 104);
        QVERIFY(upgrader.commitUpgrade());
    }
    QCOMPARE(rows(path(), others), before);
    // The view now matches 'nk' against 'NK', so it reads the rebuilt table with its new
    // collation.
    QCOMPARE(rows(path(), QStringLiteral("select name from departmentNames where abbr = 'nk'")),
             QStringList({ "inner" }));
    QCOMPARE(rows(path(),
                  QStringLiteral("select \"table\", \"from\", \"to\" from "
                                 "pragma_foreign_key_list('ward')")),
             QStringList({ "department|departmentId|id" }));
    // Deleting the ward fires the trigger, which must still delete department 4 from the rebuilt
    // table.
    QVERIFY(setUp(QStringLiteral("delete from ward where id = 1;")));
    QCOMPARE(rows(path(), QStringLiteral("select count(*) from department")), QStringList({ "0" }));
    // The whole file must also pass SQLite's own consistency check.
    QCOMPARE(rows(path(), QStringLiteral("pragma integrity_check")), QStringList({ "ok" }));
}

void tst_UpdateBase::rebuildKeepsIndex_data()
{
    QTest::addColumn<QString>("oldIndex");

    QTest::newRow("no-old-index") << QString();
    // An existing index with the new index's name but on another column.
    QTest::newRow("old-index-of-same-name") << "create index department_index on department(name);";
}

void tst_UpdateBase::rebuildKeepsIndex()
{
    QFETCH(QString, oldIndex);

    QVERIFY(setUp(
            QStringLiteral("create table department(id integer primary key, abbr text, name text);"
                           "insert into department values(1, 'NK', 'inner');"
                           "create table version(version integer); insert into version values(2);")
            + oldIndex));
    {
        Upgrader upgrader;
        QVERIFY(upgrader.beginUpgrade());
        QVERIFY(upgrader.rebuildTable(QStringLiteral("department"), "updatedata",
                                      QLatin1String(Department), 23, QLatin1String(DepartmentIndex),
                                      24, 26));
        upgrader.writeVersion("updatedata", 103, 104);
        QVERIFY(upgrader.commitUpgrade());
    }
    // In both cases exactly one index remains: the new one, on the rebuilt table.
    QCOMPARE(rows(path(),
                  QStringLiteral("select name, tbl_name from sqlite_master where type = 'index'")),
             QStringList({ "department_index|department" }));
    // It covers abbr, not name, so an old index of the same name was not kept in its place.
    QCOMPARE(rows(path(), QStringLiteral("select name from pragma_index_info('department_index')")),
             QStringList({ "abbr" }));
    QCOMPARE(rows(path(), QStringLiteral("select id, name from department where abbr = 'nk'")),
             QStringList({ "1|inner" }));
}

void tst_UpdateBase::toleratedFailureInTransaction()
{
    QVERIFY(setUp(QStringLiteral(
            "create table version(version integer); insert into version values(1);")));
    {
        Upgrader upgrader;
        QVERIFY(upgrader.beginUpgrade());
        TestMessages::expect(QtWarningMsg,
                             "updatedata ( 87 ):  table version already exists Unable to execute "
                             "statement : [ create table version(version integer) ] ");
        // A failure of this kind inside the transaction is logged and passed over; it does not
        // stop the commit.
        upgrader.execute(QStringLiteral("create table version(version integer)"), "updatedata", 87);
        upgrader.writeVersion("updatedata", 103, 104);
        QVERIFY(upgrader.commitUpgrade());
    }
    // The commit went through and left version 2.
    QCOMPARE(rows(path(), QStringLiteral("select version from version")), QStringList({ "2" }));
}

void tst_UpdateBase::failedCopyRollsBack()
{
    QVERIFY(setUp(QStringLiteral(
            "create table department(id integer primary key, abbr text, name text, extra);"
            "insert into department values(1, 'NK', 'inner', 'x');"
            "create table version(version integer); insert into version values(0);")));
    const QByteArray before = contents(path());
    {
        Upgrader upgrader;
        QVERIFY(upgrader.beginUpgrade());
        // Creates a table inside the transaction, so the rollback below has something of its own
        // to undo.
        upgrader.execute(QStringLiteral("create table detail(id)"), "updatedata", 85);
        TestMessages::expect(
                QtWarningMsg,
                "updatebase ( 70 ):  table department has no column named extra Unable "
                "to execute statement : [ insert into \"department\" (\"id\", \"abbr\", "
                "\"name\", \"extra\") select \"id\", \"abbr\", \"name\", \"extra\" from "
                "\"department_bak\" ] ");
        // The new definition has no extra column, so copying the rows back from department_bak
        // fails and rebuildTable returns false.
        QVERIFY(!upgrader.rebuildTable(QStringLiteral("department"), "updatedata",
                                       QLatin1String(Department), 23,
                                       QLatin1String(DepartmentIndex), 24, 26));
        // Undoing the transaction must restore the file byte for byte, with neither detail nor
        // department_bak left behind.
        upgrader.rollbackUpgrade();
    }
    QCOMPARE(contents(path()), before);
    QCOMPARE(rows(path(), QStringLiteral("select name from sqlite_master order by name")),
             QStringList({ "department", "version" }));
}

void tst_UpdateBase::transactionEndedBySqlite()
{
    // RAISE(ROLLBACK) ends the whole transaction, as a full disk or an I/O error would.
    QVERIFY(setUp(
            QStringLiteral("create table version(version integer); insert into version values(1);"
                           "create trigger full before insert on version begin "
                           "select raise(rollback, 'disk full'); end;")));
    const QByteArray before = contents(path());
    {
        Upgrader upgrader;
        // Each statement runs under a savepoint named step; once the trigger rolls back the whole
        // transaction, rolling back to that savepoint fails with the second expected warning.
        QVERIFY(upgrader.beginUpgrade());
        upgrader.execute(QStringLiteral("delete from version"), "updatedata", 103);
        TestMessages::expect(QtWarningMsg,
                             "updatedata ( 104 ):  disk full Unable to fetch row : [ "
                             "insert into version values(2) ] ");
        TestMessages::expect(QtWarningMsg,
                             "updatebase ( 82 ):  no such savepoint: step Unable to fetch row "
                             ": [ rollback to step ] ");
        upgrader.execute(QStringLiteral("insert into version values(2)"), "updatedata", 104);
        // Nothing runs any more: outside the transaction it would be committed at once.
        upgrader.execute(QStringLiteral("create table later(x)"), "updatedata", 105);
        // Copying is refused too and returns false.
        QVERIFY(!upgrader.copyTable(QStringLiteral("version"), QStringLiteral("version"),
                                    QSqlRecord(), {}));
        TestMessages::expect(QtWarningMsg, "Can't update test.db to version 2");
        // Commit fails and reports the file, and the file keeps its bytes from before the upgrade.
        QVERIFY(!upgrader.commitUpgrade());
    }
    QCOMPARE(contents(path()), before);
}

void tst_UpdateBase::fullDiskEndsUpgrade()
{
    // A full disk fails a statement but leaves the transaction open. The step that failed
    // cannot be passed over like a step that does not fit the file: nothing after it runs,
    // and nothing of the upgrade is committed.
    QVERIFY(setUp(QStringLiteral(
            "create table version(version integer); insert into version values(1);")));
    const QByteArray before = contents(path());
    {
        Upgrader upgrader;
        QVERIFY(upgrader.beginUpgrade());
        // The limit is set on the default connection the upgrader uses, inside its transaction.
        QSqlQuery limit(QSqlDatabase::database());
        // With the schema on page 1 and version's rows on page 2, table a fills the third and last
        // allowed page, and detail would need a fourth.
        QVERIFY(limit.exec(QStringLiteral("pragma max_page_count = 3")));
        limit.finish();
        upgrader.execute(QStringLiteral("create table a(x)"), "updatedata", 84);
        TestMessages::expect(QtWarningMsg,
                             QRegularExpression(QStringLiteral(
                                     "^updatedata \\( 85 \\):  database or disk is full .* : "
                                     "\\[ create table detail\\(id\\) \\] $")));
        upgrader.execute(QStringLiteral("create table detail(id)"), "updatedata", 85);
        // No warning is expected for the version write: after the full disk the later steps do not
        // run.
        upgrader.writeVersion("updatedata", 103, 104);
        TestMessages::expect(QtWarningMsg, "Can't update test.db to version 2");
        QVERIFY(!upgrader.commitUpgrade());
    }
    QCOMPARE(contents(path()), before);
    // No rollback journal is left beside the file once the failed upgrade ends.
    QVERIFY(!QFile::exists(path() + QStringLiteral("-journal")));
}

void tst_UpdateBase::commitNeedsVersion2()
{
    // There is no version table, so nothing can show the file reached version 2.
    QVERIFY(setUp(QStringLiteral("create table t(x);")));
    const QByteArray before = contents(path());
    {
        Upgrader upgrader;
        QVERIFY(upgrader.beginUpgrade());
        upgrader.execute(QStringLiteral("create table detail(id)"), "updatedata", 85);
        TestMessages::expect(QtWarningMsg, "Can't update test.db to version 2");
        // Without writeVersion the commit is refused and the created table is discarded.
        QVERIFY(!upgrader.commitUpgrade());
    }
    QCOMPARE(contents(path()), before);
}

void tst_UpdateBase::commitNeedsVersionWrite()
{
    // Already at version 2, but nothing can be written: the upgrade did not happen.
    QVERIFY(setUp(
            QStringLiteral("create table version(version integer); insert into version values(2);"
                           "create trigger keep before insert on version begin "
                           "select raise(abort, 'version is kept'); end;")));
    const QByteArray before = contents(path());
    {
        Upgrader upgrader;
        QVERIFY(upgrader.beginUpgrade());
        upgrader.execute(QStringLiteral("create table detail(id)"), "updatedata", 85);
        TestMessages::expect(QtWarningMsg,
                             "updatedata ( 104 ):  version is kept Unable to fetch row : [ "
                             "insert into version values(2) ] ");
        upgrader.writeVersion("updatedata", 103, 104);
        TestMessages::expect(QtWarningMsg, "Can't update test.db to version 2");
        // A failed version write fails the commit even though the version read before it was
        // already 2.
        QVERIFY(!upgrader.commitUpgrade());
    }
    QCOMPARE(contents(path()), before);
}

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(tst_UpdateBase)
#include "tst_updatebase.moc"
