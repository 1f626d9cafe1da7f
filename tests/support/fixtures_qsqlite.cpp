// The fixtures through Qt's SQLite driver, for a build whose only SQLite is the one inside the
// driver (Windows). Each script runs on a connection of its own, registered under a name no
// test uses, and statement by statement, as the driver runs one at a time.
#include "fixtures.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtDebug>

namespace Fixtures {

struct Connection
{
    QString name;
};

namespace {

// The statements of a script, split where SQLite's own shell splits them: at a semicolon
// outside quotes and comments, except inside a trigger's body, which ends with "end;".
// Comments stay in the statement's text (SQLite keeps those inside a CREATE statement), but a
// piece of comments alone is no statement.
QStringList statements(const QString &sql)
{
    static const QRegularExpression trigger(
            QStringLiteral("^create\\s+(temp\\s+|temporary\\s+)?trigger\\b"),
            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression end(QStringLiteral("\\bend$"),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList result;
    QString current;
    QString code; // current without its comments
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
        if (!quote.isNull()) {
            current += c;
            code += c;
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const int lineEnd = sql.indexOf(QLatin1Char('\n'), i);
            const int stop = lineEnd < 0 ? sql.size() : lineEnd;
            current += sql.mid(i, stop - i);
            code += QLatin1Char(' ');
            i = stop - 1;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const int close = sql.indexOf(QLatin1String("*/"), i + 2);
            const int stop = close < 0 ? sql.size() : close + 2;
            current += sql.mid(i, stop - i);
            code += QLatin1Char(' ');
            i = stop - 1;
        } else if (c == QLatin1Char(';')) {
            const QString statement = code.trimmed();
            if (trigger.match(statement).hasMatch() && !end.match(statement).hasMatch()) {
                current += c;
                code += c;
                continue;
            }
            if (!statement.isEmpty())
                result.append(current.trimmed());
            current.clear();
            code.clear();
        } else {
            current += c;
            code += c;
            if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
                quote = c;
            else if (c == QLatin1Char('['))
                quote = QLatin1Char(']');
        }
    }
    if (!code.trimmed().isEmpty())
        result.append(current.trimmed());
    return result;
}

QString connectionName(const void *owner)
{
    return QStringLiteral("fixtures-%1").arg(quintptr(owner));
}

// Opens path on the connection name; false, with a test warning, when it cannot.
bool open(const QString &name, const QString &path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    if (db.open())
        return true;
    qWarning("fixtures: cannot open %s: %s", qPrintable(path),
             qPrintable(db.lastError().databaseText()));
    return false;
}

bool run(const QString &name, const QString &path, const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(name, false));
    if (query.exec(statement))
        return true;
    qWarning("fixtures: %s: %s", qPrintable(path), qPrintable(query.lastError().databaseText()));
    return false;
}

void close(const QString &name)
{
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

bool exec(const QString &path, const QString &sql)
{
    const QString name = connectionName(&sql);
    bool ok = open(name, path);
    if (ok) {
        const QStringList list = statements(sql);
        for (const QString &statement : list) {
            if (!(ok = run(name, path, statement)))
                break;
        }
    }
    close(name);
    return ok;
}

Holder::Holder(const QString &path)
{
    const QString name = connectionName(this);
    if (open(name, path) && run(name, path, QStringLiteral("begin exclusive"))) {
        m_connection = new Connection { name };
        return;
    }
    qWarning("fixtures: cannot hold %s", qPrintable(path));
    close(name);
}

void Holder::release()
{
    if (!m_connection)
        return;
    run(m_connection->name, QString(), QStringLiteral("rollback"));
    close(m_connection->name);
    delete m_connection;
    m_connection = nullptr;
}

} // namespace Fixtures
