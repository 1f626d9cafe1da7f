#include "fixtures.h"
#include "messages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <link.h>

#include <cstring>

// Ends dbupdate abruptly at many points of an upgrade of a set of version-0 files, and checks
// that each file is then either as it was before the run or as a complete run leaves it, and
// that the next run completes with the same result as a run that was never interrupted.
// The kill comes from a preloaded library that stands in for sqlite3_step and for the calls
// with which SQLite changes files, and counts them as events.

namespace {

const QStringList files = { QStringLiteral("profile.db"), QStringLiteral("data.db"),
                            QStringLiteral("qc.db") };

// The kill points tried when the upgrade has more events than this: the transaction
// statements, the deletions of journals and their neighbours, and a spread of the rest. Under the
// sanitizers every run starts several times slower, so fewer points are tried there.
// DBUPDATE_CRASH_ALL=1 in the environment tries every event.
const int maxKillPoints = 800;
const int maxSanitizedKillPoints = 100;

struct Dump
{
    QByteArray content; // schema and rows in a canonical form, or the error that stopped it
    QByteArray integrity; // the result of the integrity check
    bool ok = false;
};

QByteArray columnText(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return "integer " + QByteArray::number(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: {
        // Bit for bit: a real must come out of the upgrade exactly as it went in.
        const double value = sqlite3_column_double(statement, column);
        return "real " + QByteArray(reinterpret_cast<const char *>(&value), sizeof value).toHex();
    }
    case SQLITE_TEXT:
        return "text '"
                + QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column))
                + '\'';
    case SQLITE_BLOB:
        return "blob "
                + QByteArray(static_cast<const char *>(sqlite3_column_blob(statement, column)),
                             sqlite3_column_bytes(statement, column))
                          .toHex();
    default:
        return "null";
    }
}

// Runs a query and appends each of its rows as one line.
bool appendRows(sqlite3 *db, const QByteArray &sql, QByteArray *out)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        *out += "error: " + QByteArray(sqlite3_errmsg(db)) + " in " + sql + '\n';
        return false;
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QByteArrayList values;
        for (int i = 0; i < sqlite3_column_count(statement); ++i)
            values.append(columnText(statement, i));
        *out += values.join(" | ") + '\n';
    }
    if (rc != SQLITE_DONE)
        *out += "error: " + QByteArray(sqlite3_errmsg(db)) + " in " + sql + '\n';
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

// The schema and every row of every table of a file, each row with its storage classes. Opening
// the file rolls back what a killed process left in its journal, as any reader of it would.
Dump dump(const QString &path)
{
    Dump result;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        result.content = "error: cannot open: " + QByteArray(sqlite3_errmsg(db));
        sqlite3_close(db);
        return result;
    }
    QByteArray tables;
    result.ok = appendRows(db, "pragma integrity_check", &result.integrity)
            && appendRows(db, "pragma user_version", &result.content)
            && appendRows(db,
                          "select type, name, tbl_name, sql from sqlite_master "
                          "order by type, name",
                          &result.content)
            && appendRows(db, "select name from sqlite_master where type = 'table' order by name",
                          &tables);
    for (const QByteArray &line : tables.split('\n')) {
        if (!result.ok || line.isEmpty())
            continue;
        // "text 'name'" from the listing above.
        const QByteArray table = line.mid(6, line.size() - 7);
        result.content += "table " + table + '\n';
        result.ok = appendRows(db,
                               "select * from \"" + QByteArray(table).replace('"', "\"\"")
                                       + "\" order by rowid",
                               &result.content);
    }
    sqlite3_close(db);
    return result;
}

// The first line in which two dumps differ, for the failure message.
QByteArray firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    const QByteArrayList a = actual.split('\n');
    const QByteArrayList e = expected.split('\n');
    for (int i = 0; i < qMax(a.size(), e.size()); ++i) {
        const QByteArray left = a.value(i);
        const QByteArray right = e.value(i);
        if (left != right)
            return "line " + QByteArray::number(i + 1) + ": got [" + left + "], expected [" + right
                    + ']';
    }
    return QByteArray();
}

// The path of the sanitizer runtime when this test runs under one, so that it can stay first
// among the libraries preloaded into the program, as the sanitizer demands.
QString sanitizerRuntime()
{
    QString path;
    dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                if (info->dlpi_name && std::strstr(info->dlpi_name, "/libasan.so")) {
                    *static_cast<QString *>(data) = QFile::decodeName(info->dlpi_name);
                    return 1;
                }
                return 0;
            },
            &path);
    return path;
}

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    bool finished = false;
};

// Runs the program in dir. With killAt above 0 it is killed before that event; with a trace
// path it writes every event there.
Run runUpdate(const QString &dir, int killAt = 0, const QString &trace = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (killAt > 0 || !trace.isEmpty()) {
        QStringList preload = { QStringLiteral(KILLSTEP_LIBRARY) };
        const QString runtime = sanitizerRuntime();
        if (!runtime.isEmpty())
            preload.prepend(runtime);
        environment.insert(QStringLiteral("LD_PRELOAD"), preload.join(QLatin1Char(':')));
        if (killAt > 0)
            environment.insert(QStringLiteral("KILLSTEP_AT"), QString::number(killAt));
        if (!trace.isEmpty())
            environment.insert(QStringLiteral("KILLSTEP_TRACE"), trace);
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(DBUPDATE_PROGRAM), { QStringLiteral("dbupdate.log") });
    Run run;
    run.finished = process.waitForFinished(60000);
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    return run;
}

// A scratch directory in memory where there is one: a killed process is no power cut, so the
// disk's flushes test nothing here and only make each of the many runs slow.
QString scratchTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString root = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return root + QStringLiteral("/tst_dbupdate_crash-XXXXXX");
}

bool copyDirectory(const QString &from, const QString &to)
{
    const QStringList names = QDir(from).entryList(QDir::Files);
    for (const QString &name : names) {
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name)))
            return false;
    }
    return true;
}

} // namespace

class tst_DbupdateCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void killedUpgrade_data();
    void killedUpgrade();

private:
    QTemporaryDir m_fixtures { scratchTemplate() }; // a set of version-0 files, copied for each run
    QHash<QString, Dump> m_before;
    QHash<QString, Dump> m_after;
    QHash<QString, Dump> m_afterTwice; // a second run replaces some rows again
    QStringList m_events; // each event of an uninterrupted run, in order
};

void tst_DbupdateCrash::initTestCase()
{
    TestMessages::install();
    QVERIFY(QFile::exists(QStringLiteral(DBUPDATE_PROGRAM)));
    QVERIFY(QFile::exists(QStringLiteral(KILLSTEP_LIBRARY)));

    QVERIFY(m_fixtures.isValid());
    QVERIFY(Fixtures::createAll(m_fixtures.path(), 0, true));
    for (const QString &file : files) {
        m_before[file] = dump(m_fixtures.filePath(file));
        QVERIFY2(m_before[file].ok, m_before[file].content.constData());
    }

    // One uninterrupted run through the preloaded library: the end state, and the events.
    QTemporaryDir dir(scratchTemplate());
    QVERIFY(dir.isValid());
    QVERIFY(copyDirectory(m_fixtures.path(), dir.path()));
    QTemporaryDir traceDir(scratchTemplate());
    QVERIFY(traceDir.isValid());
    const QString trace = traceDir.filePath(QStringLiteral("events"));
    const Run run = runUpdate(dir.path(), 0, trace);
    QVERIFY(run.finished);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    for (const QString &file : files) {
        m_after[file] = dump(dir.filePath(file));
        QVERIFY2(m_after[file].ok, m_after[file].content.constData());
        QCOMPARE(m_after[file].integrity, QByteArray("text 'ok'\n"));
    }
    // A file that a killed run left upgraded is upgraded once more by the next run.
    const Run second = runUpdate(dir.path());
    QVERIFY(second.finished);
    QCOMPARE(second.exitStatus, QProcess::NormalExit);
    QCOMPARE(second.exitCode, 0);
    for (const QString &file : files) {
        m_afterTwice[file] = dump(dir.filePath(file));
        QVERIFY2(m_afterTwice[file].ok, m_afterTwice[file].content.constData());
    }
    QVERIFY(m_after[QStringLiteral("data.db")].content
            != m_before[QStringLiteral("data.db")].content);
    QVERIFY(m_after[QStringLiteral("profile.db")].content
            != m_before[QStringLiteral("profile.db")].content);

    QFile events(trace);
    QVERIFY2(events.open(QIODevice::ReadOnly), "the preloaded library saw no SQLite step");
    int number = 0;
    while (!events.atEnd()) {
        const QString line = QString::fromUtf8(events.readLine()).trimmed();
        const int blank = line.indexOf(QLatin1Char(' '));
        QCOMPARE(line.left(blank < 0 ? line.size() : blank).toInt(), ++number);
        m_events.append(line.mid(blank + 1));
    }
    // The wrapper must have seen the upgrade itself, not only the opening of the files.
    QVERIFY(m_events.contains(QStringLiteral("alter table department rename to department_bak")));
    QCOMPARE(m_events.count(QStringLiteral("begin immediate")), 2);
    QCOMPARE(m_events.count(QStringLiteral("commit")), 2);
    QVERIFY(m_events.contains(QStringLiteral("[unlink] profile.db-journal")));
    QVERIFY(m_events.contains(QStringLiteral("[unlink] data.db-journal")));
    qInfo("an uninterrupted upgrade has %d events", int(m_events.size()));
}

void tst_DbupdateCrash::cleanup()
{
    QVERIFY_NO_UNEXPECTED_MESSAGES();
}

void tst_DbupdateCrash::killedUpgrade_data()
{
    QTest::addColumn<int>("killAt");

    // Every event when there are few enough; otherwise the events at and around the beginning
    // and the end of each transaction, and an even spread of the others.
    const int total = int(m_events.size());
    const int budget = sanitizerRuntime().isEmpty() ? maxKillPoints : maxSanitizedKillPoints;
    const int stride =
            qEnvironmentVariableIntValue("DBUPDATE_CRASH_ALL") ? 1 : (total + budget - 1) / budget;
    QVector<bool> chosen(total + 1, false);
    for (int event = 1; event <= total; ++event) {
        const QString &what = m_events.at(event - 1);
        if (event % stride == 0 || event == 1 || event == total)
            chosen[event] = true;
        if (what.startsWith(QLatin1String("begin")) || what == QLatin1String("commit")
            || (what.startsWith(QLatin1String("[unlink]"))
                && what.endsWith(QLatin1String("-journal")))) {
            for (int near = qMax(1, event - 2); near <= qMin(total, event + 2); ++near)
                chosen[near] = true;
        }
    }
    for (int event = 1; event <= total; ++event) {
        if (chosen.at(event))
            QTest::addRow("event-%d", event) << event;
    }
}

void tst_DbupdateCrash::killedUpgrade()
{
    QFETCH(int, killAt);
    const QByteArray where = "killed before event " + QByteArray::number(killAt) + " ("
            + m_events.value(killAt - 1).toUtf8() + "): ";

    QTemporaryDir dir(scratchTemplate());
    QVERIFY(dir.isValid());
    QVERIFY(copyDirectory(m_fixtures.path(), dir.path()));
    const Run killed = runUpdate(dir.path(), killAt);
    QVERIFY(killed.finished);
    QVERIFY2(killed.exitStatus == QProcess::CrashExit,
             QByteArray(where + "the program was not killed").constData());

    // Look at a copy (journals included), so that the next run meets the files exactly as the
    // killed process left them.
    QTemporaryDir inspected(scratchTemplate());
    QVERIFY(inspected.isValid());
    QVERIFY(copyDirectory(dir.path(), inspected.path()));
    // The files are upgraded one after another: the ones before the killed upgrade are done,
    // the one it was working on and those after it are untouched.
    bool upgradeReached = true;
    QHash<QString, Dump> expected; // what the next run makes of each file
    for (const QString &file : files) {
        const Dump state = dump(inspected.filePath(file));
        QVERIFY2(state.ok, QByteArray(where + file.toUtf8() + ": " + state.content).constData());
        QVERIFY2(state.integrity == "text 'ok'\n",
                 QByteArray(where + file.toUtf8() + ": " + state.integrity).constData());
        const bool done = state.content == m_after[file].content;
        const bool untouched = state.content == m_before[file].content;
        QVERIFY2(done || untouched,
                 QByteArray(where + file.toUtf8() + " is half upgraded; against the upgraded file: "
                            + firstDifference(state.content, m_after[file].content))
                         .constData());
        if (!done)
            upgradeReached = false;
        expected[file] = done ? m_afterTwice[file] : m_after[file];
        QVERIFY2(
                upgradeReached || untouched,
                QByteArray(where + file.toUtf8() + " was upgraded although an earlier file was not")
                        .constData());
    }

    const Run rerun = runUpdate(dir.path());
    QVERIFY(rerun.finished);
    QCOMPARE(rerun.exitStatus, QProcess::NormalExit);
    QVERIFY2(rerun.exitCode == 0, QByteArray(where + "the next run failed").constData());
    for (const QString &file : files) {
        const Dump state = dump(dir.filePath(file));
        QVERIFY2(state.ok, QByteArray(where + file.toUtf8() + ": " + state.content).constData());
        QVERIFY2(state.integrity == "text 'ok'\n",
                 QByteArray(where + file.toUtf8() + ": " + state.integrity).constData());
        QVERIFY2(state.content == expected[file].content,
                 QByteArray(where + file.toUtf8()
                            + " after the next run differs from a run that was never interrupted: "
                            + firstDifference(state.content, expected[file].content))
                         .constData());
    }
}

QTEST_GUILESS_MAIN(tst_DbupdateCrash)
#include "tst_dbupdate_crash.moc"
