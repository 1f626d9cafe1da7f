// The fixtures on the SQLite library itself, apart from Qt's SQL layer and its connections.
#include "fixtures.h"

#include <QFile>
#include <QtDebug>

#include <sqlite3.h>

namespace Fixtures {

// The raw handle a Holder owns; release closes it.
struct Connection
{
    sqlite3 *db;
};

bool exec(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    // sqlite3_open can hand back a handle even when it fails, so the message is read from it and
    // it is still closed.
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        qWarning("fixtures: cannot open %s: %s", qPrintable(path), sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    char *error = nullptr;
    // sqlite3_exec runs the script's statements in turn and stops at the first error, allocating
    // its message into error; sqlite3_free of a null pointer does nothing.
    const bool ok =
            sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (!ok)
        qWarning("fixtures: %s: %s", qPrintable(path), error);
    sqlite3_free(error);
    sqlite3_close(db);
    return ok;
}

Holder::Holder(const QString &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, "begin exclusive", nullptr, nullptr, nullptr) == SQLITE_OK) {
        m_connection = new Connection { db };
        return;
    }
    qWarning("fixtures: cannot hold %s: %s", qPrintable(path), sqlite3_errmsg(db));
    sqlite3_close(db);
}

void Holder::release()
{
    if (!m_connection)
        return;
    // The rollback discards the empty transaction and drops the lock before the handle closes.
    sqlite3_exec(m_connection->db, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(m_connection->db);
    delete m_connection;
    m_connection = nullptr;
}

} // namespace Fixtures
