/*
 * Checks the program's message handler and its translation loader. The handler tests open a log
 * with openLog, pass messages to messageHandler, then close the shared logFile and set it back to
 * null so that no later row writes into a closed file. The fatal test starts this same executable
 * again with ChildLogVariable set. main sees the variable before any test runs and calls
 * runFatalChild, and the parent reads the log the aborted child left. The translator test lays out
 * two directories of .qm files and checks which one loadTranslator takes for a name.
 */
#include "driver.h"
#include "labqtcompat.h"
#include "messages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

// Set in the environment of the child process that the fatal test starts: it logs into
// that file with the program's handler, then ends on a fatal message.
const char ChildLogVariable[] = "TST_DBUPDATEDRIVER_FATAL_LOG";

// Runs only in the child process. It returns 2 when the log cannot be opened, which is a normal
// exit that the parent's exit-status check then refuses. Once the log is open, qFatal ends the
// process after the handler returns, so the final return is not reached.
int runFatalChild(const QByteArray &logPath)
{
    if (!openLog(logPath.constData()))
        return 2;
    // Installed after openLog so that each of the four messages goes to the file, including the
    // fatal one handled just before the abort.
    qInstallMessageHandler(messageHandler);
    qDebug("first line");
    qWarning("second line: %s", "中文");
    qCritical("third line");
    qFatal("stop");
    return 0;
}

// Gives an empty string when the file cannot be opened, so a missing log fails the comparison
// against the expected lines.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The program's message handler and translation loading.
class tst_DbUpdateDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestMessages::install(); }
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void handlerWritesLevelWords_data();
    void handlerWritesLevelWords();
    void handlerWritesUtf8();
    void fatalMessageIsFlushed();
    void loadTranslator_data();
    void loadTranslator();
};

// The type is an int so that a value outside QtMsgType, such as 17, can be handed to the handler.
// Each expected line is the level word, a colon, a space, the text and a newline. For info
// messages and the unknown type the handler is expected to write nothing at all.
void tst_DbUpdateDriver::handlerWritesLevelWords_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");

    QTest::newRow("debug") << int(QtDebugMsg) << "Debug: text ( 1 ) \n";
    QTest::newRow("info") << int(QtInfoMsg) << "";
    QTest::newRow("warning") << int(QtWarningMsg) << "Warning: text ( 1 ) \n";
    QTest::newRow("critical") << int(QtCriticalMsg) << "Critical: text ( 1 ) \n";
    QTest::newRow("unknown-type") << 17 << "";
}

void tst_DbUpdateDriver::handlerWritesLevelWords()
{
    QFETCH(int, type);
    QFETCH(QString, line);

    // The log already holds a line before openLog, so the comparison shows that the handler
    // appends after it rather than truncating the file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QFile earlier(path);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier\n");
    earlier.close();

    QVERIFY(openLog(QFile::encodeName(path).constData()));
    // A default QMessageLogContext carries no file, line or function, so only the level word and
    // the text can reach the file.
    messageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("text ( 1 ) "));
    // Closed here so that anything the handler left buffered reaches the file before it is read.
    // It is reset to null so the next row opens its own log.
    fclose(logFile);
    logFile = nullptr;
    QCOMPARE(readAll(path), QStringLiteral("earlier\n") + line);
}

void tst_DbUpdateDriver::handlerWritesUtf8()
{
    // A machine whose locale is not UTF-8 (the GBK code page of a Chinese Windows).
    QVERIFY(LabQtCompat::LocaleEncoding::canSet("GBK"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    // The log is opened before the locale changes. Only the handler call runs while the locale
    // encoding is GBK, and leaving the scope restores it before the file is closed.
    QVERIFY(openLog(QFile::encodeName(path).constData()));
    {
        const LabQtCompat::LocaleEncoding gbk("GBK");
        messageHandler(QtWarningMsg, QMessageLogContext(),
                       QStringLiteral("updateprofile ( 76 ):  x : [ replace into profile "
                                      "values('patient/sampleType', '样本类型') ] "));
    }
    fclose(logFile);
    logFile = nullptr;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must hold the UTF-8 bytes of the message whatever the locale encoding was while the
    // handler ran.
    QCOMPARE(file.readAll(),
             QByteArray("Warning: updateprofile ( 76 ):  x : [ replace into profile "
                        "values('patient/sampleType', '\xe6\xa0\xb7\xe6\x9c\xac\xe7\xb1"
                        "\xbb\xe5\x9e\x8b') ] \n"));
}

void tst_DbUpdateDriver::fatalMessageIsFlushed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QProcess child;
    // The child inherits the whole system environment plus ChildLogVariable naming the log, so
    // main in the child takes the runFatalChild path.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(ChildLogVariable), path);
    child.setProcessEnvironment(environment);
    // No arguments are needed, because the child returns from main through runFatalChild before
    // any test arguments would be read.
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    // abort() ends a Windows program with exit code 3 rather than a signal.
#ifdef Q_OS_WIN
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 3);
#else
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
#endif
    // All four lines, the fatal one included, must be in the file after the abort. A line still
    // held in a buffer when the process died would be missing here.
    QCOMPARE(readAll(path),
             QStringLiteral("Debug: first line\nWarning: second line: 中文\nCritical: third "
                            "line\nFatal: stop\n"));
}

// Each row copies first into directory a and second into directory b as lang.qm, then asks
// loadTranslator for name. It expects the translation of the test's source text, or an empty
// string where loading must fail.
void tst_DbUpdateDriver::loadTranslator_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("gradient");

    // Both paths come from the build. The two files translate the same source text differently, so
    // the result shows which directory won.
    const QString english = QStringLiteral(DBUPDATE_EN_QM);
    const QString quote = QStringLiteral(DBUPDATE_QUOTE_QM);
    QTest::newRow("first-directory-wins") << english << quote << "lang"
                                          << "Gradient 1";
    QTest::newRow("second-directory") << QString() << quote << "lang"
                                      << "Grad'1 %2";
    QTest::newRow("with-suffix") << english << QString() << "lang.qm"
                                 << "Gradient 1";
    // A name with an extra underscore part is still expected to find lang.qm in the first
    // directory.
    QTest::newRow("longer-name-falls-back") << english << QString() << "lang_extra"
                                            << "Gradient 1";
    QTest::newRow("missing") << QString() << QString() << "lang" << QString();
    // Both translations exist here, but the name is that of the log file written into directory a,
    // which is not a translation, so loading must fail.
    QTest::newRow("log-file-name") << english << quote << "dbupdate.log" << QString();
}

void tst_DbUpdateDriver::loadTranslator()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, name);
    QFETCH(QString, gradient);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The list order is the search order: a before b.
    const QStringList directories = { dir.filePath(QStringLiteral("a")),
                                      dir.filePath(QStringLiteral("b")) };
    const QStringList sources = { first, second };
    for (int i = 0; i < directories.size(); ++i) {
        QVERIFY(QDir().mkpath(directories.at(i)));
        if (!sources.at(i).isEmpty())
            QVERIFY(QFile::copy(sources.at(i), directories.at(i) + QStringLiteral("/lang.qm")));
    }
    // Written into directory a for every row, so that only the log-file-name row, which names it,
    // can reach it.
    QFile log(directories.first() + QStringLiteral("/dbupdate.log"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("Warning: not a translation\n");
    log.close();

    QTranslator translator;
    // Success is expected exactly when a translation is expected. After a failed load the
    // translator holds nothing, so translate returns an empty string.
    QCOMPARE(::loadTranslator(&translator, directories, name), !gradient.isEmpty());
    QCOMPARE(translator.translate("UpdateProfile", "梯度1"), gradient);
}

// The variable is read before a QCoreApplication exists, so the child process aborts without
// creating an application or running any test.
int main(int argc, char *argv[])
{
    const QByteArray childLog = qgetenv(ChildLogVariable);
    if (!childLog.isEmpty())
        return runFatalChild(childLog);
    QCoreApplication app(argc, argv);
    tst_DbUpdateDriver test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dbupdatedriver.moc"
