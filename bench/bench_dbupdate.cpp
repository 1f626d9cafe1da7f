/*
 * Builds a version-0 data.db with six lookup lists of 200,000 rows each, plus profile.db and qc.db
 * already at version 2. It then times two upgrades of it: the dbupdate program, and the sqlite3
 * shell fed the same statements as one SQL script that copies each list with a single
 * insert-select. Each run works on a fresh copy of the original files, and the two programs
 * alternate in which goes first. After the last runs, per-list aggregates and the index names of
 * the two upgraded data.db files are compared, and the medians are printed only if they match.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

// The upgrade of a version-0 data.db with large lookup lists: dbupdate against the sqlite3
// shell running the same rebuilds as plain SQL in one transaction, each on its own copy of
// the same file. Both figures include the start of the process.

namespace {

const int rowsPerList = 200000;
const int runs = 5;
const char *const lookupLists[] = { "department", "sex",    "treatmentRoom",
                                    "diagnosis",  "doctor", "operator" };

// Runs one or more statements; on failure it prints the first 80 bytes of the SQL with SQLite's
// message and frees that message.
bool exec(sqlite3 *db, const QByteArray &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", sql.left(80).constData(), error);
    sqlite3_free(error);
    return false;
}

QByteArray readScript(const char *name)
{
    QFile file(QDir(QStringLiteral(FIXTURE_DIR)).filePath(QLatin1String(name)));
    // A missing or unreadable fixture gives an empty array, which createFromScript treats as
    // failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs a fixture script on a new file.
bool createFromScript(const QString &path, const char *script)
{
    const QByteArray sql = readScript(script);
    sqlite3 *db = nullptr;
    const bool ok = !sql.isEmpty()
            && sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK && exec(db, sql);
    sqlite3_close(db);
    return ok;
}

// A version-0 data.db whose six lookup lists hold rowsPerList rows each.
bool createData(const QString &path)
{
    // The schema script runs first and the row script second; both must succeed before the lists
    // are rebuilt.
    if (!createFromScript(path, "data-v0.sql") || !createFromScript(path, "data-v0-rows.sql"))
        return false;
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
            && exec(db, "begin");
    // Once one statement fails, the loop stops and the later lists keep whatever rows the fixture
    // put in.
    for (const char *table : lookupLists) {
        if (!ok)
            break;
        // Mixed-case short forms, texts with quotes and Chinese, now and then a null name.
        ok = exec(db, QByteArray("delete from ") + table)
                && exec(db,
                        QByteArray("with recursive n(i) as (select 1 union all select i + 1 from n "
                                   "where i < ")
                                + QByteArray::number(rowsPerList) + ") insert into " + table
                                + "(id, abbr, name) select i, printf('Ab%06d', i), "
                                  "case when i % 97 = 0 then null else "
                                  "printf('科室 %d ''quoted''', i) end from n");
    }
    // The commit runs only if every step before it succeeded.
    ok = ok && exec(db, "commit");
    sqlite3_close(db);
    return ok;
}

// The statements of the data.db upgrade, in the order and form the program runs them. Each
// list is rebuilt by a rename, a create, an index, a copy and a drop; the baseline copies with
// one "insert into ... select".
const char upgradeHead[] = "pragma legacy_alter_table = on;\n"
                           "begin immediate;\n"
                           "alter table patient add sampleType text;\n"
                           "alter table patient add hospitalNo text;\n";
// The trigger is dropped and created again after the detail table exists, so that the new trigger
// can delete detail rows too. The version table ends up holding the single value 2.
const char upgradeTail[] = "create table detail(\n"
                           "\tid integer primary key,\n"
                           "\tpatientId integer references patient,\n"
                           "\titem text,\t\t-- 测量项目, 如PT\n"
                           "\tinfo text,\t\t-- 测试详细信息, 如测试通道等\n"
                           "\tunique(patientId, item) on conflict replace);\n"
                           "create table version(version integer);\n"
                           "drop trigger on_delete_patient;\n"
                           "create trigger on_delete_patient after delete on patient\n"
                           "begin\n"
                           "delete from exam where old.sampleNo = exam.sampleNo"
                           " and old.date = exam.date;\n"
                           "delete from result where old.id = result.patientId;\n"
                           "delete from patientExtra where old.id = patientExtra.patientId;\n"
                           "delete from curve where old.id = curve.patientId;\n"
                           "delete from detail where old.id = detail.patientId;\n"
                           "end;\n"
                           "delete from version;\n"
                           "insert into version values(2);\n"
                           "commit;\n";

// For "sex" this gives: rename sex to sex_bak, create a new sex table whose abbr column compares
// without case, and index abbr as sex_index.
QByteArray renameAndCreate(const QByteArray &table)
{
    return "alter table " + table + " rename to " + table + "_bak;\n" + "create table " + table
            + "( id integer primary key, abbr text COLLATE NOCASE, name text);\n"
            + "create index if not exists " + table + "_index on " + table + " (abbr);\n";
}

QByteArray baselineScript()
{
    // ".bail on" makes the shell stop at the first error with a failing exit code, which
    // timeProcess then reports as a failure.
    QByteArray sql = QByteArray(".bail on\n") + upgradeHead;
    for (const char *name : lookupLists) {
        const QByteArray table(name);
        // Each list is copied by id, abbr and name from its _bak table, and the _bak table is then
        // dropped.
        sql += renameAndCreate(table) + "insert into " + table
                + " (id, abbr, name) select id, abbr, name from " + table + "_bak;\n"
                + "drop table " + table + "_bak;\n";
    }
    return sql + upgradeTail;
}

// A summary of the upgraded lists, so that both sides can be shown to have done the same.
QByteArray summary(const QString &path)
{
    sqlite3 *db = nullptr;
    QByteArray result;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK) {
        for (const char *table : lookupLists) {
            sqlite3_stmt *statement = nullptr;
            // count(name) skips nulls. With 200,000 rows and a null name at every multiple of 97,
            // it gives 200,000 - 2,061 = 197,939. total() gives 0.0 rather than null for an empty
            // table.
            const QByteArray sql = QByteArray("select count(*), total(id), total(length(abbr)), "
                                              "total(length(name)), count(name) from ")
                    + table;
            if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW) {
                // The five aggregate columns are appended as text, each followed by a space.
                for (int i = 0; i < 5; ++i)
                    result += QByteArray(reinterpret_cast<const char *>(
                                      sqlite3_column_text(statement, i)))
                            + ' ';
            }
            sqlite3_finalize(statement);
        }
        sqlite3_stmt *statement = nullptr;
        // The index names are appended last, so a missing or extra index also makes the two
        // summaries differ.
        if (sqlite3_prepare_v2(db,
                               "select group_concat(name) from sqlite_master where type = 'index'",
                               -1, &statement, nullptr)
                    == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            result += reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    // The handle is closed even when the open failed, as SQLite asks.
    sqlite3_close(db);
    return result;
}

// Runs a program in dir and returns its time in milliseconds, or -1 when it failed.
double timeProcess(const QString &dir, const QString &program, const QStringList &arguments,
                   const QByteArray &input = QByteArray())
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // The child's output goes straight to this program's console instead of being buffered.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    // The timer starts before the process does, so the launch time is part of the figure.
    timer.start();
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        // Closing the write channel gives the shell an end of input, so it exits after the script.
        process.closeWriteChannel();
    }
    // The run fails after 600,000 ms (ten minutes), on a crash, or on a non-zero exit code.
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        return -1;
    }
    return timer.nsecsElapsed() / 1e6;
}

// Takes the vector by value, so nth_element can reorder the copy; with 5 runs it returns element 2
// of the partly sorted values.
double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The original files are never upgraded themselves; each run copies them because an upgrade
    // changes its files in place.
    const QString original = dir.filePath(QStringLiteral("original"));
    if (!dir.isValid() || !QDir().mkpath(original))
        return 1;
    // profile.db and qc.db are at version 2 already, so that the program spends its time on
    // data.db.
    if (!createData(QDir(original).filePath(QStringLiteral("data.db")))
        || !createFromScript(QDir(original).filePath(QStringLiteral("profile.db")),
                             "profile-v2.sql")
        || !createFromScript(QDir(original).filePath(QStringLiteral("qc.db")), "qc-v2.sql"))
        return 1;

    const QByteArray script = baselineScript();
    const QString ours = dir.filePath(QStringLiteral("ours"));
    const QString baseline = dir.filePath(QStringLiteral("baseline"));
    // Removing the target first keeps one run's upgraded files from being the next run's input.
    auto freshCopy = [&original](const QString &to) {
        QDir(to).removeRecursively();
        QDir().mkpath(to);
        const QStringList names = QDir(original).entryList(QDir::Files);
        for (const QString &name : names) {
            if (!QFile::copy(QDir(original).filePath(name), QDir(to).filePath(name)))
                return false;
        }
        return true;
    };
    auto runOurs = [&] {
        return freshCopy(ours)
                ? timeProcess(ours, QStringLiteral(DBUPDATE_PROGRAM), { QStringLiteral("log") })
                : -1;
    };
    auto runBaseline = [&] {
        return freshCopy(baseline) ? timeProcess(baseline, QStringLiteral(SQLITE3_SHELL),
                                                 { QStringLiteral("data.db") }, script)
                                   : -1;
    };

    std::vector<double> oursTimes;
    std::vector<double> baselineTimes;
    // In even runs dbupdate goes first and in odd runs the shell does, so with 5 runs dbupdate
    // goes first three times.
    for (int i = 0; i < runs; ++i) {
        // Alternate which one goes first, so that neither always inherits the other's caches.
        const double first = i % 2 ? runBaseline() : runOurs();
        const double second = i % 2 ? runOurs() : runBaseline();
        if (first < 0 || second < 0)
            return 1;
        // Each result is stored under its own program, whichever order the run used.
        oursTimes.push_back(i % 2 ? second : first);
        baselineTimes.push_back(i % 2 ? first : second);
    }
    // Only the copies left by the last run are compared.
    const QByteArray oursSummary = summary(QDir(ours).filePath(QStringLiteral("data.db")));
    if (oursSummary != summary(QDir(baseline).filePath(QStringLiteral("data.db")))) {
        std::fprintf(stderr, "the two upgrades differ: %s\n", oursSummary.constData());
        return 1;
    }

    // The row count is 200,000 * 6 = 1,200,000. Rows per second = rows / ms * 1000, so 600 ms
    // would give 2,000,000 rows/s.
    const double rows = double(rowsPerList) * std::size(lookupLists);
    const double oursMedian = median(oursTimes);
    const double baselineMedian = median(baselineTimes);
    std::printf("upgrade of data.db, %.0f lookup rows, median of %d runs each\n", rows, runs);
    std::printf("dbupdate: %.1f ms, %.0f rows/s\n", oursMedian, rows / oursMedian * 1000);
    std::printf("sqlite3 shell: %.1f ms, %.0f rows/s\n", baselineMedian,
                rows / baselineMedian * 1000);
    std::printf("ratio: %.2f\n", oursMedian / baselineMedian);
    return 0;
}
