#ifndef FIXTURES_H
#define FIXTURES_H

#include <QString>

// Makes database files in the layouts the system meets in the field, for tests.
// Each layout is an SQL script under tests/fixtures, named "<file>-v<version>.sql"
// ("data-v0.sql", "profile-v2.sql", ...); "<file>-v<version>-rows.sql" adds sample rows.
namespace Fixtures {

enum class Db { Data, Profile, Qc };

// "data.db", "profile.db" or "qc.db".
QString fileName(Db db);

// Creates (or adds to) dir/fileName(db) at schema version 0, 1 or 2, with the sample rows
// when withRows is set. Returns false, with a test warning, when a script fails.
bool create(const QString &dir, Db db, int version, bool withRows = false);

// All three files at once.
bool createAll(const QString &dir, int version, bool withRows = false);

// Runs an SQL script (any number of statements, triggers included) on a file, on a connection
// of its own: on the SQLite library itself where the test links one (fixtures_sqlite3.cpp),
// through Qt's SQLite driver where that holds the only SQLite (fixtures_qsqlite.cpp).
bool exec(const QString &path, const QString &sql);

// The folder that holds the SQL scripts.
QString scriptDir();

struct Connection;

// Holds a database file with an exclusive transaction of a connection of its own while it
// lives, as another program does: statements of others on the file wait, then fail as busy.
class Holder
{
public:
    explicit Holder(const QString &path);
    ~Holder() { release(); }

    bool isHolding() const { return m_connection != nullptr; }
    void release();

private:
    Q_DISABLE_COPY(Holder)

    Connection *m_connection = nullptr;
};

// Closes every connection of Qt's registry (the stores' connections outlive the stores), so
// that the files of a scratch directory can be removed: Windows removes no open file.
void closeConnections();

// Removes a scratch directory before its QTemporaryDir does, giving files up to ten seconds to
// be let go of: on Windows a file stays in use a moment after the process that held it ended,
// and cannot be removed meanwhile.
void removeDirectory(const QString &path);

// Lets the statements of a registered connection give up after a short busy wait instead of
// the driver's five seconds; it takes effect when the connection next opens, which is at
// once for a connection that is fetched with database(name, true) before each statement.
void shortenBusyWait(const QString &connection);

} // namespace Fixtures

#include <QMetaType>
Q_DECLARE_METATYPE(Fixtures::Db)

#endif // FIXTURES_H
