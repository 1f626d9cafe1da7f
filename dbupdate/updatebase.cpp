#include "updatebase.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>
#include <QtDebug>

namespace {

const char Tag[] = "updatebase";
const int CurrentVersion = 2;

// Line numbers under which the failures of this file's statements are logged.
enum Line {
    RenameLine = 40,
    SelectLine = 48,
    InsertLine = 70,
    BeginLine = 80,
    SavepointLine = 82,
    CommitLine = 84
};

QSqlDatabase database()
{
    // Never reopen behind the caller's back: a file that did not open stays closed.
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

// The version of the file: the first row of the version table, 0 when there is none.
int readVersion()
{
    QSqlQuery query(database());
    if (query.exec(QStringLiteral("select version from version")) && query.next())
        return query.value(0).toInt();
    return 0;
}

// The driver binds a null byte array as NULL, and it reads an empty blob as a null byte
// array; hand it a non-null empty one so that the blob stays a blob.
QVariant storable(const QVariant &value)
{
    if (value.userType() == QMetaType::QByteArray && value.isNull())
        return QByteArray("", 0);
    return value;
}

} // namespace

void logError(const QSqlQuery &query, const char *tag, int line)
{
    // One string, with a blank after every piece (the last one included): the form in which
    // these lines have always reached the log.
    const QString text = QString::fromUtf8(tag) + QLatin1String(" ( ") + QString::number(line)
            + QLatin1String(" ):  ") + query.lastError().text() + QLatin1String(" : [ ")
            + query.lastQuery() + QLatin1String(" ] ");
    qWarning("%s", qUtf8Printable(text));
}

UpdateBase::UpdateBase(const QString &fileName, QObject *parent)
    : QObject(parent)
    , m_fileName(fileName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(fileName);
    if (!db.open()) {
        qWarning("Can't open %s: %s", qUtf8Printable(fileName),
                 qUtf8Printable(db.lastError().text()));
        return;
    }
    // A table is rebuilt by renaming it to its "_bak" name. Without the legacy behaviour,
    // SQLite would repoint the triggers, views and foreign keys of other tables to the
    // "_bak" table, which is dropped at the end of the rebuild.
    QSqlQuery(db).exec(QStringLiteral("pragma legacy_alter_table = on"));
    m_schemaVersion = readVersion();
}

UpdateBase::~UpdateBase()
{
    rollbackUpgrade();
}

bool UpdateBase::runStatement(const QString &statement)
{
    QSqlQuery query(database());
    if (query.exec(statement))
        return true;
    logError(query, Tag, SavepointLine);
    return false;
}

bool UpdateBase::execute(const QString &statement, const char *tag, int line)
{
    run(statement, tag, line);
    return true;
}

// Runs one statement as execute() does; true when it succeeded.
bool UpdateBase::run(const QString &statement, const char *tag, int line)
{
    if (m_transactionLost)
        return false;
    // Each statement runs inside a savepoint: a failed one is undone on its own and the
    // upgrade goes on, while a transaction that SQLite ended itself shows in the savepoint.
    if (m_inTransaction && !runStatement(QStringLiteral("savepoint step"))) {
        m_transactionLost = true;
        return false;
    }
    QSqlQuery query(database());
    const bool ok = query.exec(statement);
    if (!ok)
        logError(query, tag, line);
    query.finish();
    if (m_inTransaction) {
        if ((!ok && !runStatement(QStringLiteral("rollback to step")))
            || !runStatement(QStringLiteral("release step")))
            m_transactionLost = true;
    }
    return ok && !m_transactionLost;
}

bool UpdateBase::renameTable(const QString &from, const QString &to)
{
    return execute(QStringLiteral("alter table %1 rename to %2").arg(from, to), Tag, RenameLine);
}

bool UpdateBase::copyTable(const QString &target, const QString &source, const QSqlRecord &values,
                           const QStringList &excluded)
{
    if (m_transactionLost)
        return false;
    QSqlDatabase db = database();
    QSqlQuery select(db);
    select.setForwardOnly(true);
    if (!select.exec(QLatin1String("select * from ") + source)) {
        logError(select, Tag, SelectLine);
        return true;
    }

    // Every row has the same columns, so the insert is prepared once, at the first row, and
    // each row's values are bound unchanged: literals would be quoted by the declared type
    // of a column rather than by the value it holds.
    QSqlQuery insert(db);
    QVector<int> sourceColumns; // per inserted column: its column in the source, or -1
    QSqlRecord record;
    bool prepared = false;
    while (select.next()) {
        if (!prepared) {
            record = select.record();
            for (const QString &name : excluded)
                record.remove(record.indexOf(name));
            for (int i = 0; i < values.count(); ++i) {
                const int at = record.indexOf(values.fieldName(i));
                if (at < 0)
                    record.append(values.field(i));
                else
                    record.setValue(at, values.value(i));
            }
            const QSqlRecord sourceRecord = select.record();
            sourceColumns.reserve(record.count());
            for (int i = 0; i < record.count(); ++i) {
                const bool fixed = values.contains(record.fieldName(i));
                sourceColumns.append(fixed ? -1 : sourceRecord.indexOf(record.fieldName(i)));
            }
            const QString statement =
                    db.driver()->sqlStatement(QSqlDriver::InsertStatement, target, record, true);
            if (!insert.prepare(statement)) {
                logError(insert, Tag, InsertLine);
                return false;
            }
            prepared = true;
        }
        for (int i = 0; i < sourceColumns.count(); ++i) {
            const int column = sourceColumns.at(i);
            insert.bindValue(i, storable(column < 0 ? record.value(i) : select.value(column)));
        }
        if (!insert.exec()) {
            logError(insert, Tag, InsertLine);
            return false;
        }
    }
    return true;
}

bool UpdateBase::rebuildTable(const QString &table, const char *tag, const QString &create,
                              int createLine, const QString &index, int indexLine, int dropLine)
{
    const QString backup = table + QLatin1String("_bak");
    renameTable(table, backup);
    execute(create, tag, createLine);
    if (!index.isEmpty())
        execute(index, tag, indexLine);
    if (!copyTable(table, backup, QSqlRecord(), QStringList()))
        return false;
    execute(QLatin1String("drop table ") + backup, tag, dropLine);
    // An index of that name on the old table moved to the backup with the rename, so the
    // create above found it and did nothing; the drop took it away.
    if (!index.isEmpty())
        execute(index, tag, indexLine);
    return true;
}

void UpdateBase::writeVersion(const char *tag, int deleteLine, int insertLine)
{
    execute(QStringLiteral("delete from version"), tag, deleteLine);
    m_versionWritten = run(QStringLiteral("insert into version values(%1)").arg(CurrentVersion),
                           tag, insertLine);
}

bool UpdateBase::beginUpgrade()
{
    QSqlDatabase db = database();
    if (db.isOpen()) {
        // Immediate: a file that another process holds is refused once, up front, rather
        // than by every statement after its own busy wait.
        QSqlQuery query(db);
        m_inTransaction = query.exec(QStringLiteral("begin immediate"));
        if (!m_inTransaction)
            logError(query, Tag, BeginLine);
    }
    if (!m_inTransaction)
        qWarning("Can't update %s to version %d", qUtf8Printable(m_fileName), CurrentVersion);
    return m_inTransaction;
}

bool UpdateBase::commitUpgrade()
{
    bool ok = m_inTransaction && !m_transactionLost && m_versionWritten
            && readVersion() == CurrentVersion;
    if (ok) {
        QSqlQuery query(database());
        ok = query.exec(QStringLiteral("commit"));
        if (ok)
            m_inTransaction = false;
        else
            logError(query, Tag, CommitLine);
    }
    if (!ok) {
        rollbackUpgrade();
        qWarning("Can't update %s to version %d", qUtf8Printable(m_fileName), CurrentVersion);
    }
    return ok;
}

void UpdateBase::rollbackUpgrade()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    // After SQLite ended the transaction itself there is nothing left to roll back.
    QSqlQuery(database()).exec(QStringLiteral("rollback"));
}
