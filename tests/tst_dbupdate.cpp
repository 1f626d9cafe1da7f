/*
 * Runs the dbupdate program as a child process in a temporary directory of SQLite files, then
 * checks its exit status, the entries of its log and the files it leaves. Each test builds the
 * profile, data and quality-control files at a chosen version through Fixtures, calls runUpdate,
 * and compares the log (often reduced to "tag:number" markers by markers) and the schema or rows
 * with the layouts that initTestCase captures once from fresh version-2 files. init gives every
 * test its own temporary directory, and cleanup deletes it and then checks Qt's message log. Where
 * KILLSTEP_LIBRARY is defined, a preloaded library traces the child's steps and can stop it at a
 * chosen event, so a test can act on the files while an upgrade is paused.
 */
#include "console.h"
#include "fixtures.h"
#include "labqtcompat.h"
#include "messages.h"
#include "sqlrows.h"
#include "superuser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

// busyFile stops and watches a dbupdate through the preloaded library, which Linux alone has;
// walFileRestored also leaves a transaction in a "-wal" file through SQLite's own interface.
#ifdef KILLSTEP_LIBRARY
#include "preload.h"

#include <sqlite3.h>

#include <signal.h>
#include <unistd.h>
#endif

using Fixtures::Db;

namespace {

// Qt's warning when a connection under the default name is added again. The expected logs place
// one copy before data.db is worked on and one before qc.db: a run that fails on profile.db has
// none, one that fails on data.db has one, and a full run has two.
const char Duplicate[] = "Warning: QSqlDatabasePrivate::addDatabase: duplicate connection name "
                         "'qt_sql_default_connection', old connection removed.";
// The value expected under the "dilution" key when no translation is loaded; seededValues and the
// "none" row of translations_data compare against it as UTF-8.
const char DefaultDilution[] = "梯度1;1/5;1/10;1/20;1/30,梯度2;1/5;1/10;1/20;1/30;1/40,"
                               "梯度3;1/1;1/2;1/4;1/8,梯度4;1/1;3/4;1/2;1/4";
// The six lookup tables of data.db. Tests build per-table SQL from this list, and the expected
// logs of emptyDataFile and schemaStepLines hold one group of entries for each name, in this
// order.
const QStringList lookupLists = { "department", "sex",    "treatmentRoom",
                                  "diagnosis",  "doctor", "operator" };

// The log line of a failed statement.
QString failed(const char *tag, int line, const QString &error, const QString &statement)
{
    // Reproduces the program's entry byte for byte, including the two spaces after the colon and
    // the trailing space. For example, failed("updatedata", 87, "E", "S") gives "Warning:
    // updatedata ( 87 ):  E : [ S ] ", which is also the form that markers matches.
    return QStringLiteral("Warning: ") + QLatin1String(tag) + QStringLiteral(" ( ")
            + QString::number(line) + QStringLiteral(" ):  ") + error + QStringLiteral(" : [ ")
            + statement + QStringLiteral(" ] ");
}

// The failure the program logs when an insert-or-abort seed meets a key that profile.db already
// holds. The value is placed into the statement as written, without quotes, so it only matches
// numeric seeds such as 27 or 0.5.
QString insertOrAbortKept(int line, const char *key, const char *value)
{
    return failed("updateprofile", line,
                  QStringLiteral("UNIQUE constraint failed: profile.name Unable to fetch row"),
                  QStringLiteral("insert or abort into profile values('%1', %2)")
                          .arg(QLatin1String(key), QString::fromUtf8(value)));
}

// What one run of the program left behind, as runUpdate gathers it.
struct Run
{
    // Stays -1 when the process does not finish in time, so any comparison with a real exit code
    // fails.
    int exitCode = -1;
    // Stays CrashExit on a timeout, for the same reason as exitCode.
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    // Entries of dbupdate.log in the working directory, split by logEntries; empty when that file
    // does not exist.
    QStringList log;
    // Standard error, passed through consoleText and decoded with the local 8-bit codec.
    QString errors;
    // Standard output as raw bytes, kept undecoded so that logNotWritable can demand that it is
    // empty.
    QByteArray output;
};

// The entries of the log: a statement that spans lines continues its entry.
QStringList logEntries(const QString &path)
{
    // A log that cannot be opened yields no entries, the same as an empty one, so tests that
    // expect no log compare with an empty list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only these four prefixes at the very start of a line begin a new entry; every other line
    // belongs to the entry before it.
    static const QRegularExpression level(QStringLiteral("^(Debug|Warning|Critical|Fatal): "));
    QStringList entries;
    QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty())
        return entries;
    // Drops the final newline so that splitting does not leave an empty last line to be glued onto
    // the last entry.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The first line opens an entry even without a level prefix, so text before any prefixed
        // line is still kept. For example, "Warning: a ( 1 ):  e : [ create\ntable t ] " stays one
        // entry with its embedded newline.
        if (entries.isEmpty() || level.match(line).hasMatch())
            entries.append(line);
        else
            entries.last() += QLatin1Char('\n') + line;
    }
    return entries;
}

Run runUpdate(const QString &dir, const QStringList &arguments = { "dbupdate.log" },
              const QString &program = QStringLiteral(DBUPDATE_PROGRAM))
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Qt's default message output, which a run without a log file uses, is standard error on
    // Linux, but on Windows only where the program has a console (else the debugger's output).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // The child gets the arguments exactly as passed; an empty list runs it without a log file.
    process.start(program, arguments);
    Run run;
    // Waits up to 120 seconds; on a timeout the defaults of Run are returned and no output or log
    // is read.
    if (!process.waitForFinished(120000))
        return run;
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    // The log is read only after the process has ended, so it holds everything the run wrote.
    run.log = logEntries(QDir(dir).filePath(QStringLiteral("dbupdate.log")));
    run.errors = QString::fromLocal8Bit(consoleText(process.readAllStandardError()));
    run.output = process.readAllStandardOutput();
    return run;
}

// Runs one statement that is expected to fail (a constraint of the layout).
bool refused(const QString &path, const QString &sql)
{
    bool ok = false;
    {
        QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(path);
        ok = db.open() && !QSqlQuery(db).exec(sql);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return ok;
}

// Every table, index, view and trigger with its SQL text, ordered by type and then by name, so two
// lists are equal only when the layouts match entry for entry.
QStringList schema(const QString &path)
{
    return rows(path,
                QStringLiteral("select type, name, tbl_name, sql from sqlite_master "
                               "order by type, name"));
}

// A file that cannot be opened reads as "missing", which differs from any real contents, including
// those of an empty file. Comparing before and after therefore shows whether a file was created,
// removed or changed.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

// "tag:line" for a failed-statement line, "duplicate" for Qt's note of the replaced
// connection, the line itself otherwise.
QStringList markers(const QStringList &log)
{
    // DotMatchesEverythingOption lets ".*" run across the newlines of a statement that spans
    // lines, so multi-line entries still collapse into one marker. For example, the entry from
    // failed("updatedata", 92, ...) becomes "updatedata:92".
    static const QRegularExpression failure(
            QStringLiteral("^Warning: (\\w+) \\( (\\d+) \\):  .* : \\[ .* \\] $"),
            QRegularExpression::DotMatchesEverythingOption);
    QStringList result;
    for (const QString &line : log) {
        const QRegularExpressionMatch match = failure.match(line);
        if (match.hasMatch())
            result.append(match.captured(1) + QLatin1Char(':') + match.captured(2));
        else if (line == QLatin1String(Duplicate))
            result.append(QStringLiteral("duplicate"));
        else
            result.append(line);
    }
    return result;
}

#ifdef KILLSTEP_LIBRARY
// Waits until the trace of the preloaded library shows that the program is about to run
// statement (and, while it waits for a lock, runs nothing else). The event number of it.
int waitForStep(const QString &trace, const QString &statement)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        QFile file(trace);
        if (file.open(QIODevice::ReadOnly)) {
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                // section(' ', 1) keeps every field from the second one onward, so a statement
                // that contains spaces, such as "begin immediate", is compared whole.
                if (line.section(QLatin1Char(' '), 1) == statement)
                    return line.section(QLatin1Char(' '), 0, 0).toInt();
            }
        }
        QThread::msleep(10);
    }
    return 0;
}

// Waits until a process has stopped itself (SIGSTOP).
bool waitUntilStopped(qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (name) state ...": the state follows the name's closing parenthesis.
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            // The last ')' is used because the name in parentheses may itself contain ')'; two
            // characters further on comes the one-letter state.
            if (text.mid(text.lastIndexOf(')') + 2, 1) == "T")
                return true;
        }
        QThread::msleep(10);
    }
    return false;
}
#endif

#ifdef KILLSTEP_LIBRARY
// An analyser that died with a file in WAL mode: its last transaction is committed in the
// "-wal" file and not yet moved into the file. False unless the "-wal" file holds it.
bool commitIntoWal(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, "pragma journal_mode = wal", nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK
            && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Called even when sqlite3_open failed, since SQLite may return a handle on failure and
    // sqlite3_close accepts a null pointer.
    sqlite3_close(db);
    return ok && QFileInfo(path + QStringLiteral("-wal")).size() > 0;
}

// The schema and the rows of every table. Read through connections that end with a checkpoint:
// for a file in WAL mode, read a copy.
QStringList everything(const QString &path)
{
    QStringList result = schema(path);
    const QStringList tables = rows(
            path,
            QStringLiteral("select name from sqlite_master where type = 'table' order by name"));
    for (const QString &table : tables)
        result.append(table + QStringLiteral(": ")
                      + rows(path, QStringLiteral("select * from \"%1\"").arg(table))
                                .join(QStringLiteral(" / ")));
    return result;
}

// Copies the files of one directory into another.
bool copyFiles(const QString &from, const QString &to)
{
    const QStringList names = QDir(from).entryList(QDir::Files);
    for (const QString &name : names) {
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

#endif

// Markers for every number from from to to, both ends included. For example,
// range("updateprofile", 120, 122) gives updateprofile:120, updateprofile:121 and
// updateprofile:122; from above to gives an empty list.
QStringList range(const char *tag, int from, int to)
{
    QStringList result;
    for (int line = from; line <= to; ++line)
        result.append(QLatin1String(tag) + QLatin1Char(':') + QString::number(line));
    return result;
}

} // namespace

// The upgrade program run as the installer runs it: in a directory of database files, with a
// log file, its exit code and the files it leaves behind.
class tst_DbUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startingVersion_data();
    void startingVersion();
    void emptyOrMissingFiles_data();
    void emptyOrMissingFiles();
    void emptyDataFile();
    void schemaStepLines();
    void seededValues();
    void seedingRules();
    void translations_data();
    void translations();
    void failedUpgrade_data();
    void failedUpgrade();
    void unopenableFile_data();
    void unopenableFile();
    void lockedFile();
    void logNotWritable_data();
    void logNotWritable();
    void readOnlyFile();
#ifdef KILLSTEP_LIBRARY
    void walFileRestored_data();
    void walFileRestored();
#endif
    void logAppended();
    void noArguments();
    void referencesSurviveRebuild();
    void cascadesAndConstraints();

private:
    // Path of one fixture file in the current test's directory; only valid between init and
    // cleanup, while m_dir is set.
    QString file(Db db) const { return m_dir->filePath(Fixtures::fileName(db)); }
    // The working directory that runUpdate uses by default in most tests.
    QString work() const { return m_dir->path(); }

    // Replaced by init before each test and cleared by cleanup after it, so no test sees another's
    // files.
    QScopedPointer<QTemporaryDir> m_dir;
    // Schema of a data.db made fresh at version 2; every completed upgrade of data.db is compared
    // against it.
    QStringList m_referenceData;
    // Schema of a fresh version-2 profile.db, used in the same way as m_referenceData.
    QStringList m_referenceProfile;

#ifdef KILLSTEP_LIBRARY
private slots:
    void busyFile_data();
    void busyFile();
#endif
};

void tst_DbUpdate::initTestCase()
{
    // Installed before any fixture is created, so that messages from the whole run go through
    // TestMessages.
    TestMessages::install();
    // The layout that every upgrade must end with.
    QTemporaryDir reference;
    QVERIFY(reference.isValid());
    QVERIFY(Fixtures::createAll(reference.path(), 2));
    m_referenceData = schema(reference.filePath(QStringLiteral("data.db")));
    m_referenceProfile = schema(reference.filePath(QStringLiteral("profile.db")));
    // Both sizes must exceed ten entries, so an empty or failed reference cannot make later schema
    // comparisons pass trivially.
    QVERIFY(m_referenceData.size() > 10);
    QVERIFY(m_referenceProfile.size() > 10);
}

void tst_DbUpdate::init()
{
    // A fresh directory for each test; a directory that cannot be made fails the test before its
    // body runs.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

void tst_DbUpdate::cleanup()
{
    Fixtures::removeDirectory(m_dir->path());
    m_dir.reset();
    // Checked after the files are gone, so messages from every step of the test, including its
    // removal, are counted.
    QVERIFY_NO_UNEXPECTED_MESSAGES();
}

// Each row names the version the files start at, whether they hold rows, extra SQL run on data.db,
// and the exact log the run must write.
void tst_DbUpdate::startingVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("withRows");
    QTest::addColumn<QString>("dataSql");
    QTest::addColumn<QStringList>("log");

    // A run with nothing to report writes only the two duplicate-connection notes.
    const QStringList quiet = { Duplicate, Duplicate };
    // With rows, the run is expected to log the refused insert of schedule/test/PT before the two
    // notes.
    const QStringList ptKept = { insertOrAbortKept(128, "schedule/test/PT", "27"), Duplicate,
                                 Duplicate };
    QTest::newRow("version-0") << 0 << false << QString() << quiet;
    QTest::newRow("version-0-rows") << 0 << true << QString() << ptKept;
    // Indexes of the rebuilt names on the old tables, as an interrupted run could leave them.
    QString oldIndexes;
    // Builds one "create index <table>_index on <table>(name)" statement for each of the six
    // lookup tables.
    for (const QString &table : lookupLists)
        oldIndexes += QStringLiteral("create index %1_index on %1(name);").arg(table);
    QTest::newRow("version-0-old-indexes") << 0 << true << oldIndexes << ptKept;
    // An empty version table in data.db: the data step that creates it fails and is logged between
    // the two notes, yet the run still exits with 0.
    QTest::newRow("version-0-empty-version-table")
            << 0 << true << "create table version(version integer);"
            << QStringList({ ptKept.at(0), Duplicate,
                             failed("updatedata", 87,
                                    "table version already exists Unable to execute statement",
                                    "create table version(version integer)"),
                             Duplicate });
    QTest::newRow("version-1") << 1 << false << QString() << quiet;
    QTest::newRow("version-1-rows") << 1 << true << QString() << ptKept;
    QTest::newRow("version-2") << 2 << false << QString() << quiet;
    QTest::newRow("version-2-rows") << 2 << true << QString() << ptKept;
    // Version 3 is reached by writing it over version-2 files (see the test body); the checks that
    // follow still expect version 2 in both files.
    QTest::newRow("above-2-rows") << 3 << true << QString() << ptKept;
}

void tst_DbUpdate::startingVersion()
{
    QFETCH(int, version);
    QFETCH(bool, withRows);
    QFETCH(QString, dataSql);
    QFETCH(QStringList, log);

    // Fixtures know versions 0 to 2 only; for 3, the files are made at 2 and changed just below.
    QVERIFY(Fixtures::createAll(work(), qMin(version, 2), withRows));
    if (version > 2) {
        for (Db db : { Db::Data, Db::Profile })
            QVERIFY(Fixtures::exec(file(db), QStringLiteral("update version set version = 3;")));
    }
    if (!dataSql.isEmpty())
        QVERIFY(Fixtures::exec(file(Db::Data), dataSql));

    // quote() keeps the kind of each value, so a number turned into text, or a null turned into an
    // empty string, shows up as a difference.
    QStringList lookupRows;
    for (const QString &table : lookupLists)
        lookupRows += rows(file(Db::Data),
                           QStringLiteral("select '%1', id, quote(abbr), quote(name) from %1 "
                                          "order by id")
                                   .arg(table));
    const QString users = QStringLiteral(
            "select id, quote(name), quote(password), quote(level) from user order by id");
    const QStringList userRows = rows(file(Db::Profile), users);
    const QString patients = QStringLiteral("select * from patient order by id");
    const QStringList patientRows = rows(file(Db::Data), patients);
    // qc.db is captured as raw bytes, since the upgrade is expected not to touch it at all.
    const QByteArray qc = contents(file(Db::Qc));

    const Run run = runUpdate(work());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    // The whole log is compared entry for entry, including order and the duplicate notes.
    QCOMPARE(run.log, log);

    for (Db db : { Db::Data, Db::Profile }) {
        // Runs for every row, the version-3 one included, so the upgrade must leave version 2 in
        // both files.
        QCOMPARE(rows(file(db), QStringLiteral("select quote(version) from version")),
                 QStringList({ "2" }));
        QCOMPARE(rows(file(db), QStringLiteral("pragma integrity_check")), QStringList({ "ok" }));
    }
    QCOMPARE(schema(file(Db::Data)), m_referenceData);
    QCOMPARE(schema(file(Db::Profile)), m_referenceProfile);
    QCOMPARE(contents(file(Db::Qc)), qc);

    // Every row keeps its key and the kind and content of every value.
    QStringList lookupRowsAfter;
    for (const QString &table : lookupLists)
        lookupRowsAfter += rows(file(Db::Data),
                                QStringLiteral("select '%1', id, quote(abbr), quote(name) from %1 "
                                               "order by id")
                                        .arg(table));
    QCOMPARE(lookupRowsAfter, lookupRows);
    QCOMPARE(rows(file(Db::Profile), users), userRows);
    // Only the number of patients is compared; their values are not checked here.
    QCOMPARE(rows(file(Db::Data), patients).size(), patientRows.size());

    // A second run finds nothing left to do in the layout.
    const Run again = runUpdate(work());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(schema(file(Db::Data)), m_referenceData);
    QCOMPARE(schema(file(Db::Profile)), m_referenceProfile);
}

// Each row gives SQL run on profile.db, the state of each file in the order profile, data, qc, the
// expected exit code and the expected log.
void tst_DbUpdate::emptyOrMissingFiles_data()
{
    QTest::addColumn<QString>("setUp"); // per file: v2 (version 2), empty, missing, or SQL
    QTest::addColumn<QStringList>("files"); // profile.db, data.db, qc.db
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("log");

    // Run in the wrong directory: nothing is created, and the run fails.
    QTest::newRow("all-missing") << QString() << QStringList({ "missing", "missing", "missing" })
                                 << 1
                                 << QStringList({ "Warning: Can't open profile.db: no such file" });
    QTest::newRow("data-missing") << QString() << QStringList({ "v2", "missing", "missing" }) << 1
                                  << QStringList({ Duplicate,
                                                   "Warning: Can't open data.db: no such file" });
    // The quality-control file is created as before.
    QTest::newRow("qc-missing") << QString() << QStringList({ "v2", "v2", "missing" }) << 0
                                << QStringList({ Duplicate, Duplicate });
    // A settings file without its settings table cannot be seeded.
    const QStringList noSettings = { "Warning: Can't update profile.db to version 2: it has no "
                                     "profile table" };
    // An empty profile.db opens but has no profile table, so it fails the same way as a file whose
    // table was dropped.
    QTest::newRow("profile-empty")
            << QString() << QStringList({ "empty", "v2", "v2" }) << 1 << noSettings;
    QTest::newRow("profile-without-settings-table")
            << "drop table profile;" << QStringList({ "v2", "v2", "v2" }) << 1 << noSettings;
}

void tst_DbUpdate::emptyOrMissingFiles()
{
    QFETCH(QString, setUp);
    QFETCH(QStringList, files);
    QFETCH(int, exitCode);
    QFETCH(QStringList, log);

    // Must stay in the same order as the "files" column, which the loop indexes with i.
    const QList<Db> dbs = { Db::Profile, Db::Data, Db::Qc };
    for (int i = 0; i < dbs.size(); ++i) {
        if (files.at(i) == QLatin1String("v2")) {
            QVERIFY(Fixtures::create(work(), dbs.at(i), 2));
        } else if (files.at(i) == QLatin1String("empty")) {
            QFile empty(file(dbs.at(i)));
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
    }
    // The extra SQL applies to profile.db only.
    if (!setUp.isEmpty())
        QVERIFY(Fixtures::exec(file(Db::Profile), setUp));
    QByteArrayList before;
    // Taken after all set-up, so a file that is absent is recorded as "missing".
    for (Db db : dbs)
        before.append(contents(file(db)));

    const Run run = runUpdate(work());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.log, log);
    if (exitCode == 0) {
        // After a good run qc.db must exist and be empty: contents of an absent file would be
        // "missing", not an empty array.
        QCOMPARE(contents(file(Db::Qc)), QByteArray());
        return;
    }
    // The failed file and those after it as they were; nothing created, no journal left.
    for (int i = run.log.contains(Duplicate) ? 1 : 0; i < dbs.size(); ++i)
        QCOMPARE(contents(file(dbs.at(i))), before.at(i));
    // Only the log and the files present at the start may remain, so a journal or any other file
    // left in the directory fails the comparison.
    QStringList expectedFiles = { "dbupdate.log" };
    for (int i = 0; i < dbs.size(); ++i) {
        if (files.at(i) != QLatin1String("missing"))
            expectedFiles.append(Fixtures::fileName(dbs.at(i)));
    }
    // entryList with QDir::Name returns sorted names, so the expected list is sorted too.
    expectedFiles.sort();
    QCOMPARE(QDir(work()).entryList(QDir::Files, QDir::Name), expectedFiles);
}

// profile.db at version 2, and data.db and qc.db as empty files; the run must still end with 0.
void tst_DbUpdate::emptyDataFile()
{
    QVERIFY(Fixtures::create(work(), Db::Profile, 2));
    for (Db db : { Db::Data, Db::Qc }) {
        QFile empty(file(db));
        QVERIFY(empty.open(QIODevice::WriteOnly));
    }
    const Run run = runUpdate(work());
    QCOMPARE(run.exitCode, 0);

    // Whatever needs a table of the old layout fails, is logged and is passed over.
    QStringList expected = { "duplicate", "updatedata:15", "updatedata:16" };
    // line takes 26, 36, 46, 56, 66 and 76: six rounds, one per lookup table, each adding three
    // markers. The first round adds updatebase:40, updatebase:48 and updatedata:26.
    for (int line = 26; line <= 76; line += 10)
        expected += { "updatebase:40", "updatebase:48", "updatedata:" + QString::number(line) };
    expected += { "updatedata:92", "updatedata:100", "duplicate" };
    QCOMPARE(markers(run.log), expected);
    // Among the logged failures, the drop of a trigger that the empty file lacks is checked word
    // for word.
    QVERIFY(run.log.contains(failed(
            "updatedata", 92, "no such trigger: on_delete_patient Unable to execute statement",
            "drop trigger on_delete_patient")));

    // The tables that the upgrade creates in an empty data.db, sorted by name.
    QCOMPARE(rows(file(Db::Data),
                  QStringLiteral(
                          "select name from sqlite_master where type = 'table' order by name")),
             QStringList({ "department", "detail", "diagnosis", "doctor", "operator", "sex",
                           "treatmentRoom", "version" }));
    QCOMPARE(rows(file(Db::Data),
                  QStringLiteral("select count(*) from sqlite_master where type = 'index'")),
             QStringList({ "7" }));
    QCOMPARE(rows(file(Db::Data), QStringLiteral("select version from version")),
             QStringList({ "2" }));
    QCOMPARE(rows(file(Db::Data), QStringLiteral("pragma integrity_check")), QStringList({ "ok" }));
    // qc.db stays at zero bytes: no quality-control layout is written into an empty file.
    QCOMPARE(QFileInfo(file(Db::Qc)).size(), 0);
}

void tst_DbUpdate::schemaStepLines()
{
    // Old files on which every schema step that can fail does: views in the place of the
    // rebuilt tables, the tables to be created there already, the instrument column added,
    // the old index and trigger gone, two curves that the unique index refuses.
    QVERIFY(Fixtures::create(work(), Db::Profile, 0));
    // Each change here makes one profile.db step fail: user is a view, curveInfo and version
    // already exist, the instrument column is already there, the old index is gone, and two curve
    // rows share name and instrument.
    QVERIFY(Fixtures::exec(
            file(Db::Profile),
            QStringLiteral("drop table user; create view user as select 1 as id;"
                           "create table curveInfo(x);"
                           "create table version(version integer);"
                           "alter table curve add column instrUuid text;"
                           "drop index curve_index;"
                           "insert into curve(name, instrUuid) values('PT', 'a');"
                           "insert into curve(name, instrUuid) values('PT', 'a');")));
    QVERIFY(Fixtures::create(work(), Db::Data, 0));
    QString sql = QStringLiteral("create table detail(id); create table version(version integer);"
                                 "drop trigger on_delete_patient;");
    for (const QString &table : lookupLists)
        sql += QStringLiteral("drop table %1; create view %1 as select 1 as id;").arg(table);
    QVERIFY(Fixtures::exec(file(Db::Data), sql));

    const Run run = runUpdate(work());
    QCOMPARE(run.exitCode, 0);
    // The profile.db failures come first, before the first duplicate note, in the order the steps
    // run.
    QStringList expected = { "updatebase:40",    "updateprofile:23", "updatebase:48",
                             "updateprofile:25", "updateprofile:34", "updateprofile:46",
                             "updateprofile:51", "updateprofile:52", "updateprofile:53",
                             "duplicate" };
    // line takes 23, 33 and so on up to 73, once per lookup table, and each round expects six
    // markers. For line = 23 they are updatebase:40, updatedata:23, updatedata:24, updatebase:48,
    // updatedata:26 and updatedata:24 again.
    for (int line = 23; line <= 73; line += 10) {
        const QString create = QStringLiteral("updatedata:") + QString::number(line);
        const QString index = QStringLiteral("updatedata:") + QString::number(line + 1);
        expected += { "updatebase:40",
                      create,
                      index,
                      "updatebase:48",
                      "updatedata:" + QString::number(line + 3),
                      index };
    }
    expected += { "updatedata:85", "updatedata:87", "updatedata:92", "duplicate" };
    QCOMPARE(markers(run.log), expected);
    // Entry 1 is checked in full because entry 0 is the updatebase:40 marker that precedes it.
    QCOMPARE(run.log.at(1),
             failed("updateprofile", 23, "view user already exists Unable to execute statement",
                    "create table user( id integer primary key, name text unique COLLATE NOCASE, "
                    "password text, level integer default 0, hide integer default 0 )"));
    QVERIFY(run.log.contains(
            failed("updatedata", 24, "views may not be indexed Unable to execute statement",
                   "create index if not exists department_index on department (abbr)")));
    // Despite every failed step, both files end at version 2.
    for (Db db : { Db::Data, Db::Profile })
        QCOMPARE(rows(file(db), QStringLiteral("select version from version")),
                 QStringList({ "2" }));
}

void tst_DbUpdate::seededValues()
{
    // Fixture files at version 2 without rows, so every seed goes into an empty profile table.
    QVERIFY(Fixtures::createAll(work(), 2));
    const Run run = runUpdate(work());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.log, QStringList({ Duplicate, Duplicate }));
    // Ordered by rowid, so the list fixes the order in which the seeds are written as well as
    // their values. quote() separates text from numbers: '1/10' is text, while 3 and 0.1 are
    // numbers.
    const QStringList expected = {
        "FIB/report/dilution|'1/10'",
        QStringLiteral("dilution|'") + QString::fromUtf8(DefaultDilution) + QLatin1Char('\''),
        "patient/sampleType|'样本类型'",
        "DD/mix/times|3",
        "DD/max_clot_time|240",
        "specialValue/DD/P|0.1",
        "DD/priority|10",
        "FDP/max_clot_time|240",
        "specialValue/FDP/P|0.1",
        "reagent/initVolume|'初始量[ul]'",
        "reagent/alarmLimit|'报警限[ul]'",
        "reagent/interruptLimit|'中断限[ul]'",
        "patient/hospitalNo|'住院号'",
        "schedule/sample|6",
        "schedule/reagent|6",
        "schedule/mix|2",
        "schedule/dilution|12",
        "schedule/dilution/1/10|12",
        "schedule/dilution/1/20|17",
        "schedule/dilution/1/40|22",
        "schedule/clean|10",
        "schedule/test/PT|27",
        "schedule/test/FIB/table|'0.2,25;0.1,35;0.05,45;0.025,65'",
        "schedule/test/APTT|50",
        "schedule/test/TT|35",
        "schedule/test/II|30",
        "schedule/test/V|30",
        "schedule/test/VII|30",
        "schedule/test/X|30",
        "schedule/test/VIII|30",
        "schedule/test/IX|30",
        "schedule/test/XI|30",
        "schedule/test/XII|30",
        "analyst/FIB/odPercent|0.5",
        "analyst/FIB/odThreshold|'4,0.008; 6,0.004; 10,0.0025; 20,0.001; 40,0.0005'",
    };
    QCOMPARE(rows(file(Db::Profile),
                  QStringLiteral("select name, quote(value) from profile order by rowid")),
             expected);
    // Every seeded reagent with its type, name, initial volume, alarm limit and vial type, in id
    // order.
    QCOMPARE(rows(file(Db::Profile),
                  QStringLiteral("select type, name, initVolume, alarmLimit, vialType from reagent "
                                 "order by id")),
             QStringList({ "0|Latex|2000|200|3", "0|FDP|2000|200|3", "2|Saline|6500|200|6",
                           "2|Buffer(PT)|6500|200|6", "2|Buffer(APTT)|6500|200|6",
                           "2|Buffer(FIB)|6500|200|6", "2|Buffer(TT)|6500|200|6",
                           "2|Buffer(DD)|6500|200|6", "2|Buffer(EX)|6500|200|6",
                           "2|Buffer(EN)|6500|200|6", "2|Buffer(FDP)|6500|200|6",
                           "5|DD ct|1000|200|1", "5|FDP ct|1000|200|1" }));
}

void tst_DbUpdate::seedingRules()
{
    QVERIFY(Fixtures::createAll(work(), 2));
    // Pre-existing values: two keys that the seeding sets back, two it keeps, one disable flag
    // that survives, and reagents, calibrations and assay items that it either replaces or leaves
    // alone.
    QString sql = QStringLiteral("insert into profile values('FIB/report/dilution', '1/5');"
                                 "insert into profile values('DD/priority', 'user');"
                                 "insert into profile values('schedule/test/PT', 99);"
                                 "insert into profile values('analyst/FIB/odPercent', 'mine');"
                                 "insert into profile values('PT/disable', 1);"
                                 "insert into reagent(type, name, initVolume, alarmLimit, "
                                 "vialType) values(2, 'Buffer', 1, 1, 1);"
                                 "insert into reagent(type, name, initVolume, alarmLimit, "
                                 "vialType) values(9, 'Latex', 1, 1, 1);"
                                 "insert into reagent(type, name, initVolume, alarmLimit, "
                                 "vialType) values(9, 'Saline', 1, 1, 1);"
                                 "insert into reagent(type, name, initVolume, alarmLimit, "
                                 "vialType) values(9, 'DD ct', 1, 1, 1);"
                                 "insert into reagent(type, name, initVolume, alarmLimit, "
                                 "vialType) values(1, 'PT reagent', 4, 4, 4);"
                                 "insert into assayCalibration(name, funX) values('DD', 'Lin');"
                                 "insert into assayCalibration(name, funX) values('FIB', 'Lin');"
                                 "insert into assayItem(name, precision) values('OD', 3);"
                                 "insert into assayItem(name, precision) values('PT', 1);");
    // These ten disable flags are expected to be removed by the run; PT/disable is not in this
    // list and is expected to remain.
    const QStringList disabled = { "DD", "II", "V", "VII", "X", "VIII", "IX", "XI", "XII", "FDP" };
    for (const QString &item : disabled)
        sql += QStringLiteral("insert into profile values('%1/disable', 1);").arg(item);
    QVERIFY(Fixtures::exec(file(Db::Profile), sql));

    const Run run = runUpdate(work());
    QCOMPARE(run.exitCode, 0);
    // The two kept keys each log a refused insert, in the order they are seeded, before the two
    // duplicate notes.
    QCOMPARE(run.log,
             QStringList({ insertOrAbortKept(128, "schedule/test/PT", "27"),
                           insertOrAbortKept(141, "analyst/FIB/odPercent", "0.5"), Duplicate,
                           Duplicate }));

    // Replaced keys are set back, insert-or-abort keys keep the user's value.
    const QString values = QStringLiteral(
            "select name, quote(value) from profile where name in ('FIB/report/dilution', "
            "'DD/priority', 'schedule/test/PT', 'analyst/FIB/odPercent') order by name");
    const QStringList expectedValues = { "DD/priority|10", "FIB/report/dilution|'1/10'",
                                         "analyst/FIB/odPercent|'mine'", "schedule/test/PT|99" };
    QCOMPARE(rows(file(Db::Profile), values), expectedValues);
    // Every disable flag except PT/disable is gone after the run.
    QCOMPARE(rows(file(Db::Profile),
                  QStringLiteral("select name from profile where name like '%/disable'")),
             QStringList({ "PT/disable" }));
    const QString reagents = QStringLiteral(
            "select type, name, initVolume, alarmLimit, vialType from reagent order by name");
    // The plain "Buffer" row is gone, the rows of type 9 are back at their seeded values, and "PT
    // reagent", which matches no seed, keeps its values.
    const QStringList expectedReagents = {
        "2|Buffer(APTT)|6500|200|6", "2|Buffer(DD)|6500|200|6",  "2|Buffer(EN)|6500|200|6",
        "2|Buffer(EX)|6500|200|6",   "2|Buffer(FDP)|6500|200|6", "2|Buffer(FIB)|6500|200|6",
        "2|Buffer(PT)|6500|200|6",   "2|Buffer(TT)|6500|200|6",  "5|DD ct|1000|200|1",
        "0|FDP|2000|200|3",          "5|FDP ct|1000|200|1",      "0|Latex|2000|200|3",
        "1|PT reagent|4|4|4",        "2|Saline|6500|200|6",
    };
    QCOMPARE(rows(file(Db::Profile), reagents), expectedReagents);
    // DD's calibration function is set to Log; FIB keeps Lin.
    QCOMPARE(rows(file(Db::Profile),
                  QStringLiteral("select name, funX from assayCalibration order by id")),
             QStringList({ "DD|Log", "FIB|Lin" }));
    // OD's precision is set to 0; PT keeps 1.
    QCOMPARE(rows(file(Db::Profile),
                  QStringLiteral("select name, quote(precision) from assayItem order by id")),
             QStringList({ "OD|0", "PT|1" }));

    // Every run seeds again: the insert-or-abort keys now all exist.
    QVERIFY(Fixtures::exec(file(Db::Profile),
                           QStringLiteral("update profile set value = '1/2' where name = "
                                          "'FIB/report/dilution';"
                                          "insert into profile values('XI/disable', 1);")));
    const Run again = runUpdate(work());
    QCOMPARE(again.exitCode, 0);
    // The log is appended to, so the second run adds 23 entries to those of the first: twenty for
    // 120 through 139, one for 141, and two duplicate notes.
    QCOMPARE(again.log.size(), run.log.size() + 23);
    QCOMPARE(markers(again.log.mid(run.log.size())),
             range("updateprofile", 120, 139) + range("updateprofile", 141, 141)
                     + QStringList({ "duplicate", "duplicate" }));
    QCOMPARE(rows(file(Db::Profile), values), expectedValues);
    QCOMPARE(rows(file(Db::Profile),
                  QStringLiteral("select name from profile where name like '%/disable'")),
             QStringList({ "PT/disable" }));
    QCOMPARE(rows(file(Db::Profile), reagents), expectedReagents);
}

// Each row places a translation file in none, one or two of four folders and names the dilution
// and sample-type values that must end up in profile.db. The rows together fix the order of the
// search: working directory, its parent, Qt's translations path, and the installed folder.
void tst_DbUpdate::translations_data()
{
    QTest::addColumn<QString>("inDot");
    QTest::addColumn<QString>("inParent");
    QTest::addColumn<QString>("inQtPath");
    QTest::addColumn<QString>("inInstalled");
    QTest::addColumn<QString>("dilution");
    QTest::addColumn<QString>("sampleType");

    const QString english = QStringLiteral(DBUPDATE_EN_QM);
    const QString quote = QStringLiteral(DBUPDATE_QUOTE_QM);
    const QString englishDilution =
            QStringLiteral("Gradient 1;1/5;1/10;1/20;1/30,Gradient 2;1/5;1/10;1/20;1/30;1/40,"
                           "Gradient 3;1/1;1/2;1/4;1/8,Gradient 4;1/1;3/4;1/2;1/4");
    // A translation that contains a quote and "%2"; the rows that use it expect both stored as
    // written.
    const QString quoteDilution =
            QStringLiteral("Grad'1 %2;1/5;1/10;1/20;1/30,梯度2;1/5;1/10;1/20;1/30;1/40,"
                           "梯度3;1/1;1/2;1/4;1/8,梯度4;1/1;3/4;1/2;1/4");
    const QString quoteSampleType = QStringLiteral("Patient's \"type\"");
    QTest::newRow("none") << QString() << QString() << QString() << QString()
                          << QString::fromUtf8(DefaultDilution) << "样本类型";
    QTest::newRow("in-dot") << english << QString() << QString() << QString() << englishDilution
                            << "Sample type";
    QTest::newRow("dot-before-parent")
            << english << quote << QString() << QString() << englishDilution << "Sample type";
    QTest::newRow("dot-before-qt-path")
            << english << QString() << quote << QString() << englishDilution << "Sample type";
    QTest::newRow("parent-before-qt-path")
            << QString() << english << quote << QString() << englishDilution << "Sample type";
    // Quotes and markers of a translation are stored as written.
    QTest::newRow("in-parent-with-quotes")
            << QString() << quote << QString() << QString() << quoteDilution << quoteSampleType;
    QTest::newRow("in-qt-path-with-quotes")
            << QString() << QString() << quote << QString() << quoteDilution << quoteSampleType;
    // The installed translations folder, beside bin/ as an install lays it out, comes last.
    QTest::newRow("in-installed-folder")
            << QString() << QString() << QString() << english << englishDilution << "Sample type";
    QTest::newRow("qt-path-before-installed-folder")
            << QString() << QString() << quote << english << quoteDilution << quoteSampleType;
}

// The program is copied, so the qt.conf written beside the copy is read by that copy only.
void tst_DbUpdate::translations()
{
    QFETCH(QString, inDot);
    QFETCH(QString, inParent);
    QFETCH(QString, inQtPath);
    QFETCH(QString, inInstalled);
    QFETCH(QString, dilution);
    QFETCH(QString, sampleType);

    // A copy of the program with a qt.conf beside it that moves Qt's translations path
    // into the test's directory.
    const QString bin = m_dir->filePath(QStringLiteral("bin"));
    const QString qtPath = m_dir->filePath(QStringLiteral("qt-translations"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(qtPath));
    const QString program = bin + QStringLiteral("/dbupdate");
    QVERIFY(QFile::copy(QStringLiteral(DBUPDATE_PROGRAM), program));
    QFile conf(bin + QStringLiteral("/qt.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // Prefix and Plugins keep the running Qt's locations, so the copy still finds its plugins;
    // only the translations path moves into the test's directory.
    conf.write("[Paths]\nPrefix = "
               + QFile::encodeName(LabQtCompat::libraryPath(QLibraryInfo::PrefixPath))
               + "\nPlugins = "
               + QFile::encodeName(LabQtCompat::libraryPath(QLibraryInfo::PluginsPath))
               + "\nTranslations = " + QFile::encodeName(qtPath) + '\n');
    conf.close();

    // The working directory is a child of the temporary directory, so m_dir->path() acts as its
    // parent.
    const QString dir = m_dir->filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(Fixtures::createAll(dir, 2));
    const QStringList sources = { inDot, inParent, inQtPath, inInstalled };
    // In the same order as sources: working directory, parent, Qt's translations path, and the
    // installed folder under bin.
    const QStringList targets = { dir, m_dir->path(), qtPath,
                                  QDir(bin).filePath(
                                          QStringLiteral(DBUPDATE_INSTALLED_TRANSLATIONS)) };
    for (int i = 0; i < sources.size(); ++i) {
        if (!sources.at(i).isEmpty())
            QVERIFY(QDir().mkpath(targets.at(i))
                    && QFile::copy(sources.at(i), targets.at(i) + QStringLiteral("/lang.qm")));
    }

    // The second argument names the translation to load; runUpdate runs the copy.
    const Run run = runUpdate(dir, { "dbupdate.log", "lang" }, program);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.log, QStringList({ Duplicate, Duplicate }));
    // Ordered by name, so the dilution value comes before the sample type.
    QCOMPARE(rows(dir + QStringLiteral("/profile.db"),
                  QStringLiteral("select value from profile where name in ('dilution', "
                                 "'patient/sampleType') order by name")),
             QStringList({ dilution, sampleType }));
}

// Each row names the file to break, the SQL that breaks it, the exact log of the failed run, and
// SQL that removes the cause; an empty repair ends the row after the failed run.
void tst_DbUpdate::failedUpgrade_data()
{
    QTest::addColumn<Db>("broken");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("repair");

    // The rebuilt user table compares names without regard to case, so copying 'ADMIN' back fails;
    // renaming that user lets a second run get through.
    QTest::newRow("user-names-differ-in-case")
            << Db::Profile << "insert into user(id, name) values(7, 'ADMIN');"
            << QStringList({ failed("updatebase", 70,
                                    "UNIQUE constraint failed: user.name Unable to fetch row",
                                    "insert into \"user\" (\"id\", \"name\", \"password\", "
                                    "\"level\") select \"id\", \"name\", \"password\", "
                                    "\"level\" from \"user_bak\"") })
            << "update user set name = 'admin 2' where id = 7;";
    // A column that the rebuilt table lacks makes the copy back fail, and no repair follows.
    QTest::newRow("user-column-unknown")
            << Db::Profile << "alter table user add column email text;"
            << QStringList({ failed("updatebase", 70,
                                    "table user has no column named email Unable to execute "
                                    "statement",
                                    "insert into \"user\" (\"id\", \"name\", \"password\", "
                                    "\"level\", \"email\") select \"id\", \"name\", "
                                    "\"password\", \"level\", \"email\" from \"user_bak\"") })
            << QString();
    QTest::newRow("lookup-column-unknown")
            << Db::Data << "alter table doctor add column extra;"
            << QStringList({ insertOrAbortKept(128, "schedule/test/PT", "27"), Duplicate,
                             failed("updatebase", 70,
                                    "table doctor has no column named extra Unable to execute "
                                    "statement",
                                    "insert into \"doctor\" (\"id\", \"abbr\", \"name\", "
                                    "\"extra\") select \"id\", \"abbr\", \"name\", "
                                    "\"extra\" from \"doctor_bak\"") })
            << "create table d(id integer primary key, abbr text, name text);"
               "insert into d select id, abbr, name from doctor; drop table doctor;"
               "alter table d rename to doctor;";
    // A view named version in data.db: the create, the delete and the insert of the version all
    // fail, and the run then gives up on data.db.
    QTest::newRow("data-version-is-view")
            << Db::Data << "create view version as select 0 as version;"
            << QStringList({ insertOrAbortKept(128, "schedule/test/PT", "27"), Duplicate,
                             failed("updatedata", 87,
                                    "view version already exists Unable to execute statement",
                                    "create table version(version integer)"),
                             failed("updatedata", 103,
                                    "cannot modify version because it is a view Unable to "
                                    "execute statement",
                                    "delete from version"),
                             failed("updatedata", 104,
                                    "cannot modify version because it is a view Unable to "
                                    "execute statement",
                                    "insert into version values(2)"),
                             "Warning: Can't update data.db to version 2" })
            << "drop view version;";
    // The trigger aborts the version write, so profile.db is reported as not updated; the seeding
    // is still logged before that report.
    QTest::newRow("profile-version-refused")
            << Db::Profile
            << "create table version(version integer); insert into version values(1);"
               "create trigger keep before insert on version begin "
               "select raise(abort, 'version is kept'); end;"
            << QStringList({ failed("updateprofile", 62, "version is kept Unable to fetch row",
                                    "insert into version values(2)"),
                             insertOrAbortKept(128, "schedule/test/PT", "27"),
                             "Warning: Can't update profile.db to version 2" })
            << "drop trigger keep;";
    // Even at version 2 the write of the version fails the run. The repair also sets the version
    // back to 0, so the next run goes through every step.
    QTest::newRow("version-write-refused-at-version-2")
            << Db::Profile
            << "create table version(version integer); insert into version values(2);"
               "create trigger keep before insert on version begin "
               "select raise(abort, 'version is kept'); end;"
            << QStringList({ failed("updateprofile", 62, "version is kept Unable to fetch row",
                                    "insert into version values(2)"),
                             insertOrAbortKept(128, "schedule/test/PT", "27"),
                             "Warning: Can't update profile.db to version 2" })
            << "drop trigger keep; delete from version; insert into version values(0);";
    // RAISE(ROLLBACK) ends the transaction the way a full disk or an I/O error does.
    QTest::newRow("transaction-ended-by-sqlite")
            << Db::Profile
            << "create table version(version integer); insert into version values(1);"
               "create trigger full before insert on version begin "
               "select raise(rollback, 'disk full'); end;"
            << QStringList({ failed("updateprofile", 62, "disk full Unable to fetch row",
                                    "insert into version values(2)"),
                             failed("updatebase", 82, "no such savepoint: step Unable to fetch row",
                                    "rollback to step"),
                             "Warning: Can't update profile.db to version 2" })
            << "drop trigger full;";
}

// profile.db starts at version 0 with rows, and data.db is made only when it is the file to break.
// The file is changed, run, compared byte for byte with its state before, and optionally repaired
// and run again.
void tst_DbUpdate::failedUpgrade()
{
    QFETCH(Db, broken);
    QFETCH(QString, sql);
    QFETCH(QStringList, log);
    QFETCH(QString, repair);

    // The files after the broken one are missing: opening one would create it.
    QVERIFY(Fixtures::create(work(), Db::Profile, 0, true));
    if (broken == Db::Data)
        QVERIFY(Fixtures::create(work(), Db::Data, 0, true));
    QVERIFY(Fixtures::exec(file(broken), sql));
    const QByteArray before = contents(file(broken));

    // The run must end normally with exit code 1 and exactly the given log.
    const Run run = runUpdate(work());
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.log, log);
    // The failed file is exactly as it was; the files after it were never opened.
    QCOMPARE(contents(file(broken)), before);
    QVERIFY(!QFile::exists(file(Db::Qc)));
    if (broken == Db::Profile)
        QVERIFY(!QFile::exists(file(Db::Data)));
    else
        QCOMPARE(rows(file(Db::Profile), QStringLiteral("select version from version")),
                 QStringList({ "2" }));

    // Rows with nothing to repair end here.
    if (repair.isEmpty())
        return;
    // Once the cause is gone, the next run completes.
    QVERIFY(Fixtures::exec(file(broken), repair));
    // The files that the failed run never reached are made now at version 0, so the second run
    // upgrades them as well.
    if (broken == Db::Profile)
        QVERIFY(Fixtures::create(work(), Db::Data, 0, true));
    QVERIFY(Fixtures::create(work(), Db::Qc, 0, true));
    const Run again = runUpdate(work());
    QCOMPARE(again.exitCode, 0);
    for (Db db : { Db::Data, Db::Profile }) {
        QCOMPARE(rows(file(db), QStringLiteral("select version from version")),
                 QStringList({ "2" }));
        QCOMPARE(rows(file(db), QStringLiteral("pragma integrity_check")), QStringList({ "ok" }));
    }
    // Only data.db is compared with the reference layout here.
    QCOMPARE(schema(file(Db::Data)), m_referenceData);
}

// Each row names the file that cannot be opened, the expected exit code and the expected log.
void tst_DbUpdate::unopenableFile_data()
{
    QTest::addColumn<Db>("db");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("log");

    const char cannotOpen[] = "unable to open database file Error opening database";
    QTest::newRow("profile") << Db::Profile << 1
                             << QStringList({ QStringLiteral("Warning: Can't open profile.db: ")
                                                      + cannotOpen,
                                              "Warning: Can't update profile.db to version 2" });
    QTest::newRow("data") << Db::Data << 1
                          << QStringList(
                                     { Duplicate,
                                       QStringLiteral("Warning: Can't open data.db: ") + cannotOpen,
                                       "Warning: Can't update data.db to version 2" });
    // The quality-control file has no upgrade to fail.
    QTest::newRow("qc") << Db::Qc << 0
                        << QStringList(
                                   { Duplicate, Duplicate,
                                     QStringLiteral("Warning: Can't open qc.db: ") + cannotOpen });
}

// A directory with the file's name stands where the file should be, so opening it fails; the files
// before it are made at version 2.
void tst_DbUpdate::unopenableFile()
{
    QFETCH(Db, db);
    QFETCH(int, exitCode);
    QFETCH(QStringList, log);

    // The files upgraded before the unopenable one.
    if (db != Db::Profile)
        QVERIFY(Fixtures::create(work(), Db::Profile, 2));
    if (db == Db::Qc)
        QVERIFY(Fixtures::create(work(), Db::Data, 2));
    QVERIFY(QDir(work()).mkdir(Fixtures::fileName(db)));
    const Run run = runUpdate(work());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.log, log);
    // A failure on profile.db stops the run before data.db; any failure before qc.db stops it
    // before qc.db.
    if (db == Db::Profile)
        QVERIFY(!QFile::exists(file(Db::Data)));
    if (db != Db::Qc)
        QVERIFY(!QFile::exists(file(Db::Qc)));
}

// This process holds an exclusive lock on profile.db for the whole run, so the program's "begin
// immediate" must fail with "database is locked" and it must give up on profile.db.
void tst_DbUpdate::lockedFile()
{
    QVERIFY(Fixtures::createAll(work(), 2));
    const QByteArray before = contents(file(Db::Profile));
    Run run;
    {
        QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        db.setDatabaseName(file(Db::Profile));
        QVERIFY(db.open());
        // The query is destroyed at the end of the scope, before removeDatabase, so no connection
        // is still in use when it is removed.
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("begin exclusive")));
        run = runUpdate(work());
        // The lock is released only after the child has ended; runUpdate waits for that.
        QVERIFY(query.exec(QStringLiteral("rollback")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.log,
             QStringList({ failed("updatebase", 80, "database is locked Unable to fetch row",
                                  "begin immediate"),
                           "Warning: Can't update profile.db to version 2" }));
    // The file holds exactly its earlier bytes.
    QCOMPARE(contents(file(Db::Profile)), before);
}

#ifdef KILLSTEP_LIBRARY
// Whether profile.db is held by another program's transaction or by a second dbupdate paused in
// its commit.
void tst_DbUpdate::busyFile_data()
{
    QTest::addColumn<bool>("byDbupdate");

    // Another program holds profile.db, and lets it go while dbupdate waits for it.
    QTest::newRow("held-by-another-program") << false;
    // Another dbupdate is committing the upgrade of profile.db when this one starts.
    QTest::newRow("another-dbupdate") << true;
}

// A file that is busy when dbupdate starts is read at its own version once dbupdate has it:
// the steps of older versions do not run again on a current file.
void tst_DbUpdate::busyFile()
{
    // The index and the trigger below exist only in this current profile.db; rebuilding user again
    // would drop them, and the test checks that they survive.
    QFETCH(bool, byDbupdate);

    // Both files at version 2 with rows.
    QVERIFY(Fixtures::createAll(work(), 2, true));
    QVERIFY(Fixtures::exec(file(Db::Profile),
                           QStringLiteral("create index user_hide on user(hide);"
                                          "create trigger user_gone after delete on user begin "
                                          "delete from curveInfo where curveId = old.id; end;")));
    const QString kept = QStringLiteral("select name from sqlite_master where name in "
                                        "('user_hide', 'user_gone') order by name");
    QCOMPARE(rows(file(Db::Profile), kept), QStringList({ "user_gone", "user_hide" }));

    // Every child below gets the preloaded library; the trace and stop settings are added per
    // child.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       Preload::value(QStringLiteral(KILLSTEP_LIBRARY)));
    QProcess other;
    QSqlDatabase lock;
    // Either branch leaves profile.db held before the dbupdate under test starts.
    if (byDbupdate) {
        // The other dbupdate stops as it deletes the journal of profile.db: it holds the file
        // for its commit. Where that is, a traced run on a copy of the files tells.
        const QString copy = m_dir->filePath(QStringLiteral("copy"));
        QVERIFY(QDir().mkpath(copy));
        for (Db db : { Db::Profile, Db::Data, Db::Qc })
            QVERIFY(QFile::copy(file(db), copy + QLatin1Char('/') + Fixtures::fileName(db)));
        QProcessEnvironment traced = environment;
        traced.insert(QStringLiteral("KILLSTEP_TRACE"), copy + QStringLiteral("/events"));
        QProcess tracer;
        tracer.setProcessEnvironment(traced);
        tracer.setWorkingDirectory(copy);
        tracer.start(QStringLiteral(DBUPDATE_PROGRAM), { "dbupdate.log" });
        // The traced run on the copy must end before its events file is read for the commit step.
        QVERIFY(tracer.waitForFinished(60000));
        const int commit = waitForStep(copy + QStringLiteral("/events"),
                                       QStringLiteral("[unlink] profile.db-journal"));
        QVERIFY(commit > 0);
        QProcessEnvironment stopping = environment;
        // The other dbupdate stops itself at the traced event number, so the stop point matches
        // the commit seen in the copy.
        stopping.insert(QStringLiteral("KILLSTEP_STOP_AT"), QString::number(commit));
        other.setProcessEnvironment(stopping);
        other.setWorkingDirectory(work());
        other.start(QStringLiteral(DBUPDATE_PROGRAM), { "other.log" });
        QVERIFY(other.waitForStarted());
        // Only once it has stopped does the other dbupdate hold profile.db, so the run under test
        // starts after this check.
        QVERIFY(waitUntilStopped(other.processId()));
    } else {
        lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock"));
        lock.setDatabaseName(file(Db::Profile));
        QVERIFY(lock.open());
        // The exclusive transaction stands in for another program that holds the file.
        QVERIFY(QSqlQuery(lock).exec(QStringLiteral("begin exclusive")));
    }

    // This dbupdate waits for profile.db; once it waits to begin its upgrade, the file is let go.
    const QString trace = m_dir->filePath(QStringLiteral("events"));
    environment.insert(QStringLiteral("KILLSTEP_TRACE"), trace);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(work());
    process.start(QStringLiteral(DBUPDATE_PROGRAM), { "dbupdate.log" });
    // The result is kept and checked only after the file is let go, so a failed wait cannot leave
    // the other process stopped or the lock held.
    const bool waiting = waitForStep(trace, QStringLiteral("begin immediate")) > 0;
    if (byDbupdate) {
        ::kill(pid_t(other.processId()), SIGCONT);
        QVERIFY(other.waitForFinished(60000));
        QCOMPARE(other.exitCode(), 0);
    } else {
        QVERIFY(QSqlQuery(lock).exec(QStringLiteral("rollback")));
        lock.close();
        // The last handle is dropped before removeDatabase, so Qt does not warn about a connection
        // still in use.
        lock = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("lock"));
    }
    QVERIFY(waiting);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);

    QCOMPARE(process.exitCode(), 0);
    // Only the seeding, whose insert-or-abort keys the other dbupdate has written already.
    const QStringList seeded = byDbupdate
            ? range("updateprofile", 120, 139) + range("updateprofile", 141, 141)
            : range("updateprofile", 128, 128);
    // This reads the log of the run under test; the other dbupdate wrote to other.log.
    QCOMPARE(markers(logEntries(m_dir->filePath(QStringLiteral("dbupdate.log")))),
             seeded + QStringList({ "duplicate", "duplicate" }));
    // The index and the trigger are still present, so the steps for older versions did not run on
    // the current file.
    QCOMPARE(rows(file(Db::Profile), kept), QStringList({ "user_gone", "user_hide" }));
    QCOMPARE(schema(file(Db::Data)), m_referenceData);
}
#endif

// Each row names the log path, whether the files exist, and the one error line expected on
// standard error.
void tst_DbUpdate::logNotWritable_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("withFiles");
    QTest::addColumn<QString>("error");

    // Writing to /dev/full fails with ENOSPC; the expected text is built from strerror on the same
    // system.
    const QString full = QStringLiteral("dbupdate: can't write the log file /dev/full: ")
            + QString::fromLocal8Bit(strerror(ENOSPC));
    QTest::newRow("full-disk") << "/dev/full" << true << full;
    // Without files the run fails and exits with 1, and the log failure is still reported exactly
    // once.
    QTest::newRow("full-disk-failed-run") << "/dev/full" << false << full;
    QTest::newRow("no-such-directory")
            << "missing/dbupdate.log" << true
            << QStringLiteral("dbupdate: can't open the log file missing/dbupdate.log: ")
                    + QString::fromLocal8Bit(strerror(ENOENT));
}

// Lost log lines are said once on standard error; nothing reaches standard output, and the
// exit code is what the upgrade makes it.
void tst_DbUpdate::logNotWritable()
{
    // The program gets only the log path as its argument.
    QFETCH(QString, log);
    QFETCH(bool, withFiles);
    QFETCH(QString, error);

    // Systems without /dev/full skip the rows that use it.
    if (log == QLatin1String("/dev/full") && !QFile::exists(log))
        QSKIP("this system has no /dev/full");
    if (withFiles)
        QVERIFY(Fixtures::createAll(work(), 2, true));
    const Run run = runUpdate(work(), { log });
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, withFiles ? 0 : 1);
    QCOMPARE(run.output, QByteArray());
    // Only lines that start with "dbupdate: " are compared, so other standard-error lines, such as
    // Qt's warnings, are ignored.
    const QStringList lines = run.errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^dbupdate: "))),
             QStringList({ error }));
}

// profile.db at version 2 is made read-only for everyone, and the run must fail, report the
// read-only file once, leave it unchanged and never create data.db.
void tst_DbUpdate::readOnlyFile()
{
    // A file that the program may read but not write, at version 2 already.
    QVERIFY(Fixtures::create(work(), Db::Profile, 2));
    QVERIFY(QFile::setPermissions(file(Db::Profile),
                                  QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = contents(file(Db::Profile));
    // The superuser writes into read-only files: run the program as nobody then.
    QStringList arguments = { "dbupdate.log" };
    QString program = QStringLiteral(DBUPDATE_PROGRAM);
    if (isSuperuser()) {
        const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
        if (runuser.isEmpty())
            QSKIP("the superuser writes into read-only files, and there is no runuser");
        // 0x7777 sets read, write and execute for owner, user, group and others on the directory,
        // so nobody can work in it.
        QVERIFY(QFile::setPermissions(work(), QFileDevice::Permissions(0x7777)));
        // runuser takes the program and its log argument after "--" and runs them as nobody.
        arguments = QStringList({ "-u", "nobody", "--", program }) + arguments;
        program = runuser;
    }
    const Run run = runUpdate(work(), arguments, program);
    QCOMPARE(run.exitCode, 1);
    // One line instead of a failure of every write.
    QCOMPARE(run.log,
             QStringList(
                     { "Warning: Can't write profile.db: attempt to write a readonly database" }));
    QCOMPARE(contents(file(Db::Profile)), before);
    // The run stops at profile.db, so data.db is never made.
    QVERIFY(!QFile::exists(file(Db::Data)));
}

#ifdef KILLSTEP_LIBRARY
// Whether another connection changes profile.db at the moment the program begins its check.
void tst_DbUpdate::walFileRestored_data()
{
    QTest::addColumn<bool>("changedMeanwhile");

    QTest::newRow("as-before") << false;
    // Another program changes the file once the failed upgrade is rolled back, before the
    // check.
    QTest::newRow("changed-before-the-check") << true;
}

// profile.db is in WAL mode, with the analyser's last transactions (a user whose name differs
// from another only in case, and enough text to make the file grow) still in its "-wal" file,
// and the upgrade fails on that user. Putting the file back moves those transactions into it; the
// contents stay as they were, and only a real change is warned about.
void tst_DbUpdate::walFileRestored()
{
    // profile.db starts at version 0 with rows; the WAL commit adds the conflicting user and a
    // large profile value.
    QFETCH(bool, changedMeanwhile);

    QVERIFY(Fixtures::create(work(), Db::Profile, 0, true));
    QVERIFY(commitIntoWal(file(Db::Profile),
                          QStringLiteral("insert into user(id, name) values(7, 'ADMIN');"
                                         "insert into profile values('analyser/trace', "
                                         "hex(zeroblob(20000)));")));
    // The snapshot before the run is taken from a copy that includes the "-wal" file, so the work
    // directory itself is not read before the run.
    const QString copy = m_dir->filePath(QStringLiteral("copy"));
    QVERIFY(QDir().mkpath(copy));
    QVERIFY(copyFiles(work(), copy));
    const QStringList before = everything(copy + QStringLiteral("/profile.db"));
    // The committed user must be visible in the snapshot; otherwise the WAL contents were not
    // captured.
    QVERIFY(before.join(QLatin1Char('\n')).contains(QStringLiteral("7|ADMIN")));

    const QString userFailed = failed(
            "updatebase", 70, "UNIQUE constraint failed: user.name Unable to fetch row",
            "insert into \"user\" (\"id\", \"name\", \"password\", \"level\") select \"id\", "
            "\"name\", \"password\", \"level\" from \"user_bak\"");
    Run run;
    // Without interference the run logs only the user failure, and the file reads the same as the
    // snapshot.
    if (!changedMeanwhile) {
        run = runUpdate(work());
        QCOMPARE(run.log, QStringList({ userFailed }));
        QCOMPARE(everything(file(Db::Profile)), before);
    } else {
        // Where the check begins, a traced run on another copy tells; the run stops there
        // while the other program changes the file.
        const QString traced = m_dir->filePath(QStringLiteral("traced"));
        QVERIFY(QDir().mkpath(traced));
        QVERIFY(copyFiles(work(), traced));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"),
                           Preload::value(QStringLiteral(KILLSTEP_LIBRARY)));
        QProcessEnvironment tracing = environment;
        tracing.insert(QStringLiteral("KILLSTEP_TRACE"), traced + QStringLiteral("/events"));
        QProcess tracer;
        tracer.setProcessEnvironment(tracing);
        tracer.setWorkingDirectory(traced);
        tracer.start(QStringLiteral(DBUPDATE_PROGRAM), { "dbupdate.log" });
        QVERIFY(tracer.waitForFinished(60000));
        // The event number of the first traced statement that is exactly "begin".
        const int check = waitForStep(traced + QStringLiteral("/events"), QStringLiteral("begin"));
        QVERIFY(check > 0);

        environment.insert(QStringLiteral("KILLSTEP_STOP_AT"), QString::number(check));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work());
        process.start(QStringLiteral(DBUPDATE_PROGRAM), { "dbupdate.log" });
        QVERIFY(process.waitForStarted());
        QVERIFY(waitUntilStopped(process.processId()));
        // This test changes the file while the program is stopped.
        const bool changed = Fixtures::exec(file(Db::Profile),
                                            QStringLiteral("create table changed(id integer)"));
        ::kill(pid_t(process.processId()), SIGCONT);
        QVERIFY(changed);
        QVERIFY(process.waitForFinished(60000));
        // Filled by hand because this process was not started through runUpdate.
        run.exitStatus = process.exitStatus();
        run.exitCode = process.exitCode();
        run.log = logEntries(m_dir->filePath(QStringLiteral("dbupdate.log")));
        // The changed file draws one extra warning after the user failure.
        QCOMPARE(run.log,
                 QStringList({ userFailed,
                               "Warning: Can't make sure that profile.db is as it was before the "
                               "update: it differs from the file before the update" }));
    }
    // In both rows the run ends normally with 1 and stops before data.db.
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!QFile::exists(file(Db::Data)));
}
#endif

// A log that already has an entry must keep it, with this run's entries after it.
void tst_DbUpdate::logAppended()
{
    QVERIFY(Fixtures::createAll(work(), 2));
    QFile log(m_dir->filePath(QStringLiteral("dbupdate.log")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("Warning: from an earlier run\n");
    log.close();
    const Run run = runUpdate(work());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.log, QStringList({ "Warning: from an earlier run", Duplicate, Duplicate }));
}

// Run without arguments, so no log file is written and Qt's messages go to standard error.
void tst_DbUpdate::noArguments()
{
    QVERIFY(Fixtures::createAll(work(), 2));
    const Run run = runUpdate(work(), {});
    QCOMPARE(run.exitCode, 0);
    // Only the three database files remain, so no log file was created.
    QCOMPARE(QDir(work()).entryList(QDir::Files),
             QStringList({ "data.db", "profile.db", "qc.db" }));
    // Both duplicate-connection notes reach standard error.
    QCOMPARE(run.errors.count(QStringLiteral("duplicate connection name")), 2);
    // DD/priority holds its seeded value, which shows that the upgrade ran.
    QCOMPARE(rows(file(Db::Profile),
                  QStringLiteral("select value from profile where name = 'DD/priority'")),
             QStringList({ "10" }));
}

// data.db at version 0 with rows, plus a table, a view and a trigger that name department. After
// the department table is rebuilt, their SQL, the foreign key and the trigger must still name
// department and still work.
void tst_DbUpdate::referencesSurviveRebuild()
{
    QVERIFY(Fixtures::create(work(), Db::Profile, 2));
    QVERIFY(Fixtures::create(work(), Db::Data, 0, true));
    QVERIFY(Fixtures::exec(
            file(Db::Data),
            QStringLiteral("create table ward(id integer primary key, departmentId integer "
                           "references department(id), name text);"
                           "create view departmentNames as select abbr, name from department;"
                           "create trigger closeWard after delete on ward begin "
                           "delete from department where id = old.departmentId; end;"
                           "insert into ward values(1, 4, 'ward A');")));
    // The SQL of the three extra objects, compared as text before and after.
    const QString others =
            QStringLiteral("select type, name, sql from sqlite_master where name in ('ward', "
                           "'departmentNames', 'closeWard') order by name");
    const QStringList before = rows(file(Db::Data), others);
    QCOMPARE(before.size(), 3);

    const Run run = runUpdate(work());
    QCOMPARE(run.exitCode, 0);
    // Every later rename went through: nothing was left naming a dropped table.
    QCOMPARE(run.log, QStringList({ Duplicate, Duplicate }));
    // The SQL text is unchanged, so no object was left pointing at another table name.
    QCOMPARE(rows(file(Db::Data), others), before);
    QCOMPARE(rows(file(Db::Data),
                  QStringLiteral("select name from departmentNames where abbr = 'nk'")),
             QStringList({ "内科" }));
    QCOMPARE(rows(file(Db::Data),
                  QStringLiteral("select \"table\" from pragma_foreign_key_list('ward')")),
             QStringList({ "department" }));
    // An empty result means no row breaks a foreign key.
    QCOMPARE(rows(file(Db::Data), QStringLiteral("pragma foreign_key_check")), QStringList());
    // Deleting ward 1 fires the trigger, which deletes department 4; with the fixture's rows only
    // id 9 is left.
    QVERIFY(Fixtures::exec(file(Db::Data), QStringLiteral("delete from ward where id = 1;")));
    QCOMPARE(rows(file(Db::Data), QStringLiteral("select id from department order by id")),
             QStringList({ "9" }));
    QCOMPARE(rows(file(Db::Data), QStringLiteral("pragma integrity_check")), QStringList({ "ok" }));
}

void tst_DbUpdate::cascadesAndConstraints()
{
    // Every file at version 0 with rows, so the run upgrades all of them.
    QVERIFY(Fixtures::createAll(work(), 0, true));
    // The insert becomes "replace into", so schedule/test/PT is set to 3 whether or not the key is
    // already there.
    QVERIFY(Fixtures::exec(file(Db::Profile),
                           QStringLiteral("insert into profile values('schedule/test/PT', 3);")
                                   .replace(QLatin1String("insert"), QLatin1String("replace"))));
    const Run run = runUpdate(work());
    QCOMPARE(run.exitCode, 0);
    const QString data = file(Db::Data);
    const QString profile = file(Db::Profile);

    // Deleting a patient takes its exams, results, extra data, clot curves and details along.
    QVERIFY(Fixtures::exec(
            data,
            QStringLiteral(
                    "insert into detail(patientId, item, info) values(1, 'PT', 'channel 1');"
                    "insert into detail(patientId, item, info) values(2, 'APTT', 'channel 2');"
                    "delete from patient where id = 1;")));
    // One row of five values: exam sample numbers, result patient ids, the count of patientExtra
    // rows, the count of curve rows, and detail patient ids.
    const QString perPatient =
            QStringLiteral("select (select group_concat(sampleNo) from exam), "
                           "(select group_concat(patientId) from result), "
                           "(select count(*) from patientExtra), (select count(*) from curve), "
                           "(select group_concat(patientId) from detail)");
    QCOMPARE(rows(data, perPatient), QStringList({ "12|2|0|0|2" }));

    // A second detail of a patient and item replaces the first; the same for curveInfo.
    QVERIFY(Fixtures::exec(
            data,
            QStringLiteral(
                    "insert into detail(patientId, item, info) values(2, 'APTT', 'channel 3');")));
    // Only the last detail of patient 2 and APTT remains, with 'channel 3'.
    QCOMPARE(rows(data, QStringLiteral("select patientId, item, info from detail")),
             QStringList({ "2|APTT|channel 3" }));
    QVERIFY(Fixtures::exec(profile,
                           QStringLiteral("insert into curveInfo values(1, 'fit', 'linear');"
                                          "insert into curveInfo values(1, 'fit', 'log');"
                                          "insert into curveInfo values(2, 'fit', 'linear');")));
    // curveId 1 keeps its last value, 'log', and curveId 2 keeps 'linear'.
    QCOMPARE(rows(profile, QStringLiteral("select curveId, value from curveInfo order by curveId")),
             QStringList({ "1|log", "2|linear" }));

    // Deleting a calibration curve takes its points, variables, reagents and information.
    QVERIFY(Fixtures::exec(profile, QStringLiteral("delete from curve where id = 1;")));
    // Points, variables and reagents of curve 1 all go, and only curveInfo for curve 2 remains.
    QCOMPARE(rows(profile,
                  QStringLiteral("select (select count(*) from curvePoint), (select count(*) from "
                                 "curveVariable), "
                                 "(select count(*) from curveReagent), (select "
                                 "group_concat(curveId) from curveInfo)")),
             QStringList({ "0|0|0|2" }));

    // Short forms of the lookup lists and user names compare without regard to case.
    for (const QString &table : lookupLists) {
        QVERIFY(Fixtures::exec(
                data, QStringLiteral("insert into %1(abbr, name) values('ABC', 'x');").arg(table)));
        // Searching for 'abc' finds the stored 'ABC', so abbreviations compare without regard to
        // case.
        QCOMPARE(rows(data, QStringLiteral("select abbr from %1 where abbr = 'abc'").arg(table)),
                 QStringList({ "ABC" }));
        // Each lookup table has exactly one index named after it.
        QCOMPARE(rows(data,
                      QStringLiteral("select count(*) from pragma_index_list('%1') "
                                     "where name = '%1_index'")
                              .arg(table)),
                 QStringList({ "1" }));
    }
    // An upper-case 'ADMIN' is refused, since user names compare without regard to case.
    QVERIFY(refused(profile, QStringLiteral("insert into user(name) values('ADMIN')")));
    QVERIFY(Fixtures::exec(profile, QStringLiteral("insert into user(name) values('nurse');")));
    // 'Nurse' finds the user stored as 'nurse', and level and hide take their defaults of 0.
    QCOMPARE(
            rows(profile,
                 QStringLiteral("select quote(level), quote(hide) from user where name = 'Nurse'")),
            QStringList({ "0|0" }));

    // One curve of a name per instrument; curves without an instrument never collide.
    QVERIFY(Fixtures::exec(profile,
                           QStringLiteral("insert into curve(name, instrUuid) values('APTT', 'a1');"
                                          "insert into curve(name, instrUuid) values('APTT', 'a2');"
                                          "insert into curve(name) values('APTT'); insert into "
                                          "curve(name) values('APTT');")));
    // A second APTT on instrument a1 is refused, and the count below stays at four.
    QVERIFY(refused(profile,
                    QStringLiteral("insert into curve(name, instrUuid) values('APTT', 'a1')")));
    QCOMPARE(rows(profile, QStringLiteral("select count(*) from curve where name = 'APTT'")),
             QStringList({ "4" }));
    for (const QString &path : { data, profile })
        QCOMPARE(rows(path, QStringLiteral("pragma integrity_check")), QStringList({ "ok" }));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(tst_DbUpdate)
#include "tst_dbupdate.moc"
