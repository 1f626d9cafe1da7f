#ifndef UPDATEBASE_H
#define UPDATEBASE_H

#include <QObject>
#include <QStringList>

class QSqlQuery;
class QSqlRecord;

// Base of the upgraders of the three database files. Construction registers the process's
// default connection on one file, opens it and reads the file's schema version; update()
// brings the file to the current version with the tools below.
class UpdateBase : public QObject
{
    Q_OBJECT

public:
    UpdateBase(const QString &fileName, QObject *parent = nullptr);
    // Rolls back an upgrade that was not committed; the connection stays registered.
    ~UpdateBase() override;

    // The version read at construction; update() does not change it.
    int schemaVersion() const { return m_schemaVersion; }

    // Brings the file to the current version; true on success.
    virtual bool update() = 0;

protected:
    // Runs one statement; a failure is logged under tag and line and tolerated.
    bool execute(const QString &statement, const char *tag, int line);
    // Renames a table through execute(); always true.
    bool renameTable(const QString &from, const QString &to);
    // Copies every row of source into target, matching columns by name. values overrides or
    // adds columns, excluded drops them. False, after logging, when an insert fails.
    bool copyTable(const QString &target, const QString &source, const QSqlRecord &values,
                   const QStringList &excluded);

    // Gives table a new declaration: rename to table_bak, create (and index, when index is
    // not empty), copy the rows back, drop table_bak. False when the copy failed.
    bool rebuildTable(const QString &table, const char *tag, const QString &create, int createLine,
                      const QString &index, int indexLine, int dropLine);

    // Replaces the version row by the current version. The upgrade counts only when this
    // write succeeded, even on a file that was at the current version already.
    void writeVersion(const char *tag, int deleteLine, int insertLine);

    // The upgrade of a file runs in one transaction: nothing of it reaches the file unless
    // commitUpgrade() succeeds. Both return false, after logging, when the file cannot be
    // upgraded; an upgrade that is not committed is rolled back when the upgrader goes.
    bool beginUpgrade();
    bool commitUpgrade();
    void rollbackUpgrade();

private:
    bool run(const QString &statement, const char *tag, int line);
    // Runs one savepoint statement of run(); logs its failure.
    bool runStatement(const QString &statement);

    QString m_fileName;
    int m_schemaVersion = 0;
    bool m_inTransaction = false;
    bool m_versionWritten = false;
    // SQLite ended the transaction by itself (I/O error, disk full): nothing more may run,
    // or it would be committed statement by statement.
    bool m_transactionLost = false;

    Q_DISABLE_COPY(UpdateBase)
};

// Logs the failure of a finished query as "tag ( line ):  error : [ statement ] ".
void logError(const QSqlQuery &query, const char *tag, int line);

#endif // UPDATEBASE_H
