/*
 * Maps each database to its file name, builds a script's name from that file's stem and a schema
 * version, and hands the script's text to exec, whose body comes from one of two other sources
 * depending on the build. The remaining helpers let tests release database files: they close
 * registered connections, retry removing a directory, and shorten busy waits.
 */
#include "fixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QThread>
#include <QtDebug>

namespace Fixtures {

QString fileName(Db db)
{
    switch (db) {
    case Db::Data:
        return QStringLiteral("data.db");
    case Db::Profile:
        return QStringLiteral("profile.db");
    case Db::Qc:
        return QStringLiteral("qc.db");
    }
    return QString();
}

QString scriptDir()
{
    return QStringLiteral(FIXTURE_DIR);
}

static bool runScript(const QString &path, const QString &script)
{
    QFile file(QDir(scriptDir()).filePath(script));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("fixtures: no script %s", qPrintable(file.fileName()));
        return false;
    }
    return exec(path, QString::fromUtf8(file.readAll()));
}

bool create(const QString &dir, Db db, int version, bool withRows)
{
    const QString path = QDir(dir).filePath(fileName(db));
    // The stem before the first dot plus the version: Db::Profile at version 2 gives "profile-v2",
    // so "profile-v2.sql" runs, then "profile-v2-rows.sql".
    const QString base = fileName(db).section(QLatin1Char('.'), 0, 0) + QStringLiteral("-v")
            + QString::number(version);
    if (!runScript(path, base + QStringLiteral(".sql")))
        return false;
    // The rows script runs only after the schema script succeeded, on the same file.
    return !withRows || runScript(path, base + QStringLiteral("-rows.sql"));
}

bool createAll(const QString &dir, int version, bool withRows)
{
    // Runs in the order profile, data, qc; the first failure stops the rest and leaves earlier
    // files in place.
    return create(dir, Db::Profile, version, withRows) && create(dir, Db::Data, version, withRows)
            && create(dir, Db::Qc, version, withRows);
}

void closeConnections()
{
    const QStringList names = QSqlDatabase::connectionNames();
    for (const QString &name : names)
        QSqlDatabase::database(name, false).close();
}

void removeDirectory(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    // Retries every 50 ms until removal succeeds or 10000 ms pass, returning silently either way.
    while (!QDir(path).removeRecursively() && timer.elapsed() < 10000)
        QThread::msleep(50);
}

void shortenBusyWait(const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    // Closing first matters because connect options apply only when the connection next opens.
    db.close();
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
}

} // namespace Fixtures
