#include "updatebase.h"

#include "sqlerror_p.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>
#include <QtDebug>

#include <utility>

namespace {

const char Tag[] = "updatebase";
const int CurrentVersion = 2;

// Line numbers under which the failures of this file's statements are logged.
enum Line {
    VersionLine = 30,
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

// A full disk, an I/O error, a file that cannot be written or a damaged file: unlike a
// statement that does not fit the file's layout, the next step cannot go on from it.
bool isFileError(const QSqlError &error)
{
    switch (sqliteCode(error)) {
    case NoMemory:
    case ReadOnly:
    case IoError:
    case Corrupt:
    case Full:
    case NotADatabase:
        return true;
    default:
        return false;
    }
}

// The version of the file: the first row of the version table; 0 when there is no such table
// or it holds no number there. False, with the error in query, when the table cannot be read.
bool readVersion(QSqlQuery &query, int *version)
{
    *version = 0;
    if (!query.exec(QStringLiteral("select version from version")))
        return sqliteCode(query.lastError()) == SqliteError; // no such table or column
    if (query.next())
        *version = query.value(0).toInt();
    return !query.lastError().isValid();
}

// The driver binds a null byte array as NULL, and it reads an empty blob as a null byte
// array; hand it a non-null empty one so that the blob stays a blob.
QVariant storable(const QVariant &value)
{
    // Qt 6's QVariant::isNull() no longer looks into the byte array.
    if (value.userType() == QMetaType::QByteArray && value.toByteArray().isNull())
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

UpdateBase::UpdateBase(const QString &fileName, QObject *parent, MissingFile missing)
    : QObject(parent)
    , m_fileName(fileName)
    , m_file(fileName)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(fileName);
    // Opening would create the file: an upgrade that starts without it runs in the wrong
    // place, and a new file would only hold what the upgrade creates.
    if (missing == MissingFile::Refuse && !QFileInfo::exists(fileName)) {
        m_fileMissing = true;
        qWarning("Can't open %s: no such file", qUtf8Printable(fileName));
        return;
    }
    if (!db.open()) {
        qWarning("Can't open %s: %s", qUtf8Printable(fileName),
                 qUtf8Printable(db.lastError().text()));
        return;
    }
    // A table is rebuilt by renaming it to its "_bak" name. Without the legacy behaviour,
    // SQLite would repoint the triggers, views and foreign keys of other tables to the
    // "_bak" table, which is dropped at the end of the rebuild.
    QSqlQuery(db).exec(QStringLiteral("pragma legacy_alter_table = on"));
}

UpdateBase::~UpdateBase()
{
    rollbackUpgrade();
    m_file.close();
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
    if (!ok)
        noteFailure(query);
    return ok && !m_transactionLost;
}

void UpdateBase::noteFailure(const QSqlQuery &query)
{
    if (m_inTransaction && isFileError(query.lastError()))
        m_transactionLost = true;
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
    // The copy runs inside a savepoint of its own: a missing source table is tolerated, but
    // an I/O error in the select can also end the whole transaction, and only the release of
    // the savepoint tells the two apart.
    if (m_inTransaction && !runStatement(QStringLiteral("savepoint copy"))) {
        m_transactionLost = true;
        return false;
    }
    QSqlDatabase db = database();
    QSqlQuery select(db);
    select.setForwardOnly(true);
    if (!select.exec(QLatin1String("select * from ") + source)) {
        logError(select, Tag, SelectLine);
        noteFailure(select);
        return !m_transactionLost && releaseCopy();
    }
    if (!select.next()) {
        // A row that cannot be read (a damaged page, an I/O error) is no end of the table.
        if (select.lastError().isValid()) {
            logError(select, Tag, SelectLine);
            return false;
        }
        return releaseCopy(); // an empty source runs no insert
    }

    // The columns of the copy, matched by name: the source's, less the excluded ones, with
    // the given values in place of a column of their name or after the others.
    QSqlRecord record = select.record();
    select.finish();
    for (const QString &name : excluded)
        record.remove(record.indexOf(name));
    for (int i = 0; i < values.count(); ++i) {
        if (!record.contains(values.fieldName(i)))
            record.append(values.field(i));
    }
    const QSqlDriver *driver = db.driver();
    QStringList columns;
    QStringList selected;
    QVariantList bound;
    for (int i = 0; i < record.count(); ++i) {
        const QString name = driver->escapeIdentifier(record.fieldName(i), QSqlDriver::FieldName);
        columns.append(name);
        if (values.contains(record.fieldName(i))) {
            selected.append(QStringLiteral("?"));
            bound.append(storable(values.value(record.fieldName(i))));
        } else {
            selected.append(name);
        }
    }

    // One statement copies every row, and SQLite moves each value as it is stored: its
    // storage class, a real to the bit, a blob as a blob. Literals built by the driver would
    // follow the declared type of a column instead of the value it holds.
    QSqlQuery insert(db);
    const QString statement = QLatin1String("insert into ")
            + driver->escapeIdentifier(target, QSqlDriver::TableName) + QLatin1String(" (")
            + columns.join(QLatin1String(", ")) + QLatin1String(") select ")
            + selected.join(QLatin1String(", ")) + QLatin1String(" from ")
            + driver->escapeIdentifier(source, QSqlDriver::TableName);
    bool ok = insert.prepare(statement);
    for (const QVariant &value : std::as_const(bound))
        insert.addBindValue(value);
    ok = ok && insert.exec();
    if (!ok) {
        logError(insert, Tag, InsertLine);
        return false;
    }
    return releaseCopy();
}

// Ends the savepoint of copyTable(); false when the transaction is gone with it.
bool UpdateBase::releaseCopy()
{
    if (m_inTransaction && !runStatement(QStringLiteral("release copy")))
        m_transactionLost = true;
    return !m_transactionLost;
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
    // A missing file was reported when it was not opened.
    if (m_fileMissing)
        return false;
    QSqlDatabase db = database();
    if (db.isOpen()) {
        // Opened before the transaction, while SQLite holds no lock on the file.
        m_file.open(QIODevice::ReadOnly);
        // Immediate: a file that another process holds is refused once, up front, rather
        // than by every statement after its own busy wait. It also plays back a journal that
        // an interrupted run left.
        QSqlQuery query(db);
        m_inTransaction = query.exec(QStringLiteral("begin immediate"));
        if (!m_inTransaction) {
            logError(query, Tag, BeginLine);
            m_file.close();
        }
    }
    if (m_inTransaction) {
        m_headerBefore = header();
        m_sizeBefore = QFileInfo(m_fileName).size();
        m_walStateBefore = walState();
        QString writeError;
        if (!readSchemaVersion()) {
            rollbackUpgrade();
        } else if (!writable(&writeError)) {
            // Every step would fail the same way: one line says it all.
            rollbackUpgrade();
            qWarning("Can't write %s: %s", qUtf8Printable(m_fileName), qUtf8Printable(writeError));
            return false;
        }
    }
    if (!m_inTransaction)
        qWarning("Can't update %s to version %d", qUtf8Printable(m_fileName), CurrentVersion);
    return m_inTransaction;
}

// SQLite opens a file that it may not write (a read-only file, a file system mounted
// read-only) for reading only, and "begin immediate" then starts no more than a read
// transaction: only a write tells. Writing the user version back unchanged is such a write.
bool UpdateBase::writable(QString *error)
{
    QSqlQuery query(database());
    if (query.exec(QStringLiteral("pragma user_version")) && query.next()) {
        const QString version = query.value(0).toString();
        query.finish();
        if (query.exec(QStringLiteral("pragma user_version = ") + version))
            return true;
    }
    *error = query.lastError().databaseText();
    return false;
}

// What the file holds as SQLite reads it through a "-wal" file, for a file in WAL mode: the
// page count, the free list, the schema cookie and the version fields, which SQLite keeps up
// to date in WAL mode (unlike the header's change counter). Committed transactions may sit in
// the "-wal" file until a connection moves them into the file, as the last one does when it
// closes: the file's size and header then change, its contents not. Empty for a file in
// another journal mode, whose header tells.
QStringList UpdateBase::walState()
{
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("pragma journal_mode")) || !query.next())
        return { QStringLiteral("unreadable: ") + query.lastError().text() };
    if (query.value(0).toString() != QLatin1String("wal"))
        return {};
    QStringList state;
    for (const char *field :
         { "page_count", "freelist_count", "schema_version", "user_version", "application_id" }) {
        if (!query.exec(QLatin1String("pragma ") + QLatin1String(field)) || !query.next())
            return { QStringLiteral("unreadable: ") + query.lastError().text() };
        state.append(QLatin1String(field) + QLatin1Char(' ') + query.value(0).toString());
    }
    return state;
}

// Read only once the transaction has the file: read before, a file that another process
// holds (or upgrades at the same time) would count as version 0 and get the old steps again.
bool UpdateBase::readSchemaVersion()
{
    QSqlQuery query(database());
    if (readVersion(query, &m_schemaVersion))
        return true;
    logError(query, Tag, VersionLine);
    return false;
}

bool UpdateBase::commitUpgrade()
{
    int version = 0;
    bool ok = m_inTransaction && !m_transactionLost && m_versionWritten;
    if (ok) {
        QSqlQuery query(database());
        ok = readVersion(query, &version) && version == CurrentVersion;
    }
    if (ok) {
        QSqlQuery query(database());
        ok = query.exec(QStringLiteral("commit"));
        if (ok) {
            m_inTransaction = false;
            m_file.close();
        } else {
            logError(query, Tag, CommitLine);
        }
    }
    if (!ok) {
        rollbackUpgrade();
        qWarning("Can't update %s to version %d", qUtf8Printable(m_fileName), CurrentVersion);
    }
    return ok;
}

bool UpdateBase::upgradeInTransaction(const std::function<bool()> &steps)
{
    if (!beginUpgrade())
        return false;
    if (!steps()) {
        rollbackUpgrade();
        return false;
    }
    return commitUpgrade();
}

void UpdateBase::rollbackUpgrade()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    // After SQLite ended the transaction itself there is nothing left to roll back.
    QSqlQuery(database()).exec(QStringLiteral("rollback"));
    restoreFile();
}

QByteArray UpdateBase::header()
{
    // The header of an SQLite file: its change counter, page count and schema cookie among them.
    const int headerSize = 100;
    if (!m_file.isOpen() || !m_file.seek(0))
        return QByteArray();
    return m_file.read(headerSize);
}

void UpdateBase::restoreFile()
{
    // After a full disk or an I/O error, SQLite may leave the journal beside the file until a
    // connection opens the file anew; only then is the file put back as it was. Do that now,
    // rather than leave it to whatever program opens the file next.
    QSqlDatabase db = database();
    db.close();
    QString problem;
    if (!db.open()) {
        problem = db.lastError().text();
    } else {
        QSqlQuery query(db);
        // The first read plays the journal back; while the read transaction lasts, no other
        // process can change the file. (Not immediate: on an empty file, that would start a
        // journal of its own.)
        if (!query.exec(QStringLiteral("begin"))
            || !query.exec(QStringLiteral("pragma integrity_check")) || !query.next())
            problem = query.lastError().text();
        else if (query.value(0).toString() != QLatin1String("ok"))
            problem = query.value(0).toString();
        query.finish();
        if (problem.isEmpty() && QFileInfo::exists(m_fileName + QLatin1String("-journal")))
            problem = QStringLiteral("its journal is left beside it");
        else if (problem.isEmpty() && !sameAsBefore())
            problem = QStringLiteral("it differs from the file before the update");
        query.exec(QStringLiteral("rollback"));
    }
    m_file.close();
    if (!problem.isEmpty())
        qWarning("Can't make sure that %s is as it was before the update: %s",
                 qUtf8Printable(m_fileName), qUtf8Printable(problem));
}

// Compares the file with the start of the upgrade, within a read transaction.
bool UpdateBase::sameAsBefore()
{
    const QStringList walStateNow = walState();
    if (!m_walStateBefore.isEmpty() || !walStateNow.isEmpty())
        return walStateNow == m_walStateBefore;
    return QFileInfo(m_fileName).size() == m_sizeBefore && header() == m_headerBefore;
}
