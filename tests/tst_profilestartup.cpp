#include "fixtures.h"
#include "messageboxes.h"
#include "messages.h"
#include "profile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The first call of the store of the process over files that need a warning box. The box
// runs an event loop, and the application's handlers may read settings meanwhile. One
// first call per process, so this executable has this test alone.
class tst_ProfileStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void settingsReadWhileBoxIsUp();

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
};

void tst_ProfileStartup::initTestCase()
{
    TestMessages::install();
    QVERIFY(m_dir.isValid());
    // No "data.db": its wrong-file box comes up after the settings table has been read.
    QVERIFY(Fixtures::create(m_dir.path(), Fixtures::Db::Profile, 2, true));
    QVERIFY(Fixtures::create(m_dir.path(), Fixtures::Db::Qc, 2, true));
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void tst_ProfileStartup::cleanupTestCase()
{
    QDir::setCurrent(m_previousDir);
}

void tst_ProfileStartup::settingsReadWhileBoxIsUp()
{
    Profile *seenInHandler = nullptr;
    QVariant readInHandler;
    QTimer::singleShot(0, [&] {
        seenInHandler = &Profile::instance();
        readInHandler = Profile::instance().value(QStringLiteral("statim_sample_prefix"),
                                                  QStringLiteral("default"));
    });

    MessageBoxCloser closer;
    Profile &store = Profile::instance();
    QCOMPARE(closer.texts(), QStringList { QStringLiteral("错误的数据库文件 data.db") });
    // The handler ran while the box was up and was given the store being built.
    QCOMPARE(seenInHandler, &store);
    QCOMPARE(readInHandler, QVariant(QStringLiteral("E")));
    QCOMPARE(&Profile::instance(), &store);
    QCOMPARE(store.value(QStringLiteral("statim_sample_prefix")), QVariant(QStringLiteral("E")));
}

QTEST_MAIN(tst_ProfileStartup)
#include "tst_profilestartup.moc"
