/*
 * Tests a settings store, Profile, over SQLite files made in a fresh scratch directory for each
 * test. Each test builds fixture files, constructs a store, and checks what the store serves
 * against what a separate connection reads from the file through the helpers at the top. Warnings
 * the store should print are registered with TestMessages::expect before the call that prints
 * them. Message boxes shown while a store is built are captured by a MessageBoxCloser made
 * beforehand. cleanup restores the working directory, closes the named connections and removes the
 * directory, and each test must leave no unexpected message behind.
 */
#include "fixtures.h"
#include "messageboxes.h"
#include "messages.h"
#include "profile.h"
#include "sqlrows.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

namespace {

// Default settings file name; connections() shows a store built without a name opens exactly this
// file.
const QString fileProfile = QStringLiteral("profile.db");

// The values of the first column of a statement on a file, read over a connection of
// its own, so that nothing of the store's is touched.
QVariantList column(const QString &path, const QString &sql)
{
    QVariantList values;
    for (const QVariantList &row : rowValues(path, sql))
        values.append(row.value(0));
    return values;
}

// The stored value of key in the settings table of path, or an invalid variant without a row.
QVariant storedValue(const QString &path, const QString &key)
{
    // Single quotes in the key are doubled so the key stays one SQL literal: "it's" becomes
    // 'it''s'.
    const QVariantList values =
            column(path,
                   QStringLiteral("select value from profile where name = '%1'")
                           .arg(QString(key).replace(QLatin1Char('\''), QStringLiteral("''"))));
    // A key with no row gives an invalid variant, which the tests compare against QVariant().
    return values.isEmpty() ? QVariant() : values.first();
}

// Snapshot of the whole settings table as sorted "name=value" strings, with NULL shown as <null>,
// so comparing two snapshots catches any insert, delete or change.
QStringList allRows(const QString &path)
{
    QStringList rows;
    for (const QVariant &v : column(path,
                                    QStringLiteral("select name || '=' || ifnull(value, "
                                                   "'<null>') from profile order by name")))
        rows.append(v.toString());
    return rows;
}

// Matches only the start of the toolkit's own warning when a connection fails to open; the text
// after the prefix varies and is not checked.
const QRegularExpression
        reopenFailure(QStringLiteral("^QSqlDatabasePrivate::database: unable to open database: "));

} // namespace

// The settings store over files of a scratch directory, which is the working directory
// of each test since "data.db" and "qc.db" are opened by their bare names.
class tst_Profile : public QObject
{
    Q_OBJECT

private slots:
    // Runs once: installs the message checker, sets the application name later checked as the
    // message box title, and remembers the directory to return to.
    void initTestCase();
    // Runs before every test: a new scratch directory becomes the working directory.
    void init();
    // Runs after every test, even a failed one, to undo init and check for stray messages.
    void cleanup();

    void servesTable_data();
    void servesTable();
    void keysOfFreshStore();
    void missIsCached();
    void rowAddedLaterIsNotSeenAfterMiss();
    void value2_data();
    void value2();
    void setValueWriteFlag_data();
    void setValueWriteFlag();
    void setInvalidValue_data();
    void setInvalidValue();
    void removeAsksAgain();
    void keysFollowLookups();
    void caseSensitiveKeys();
    void unusualKeys_data();
    void unusualKeys();
    void connections();
    void closedConnectionReopened();
    void secondStoreTakesConnections();
    void failures_data();
    void failures();
    void unopenableProfile();
    void storeWithoutProfileFile();
    void readersOnOtherThreads();
    void busyLookupNotCached();
    void busyWriteWarns_data();
    void busyWriteWarns();
    void busyAtStart_data();
    void busyAtStart();

private:
    // Absolute path of a file in this test's scratch directory.
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Replaced in each init, so no test sees another test's files.
    QScopedPointer<QTemporaryDir> m_dir;
    // Working directory before the first test, restored in each cleanup.
    QString m_previousDir;
};

void tst_Profile::initTestCase()
{
    TestMessages::install();
    QCoreApplication::setApplicationName(QStringLiteral("profiletest"));
    m_previousDir = QDir::currentPath();
}

void tst_Profile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Bare file names opened by the store now resolve inside this test's own directory.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_Profile::cleanup()
{
    // The directory is left before it is removed; the store's named connections outlive the store,
    // so they are closed before the files go.
    QVERIFY(QDir::setCurrent(m_previousDir));
    Fixtures::closeConnections();
    Fixtures::removeDirectory(m_dir->path());
    m_dir.reset();
    // Fails the test if any warning was printed that no expect call announced.
    QVERIFY_NO_UNEXPECTED_MESSAGES();
}

void tst_Profile::servesTable_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    // The loaded value keeps its stored type: an integer comes back as qlonglong and a real as
    // double, and empty text is served as empty text, not as the default.
    QTest::newRow("text") << "statim_sample_prefix" << QVariant(QStringLiteral("E"));
    QTest::newRow("empty-text") << "hospital" << QVariant(QString(""));
    QTest::newRow("integer") << "max_qc_file" << QVariant(qlonglong(12));
    QTest::newRow("real") << "ratio" << QVariant(0.1);
    QTest::newRow("path-key") << "schedule/test/PT" << QVariant(qlonglong(3));
    QTest::newRow("fraction-text") << "FIB/report/dilution" << QVariant(QStringLiteral("1/10"));
}

void tst_Profile::servesTable()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    // Construction reads the whole settings table into the cache; the delete below proves later
    // lookups of loaded keys no longer touch the file.
    Profile store;
    // Served from the cache: the row is gone from the file by now.
    QVERIFY(Fixtures::exec(path(fileProfile), QStringLiteral("delete from profile")));
    const QVariant value = store.value(key, QStringLiteral("default"));
    // Types are compared first, since QVariant equality may convert, for example a qlonglong 12
    // against an int 12.
    QCOMPARE(value.userType(), expected.userType());
    QCOMPARE(value, expected);
}

void tst_Profile::keysOfFreshStore()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    // Adds a row whose value is NULL, so the test also covers a present key without a value.
    QVERIFY(Fixtures::exec(path(fileProfile),
                           QStringLiteral("insert into profile values('null_value', NULL)")));
    QStringList names;
    for (const QVariant &name :
         column(path(fileProfile), QStringLiteral("select name from profile")))
        names.append(name.toString());
    // Guards against an empty or tiny fixture table making the key comparison trivial.
    QVERIFY(names.size() > 3);

    Profile store;
    QStringList keys = store.keys();
    // keys() promises no order, so both lists are sorted before they are compared.
    keys.sort();
    names.sort();
    QCOMPARE(keys, names);
    // A NULL row counts as present: it wins over the default.
    QCOMPARE(store.value(QStringLiteral("null_value"), 5), QVariant(QString()));
}

void tst_Profile::missIsCached()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    Profile store;
    QCOMPARE(store.value(QStringLiteral("absent"), QStringLiteral("first")),
             QVariant(QStringLiteral("first")));
    // The key is cached as absent, and every lookup then answers its own default: "first", then 2,
    // then an invalid variant.
    QCOMPARE(store.value(QStringLiteral("absent"), 2), QVariant(2));
    QCOMPARE(store.value(QStringLiteral("absent")), QVariant());
    // A miss still joins the keys.
    QVERIFY(store.keys().contains(QStringLiteral("absent")));
}

void tst_Profile::rowAddedLaterIsNotSeenAfterMiss()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    Profile store;
    QCOMPARE(store.value(QStringLiteral("late"), QStringLiteral("default")),
             QVariant(QStringLiteral("default")));
    QVERIFY(Fixtures::exec(path(fileProfile),
                           QStringLiteral("insert into profile values('late', 'stored')")));
    // The miss was cached: no second statement, so the new row stays unseen.
    QCOMPARE(store.value(QStringLiteral("late"), QStringLiteral("other")),
             QVariant(QStringLiteral("other")));
    // A key first asked for after the row was added is read from the file.
    QVERIFY(Fixtures::exec(path(fileProfile),
                           QStringLiteral("insert into profile values('later', 'stored')")));
    // "later" was never asked before, so this lookup runs a statement and finds the row.
    QCOMPARE(store.value(QStringLiteral("later"), QStringLiteral("default")),
             QVariant(QStringLiteral("stored")));
}

void tst_Profile::value2_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("invalidateFirst");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<int>("keysAdded");

    // Each row names two keys, whether the first gets an invalid cache entry beforehand, the
    // result, and how many keys the call adds.
    QTest::newRow("first-stored-second-stored")
            << "statim_sample_prefix"
            << "FIB/report/dilution" << false << QVariant(QStringLiteral("E")) << 0;
    // Empty text is a valid value, so the second key is never looked up and no key is added.
    QTest::newRow("first-empty-text-wins") << "hospital"
                                           << "missing" << false << QVariant(QString("")) << 0;
    // Only the first key misses and joins the keys; the second is loaded already.
    QTest::newRow("first-missing")
            << "missing"
            << "FIB/report/dilution" << false << QVariant(QStringLiteral("1/10")) << 1;
    // An invalid in-memory entry counts as no value, so the second key's 12 is returned and both
    // keys already exist.
    QTest::newRow("first-invalid-entry") << "statim_sample_prefix"
                                         << "max_qc_file" << true << QVariant(qlonglong(12)) << 0;
    // Both lookups miss, so both keys are added and the default is returned.
    QTest::newRow("both-missing") << "missing"
                                  << "missing-too" << false << QVariant(QStringLiteral("default"))
                                  << 2;
}

void tst_Profile::value2()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, invalidateFirst);
    QFETCH(QVariant, expected);
    QFETCH(int, keysAdded);

    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    Profile store;
    if (invalidateFirst)
        store.setValue(first, QVariant(), false);
    // Taken after the invalidation, so that entry is not counted as added.
    const int before = store.keys().size();
    QCOMPARE(store.value2(first, second, QStringLiteral("default")), expected);
    // The second key is asked only when the first has no valid value; misses join the keys.
    QVERIFY(store.keys().contains(first));
    QCOMPARE(store.keys().size(), before + keysAdded);
}

void tst_Profile::setValueWriteFlag_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("write");
    QTest::addColumn<QVariant>("storedAfterwards");

    // Invalid variant: no row for the key in the file afterwards.
    const QVariant none;
    QTest::newRow("replace-in-memory") << "statim_sample_prefix" << QVariant(QStringLiteral("X"))
                                       << false << QVariant(QStringLiteral("E"));
    QTest::newRow("replace-written") << "statim_sample_prefix" << QVariant(QStringLiteral("X"))
                                     << true << QVariant(QStringLiteral("X"));
    QTest::newRow("new-in-memory") << "new/key" << QVariant(7) << false << none;
    // The stored int comes back as qlonglong from a later store, while the same store still serves
    // the int it was given.
    QTest::newRow("new-integer-written")
            << "new/key" << QVariant(7) << true << QVariant(qlonglong(7));
    QTest::newRow("new-real-written") << "new/key" << QVariant(2.5) << true << QVariant(2.5);
    QTest::newRow("new-empty-text-written")
            << "new/key" << QVariant(QString("")) << true << QVariant(QString(""));
}

void tst_Profile::setValueWriteFlag()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, write);
    QFETCH(QVariant, storedAfterwards);

    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    // Snapshot before the store exists, to show an in-memory set leaves the file untouched.
    const QStringList before = allRows(path(fileProfile));
    {
        Profile store;
        store.setValue(key, value, write);
        // The same store serves exactly the value it was given, type included, whatever the write
        // flag.
        QCOMPARE(store.value(key, QStringLiteral("default")), value);
        QVERIFY(store.keys().contains(key));
    }
    QCOMPARE(storedValue(path(fileProfile), key), storedAfterwards);
    if (!write)
        QCOMPARE(allRows(path(fileProfile)), before);

    // What a later process sees.
    Profile fresh;
    // Without a stored row, a new store falls back to the default.
    QCOMPARE(fresh.value(key, QStringLiteral("default")),
             storedAfterwards.isValid() ? storedAfterwards : QVariant(QStringLiteral("default")));
}

void tst_Profile::setInvalidValue_data()
{
    QTest::addColumn<bool>("write");

    QTest::newRow("in-memory") << false;
    QTest::newRow("written") << true;
}

void tst_Profile::setInvalidValue()
{
    QFETCH(bool, write);

    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    const QString key = QStringLiteral("statim_sample_prefix");
    Profile store;
    // An invalid value makes the cache entry invalid; with write set it also deletes the row from
    // the file.
    store.setValue(key, QVariant(), write);
    QCOMPARE(store.value(key, QStringLiteral("default")), QVariant(QStringLiteral("default")));
    // The key stays known even though its value is invalid.
    QVERIFY(store.keys().contains(key));
    QCOMPARE(storedValue(path(fileProfile), key),
             write ? QVariant() : QVariant(QStringLiteral("E")));
    // The fixture table holds six rows; a written invalid value leaves five.
    QCOMPARE(allRows(path(fileProfile)).size(), write ? 5 : 6);
}

void tst_Profile::removeAsksAgain()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    const QString key = QStringLiteral("statim_sample_prefix");
    Profile store;
    // Remove drops both the cache entry and the row in the file.
    store.remove(key);
    QVERIFY(!store.keys().contains(key));
    QCOMPARE(storedValue(path(fileProfile), key), QVariant());
    QCOMPARE(allRows(path(fileProfile)).size(), 5);

    // The next lookup runs a statement again: a row put in meanwhile is found.
    QVERIFY(Fixtures::exec(
            path(fileProfile),
            QStringLiteral("insert into profile values('statim_sample_prefix', 'R')")));
    // The cache no longer knows the key, so the lookup reads the new row.
    QCOMPARE(store.value(key, QStringLiteral("default")), QVariant(QStringLiteral("R")));

    store.remove(key);
    // The second remove deleted the "R" row too, so the default comes back.
    QCOMPARE(store.value(key, QStringLiteral("default")), QVariant(QStringLiteral("default")));
    // Removing a key nobody knows changes nothing.
    store.remove(QStringLiteral("unknown"));
    // Still five rows: the fixture's six less the removed one.
    QCOMPARE(allRows(path(fileProfile)).size(), 5);
}

void tst_Profile::keysFollowLookups()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    Profile store;
    const int loaded = store.keys().size();
    // The first miss adds one key; the repeated lookup adds none.
    store.value(QStringLiteral("miss/one"));
    store.value(QStringLiteral("miss/one"));
    // Both keys miss, so both are looked up and both join the keys.
    store.value2(QStringLiteral("miss/two"), QStringLiteral("miss/three"));
    store.setValue(QStringLiteral("set/memory"), 1, false);
    store.setValue(QStringLiteral("set/invalid"), QVariant(), false);
    store.value(QStringLiteral("statim_sample_prefix"));
    // Five new keys: miss/one, miss/two, miss/three, set/memory and set/invalid; the loaded key
    // adds none.
    QCOMPARE(store.keys().size(), loaded + 5);
    store.remove(QStringLiteral("miss/one"));
    // Removing one of them leaves four.
    QCOMPARE(store.keys().size(), loaded + 4);
    QVERIFY(!store.keys().contains(QStringLiteral("miss/one")));
}

void tst_Profile::caseSensitiveKeys()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    // "Hospital" is a second row beside the fixture's "hospital".
    QVERIFY(Fixtures::exec(path(fileProfile),
                           QStringLiteral("insert into profile values('Hospital', 'upper')")));
    Profile store;
    // Lookups match the name exactly: case and a leading space make different keys.
    QCOMPARE(store.value(QStringLiteral("hospital"), QStringLiteral("default")),
             QVariant(QString("")));
    QCOMPARE(store.value(QStringLiteral("Hospital"), QStringLiteral("default")),
             QVariant(QStringLiteral("upper")));
    QCOMPARE(store.value(QStringLiteral("HOSPITAL"), QStringLiteral("default")),
             QVariant(QStringLiteral("default")));
    QCOMPARE(store.value(QStringLiteral(" hospital"), QStringLiteral("default")),
             QVariant(QStringLiteral("default")));
    // Writing under "HOSPITAL" adds a third row and leaves "hospital" as it was.
    store.setValue(QStringLiteral("HOSPITAL"), QStringLiteral("all"), true);
    QCOMPARE(storedValue(path(fileProfile), QStringLiteral("hospital")), QVariant(QString("")));
    QCOMPARE(storedValue(path(fileProfile), QStringLiteral("HOSPITAL")),
             QVariant(QStringLiteral("all")));
}

void tst_Profile::unusualKeys_data()
{
    QTest::addColumn<QString>("key");

    // Keys with quotes, statement fragments, double quotes and non-ASCII text; each must behave as
    // a plain key name.
    QTest::newRow("quote") << "it's";
    QTest::newRow("lone-quote") << "'";
    QTest::newRow("or-true") << "x' or '1'='1";
    QTest::newRow("stacked-delete") << "x'; delete from profile; --";
    QTest::newRow("drop-table") << "'); drop table profile; --";
    QTest::newRow("double-quotes") << "\"name\"";
    QTest::newRow("chinese") << "设置/医院";
}

void tst_Profile::unusualKeys()
{
    QFETCH(QString, key);

    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    const QStringList before = allRows(path(fileProfile));
    {
        Profile store;
        // A miss must not change the file, and neither must removing a key that has no row.
        QCOMPARE(store.value(key, QStringLiteral("default")), QVariant(QStringLiteral("default")));
        store.remove(key);
        QCOMPARE(allRows(path(fileProfile)), before);

        // The write must store the key as given, with exactly one new row.
        store.setValue(key, QStringLiteral("stored"), true);
        QCOMPARE(storedValue(path(fileProfile), key), QVariant(QStringLiteral("stored")));
        QCOMPARE(allRows(path(fileProfile)).size(), before.size() + 1);
    }
    {
        // A later process finds the row by the same key, both loaded and looked up.
        Profile fresh;
        QCOMPARE(fresh.value(key, QStringLiteral("default")), QVariant(QStringLiteral("stored")));
        // Removing through the new store deletes the row again, restoring the original snapshot.
        fresh.remove(key);
        QCOMPARE(fresh.value(key, QStringLiteral("default")), QVariant(QStringLiteral("default")));
        QCOMPARE(allRows(path(fileProfile)), before);
    }
    // A row put in by another connection, with the quotes doubled by hand.
    QVERIFY(Fixtures::exec(
            path(fileProfile),
            QStringLiteral("insert into profile values('%1', 'external')")
                    .arg(QString(key).replace(QLatin1Char('\''), QStringLiteral("''")))));
    Profile store;
    store.remove(key); // drops the loaded entry, so the next lookup asks the file
    // The remove above also deleted the "external" row, so after this insert "again" is the only
    // row for the key.
    QVERIFY(Fixtures::exec(
            path(fileProfile),
            QStringLiteral("insert into profile values('%1', 'again')")
                    .arg(QString(key).replace(QLatin1Char('\''), QStringLiteral("''")))));
    // The cache lost the key, so this lookup reads the file.
    QCOMPARE(store.value(key, QStringLiteral("default")), QVariant(QStringLiteral("again")));
}

void tst_Profile::connections()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    {
        Profile store;
        // A store built without a name opens the default file on a SQLite connection named
        // "profile".
        QCOMPARE(store.database().databaseName(), fileProfile);
        QCOMPARE(store.database().driverName(), QStringLiteral("QSQLITE"));
        QCOMPARE(store.database().connectionName(), QStringLiteral("profile"));
        // The store also opens the two other files, each on its own named connection.
        QCOMPARE(store.dataDatabase().databaseName(), QStringLiteral("data.db"));
        QCOMPARE(store.dataDatabase().connectionName(), QStringLiteral("data"));
        QCOMPARE(store.qcDatabase().databaseName(), QStringLiteral("qc.db"));
        QCOMPARE(store.qcDatabase().connectionName(), QStringLiteral("qc"));
        QCOMPARE(store.metaObject()->className(), "Profile");
        // The store is made without a parent.
        QCOMPARE(store.parent(), nullptr);
    }
    // The connections outlive the store.
    for (const QString &name :
         { QStringLiteral("profile"), QStringLiteral("data"), QStringLiteral("qc") }) {
        QVERIFY(QSqlDatabase::contains(name));
        QVERIFY(QSqlDatabase::database(name, false).isOpen());
    }
    // The "data" connection is usable directly by its name after the store is gone.
    QSqlQuery query(QSqlDatabase::database(QStringLiteral("data"), false));
    QVERIFY(query.exec(QStringLiteral("select count(*) from patient")));
    QVERIFY(query.next());
    QVERIFY(query.value(0).toInt() > 0);
}

void tst_Profile::closedConnectionReopened()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    Profile store;
    // The connection is closed from outside the store.
    QSqlDatabase::database(QStringLiteral("profile"), false).close();
    QVERIFY(!QSqlDatabase::database(QStringLiteral("profile"), false).isOpen());
    // The next statement of the store opens it again.
    QCOMPARE(store.value(QStringLiteral("late"), 1), QVariant(1));
    QVERIFY(QSqlDatabase::database(QStringLiteral("profile"), false).isOpen());

    QSqlDatabase::database(QStringLiteral("profile"), false).close();
    // A write also reopens the closed connection and reaches the file.
    store.setValue(QStringLiteral("written"), QStringLiteral("yes"), true);
    QCOMPARE(storedValue(path(fileProfile), QStringLiteral("written")),
             QVariant(QStringLiteral("yes")));

    QSqlDatabase::database(QStringLiteral("data"), false).close();
    QSqlDatabase::database(QStringLiteral("qc"), false).close();
    // The accessors return an open connection even after it was closed by name.
    QVERIFY(store.dataDatabase().isOpen());
    QVERIFY(store.qcDatabase().isOpen());
    QSqlDatabase::database(QStringLiteral("profile"), false).close();
    QVERIFY(store.database().isOpen());
}

void tst_Profile::secondStoreTakesConnections()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    // A copy of the fixture whose only row sets the prefix to "O".
    QVERIFY(QFile::copy(path(fileProfile), path(QStringLiteral("other.db"))));
    QVERIFY(Fixtures::exec(path(QStringLiteral("other.db")),
                           QStringLiteral("delete from profile; insert into profile "
                                          "values('statim_sample_prefix', 'O')")));

    Profile first;
    // Building a store on another file repoints the shared "profile" connection, so the first
    // store's connection names other.db.
    Profile second(QStringLiteral("other.db"));
    QCOMPARE(first.database().databaseName(), QStringLiteral("other.db"));
    // Separate caches: each serves what it loaded.
    QCOMPARE(first.value(QStringLiteral("statim_sample_prefix")), QVariant(QStringLiteral("E")));
    QCOMPARE(second.value(QStringLiteral("statim_sample_prefix")), QVariant(QStringLiteral("O")));
    second.setValue(QStringLiteral("only/second"), 1, false);
    // Caches are per store: an entry set in one never shows in the other.
    QVERIFY(!first.keys().contains(QStringLiteral("only/second")));
}

void tst_Profile::failures_data()
{
    QTest::addColumn<QString>("profileFile");
    QTest::addColumn<QStringList>("present"); // fixture files made, by name
    QTest::addColumn<QStringList>("directories"); // names that are made as directories
    QTest::addColumn<QStringList>("texts"); // names that are made as text files
    QTest::addColumn<QStringList>("messages");

    // Names of all three fixture files, for rows where every file is present.
    const QStringList all { "profile.db", "data.db", "qc.db" };
    // Message templates, each filled with a file name; they are expected in the order the files
    // are checked: profile, then data, then qc.
    const QString wrongProfile = QStringLiteral("错误的配置文件 %1");
    const QString wrongData = QStringLiteral("错误的数据库文件 %1");
    const QString openData = QStringLiteral("无法打开数据库文件 %1");

    QTest::newRow("all-good") << "profile.db" << all << QStringList() << QStringList()
                              << QStringList();
    // Missing files are each reported once as wrong files.
    QTest::newRow("no-files") << "profile.db" << QStringList() << QStringList() << QStringList()
                              << QStringList { wrongProfile.arg("profile.db"),
                                               wrongData.arg("data.db"), wrongData.arg("qc.db") };
    QTest::newRow("only-profile") << "profile.db" << QStringList { "profile.db" } << QStringList()
                                  << QStringList()
                                  << QStringList { wrongData.arg("data.db"),
                                                   wrongData.arg("qc.db") };
    // The named settings file is missing while the default files are present, so only that file is
    // reported.
    QTest::newRow("named-profile-missing") << "settings.db" << all << QStringList() << QStringList()
                                           << QStringList { wrongProfile.arg("settings.db") };
    // A text file in place of the settings file is reported as a wrong file.
    QTest::newRow("profile-text-file")
            << "profile.db" << QStringList { "data.db", "qc.db" } << QStringList()
            << QStringList { "profile.db" } << QStringList { wrongProfile.arg("profile.db") };
    // A directory in place of data.db gives two messages: the open failure, then the wrong-file
    // text.
    QTest::newRow("data-directory")
            << "profile.db" << QStringList { "profile.db", "qc.db" } << QStringList { "data.db" }
            << QStringList() << QStringList { openData.arg("data.db"), wrongData.arg("data.db") };
    // A text file as data.db only fails the check, while a directory as qc.db also fails to open.
    QTest::newRow("qc-directory-data-text")
            << "profile.db" << QStringList { "profile.db" } << QStringList { "qc.db" }
            << QStringList { "data.db" }
            << QStringList { wrongData.arg("data.db"), openData.arg("qc.db"),
                             wrongData.arg("qc.db") };
}

void tst_Profile::failures()
{
    QFETCH(QString, profileFile);
    QFETCH(QStringList, present);
    QFETCH(QStringList, directories);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, messages);

    // Only the files this row lists are created.
    if (present.contains(QStringLiteral("profile.db")))
        QVERIFY(Fixtures::create(m_dir->path(), Fixtures::Db::Profile, 2, true));
    if (present.contains(QStringLiteral("data.db")))
        QVERIFY(Fixtures::create(m_dir->path(), Fixtures::Db::Data, 2, true));
    if (present.contains(QStringLiteral("qc.db")))
        QVERIFY(Fixtures::create(m_dir->path(), Fixtures::Db::Qc, 2, true));
    // A directory in place of a database file cannot be opened as one.
    for (const QString &name : std::as_const(directories))
        QVERIFY(QDir(m_dir->path()).mkdir(name));
    // A text file opens but is not a database.
    for (const QString &name : std::as_const(texts)) {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not a database\n");
    }

    // Made before the store, so every box shown during construction is captured.
    MessageBoxCloser closer;
    Profile store(profileFile);
    // Order matters: the texts must match the row's list exactly.
    QCOMPARE(closer.texts(), messages);
    // Every box is an Ok-only warning with no default button, titled with the application name.
    for (const ShownBox &box : closer.boxes()) {
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.buttons, QMessageBox::Ok);
        QCOMPARE(box.defaultButton, QMessageBox::NoButton);
        QCOMPARE(box.title, QStringLiteral("profiletest"));
    }
    // Files that did not exist are left behind empty.
    for (const QString &name :
         { profileFile, QStringLiteral("data.db"), QStringLiteral("qc.db") }) {
        if (!present.contains(name) && !directories.contains(name) && !texts.contains(name)) {
            QVERIFY(QFileInfo(path(name)).isFile());
            QCOMPARE(QFileInfo(path(name)).size(), 0);
        }
    }
    // The store is usable whatever it met. Without a settings table its statements fail and
    // say so, and a failed lookup is not cached.
    const bool profileGood = present.contains(profileFile);
    // The driver's reason depends on whether the file is text or a valid but empty database.
    const QByteArray why = texts.contains(profileFile)
            ? "file is not a database Unable to execute statement"
            : "no such table: profile Unable to execute statement";
    // Announced before the call that prints it.
    if (!profileGood)
        TestMessages::expect(
                QtWarningMsg,
                QByteArray("Profile::value: cannot read \"statim_sample_prefix\": " + why)
                        .constData());
    QCOMPARE(store.value(QStringLiteral("statim_sample_prefix"), QStringLiteral("default")),
             QVariant(profileGood ? QStringLiteral("E") : QStringLiteral("default")));
    if (!profileGood)
        TestMessages::expect(
                QtWarningMsg,
                QByteArray("Profile::setValue: cannot write \"session\": " + why).constData());
    // The write fails on a bad file but the cache still takes the value.
    store.setValue(QStringLiteral("session"), 3, true);
    QCOMPARE(store.value(QStringLiteral("session")), QVariant(3));
    // Seven keys on a good file: six loaded plus "session"; on a bad one only "session", since the
    // failed lookup was not cached.
    QCOMPARE(store.keys().size(), profileGood ? 7 : 1);
}

void tst_Profile::unopenableProfile()
{
    QVERIFY(Fixtures::create(m_dir->path(), Fixtures::Db::Data, 2, true));
    QVERIFY(Fixtures::create(m_dir->path(), Fixtures::Db::Qc, 2, true));
    // A directory named like the settings file, so the connection cannot open it.
    QVERIFY(QDir(m_dir->path()).mkdir(fileProfile));

    MessageBoxCloser closer;
    Profile store;
    // Two boxes: the load failure with the driver's reason, then the wrong-file text.
    QCOMPARE(closer.boxes().size(), 2);
    QCOMPARE(closer.texts().at(0),
             QStringLiteral("无法加载配置文件 profile.db\n"
                            "unable to open database file Error opening database"));
    QCOMPARE(closer.texts().at(1), QStringLiteral("错误的配置文件 profile.db"));

    // Every later statement tries to open the file again; the toolkit says so, and the store
    // names the setting it could not reach.
    const QByteArray why = "unable to open database file Error opening database";
    // Every statement first makes the toolkit warn about reopening, then makes the store warn.
    TestMessages::expect(QtWarningMsg, reopenFailure);
    TestMessages::expect(
            QtWarningMsg,
            QByteArray("Profile::value: cannot read \"statim_sample_prefix\": " + why).constData());
    QCOMPARE(store.value(QStringLiteral("statim_sample_prefix"), QStringLiteral("default")),
             QVariant(QStringLiteral("default")));
    // The failed lookup is not cached: the next one tries again.
    TestMessages::expect(QtWarningMsg, reopenFailure);
    TestMessages::expect(
            QtWarningMsg,
            QByteArray("Profile::value: cannot read \"statim_sample_prefix\": " + why).constData());
    QCOMPARE(store.value(QStringLiteral("statim_sample_prefix"), 2), QVariant(2));
    TestMessages::expect(QtWarningMsg, reopenFailure);
    TestMessages::expect(
            QtWarningMsg,
            QByteArray("Profile::setValue: cannot write \"session\": " + why).constData());
    store.setValue(QStringLiteral("session"), 3, true);
    // The failed write still left the value in the cache.
    QCOMPARE(store.value(QStringLiteral("session"), 0), QVariant(3));
    TestMessages::expect(QtWarningMsg, reopenFailure);
    TestMessages::expect(
            QtWarningMsg,
            QByteArray("Profile::remove: cannot delete \"session\": " + why).constData());
    store.remove(QStringLiteral("session"));
    // The failed delete still dropped the cache entry.
    QVERIFY(!store.keys().contains(QStringLiteral("session")));
    // A bad settings file does not stop the data connection.
    QVERIFY(store.dataDatabase().isOpen());
}

void tst_Profile::storeWithoutProfileFile()
{
    // A fresh store over a missing file: the settings table is missing, so every
    // lookup and write fails and says so, while the cache still serves this process.
    QVERIFY(Fixtures::create(m_dir->path(), Fixtures::Db::Data, 2, true));
    QVERIFY(Fixtures::create(m_dir->path(), Fixtures::Db::Qc, 2, true));
    MessageBoxCloser closer;
    // The missing settings file is created empty; only the wrong-file text is shown.
    Profile store;
    QCOMPARE(closer.texts(), QStringList { QStringLiteral("错误的配置文件 profile.db") });
    // Nothing could be loaded, so the cache starts empty.
    QVERIFY(store.keys().isEmpty());
    TestMessages::expect(QtWarningMsg,
                         "Profile::value: cannot read \"hospital\": no such table: profile "
                         "Unable to execute statement");
    QCOMPARE(store.value(QStringLiteral("hospital"), QStringLiteral("h")),
             QVariant(QStringLiteral("h")));
    TestMessages::expect(QtWarningMsg,
                         "Profile::setValue: cannot write \"hospital\": no such table: profile "
                         "Unable to execute statement");
    store.setValue(QStringLiteral("hospital"), QStringLiteral("written"), true);
    // The cache serves the written value though the file did not take it.
    QCOMPARE(store.value(QStringLiteral("hospital"), QStringLiteral("h")),
             QVariant(QStringLiteral("written")));
    // The failed write left the created file empty.
    QCOMPARE(QFileInfo(path(fileProfile)).size(), 0);
}

void tst_Profile::readersOnOtherThreads()
{
    // Cached keys may be read from any thread while the owning thread changes the cache.
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    Profile store;
    // Tells the readers to finish.
    std::atomic<bool> stop { false };
    // Counts lookups that returned anything but "E".
    std::atomic<int> wrong { 0 };
    QList<QThread *> readers;
    for (int i = 0; i < 4; ++i) {
        // Each reader captures the store and the flags by reference and repeats a loaded-key
        // lookup and a full key listing until stopped.
        readers.append(QThread::create([&] {
            while (!stop) {
                // The writer never touches this key, so any other answer means a reader saw a
                // broken cache.
                if (store.value(QStringLiteral("statim_sample_prefix")) != QVariant("E"))
                    ++wrong;
                store.keys();
            }
        }));
        readers.last()->start();
    }
    // Each step sets one key and invalidates another, in memory only: i = 0 sets busy/0 and
    // invalidates busy/25.
    for (int i = 0; i < 2000; ++i) {
        store.setValue(QStringLiteral("busy/%1").arg(i % 50), i, false);
        store.setValue(QStringLiteral("busy/%1").arg((i + 25) % 50), QVariant(), false);
    }
    stop = true;
    for (QThread *reader : std::as_const(readers)) {
        // Waits at most a minute per reader.
        QVERIFY(reader->wait(60000));
        delete reader;
    }
    QCOMPARE(wrong.load(), 0);
    // Six loaded keys plus the fifty busy keys; invalid entries still count.
    QCOMPARE(store.keys().size(), 6 + 50);
}

// A lookup that met a busy file answers the default without caching it, and says so; the
// next lookup once the file is free finds the row.
void tst_Profile::busyLookupNotCached()
{
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    Profile store;
    // Shortens the wait on the "profile" connection so a locked statement fails quickly.
    Fixtures::shortenBusyWait(QStringLiteral("profile"));
    // The row arrives after construction, so only a statement can find it.
    QVERIFY(Fixtures::exec(path(fileProfile),
                           QStringLiteral("insert into profile values('late', 'stored')")));

    // Holds the file so the store's statement meets a locked database.
    Fixtures::Holder holder(path(fileProfile));
    QVERIFY(holder.isHolding());
    TestMessages::expect(
            QtWarningMsg,
            "Profile::value: cannot read \"late\": database is locked Unable to execute statement");
    QCOMPARE(store.value(QStringLiteral("late"), QStringLiteral("default")),
             QVariant(QStringLiteral("default")));
    // The failed lookup was not cached.
    QVERIFY(!store.keys().contains(QStringLiteral("late")));

    holder.release();
    QCOMPARE(store.value(QStringLiteral("late"), QStringLiteral("default")),
             QVariant(QStringLiteral("stored")));
    // The successful lookup joins the keys.
    QVERIFY(store.keys().contains(QStringLiteral("late")));
}

void tst_Profile::busyWriteWarns_data()
{
    QTest::addColumn<QString>("operation");
    // What the store serves once the file is free: the cache as after a write that succeeded,
    // and after a remove, the row, which the file still holds.
    QTest::addColumn<QVariant>("afterwards");
    QTest::addColumn<QString>("message");

    // Each row is an operation on "hospital" under a lock, what the store serves afterwards, and
    // the warning it must print.
    QTest::newRow("set-value") << "set-value" << QVariant(QStringLiteral("new"))
                               << "Profile::setValue: cannot write \"hospital\": database is "
                                  "locked Unable to execute statement";
    // The cache entry becomes invalid, so the default is served; the warning says delete since an
    // invalid value removes the row.
    QTest::newRow("set-invalid-value") << "set-invalid-value" << QVariant(QStringLiteral("default"))
                                       << "Profile::setValue: cannot delete \"hospital\": database "
                                          "is locked Unable to execute statement";
    QTest::newRow("named-setter") << "named-setter" << QVariant(QStringLiteral("new"))
                                  << "Profile::setValue: cannot write \"hospital\": database is "
                                     "locked Unable to execute statement";
    // The cache entry is dropped, so the next lookup reads "old" from the file.
    QTest::newRow("remove") << "remove" << QVariant(QStringLiteral("old"))
                            << "Profile::remove: cannot delete \"hospital\": database is locked "
                               "Unable to execute statement";
}

// A write or delete that met a busy file keeps the cache as it would be after success, says
// so, and leaves the file as it was.
void tst_Profile::busyWriteWarns()
{
    QFETCH(QString, operation);
    QFETCH(QVariant, afterwards);
    QFETCH(QString, message);

    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    // The row gets a value distinguishable from both "new" and the default.
    QVERIFY(Fixtures::exec(path(fileProfile),
                           QStringLiteral("update profile set value = 'old' where name = "
                                          "'hospital'")));
    // Taken before the store exists, to show the failed operation left the file as it was.
    const QStringList before = allRows(path(fileProfile));
    Profile store;
    Fixtures::shortenBusyWait(QStringLiteral("profile"));
    {
        // The lock lasts only for this block, so the checks below run on a free file.
        Fixtures::Holder holder(path(fileProfile));
        QVERIFY(holder.isHolding());
        // Announced before the operation that prints it.
        TestMessages::expect(QtWarningMsg, message.toUtf8().constData());
        if (operation == QLatin1String("set-value"))
            store.setValue(QStringLiteral("hospital"), QStringLiteral("new"), true);
        else if (operation == QLatin1String("set-invalid-value"))
            store.setValue(QStringLiteral("hospital"), QVariant(), true);
        else if (operation == QLatin1String("named-setter"))
            store.set_hospital(QStringLiteral("new"), true);
        else
            store.remove(QStringLiteral("hospital"));
    }
    // Nothing was written or deleted.
    QCOMPARE(allRows(path(fileProfile)), before);
    QCOMPARE(store.value(QStringLiteral("hospital"), QStringLiteral("default")), afterwards);
}

void tst_Profile::busyAtStart_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("message");

    // A held settings file fails the load, and the message carries the driver's locked reason.
    QTest::newRow("profile") << "profile.db"
                             << "无法加载配置文件 profile.db\ndatabase is locked Unable to execute "
                                "statement";
    // A held data or qc file gives only the open-failure text.
    QTest::newRow("data") << "data.db"
                          << "无法打开数据库文件 data.db";
    QTest::newRow("qc") << "qc.db"
                        << "无法打开数据库文件 qc.db";
}

// A file that another program holds while the store starts is busy, not wrong: the user is
// told it could not be loaded, and the store serves its settings once the file is free.
void tst_Profile::busyAtStart()
{
    QFETCH(QString, held);
    QFETCH(QString, message);

    QVERIFY(Fixtures::createAll(m_dir->path(), 2, true));
    // The hold starts before the store, so construction meets the busy file.
    Fixtures::Holder holder(path(held));
    QVERIFY(holder.isHolding());
    MessageBoxCloser closer;
    Profile store;
    QCOMPARE(closer.texts(), QStringList { message });
    // The file is free again before the lookup below.
    holder.release();

    // Whichever file was held, the prefix is served: loaded when the settings file was free,
    // otherwise read by this lookup since the failed load cached nothing.
    QCOMPARE(store.value(QStringLiteral("statim_sample_prefix"), QStringLiteral("default")),
             QVariant(QStringLiteral("E")));
}

// Runs every private slot in declared order, with init and cleanup around each test.
QTEST_MAIN(tst_Profile)
#include "tst_profile.moc"
