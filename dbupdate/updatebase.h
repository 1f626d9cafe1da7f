#ifndef UPDATEBASE_H
#define UPDATEBASE_H

#include <QFile>
#include <QObject>
#include <QStringList>

#include <functional>

class QSqlQuery;
class QSqlRecord;

// Base of the upgraders of the three database files. Construction registers the process's
// default connection on one file and opens it; the upgrade reads the file's schema version
// once it has the file to itself, and update() brings the file to the current version with the
// tools below.
class UpdateBase : public QObject
{
    Q_OBJECT

public:
    // What construction does with a file that does not exist.
    enum class MissingFile { Refuse, Create };

    UpdateBase(const QString &fileName, QObject *parent = nullptr,
               MissingFile missing = MissingFile::Refuse);
    // Rolls back an upgrade that was not committed; the connection stays registered.
    ~UpdateBase() override;

    // The version read by beginUpgrade(), 0 before it; update() does not change it.
    int schemaVersion() const { return m_schemaVersion; }

    // Brings the file to the current version; true on success.
    virtual bool update() = 0;

protected:
    // Runs one statement; a failure is logged under tag and line and tolerated.
    bool execute(const QString &statement, const char *tag, int line);
    // Renames a table through execute(); always true.
    bool renameTable(const QString &from, const QString &to);
    // Copies every row of source into target, matching columns by name. values overrides or
    // adds columns, excluded drops them. False, after logging, when an insert fails or a row
    // of source cannot be read.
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
    // upgraded; an upgrade that is not committed is rolled back when the upgrader goes, and
    // the file is then made sure to be as it was (or a warning says it is not).
    // beginUpgrade() reads the schema version inside the transaction.
    bool beginUpgrade();
    bool commitUpgrade();
    void rollbackUpgrade();
    // begin, steps, commit: what every update() of a file with steps does.
    bool upgradeInTransaction(const std::function<bool()> &steps);

private:
    bool run(const QString &statement, const char *tag, int line);
    // Runs one savepoint statement of run(); logs its failure.
    bool runStatement(const QString &statement);
    bool releaseCopy();
    // A failed statement of the upgrade that no later step can make good.
    void noteFailure(const QSqlQuery &query);
    bool readSchemaVersion();
    // False, with SQLite's reason, when the file can be read but not written.
    bool writable(QString *error);
    // The first bytes of the file, read through m_file; they change with every commit.
    QByteArray header();
    // The state of a file in WAL mode as SQLite reads it; empty in another journal mode.
    QStringList walState();
    bool sameAsBefore();
    // After a failed upgrade: lets SQLite play back what the failed transaction left in the
    // journal, and checks that the file is as it was at the start of the upgrade.
    void restoreFile();

    QString m_fileName;
    bool m_fileMissing = false;
    int m_schemaVersion = 0;
    bool m_inTransaction = false;
    bool m_versionWritten = false;
    // SQLite ended the transaction by itself, or a full disk or an I/O error failed a
    // statement: nothing more may run, or it would be committed statement by statement.
    bool m_transactionLost = false;
    // The file as the upgrade found it. m_file stays open from before the transaction until
    // SQLite holds no lock on the file again: closing any descriptor of a file drops every
    // POSIX lock that the process holds on it, SQLite's among them.
    QFile m_file;
    QByteArray m_headerBefore;
    qint64 m_sizeBefore = -1;
    QStringList m_walStateBefore;

    Q_DISABLE_COPY(UpdateBase)
};

// Logs the failure of a finished query as "tag ( line ):  error : [ statement ] ".
void logError(const QSqlQuery &query, const char *tag, int line);

#endif // UPDATEBASE_H
