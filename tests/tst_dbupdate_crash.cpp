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

// Runs the program in dir to its end, successfully, and dumps the files it leaves.
bool completeRun(const QString &dir, QHash<QString, Dump> *states, const QString &trace = QString())
{
    const Run run = runUpdate(dir, 0, trace);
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

private:
    void killAndInspect(const QString &dir, int killAt, const QByteArray &where,
                        const States &states, QHash<QString, Dump> *expected);
    void completeAndCompare(const QString &dir, const QByteArray &where,
                            const QHash<QString, Dump> &expected);

    QTemporaryDir m_fixtures { scratchTemplate() }; // a set of version-0 files, copied for each run
    States m_states;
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

    for (int secondKill : qAsConst(secondKills)) {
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
    const Run killed = runUpdate(dir, killAt);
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

QTEST_GUILESS_MAIN(tst_DbupdateCrash)
#include "tst_dbupdate_crash.moc"
