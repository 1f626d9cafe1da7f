#include "fixtures.h"
#include "messages.h"
#include "preload.h"
#include "tmpfsmount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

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
// The same for the file changes made to fail, for each error.
const int maxSanitizedFaultPoints = 30;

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

// The states of the files against which a killed run is judged.
struct States
{
    QHash<QString, Dump> before; // at the start of the run
    QHash<QString, Dump> after; // after the run, uninterrupted
    QHash<QString, Dump> afterNext; // after the run and one more (the seeding renumbers rows)
};

// The states of the files of a directory.
bool dumpAll(const QString &dir, QHash<QString, Dump> *states)
{
    for (const QString &file : files) {
        const Dump state = dump(QDir(dir).filePath(file));
        if (!state.ok) {
            qWarning("%s: %s", qPrintable(file), state.content.constData());
            return false;
        }
        states->insert(file, state);
    }
    return true;
}

struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    bool finished = false;
};

// Runs the program in dir. With injection (settings of the preloaded library, such as
// "KILLSTEP_AT=12") it runs with that library.
Run runUpdate(const QString &dir, const QStringList &injection = QStringList())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!injection.isEmpty()) {
        environment.insert(QStringLiteral("LD_PRELOAD"),
                           Preload::value(QStringLiteral(KILLSTEP_LIBRARY)));
        for (const QString &setting : injection)
            environment.insert(setting.section(QLatin1Char('='), 0, 0),
                               setting.section(QLatin1Char('='), 1));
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

QStringList killBefore(int event)
{
    return { QStringLiteral("KILLSTEP_AT=") + QString::number(event) };
}

QStringList traceTo(const QString &path)
{
    return { QStringLiteral("KILLSTEP_TRACE=") + path };
}

// The file changes from the event failAt on fail with errorNumber: count of them, or every one
// with a negative count.
QStringList failAt(int event, int errorNumber, int count = 1)
{
    return { QStringLiteral("KILLSTEP_FAIL_AT=") + QString::number(event),
             QStringLiteral("KILLSTEP_FAIL_ERRNO=") + QString::number(errorNumber),
             QStringLiteral("KILLSTEP_FAIL_COUNT=") + QString::number(count) };
}

// Whether an event of the trace is a file change: a write, sync, truncation or deletion.
bool isFileChange(const QString &event)
{
    for (const char *call : { "[pwrite] ", "[fdatasync] ", "[ftruncate] ", "[unlink] " }) {
        if (event.startsWith(QLatin1String(call)))
            return true;
    }
    return false;
}

// The database file that a file change is made to, its journal included; empty for another
// file (the directory, which SQLite syncs after creating a journal there).
QString changedDatabase(const QString &event)
{
    QString name = event.section(QLatin1Char(' '), 1);
    if (name.endsWith(QLatin1String("-journal")))
        name.chop(8);
    return files.contains(name) ? name : QString();
}

QHash<QString, QByteArray> contentsOf(const QString &dir)
{
    QHash<QString, QByteArray> result;
    for (const QString &name : files) {
        QFile file(QDir(dir).filePath(name));
        result.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return result;
}

// A scratch directory in memory where there is one: a killed process is no power cut, so the
// disk's flushes test nothing here and only make each of the many runs slow.
QString scratchTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString root = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return root + QStringLiteral("/tst_dbupdate_crash-XXXXXX");
}

// Runs the program in dir to its end, successfully, and dumps the files it leaves.
bool completeRun(const QString &dir, QHash<QString, Dump> *states, const QString &trace = QString())
{
    const Run run = runUpdate(dir, trace.isEmpty() ? QStringList() : traceTo(trace));
    if (!run.finished || run.exitStatus != QProcess::NormalExit || run.exitCode != 0) {
        qWarning("dbupdate failed in %s", qPrintable(dir));
        return false;
    }
    return dumpAll(dir, states);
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
    void killedRollback_data();
    void killedRollback();
    void failedFileChange_data();
    void failedFileChange();
    void failedRestore_data();
    void failedRestore();
    void fullFileSystem();
    void readOnlyFileSystem();

private:
    void killAndInspect(const QString &dir, int killAt, const QByteArray &where,
                        const States &states, QHash<QString, Dump> *expected);
    void completeAndCompare(const QString &dir, const QByteArray &where,
                            const QHash<QString, Dump> &expected);

    QTemporaryDir m_fixtures { scratchTemplate() }; // a set of version-0 files, copied for each run
    States m_states;
    QHash<QString, QByteArray> m_contentsBefore; // each file before the run, byte for byte
    QHash<QString, QByteArray> m_contentsAfter; // and after an uninterrupted run
    QStringList m_events; // each event of an uninterrupted run, in order
};

void tst_DbupdateCrash::initTestCase()
{
    TestMessages::install();
    QVERIFY(QFile::exists(QStringLiteral(DBUPDATE_PROGRAM)));
    QVERIFY(QFile::exists(QStringLiteral(KILLSTEP_LIBRARY)));

    QVERIFY(m_fixtures.isValid());
    QVERIFY(Fixtures::createAll(m_fixtures.path(), 0, true));
    QVERIFY(dumpAll(m_fixtures.path(), &m_states.before));

    // One uninterrupted run through the preloaded library: the end state, and the events.
    // Then one more, for the files that a killed run leaves upgraded.
    QTemporaryDir dir(scratchTemplate());
    QVERIFY(dir.isValid());
    QVERIFY(copyDirectory(m_fixtures.path(), dir.path()));
    QTemporaryDir traceDir(scratchTemplate());
    QVERIFY(traceDir.isValid());
    const QString trace = traceDir.filePath(QStringLiteral("events"));
    QVERIFY(completeRun(dir.path(), &m_states.after, trace));
    m_contentsBefore = contentsOf(m_fixtures.path());
    m_contentsAfter = contentsOf(dir.path());
    QVERIFY(completeRun(dir.path(), &m_states.afterNext));
    for (const QString &file : files)
        QCOMPARE(m_states.after[file].integrity, QByteArray("text 'ok'\n"));
    QVERIFY(m_states.after[QStringLiteral("data.db")].content
            != m_states.before[QStringLiteral("data.db")].content);
    QVERIFY(m_states.after[QStringLiteral("profile.db")].content
            != m_states.before[QStringLiteral("profile.db")].content);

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
    const int budget =
            Preload::sanitizerRuntime().isEmpty() ? maxKillPoints : maxSanitizedKillPoints;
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
    QHash<QString, Dump> expected;
    killAndInspect(dir.path(), killAt, where, m_states, &expected);
    if (QTest::currentTestFailed())
        return;
    completeAndCompare(dir.path(), where, expected);
}

void tst_DbupdateCrash::killedRollback_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("firstKill");

    // The first run dies while it commits, with the journal still there: after all of the
    // file has been written, and halfway through writing it.
    for (const QString &file : { QStringLiteral("profile.db"), QStringLiteral("data.db") }) {
        const int deletion =
                int(m_events.indexOf(QLatin1String("[unlink] ") + file + QLatin1String("-journal")))
                + 1;
        const int firstWrite = int(m_events.indexOf(QLatin1String("[pwrite] ") + file)) + 1;
        QVERIFY(deletion > 0 && firstWrite > 0);
        const QByteArray name = file.section(QLatin1Char('.'), 0, 0).toLatin1();
        QTest::addRow("%s-written", name.constData()) << file << deletion;
        QTest::addRow("%s-half-written", name.constData()) << file << firstWrite + 2;
    }
}

// A run killed while it commits leaves a journal from which the next run restores the file
// first; that run is killed in turn at each of its changes to the file up to the journal's
// deletion, and a third run must still complete.
void tst_DbupdateCrash::killedRollback()
{
    QFETCH(QString, file);
    QFETCH(int, firstKill);
    const QByteArray firstWhere = "first killed before event " + QByteArray::number(firstKill)
            + " (" + m_events.value(firstKill - 1).toUtf8() + "): ";

    QTemporaryDir killedOnce(scratchTemplate());
    QVERIFY(killedOnce.isValid());
    QVERIFY(copyDirectory(m_fixtures.path(), killedOnce.path()));
    QHash<QString, Dump> expected;
    killAndInspect(killedOnce.path(), firstKill, firstWhere, m_states, &expected);
    if (QTest::currentTestFailed())
        return;
    const QString journal = file + QLatin1String("-journal");
    QVERIFY2(QFile::exists(killedOnce.filePath(journal)), "the killed run left no journal");

    // The states a second run starts from and ends with, and its events up to the end of its
    // restoring of the file. Each copy keeps the journal, which the first to open it uses.
    States states;
    QTemporaryDir start(scratchTemplate());
    QVERIFY(start.isValid());
    QVERIFY(copyDirectory(killedOnce.path(), start.path()));
    QVERIFY(dumpAll(start.path(), &states.before));
    QTemporaryDir traced(scratchTemplate());
    QVERIFY(traced.isValid());
    QVERIFY(copyDirectory(killedOnce.path(), traced.path()));
    const QString trace = start.filePath(QStringLiteral("events"));
    QVERIFY(completeRun(traced.path(), &states.after, trace));
    QVERIFY(completeRun(traced.path(), &states.afterNext));
    QFile events(trace);
    QVERIFY(events.open(QIODevice::ReadOnly));
    QVector<int> secondKills;
    QStringList secondEvents;
    bool restoredFileWritten = false;
    while (!events.atEnd()) {
        const QString line = QString::fromUtf8(events.readLine()).trimmed();
        const QString what = line.section(QLatin1Char(' '), 1);
        secondEvents.append(what);
        if (what.startsWith(QLatin1Char('['))
            && (what.endsWith(QLatin1Char(' ') + file)
                || what.endsWith(QLatin1Char(' ') + journal)))
            secondKills.append(int(secondEvents.size()));
        restoredFileWritten |= what == QLatin1String("[pwrite] ") + file;
        if (what == QLatin1String("[unlink] ") + journal)
            break;
    }
    QVERIFY2(restoredFileWritten, "the second run did not restore the file from its journal");
    qInfo("%d kill points in the second run", int(secondKills.size()));

    for (int secondKill : std::as_const(secondKills)) {
        const QByteArray where = firstWhere + "then before event " + QByteArray::number(secondKill)
                + " (" + secondEvents.value(secondKill - 1).toUtf8() + "): ";
        QTemporaryDir dir(scratchTemplate());
        QVERIFY(dir.isValid());
        QVERIFY(copyDirectory(killedOnce.path(), dir.path()));
        QHash<QString, Dump> expectedAfterSecond;
        killAndInspect(dir.path(), secondKill, where, states, &expectedAfterSecond);
        if (QTest::currentTestFailed())
            return;
        completeAndCompare(dir.path(), where, expectedAfterSecond);
        if (QTest::currentTestFailed())
            return;
    }
}

// Runs the program in dir, killed before the event killAt, and checks the files it leaves.
// The files are upgraded one after another: the ones before the killed upgrade are done, the
// one it was working on and those after it are untouched. Fills expected with what the next
// run must make of each file.
void tst_DbupdateCrash::killAndInspect(const QString &dir, int killAt, const QByteArray &where,
                                       const States &states, QHash<QString, Dump> *expected)
{
    const Run killed = runUpdate(dir, killBefore(killAt));
    QVERIFY(killed.finished);
    QVERIFY2(killed.exitStatus == QProcess::CrashExit,
             QByteArray(where + "the program was not killed").constData());

    // Look at a copy (journals included), so that the next run meets the files exactly as the
    // killed process left them.
    QTemporaryDir inspected(scratchTemplate());
    QVERIFY(inspected.isValid());
    QVERIFY(copyDirectory(dir, inspected.path()));
    bool upgradeReached = true;
    for (const QString &file : files) {
        const Dump state = dump(inspected.filePath(file));
        QVERIFY2(state.ok, QByteArray(where + file.toUtf8() + ": " + state.content).constData());
        QVERIFY2(state.integrity == "text 'ok'\n",
                 QByteArray(where + file.toUtf8() + ": " + state.integrity).constData());
        const bool done = state.content == states.after[file].content;
        const bool untouched = state.content == states.before[file].content;
        QVERIFY2(done || untouched,
                 QByteArray(where + file.toUtf8() + " is half upgraded; against the upgraded file: "
                            + firstDifference(state.content, states.after[file].content))
                         .constData());
        if (!done)
            upgradeReached = false;
        (*expected)[file] = done ? states.afterNext[file] : states.after[file];
        QVERIFY2(
                upgradeReached || untouched,
                QByteArray(where + file.toUtf8() + " was upgraded although an earlier file was not")
                        .constData());
    }
}

// Runs the program in dir to its end and compares each file with what it must have become.
void tst_DbupdateCrash::completeAndCompare(const QString &dir, const QByteArray &where,
                                           const QHash<QString, Dump> &expected)
{
    const Run rerun = runUpdate(dir);
    QVERIFY(rerun.finished);
    QCOMPARE(rerun.exitStatus, QProcess::NormalExit);
    QVERIFY2(rerun.exitCode == 0, QByteArray(where + "the next run failed").constData());
    for (const QString &file : files) {
        const Dump state = dump(QDir(dir).filePath(file));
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

void tst_DbupdateCrash::failedFileChange_data()
{
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<int>("failAt");

    QVector<int> points;
    for (int event = 1; event <= m_events.size(); ++event) {
        if (isFileChange(m_events.at(event - 1)))
            points.append(event);
    }
    // Every file change; under the sanitizers an even spread of them.
    if (!Preload::sanitizerRuntime().isEmpty() && points.size() > maxSanitizedFaultPoints) {
        QVector<int> spread;
        for (int i = 0; i < maxSanitizedFaultPoints; ++i)
            spread.append(points.at(i * (points.size() - 1) / (maxSanitizedFaultPoints - 1)));
        points = spread;
    }
    const struct
    {
        const char *name;
        int number;
    } errors[] = { { "disk-full", ENOSPC }, { "io-error", EIO } };
    for (const auto &error : errors) {
        for (int event : std::as_const(points))
            QTest::addRow("%s-event-%d", error.name, event) << error.number << event;
    }
    qInfo("%d file changes made to fail, for each error", int(points.size()));
}

// A file change of the upgrade fails once (a full disk, an I/O error) instead of being made.
// The run fails, and every file is left byte for byte as before the run or, for the files it
// upgraded before the failure, as an uninterrupted run leaves them; no journal or other file
// stays behind, and the next run completes.
void tst_DbupdateCrash::failedFileChange()
{
    QFETCH(int, errorNumber);
    QFETCH(int, failAt);
    const QString &event = m_events.at(failAt - 1);
    const QByteArray where = QByteArray(QTest::currentDataTag()) + " (" + event.toUtf8() + "): ";

    QTemporaryDir dir(scratchTemplate());
    QVERIFY(dir.isValid());
    QVERIFY(copyDirectory(m_fixtures.path(), dir.path()));
    const Run run = runUpdate(dir.path(), ::failAt(failAt, errorNumber));
    QVERIFY(run.finished);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    // SQLite passes over a failed sync of the directory: the run completes.
    const QString failedFile = changedDatabase(event);
    QVERIFY2(run.exitCode == (failedFile.isEmpty() ? 0 : 1),
             QByteArray(where + "exit code " + QByteArray::number(run.exitCode)).constData());

    const QHash<QString, QByteArray> contents = contentsOf(dir.path());
    QHash<QString, Dump> expected;
    bool upgraded = true;
    for (const QString &file : files) {
        if (file == failedFile)
            upgraded = false;
        const QByteArray &wanted = upgraded ? m_contentsAfter[file] : m_contentsBefore[file];
        QVERIFY2(contents[file] == wanted,
                 QByteArray(where + file.toUtf8() + " is not as "
                            + (upgraded ? "after an uninterrupted run" : "before the run"))
                         .constData());
        expected[file] = upgraded ? m_states.afterNext[file] : m_states.after[file];
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
             QStringList({ "data.db", "dbupdate.log", "profile.db", "qc.db" }));
    QFile log(dir.filePath(QStringLiteral("dbupdate.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    QVERIFY2(!logText.contains("Can't make sure"), QByteArray(where + logText).constData());
    completeAndCompare(dir.path(), where, expected);
}

void tst_DbupdateCrash::failedRestore_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("failFrom");

    // From a point of the upgrade of a file on, every file change fails: also those that
    // would put the file back as it was.
    for (const QString &file : { QStringLiteral("profile.db"), QStringLiteral("data.db") }) {
        const QByteArray name = file.section(QLatin1Char('.'), 0, 0).toLatin1();
        const int journalWrite =
                int(m_events.indexOf(QLatin1String("[pwrite] ") + file + QLatin1String("-journal")))
                + 1;
        const int fileWrite = int(m_events.indexOf(QLatin1String("[pwrite] ") + file)) + 1;
        const int deletion =
                int(m_events.indexOf(QLatin1String("[unlink] ") + file + QLatin1String("-journal")))
                + 1;
        QVERIFY(journalWrite > 0 && fileWrite > 0 && deletion > 0);
        QTest::addRow("%s-journal-written", name.constData()) << file << journalWrite;
        QTest::addRow("%s-half-written", name.constData()) << file << fileWrite + 2;
        QTest::addRow("%s-journal-deleted", name.constData()) << file << deletion;
    }
}

// The file cannot be put back as it was: one warning names it, and the next run, on a disk
// that works again, restores it and completes.
void tst_DbupdateCrash::failedRestore()
{
    QFETCH(QString, file);
    QFETCH(int, failFrom);
    const QByteArray where = QByteArray(QTest::currentDataTag()) + ": ";

    QTemporaryDir dir(scratchTemplate());
    QVERIFY(dir.isValid());
    QVERIFY(copyDirectory(m_fixtures.path(), dir.path()));
    const Run run = runUpdate(dir.path(), failAt(failFrom, EIO, -1));
    QVERIFY(run.finished);
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    QFile log(dir.filePath(QStringLiteral("dbupdate.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    const QByteArray warning =
            "Warning: Can't make sure that " + file.toUtf8() + " is as it was before the update: ";
    QVERIFY2(logText.count(warning) == 1, QByteArray(where + logText).constData());
    QCOMPARE(logText.count("Can't make sure"), 1);

    QHash<QString, Dump> expected;
    bool upgraded = true;
    for (const QString &name : files) {
        upgraded = upgraded && name != file;
        expected[name] = upgraded ? m_states.afterNext[name] : m_states.after[name];
    }
    completeAndCompare(dir.path(), where, expected);
}

// The file system fills up during the upgrade of data.db, whose lookup lists are large: the run
// fails and leaves data.db exactly as it was, with no journal beside it; with room again, the
// next run completes and keeps every row.
void tst_DbupdateCrash::fullFileSystem()
{
    if (geteuid() != 0)
        QSKIP("filling a small file system needs one mounted for the test, which only the "
              "superuser can do (tmpfs)");
    QTemporaryDir source(scratchTemplate());
    QVERIFY(source.isValid());
    QVERIFY(copyDirectory(m_fixtures.path(), source.path()));
    const QString data = source.filePath(QStringLiteral("data.db"));
    QVERIFY(Fixtures::exec(data,
                           QStringLiteral("with recursive n(i) as (select 1 union all select "
                                          "i + 1 from n where i < 4000) insert into "
                                          "department(abbr, name) select printf('d%d', i), "
                                          "printf('%0500d', i) from n;")));
    const QByteArray departments = dump(data).content;
    const QHash<QString, QByteArray> before = contentsOf(source.path());
    qint64 total = 0;
    for (const QByteArray &content : before)
        total += content.size();

    // Room for the files and a little more, but not for a second copy of the lookup list.
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const qint64 room = total + 512 * 1024;
    TmpfsMount mount(mountPoint.path(), room);
    if (!mount.mounted)
        QSKIP(qPrintable(QStringLiteral("no small file system to fill: mount failed: ")
                         + mount.error));
    QVERIFY(copyDirectory(source.path(), mountPoint.path()));
    // The log lies elsewhere, so that it can tell what happened.
    const QString logPath = source.filePath(QStringLiteral("dbupdate.log"));
    const auto run = [&] {
        QProcess process;
        process.setWorkingDirectory(mountPoint.path());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral(DBUPDATE_PROGRAM), { logPath });
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
                ? process.exitCode()
                : -1;
    };
    QCOMPARE(run(), 1);
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    QVERIFY2(logText.contains("database or disk is full") && !logText.contains("Can't make sure"),
             logText.constData());
    const QHash<QString, QByteArray> after = contentsOf(mountPoint.path());
    QVERIFY(after[QStringLiteral("data.db")] == before[QStringLiteral("data.db")]);
    QVERIFY(after[QStringLiteral("qc.db")] == before[QStringLiteral("qc.db")]);
    QCOMPARE(QDir(mountPoint.path()).entryList(QDir::Files, QDir::Name),
             QStringList({ "data.db", "profile.db", "qc.db" }));

    QVERIFY(mount.resize(room * 4));
    QCOMPARE(run(), 0);
    const Dump upgraded = dump(mountPoint.filePath(QStringLiteral("data.db")));
    QCOMPARE(upgraded.integrity, QByteArray("text 'ok'\n"));
    // Every row of the lookup list is kept.
    const auto rowsOf = [](const QByteArray &content) {
        const int from = content.indexOf("table department\n");
        return content.mid(from, content.indexOf("\ntable ", from + 1) - from);
    };
    QCOMPARE(rowsOf(upgraded.content), rowsOf(departments));
}

// The file system of the files was mounted read-only again (as a system does after errors on
// its disk): one line says that profile.db cannot be written, the program ends with 1 before
// it opens the next file, and nothing changes.
void tst_DbupdateCrash::readOnlyFileSystem()
{
    if (geteuid() != 0)
        QSKIP("a file system mounted read-only for the test needs the superuser (tmpfs)");
    QTemporaryDir source(scratchTemplate());
    QVERIFY(source.isValid());
    QVERIFY(copyDirectory(m_fixtures.path(), source.path()));
    QVERIFY(QFile::remove(source.filePath(QStringLiteral("qc.db"))));
    const QHash<QString, QByteArray> before = contentsOf(source.path());

    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const qint64 size = 4 * 1024 * 1024;
    TmpfsMount mount(mountPoint.path(), size);
    if (!mount.mounted)
        QSKIP(qPrintable(QStringLiteral("no file system to mount read-only: mount failed: ")
                         + mount.error));
    QVERIFY(copyDirectory(source.path(), mountPoint.path()));
    QVERIFY2(mount.makeReadOnly(size), qPrintable(mount.error));

    const QString logPath = source.filePath(QStringLiteral("dbupdate.log"));
    QProcess process;
    process.setWorkingDirectory(mountPoint.path());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(DBUPDATE_PROGRAM), { logPath });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(),
             QByteArray("Warning: Can't write profile.db: attempt to write a readonly database\n"));
    QVERIFY(contentsOf(mountPoint.path()) == before);
}

QTEST_GUILESS_MAIN(tst_DbupdateCrash)
#include "tst_dbupdate_crash.moc"
