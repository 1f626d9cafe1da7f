/*
 * Tests the settings store that Profile::instance() hands out for the whole process: one
 * parentless object, database connections named by bare file names, and value lookups with a
 * fallback. initTestCase writes the fixture databases into a temporary directory and makes it
 * current before any test reaches the store. cleanupTestCase puts the earlier directory back, and
 * cleanup fails a test that left unexpected messages.
 */
#include "fixtures.h"
#include "messages.h"
#include "profile.h"

#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The store of the process. Its first call happens once per process, so this executable
// prepares the working directory before anything else touches the store.
class tst_ProfileInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void oneStore();
    void filesOfWorkingDirectory();
    void servesSettings_data();
    void servesSettings();

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
};

void tst_ProfileInstance::initTestCase()
{
    TestMessages::install();
    QVERIFY(m_dir.isValid());
    QVERIFY(Fixtures::createAll(m_dir.path(), 2, true));
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void tst_ProfileInstance::cleanupTestCase()
{
    QDir::setCurrent(m_previousDir);
}

void tst_ProfileInstance::oneStore()
{
    Profile &store = Profile::instance();
    // A second call must return the very same object, so the store is built once and kept for the
    // process.
    QCOMPARE(&Profile::instance(), &store);
    QCOMPARE(store.parent(), nullptr);
    QCOMPARE(store.metaObject()->className(), "Profile");
}

void tst_ProfileInstance::filesOfWorkingDirectory()
{
    // The bare names resolve against the working directory of the first call.
    QCOMPARE(Profile::instance().database().databaseName(), QStringLiteral("profile.db"));
    // Leaving the fixture directory shows that the data and QC connections stay on the files found
    // at the first call. The directory is restored at the end so later tests still run inside it.
    QVERIFY(QDir::setCurrent(m_previousDir));
    QSqlQuery query(Profile::instance().dataDatabase());
    QVERIFY(query.exec(QStringLiteral("select name from patient where id = 1")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("张三"));
    QVERIFY(Profile::instance().qcDatabase().tables().contains(QStringLiteral("qcFile")));
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void tst_ProfileInstance::servesSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("text") << "statim_sample_prefix" << QVariant(QStringLiteral("E"));
    // Keys with slashes are read like any other, and a stored integer comes back as a qlonglong. A
    // key absent from the table yields the fallback given to value().
    QTest::newRow("path-key") << "schedule/test/PT" << QVariant(qlonglong(3));
    QTest::newRow("missing") << "missing" << QVariant(QStringLiteral("default"));
}

void tst_ProfileInstance::servesSettings()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);

    QCOMPARE(Profile::instance().value(key, QStringLiteral("default")), expected);
}

QTEST_MAIN(tst_ProfileInstance)
#include "tst_profileinstance.moc"
