#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QtDebug>

#include <sqlite3.h>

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

bool exec(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        qWarning("fixtures: cannot open %s: %s", qPrintable(path), sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    char *error = nullptr;
    const bool ok =
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        qWarning("fixtures: %s: %s", qPrintable(path), error);
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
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
    const QString base = fileName(db).section(QLatin1Char('.'), 0, 0) + QStringLiteral("-v")
            + QString::number(version);
    if (!runScript(path, base + QStringLiteral(".sql")))
        return false;
    return !withRows || runScript(path, base + QStringLiteral("-rows.sql"));
}

bool createAll(const QString &dir, int version, bool withRows)
{
    return create(dir, Db::Profile, version, withRows) && create(dir, Db::Data, version, withRows)
            && create(dir, Db::Qc, version, withRows);
}

Holder::Holder(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, "begin exclusive", nullptr, nullptr, nullptr) == SQLITE_OK) {
        m_db = db;
        return;
    }
    qWarning("fixtures: cannot hold %s: %s", qPrintable(path), sqlite3_errmsg(db));
    sqlite3_close(db);
}

void Holder::release()
{
    if (!m_db)
        return;
    sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
    m_db = nullptr;
}

void shortenBusyWait(const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    db.close();
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
}

} // namespace Fixtures
