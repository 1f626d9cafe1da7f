#include "messages.h"
#include "serial.h"
#include "serial_p.h"
#include "seriallock_unix_p.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>
#include <utility>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// In serial_termios.cpp.
long long outputRateOf(int fd);

namespace {

const Qt::HANDLE invalidHandle = reinterpret_cast<Qt::HANDLE>(qintptr(-1));

int descriptor(const Serial &port)
{
    return int(reinterpret_cast<qintptr>(port.handle()));
}

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A pseudo-terminal pair: the port under test is the slave, the test plays the equipment
// on the master.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        char name[256] = {};
        int slave = -1;
        if (::openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            m_slavePath = QString::fromLocal8Bit(name);
            ::close(slave);
            // Child processes must not keep the line up after closeMaster().
            ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        }
    }
    ~PseudoTerminal() { closeMaster(); }

    bool isValid() const { return m_master != -1; }
    QString slavePath() const { return m_slavePath; }

    // Closing the master hangs up the slave, as unplugging an adapter does.
    void closeMaster()
    {
        if (m_master != -1)
            ::close(m_master);
        m_master = -1;
    }

    bool write(const QByteArray &bytes)
    {
        return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // What the slave sent, up to count bytes, waiting at most timeoutMs for them.
    QByteArray read(int count, int timeoutMs = 5000)
    {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        while (bytes.size() < count && !timer.hasExpired(timeoutMs)) {
            pollfd entry = { m_master, POLLIN, 0 };
            if (::poll(&entry, 1, 50) != 1)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                break;
            bytes.append(chunk, int(n));
        }
        return bytes;
    }

private:
    Q_DISABLE_COPY(PseudoTerminal)

    int m_master = -1;
    QString m_slavePath;
};

// Runs stty on the open port from another process. The port is held exclusively, which
// keeps out everyone but root; it is let go for the moment of the call.
bool runStty(const Serial &port, const QStringList &arguments, QString *output = nullptr)
{
    ::ioctl(descriptor(port), TIOCNXCL);
    QProcess stty;
    stty.start(QStringLiteral("stty"),
               QStringList { QStringLiteral("-F"), port.fileName() } + arguments);
    const bool finished = stty.waitForFinished(10000);
    ::ioctl(descriptor(port), TIOCEXCL);
    if (output)
        *output = QString::fromLocal8Bit(stty.readAllStandardOutput());
    return finished && stty.exitStatus() == QProcess::NormalExit && stty.exitCode() == 0;
}

// `stty -a` of the open port; empty when stty failed.
QString stty(const Serial &port)
{
    QString output;
    return runStty(port, { QStringLiteral("-a") }, &output) ? output : QString();
}

QStringList sttyWords(const Serial &port)
{
    return stty(port).split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
}

int sttySpeed(const Serial &port)
{
    const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("speed (\\d+) baud")).match(stty(port));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// Opens the port in a child process, optionally as an unprivileged user; the child's
// result and error string come back through a pipe.
QString openInChild(const QString &path, bool asOtherUser)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (asOtherUser && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        Serial port;
        port.setFileName(path);
        const QByteArray answer = port.open() ? QByteArray("opened") : port.errorString().toUtf8();
        // _exit() skips the destructor, which would give the terminal back.
        port.close();
        const ssize_t written = ::write(channel[1], answer.constData(), size_t(answer.size()));
        ::_exit(written == answer.size() ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray answer;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(channel[0], chunk, sizeof chunk)) > 0)
        answer.append(chunk, int(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(answer);
}

// A child process that waits until it is killed; given a path, it first opens that terminal
// and marks it exclusive, as a program that relies on TIOCEXCL alone does.
class Child
{
public:
    explicit Child(const QString &exclusivePath = QString())
    {
        const QByteArray path = QFile::encodeName(exclusivePath);
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            if (!path.isEmpty()) {
                const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
                if (fd == -1 || ::ioctl(fd, TIOCEXCL) != 0)
                    ::_exit(1);
            }
            if (::write(ready[1], "r", 1) != 1)
                ::_exit(1);
            forever
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        m_ready = m_pid > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~Child() { kill(); }

    bool isReady() const { return m_ready; }
    pid_t pid() const { return m_pid; }
    // Ends the child without reaping it: its PID names a zombie until kill().
    bool makeZombie()
    {
        if (m_pid <= 0 || !m_ready || ::kill(m_pid, SIGKILL) != 0)
            return false;
        siginfo_t info = {};
        return ::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT) == 0;
    }
    // Ends and reaps the child; its PID then names no process.
    void kill()
    {
        if (m_pid <= 0 || !m_ready)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_ready = false;
    }

private:
    Q_DISABLE_COPY(Child)

    pid_t m_pid = -1;
    bool m_ready = false;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void makeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
}

} // namespace

class tst_Serial : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void openCloseReopen();
    void openByName_data();
    void openByName();
    void openModes_data();
    void openModes();
    void openWhileOpen();
    void secondOpenRefused_data();
    void secondOpenRefused();
    void otherProgramExclusive();
    void destructionReleasesPort();
    void settingsWhileClosed();
    void settings_data();
    void settings();
    void timeoutsRefused_data();
    void timeoutsRefused();
    void readWithNothingArriving_data();
    void readWithNothingArriving();
    void readInterval_data();
    void readInterval();
    void writeTimeout();
    void clearInputBuffer();
    void bufferedBytesAvailable();
    void transfers_data();
    void transfers();
    void hangUp_data();
    void hangUp();
    void enumDevices_data();
    void enumDevices();
    void enumDevicesOfThisMachine();
    void openLeavesNoXonXoff();
    void exclusiveMark_data();
    void exclusiveMark();
    void lockFiles_data();
    void lockFiles();
    void lockBeforeDevice();

private:
    QString lockFileOf(const PseudoTerminal &pty) const
    {
        return m_locks.filePath(QLatin1String("LCK..") + QFileInfo(pty.slavePath()).fileName());
    }

    // The lock files of the ports go here rather than to the system's lock directory.
    QTemporaryDir m_locks;
};

void tst_Serial::initTestCase()
{
    TestMessages::install();
    QVERIFY(m_locks.isValid());
    setSerialLockDirectory(QFile::encodeName(m_locks.path()).toStdString());
}

void tst_Serial::openCloseReopen()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    QCOMPARE(port.handle(), invalidHandle);
    port.setFileName(pty.slavePath());

    for (int round = 0; round < 2; ++round) {
        QVERIFY2(port.open(), qPrintable(port.errorString()));
        QVERIFY(port.isOpen());
        QCOMPARE(port.openMode(), QIODevice::ReadWrite | QIODevice::Unbuffered);
        QVERIFY(port.handle() != invalidHandle);
        QVERIFY(port.isSequential());
        QCOMPARE(port.fileName(), pty.slavePath());

        // Binary from the start: no editing, echo or translation by the line discipline.
        const QStringList words = sttyWords(port);
        for (const char *word : { "-icanon", "-echo", "-isig", "-opost", "-icrnl", "clocal" })
            QVERIFY2(words.contains(QLatin1String(word)), word);

        port.close();
        QVERIFY(!port.isOpen());
        QCOMPARE(port.handle(), invalidHandle);
    }

    // Closing a closed device does nothing.
    port.close();
    QVERIFY(!port.isOpen());
    QCOMPARE(port.handle(), invalidHandle);
}

void tst_Serial::openByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("error");

    // A bare name lies in /dev; the pseudo-terminal multiplexer is one every machine has.
    QTest::newRow("bare-name") << "ptmx" << true << 0;
    QTest::newRow("path") << "/dev/ptmx" << true << 0;
    QTest::newRow("bare-name-missing") << "no-such-port" << false << ENOENT;
    QTest::newRow("path-missing") << "/dev/no-such-port" << false << ENOENT;
    QTest::newRow("empty") << "" << false << ENOENT;
    QTest::newRow("not-a-terminal") << "regular-file" << false << ENOTTY;
}

void tst_Serial::openByName()
{
    QFETCH(QString, name);
    QFETCH(bool, opens);
    QFETCH(int, error);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (name == QLatin1String("regular-file")) {
        name = dir.filePath(name);
        makeFile(name, "data");
    }

    Serial port;
    port.setFileName(name);
    QCOMPARE(port.open(), opens);
    QCOMPARE(port.isOpen(), opens);
    QCOMPARE(port.fileName(), name);
    if (opens) {
        QVERIFY(port.handle() != invalidHandle);
    } else {
        QCOMPARE(port.handle(), invalidHandle);
        QCOMPARE(port.errorString(), qt_error_string(error));
    }
}

void tst_Serial::openModes_data()
{
    QTest::addColumn<int>("modeFlags");
    QTest::addColumn<bool>("canRead");
    QTest::addColumn<bool>("canWrite");

    QTest::newRow("read-write") << int(QIODevice::ReadWrite | QIODevice::Unbuffered) << true
                                << true;
    QTest::newRow("read-only") << int(QIODevice::ReadOnly | QIODevice::Unbuffered) << true << false;
    QTest::newRow("write-only") << int(QIODevice::WriteOnly | QIODevice::Unbuffered) << false
                                << true;
    QTest::newRow("neither") << int(QIODevice::Unbuffered) << false << false;
}

// The access asked for is the access the system grants; transfers the other way fail with
// the system's text rather than pass.
void tst_Serial::openModes()
{
    QFETCH(int, modeFlags);
    QFETCH(bool, canRead);
    QFETCH(bool, canWrite);

    const QIODevice::OpenMode mode(modeFlags);
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    if (!canRead && !canWrite) {
        QVERIFY(!port.open(mode));
        QCOMPARE(port.errorString(), qt_error_string(EINVAL));
        QCOMPARE(port.handle(), invalidHandle);
        return;
    }
    QVERIFY(port.open(mode));
    QCOMPARE(port.openMode(), mode);
    QVERIFY(port.setTimeouts(0, 500, 500));

    QCOMPARE(port.writeData("x", 1), qint64(canWrite ? 1 : 0));
    if (canWrite)
        QCOMPARE(pty.read(1), QByteArray("x"));
    else
        QCOMPARE(port.errorString(), qt_error_string(EBADF));

    QVERIFY(pty.write("y"));
    char byte = 0;
    QCOMPARE(port.readData(&byte, 1), qint64(canRead ? 1 : 0));
    if (canRead)
        QCOMPARE(byte, 'y');
    else
        QCOMPARE(port.errorString(), qt_error_string(EBADF));
}

void tst_Serial::openWhileOpen()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open());
    const Qt::HANDLE first = port.handle();

    const QByteArray warning =
            "Serial::open: Serial (" + pty.slavePath().toUtf8() + ") is already open";
    TestMessages::expect(QtWarningMsg, warning.constData());
    QVERIFY(!port.open(QIODevice::ReadOnly));

    // The first opening is untouched and still carries data.
    QVERIFY(port.isOpen());
    QCOMPARE(port.handle(), first);
    QCOMPARE(port.openMode(), QIODevice::ReadWrite | QIODevice::Unbuffered);
    QVERIFY(port.setTimeouts(0, 2000, 1000));
    QCOMPARE(port.write("ping"), qint64(4));
    QCOMPARE(pty.read(4), QByteArray("ping"));
}

void tst_Serial::secondOpenRefused_data()
{
    QTest::addColumn<QString>("opener");

    QTest::newRow("same-process") << "same-process";
    QTest::newRow("child-process") << "child-process";
    QTest::newRow("child-process-other-user") << "child-process-other-user";
}

void tst_Serial::secondOpenRefused()
{
    QFETCH(QString, opener);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial first;
    first.setFileName(pty.slavePath());
    QVERIFY(first.open());

    const QString busy = qt_error_string(EBUSY);
    if (opener == QLatin1String("same-process")) {
        Serial second;
        second.setFileName(pty.slavePath());
        QVERIFY(!second.open());
        QVERIFY(!second.isOpen());
        QCOMPARE(second.handle(), invalidHandle);
        QCOMPARE(second.errorString(), busy);
        // The lock of the first opening names this process too: it stays.
        QCOMPARE(readFile(lockFileOf(pty)),
                 QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n');
    } else if (opener == QLatin1String("child-process")) {
        QCOMPARE(openInChild(pty.slavePath(), false), busy);
    } else {
        // An unprivileged opener meets the terminal's exclusive flag rather than the lock.
        if (::geteuid() != 0)
            QSKIP("needs root to open as another user");
        QCOMPARE(::chmod(QFile::encodeName(pty.slavePath()).constData(), 0666), 0);
        QCOMPARE(openInChild(pty.slavePath(), true), busy);
    }

    // The first opening still works, and closing it lets the next one in.
    QVERIFY(first.setTimeouts(0, 2000, 1000));
    QCOMPARE(first.write("ok"), qint64(2));
    QCOMPARE(pty.read(2), QByteArray("ok"));
    first.close();
    QCOMPARE(openInChild(pty.slavePath(), false), QStringLiteral("opened"));
}

// A program that claims the terminal with TIOCEXCL alone, which root could pass, keeps it.
void tst_Serial::otherProgramExclusive()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    const int other =
            ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(other != -1);
    QCOMPARE(::ioctl(other, TIOCEXCL), 0);

    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(!port.open());
    QCOMPARE(port.errorString(), qt_error_string(EBUSY));

    ::ioctl(other, TIOCNXCL);
    ::close(other);
    QVERIFY2(port.open(), qPrintable(port.errorString()));
}

void tst_Serial::destructionReleasesPort()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    auto *port = new Serial;
    port->setFileName(pty.slavePath());
    QVERIFY(port->open());
    delete port;

    Serial next;
    next.setFileName(pty.slavePath());
    QVERIFY2(next.open(), qPrintable(next.errorString()));
}

void tst_Serial::settingsWhileClosed()
{
    Serial port;
    TestMessages::expect(QtWarningMsg, "Serial::setSettings: File is not open");
    QVERIFY(!port.setSettings(9600, 8, Serial::NoParity, Serial::OneStopBit));
}

void tst_Serial::settings_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("fixedRate");

    QTest::newRow("9600-8n1") << 9600 << 8 << int(Serial::NoParity) << int(Serial::OneStopBit)
                              << true << true;
    QTest::newRow("115200-8n2") << 115200 << 8 << int(Serial::NoParity) << int(Serial::TwoStopBits)
                                << true << true;
    QTest::newRow("1200-8n1") << 1200 << 8 << int(Serial::NoParity) << int(Serial::OneStopBit)
                              << true << true;
    QTest::newRow("arbitrary-rate")
            << 12345 << 8 << int(Serial::NoParity) << int(Serial::OneStopBit) << true << false;
    // Pseudo terminals keep eight data bits and no parity whatever they are asked.
    QTest::newRow("seven-bits-refused-by-driver")
            << 9600 << 7 << int(Serial::NoParity) << int(Serial::OneStopBit) << false << true;
    QTest::newRow("five-bits-refused-by-driver")
            << 9600 << 5 << int(Serial::NoParity) << int(Serial::OneStopBit) << false << true;
    QTest::newRow("even-parity-refused-by-driver")
            << 9600 << 8 << int(Serial::EvenParity) << int(Serial::OneStopBit) << false << true;
    QTest::newRow("odd-parity-refused-by-driver")
            << 9600 << 8 << int(Serial::OddParity) << int(Serial::OneStopBit) << false << true;
    QTest::newRow("mark-parity-refused-by-driver")
            << 9600 << 8 << int(Serial::MarkParity) << int(Serial::OneStopBit) << false << true;
    QTest::newRow("space-parity-refused-by-driver")
            << 9600 << 8 << int(Serial::SpaceParity) << int(Serial::OneStopBit) << false << true;
    QTest::newRow("one-and-half-stop-bits") << 9600 << 8 << int(Serial::NoParity)
                                            << int(Serial::OneAndHalfStopBits) << false << true;
    QTest::newRow("four-data-bits")
            << 9600 << 4 << int(Serial::NoParity) << int(Serial::OneStopBit) << false << true;
    QTest::newRow("nine-data-bits")
            << 9600 << 9 << int(Serial::NoParity) << int(Serial::OneStopBit) << false << true;
    QTest::newRow("zero-rate") << 0 << 8 << int(Serial::NoParity) << int(Serial::OneStopBit)
                               << false << true;
    QTest::newRow("negative-rate")
            << -9600 << 8 << int(Serial::NoParity) << int(Serial::OneStopBit) << false << true;
    QTest::newRow("unknown-parity") << 9600 << 8 << 5 << int(Serial::OneStopBit) << false << true;
    QTest::newRow("unknown-stop-bits") << 9600 << 8 << int(Serial::NoParity) << 3 << false << true;
}

void tst_Serial::settings()
{
    QFETCH(int, baudRate);
    QFETCH(int, dataBits);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(bool, taken);
    QFETCH(bool, fixedRate);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open());
    // A known line, with flow control that the settings must switch off.
    QVERIFY(port.setSettings(19200, 8, Serial::NoParity, Serial::TwoStopBits));
    QVERIFY(runStty(port, { QStringLiteral("crtscts"), QStringLiteral("ixon") }));
    const QString before = stty(port);
    QVERIFY(!before.isEmpty());

    QCOMPARE(port.setSettings(baudRate, dataBits, Serial::Parity(parity),
                              Serial::StopBits(stopBits)),
             taken);

    if (!taken) {
        QCOMPARE(stty(port), before);
        QCOMPARE(outputRateOf(descriptor(port)), 19200LL);
        return;
    }
    // stty names only the fixed rates; the kernel knows them all.
    QCOMPARE(outputRateOf(descriptor(port)), (long long)baudRate);
    if (fixedRate)
        QCOMPARE(sttySpeed(port), baudRate);
    const QStringList words = sttyWords(port);
    const QString stop =
            stopBits == Serial::TwoStopBits ? QStringLiteral("cstopb") : QStringLiteral("-cstopb");
    for (const QString &word :
         { QStringLiteral("cs8"), QStringLiteral("-parenb"), stop, QStringLiteral("-crtscts"),
           QStringLiteral("-ixon"), QStringLiteral("-icanon"), QStringLiteral("-opost") }) {
        QVERIFY2(words.contains(word), qPrintable(word));
    }
}

void tst_Serial::timeoutsRefused_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("writeTotal");

    QTest::newRow("closed") << false << 0 << 100 << 100;
    QTest::newRow("negative-interval") << true << -1 << 100 << 100;
    QTest::newRow("negative-read-total") << true << 0 << -1 << 100;
    QTest::newRow("negative-write-total") << true << 0 << 100 << -1;
}

void tst_Serial::timeoutsRefused()
{
    QFETCH(bool, open);
    QFETCH(int, interval);
    QFETCH(int, total);
    QFETCH(int, writeTotal);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    if (open)
        QVERIFY(port.open());
    QVERIFY(!port.setTimeouts(interval, total, writeTotal));
}

void tst_Serial::readWithNothingArriving_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("total");

    QTest::newRow("one-byte-no-total") << 1 << 0 << 0;
    QTest::newRow("one-byte") << 1 << 0 << 200;
    QTest::newRow("one-byte-with-interval") << 1 << 20 << 200;
    // One millisecond a byte on top of the total.
    QTest::newRow("many-bytes") << 300 << 0 << 100;
    QTest::newRow("no-bytes") << 0 << 0 << 10000;
}

void tst_Serial::readWithNothingArriving()
{
    QFETCH(int, bytes);
    QFETCH(int, interval);
    QFETCH(int, total);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open());
    QVERIFY(port.setTimeouts(interval, total, 0));
    const QString errorBefore = port.errorString();

    QByteArray buffer(qMax(bytes, 1), '\0');
    QElapsedTimer timer;
    timer.start();
    // readData itself: the base class's read() passes no empty read on.
    QCOMPARE(port.readData(buffer.data(), bytes), qint64(0));
    const qint64 elapsed = timer.elapsed();

    const int limit = bytes == 0 ? 0 : bytes + total;
    QVERIFY2(elapsed >= limit, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < limit + 2000, qPrintable(QString::number(elapsed)));
    QCOMPARE(port.errorString(), errorBefore);
}

void tst_Serial::readInterval_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("total");
    QTest::addColumn<bool>("endsEarly");

    // The interval runs from the latest byte; without one, the read waits out its total.
    QTest::newRow("interval-ends-read") << 300 << 20000 << true;
    QTest::newRow("no-interval-waits-for-total") << 0 << 700 << false;
}

void tst_Serial::readInterval()
{
    QFETCH(int, interval);
    QFETCH(int, total);
    QFETCH(bool, endsEarly);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open());
    QVERIFY(port.setTimeouts(interval, total, 0));

    // Gaps shorter than the interval do not end the read.
    std::thread equipment([&pty] {
        pause(100);
        pty.write("ab");
        pause(150);
        pty.write("c");
        pause(150);
        pty.write("d");
    });
    char buffer[100];
    QElapsedTimer timer;
    timer.start();
    const qint64 count = port.read(buffer, sizeof buffer);
    const qint64 elapsed = timer.elapsed();
    equipment.join();

    QCOMPARE(QByteArray(buffer, int(count)), QByteArray("abcd"));
    const qint64 limit = qint64(sizeof buffer) + total;
    if (endsEarly)
        QVERIFY2(elapsed < limit / 2, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= limit, qPrintable(QString::number(elapsed)));
}

void tst_Serial::writeTimeout()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open());
    QVERIFY(port.setTimeouts(0, 0, 100));
    const QString errorBefore = port.errorString();

    // Nobody reads the master, so the terminal's buffers fill up and a write ends short at
    // its time-out, reporting what it did move.
    const QByteArray chunk(1000, 'x');
    qint64 sent = 0;
    qint64 last = 0;
    qint64 elapsed = 0;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer timer;
        timer.start();
        last = port.write(chunk);
        elapsed = timer.elapsed();
        QVERIFY(last >= 0);
        sent += last;
        if (last < chunk.size())
            break;
    }
    QVERIFY(last < chunk.size());
    QVERIFY2(elapsed >= chunk.size() + 100, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < chunk.size() + 100 + 2000, qPrintable(QString::number(elapsed)));
    QCOMPARE(port.errorString(), errorBefore);

    // Every byte counted arrives, and no other.
    QCOMPARE(pty.read(int(sent) + 1, 2000).size(), int(sent));
}

void tst_Serial::clearInputBuffer()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open());
    QVERIFY(port.setTimeouts(0, 100, 100));
    QCOMPARE(port.bytesAvailable(), qint64(0));

    QVERIFY(pty.write("12345"));
    QTRY_COMPARE(port.bytesAvailable(), qint64(5));
    port.clearInputBuffer();
    QCOMPARE(port.bytesAvailable(), qint64(0));
    char buffer[5];
    QCOMPARE(port.read(buffer, sizeof buffer), qint64(0));

    // What arrives afterwards is kept.
    QVERIFY(pty.write("67"));
    QTRY_COMPARE(port.bytesAvailable(), qint64(2));
    QCOMPARE(port.read(buffer, 2), qint64(2));
    QCOMPARE(QByteArray(buffer, 2), QByteArray("67"));

    port.close();
    QCOMPARE(port.bytesAvailable(), qint64(0));
    port.clearInputBuffer();
}

// Opened with the base class's read buffer, the count adds what that buffer holds to what
// the port holds, and discarding the port's input leaves that buffer alone.
void tst_Serial::bufferedBytesAvailable()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open(QIODevice::ReadWrite));
    // The buffer is filled by reads of many bytes: the interval ends them once input stops.
    QVERIFY(port.setTimeouts(50, 100, 100));

    QVERIFY(pty.write("12345"));
    QTRY_COMPARE(port.bytesAvailable(), qint64(5));
    char byte = 0;
    QVERIFY(port.getChar(&byte));
    QCOMPARE(byte, '1');
    QCOMPARE(port.bytesAvailable(), qint64(4));

    QVERIFY(pty.write("67"));
    QTRY_COMPARE(port.bytesAvailable(), qint64(6));
    port.clearInputBuffer();
    QCOMPARE(port.bytesAvailable(), qint64(4));
    QCOMPARE(port.read(4), QByteArray("2345"));
    QCOMPARE(port.bytesAvailable(), qint64(0));
}

void tst_Serial::transfers_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(char(i));
    QTest::newRow("text") << QByteArray("PT 12.3 s\r\n");
    QTest::newRow("every-byte-value") << everyByte;
    // Line endings, XON/XOFF, interrupt and end of file pass untouched in binary mode.
    QTest::newRow("control-characters") << QByteArray("\r\n\n\r\x11\x13\x03\x04\x1a\x7f\xff\0", 12);
    QTest::newRow("large") << QByteArray(3000, 'q');
}

void tst_Serial::transfers()
{
    QFETCH(QByteArray, bytes);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open());
    QVERIFY(port.setSettings(115200, 8, Serial::NoParity, Serial::OneStopBit));
    QVERIFY(port.setTimeouts(0, 5000, 5000));

    QCOMPARE(port.write(bytes), qint64(bytes.size()));
    QCOMPARE(pty.read(bytes.size()), bytes);

    QVERIFY(pty.write(bytes));
    QByteArray received(bytes.size(), '\0');
    QCOMPARE(port.read(received.data(), received.size()), qint64(bytes.size()));
    QCOMPARE(received, bytes);
    QCOMPARE(port.bytesAvailable(), qint64(0));
}

void tst_Serial::hangUp_data()
{
    QTest::addColumn<QByteArray>("before");

    QTest::newRow("nothing-received") << QByteArray();
    QTest::newRow("bytes-received") << QByteArray("ab");
}

void tst_Serial::hangUp()
{
    QFETCH(QByteArray, before);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open());
    QVERIFY(port.setTimeouts(0, 60000, 60000));
    const QString errorBefore = port.errorString();

    std::thread equipment([&] {
        pause(100);
        if (!before.isEmpty())
            pty.write(before);
        pause(300);
        pty.closeMaster();
    });
    char buffer[10];
    QElapsedTimer timer;
    timer.start();
    const qint64 count = port.read(buffer, sizeof buffer);
    const qint64 elapsed = timer.elapsed();
    equipment.join();

    // The read ends with what it had, well before its time-out, and says why.
    QCOMPARE(QByteArray(buffer, int(count)), before);
    QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
    QVERIFY(port.errorString() != errorBefore);
    QVERIFY(!port.errorString().isEmpty());

    // Later transfers fail at once rather than wait.
    timer.restart();
    QCOMPARE(port.read(buffer, sizeof buffer), qint64(0));
    QCOMPARE(port.write("x"), qint64(0));
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    port.close();
    QCOMPARE(port.handle(), invalidHandle);
}

void tst_Serial::enumDevices_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("no-tty-class") << QStringList() << QStringList();
    QTest::newRow("ports") << QStringList {
        "ttyS0:4", "ttyS1:0", "ttyS2:1",    "ttyS10:4",       "ttyUSB0",   "ttyACM0",
        "tty1:-",  "ptmx:-",  "ttyS5:8250", "ttyS6:8250-pty", "ttyAMA0:93"
    } << QStringList { "ttyACM0", "ttyAMA0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0" };
}

// Each entry of "present" is a terminal of the fake tree: "name" has a device behind it,
// "name:N" is a serial-core port of UART type N (0: no hardware), "name:-" has no device,
// "name:8250" is an 8250 port without a type attribute and without a device node, and
// "name:8250-pty" one whose device node is a pseudo terminal, which does not answer.
void tst_Serial::enumDevices()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString ttys = root.filePath(QStringLiteral("sys/class/tty"));
    const QString devices = root.filePath(QStringLiteral("devices"));
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    if (!present.isEmpty())
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("dev"))));

    for (const QString &entry : std::as_const(present)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        const QString kind = entry.section(QLatin1Char(':'), 1);
        const QString dir = ttys + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(dir));
        makeFile(dir + QLatin1String("/dev"), "4:64\n");
        if (kind == QLatin1String("-"))
            continue;
        // Like sysfs, the device is a link into the device hierarchy.
        const QString device = devices + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(device));
        QVERIFY(QFile::link(device, dir + QLatin1String("/device")));
        if (kind.startsWith(QLatin1String("8250"))) {
            const QString driver = root.filePath(QStringLiteral("bus/platform/drivers/serial8250"));
            QVERIFY(QDir().mkpath(driver));
            QVERIFY(QFile::link(driver, device + QLatin1String("/driver")));
            if (kind.endsWith(QLatin1String("pty")))
                QVERIFY(QFile::link(pty.slavePath(), root.filePath(QLatin1String("dev/") + name)));
        } else if (!kind.isEmpty()) {
            makeFile(dir + QLatin1String("/type"), kind.toLatin1() + '\n');
        }
    }

    QCOMPARE(serialPortNames(root.path()), expected);
}

void tst_Serial::enumDevicesOfThisMachine()
{
    // Whatever this machine has: every name must open through its device node.
    const QStringList names = Serial::EnumDevices();
    for (const QString &name : names) {
        QVERIFY2(QFileInfo::exists(QLatin1String("/dev/") + name), qPrintable(name));
        QVERIFY2(QFileInfo::exists(QLatin1String("/sys/class/tty/") + name
                                   + QLatin1String("/device")),
                 qPrintable(name));
    }
}

// A port the system never configured has XON/XOFF output flow control on. Opened, it must
// pass those bytes as data, and a lone XOFF must not silence later writes; XON/XOFF on input
// stays as the system has it.
void tst_Serial::openLeavesNoXonXoff()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    {
        const int fd = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd != -1);
        termios tio;
        QCOMPARE(::tcgetattr(fd, &tio), 0);
        tio.c_iflag |= IXON | IXOFF;
        QCOMPARE(::tcsetattr(fd, TCSANOW, &tio), 0);
        ::close(fd);
    }
    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY(port.open());
    QVERIFY(port.setTimeouts(0, 2000, 1000));

    const QByteArray bytes("\x41\x13\x42\x11\x43");
    QVERIFY(pty.write(bytes));
    QByteArray received(bytes.size(), '\0');
    QCOMPARE(port.read(received.data(), received.size()), qint64(bytes.size()));
    QCOMPARE(received.toHex(), bytes.toHex());

    QVERIFY(pty.write("\x13"));
    char byte = 0;
    QCOMPARE(port.read(&byte, 1), qint64(1));
    QCOMPARE(byte, '\x13');
    QCOMPARE(port.write("x"), qint64(1));
    QCOMPARE(pty.read(1), QByteArray("x"));

    const QStringList words = sttyWords(port);
    QVERIFY(words.contains(QStringLiteral("-ixon")));
    QVERIFY(words.contains(QStringLiteral("ixoff")));
}

void tst_Serial::exclusiveMark_data()
{
    QTest::addColumn<bool>("holderAlive");

    QTest::newRow("holder-alive") << true;
    QTest::newRow("holder-killed") << false;
}

// The exclusive mark of a terminal outlives a program killed while it held the port, as long
// as anyone keeps the terminal open (here the test, through the master). A mark that no live
// process holds is stale: the port opens. A live holder keeps it.
void tst_Serial::exclusiveMark()
{
    QFETCH(bool, holderAlive);

    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Child holder(pty.slavePath());
    QVERIFY(holder.isReady());
    if (!holderAlive) {
        if (::geteuid() != 0)
            QSKIP("only root opens a terminal that carries the exclusive mark");
        holder.kill();
    }

    Serial port;
    port.setFileName(pty.slavePath());
    QCOMPARE(port.open(), !holderAlive);
    if (holderAlive) {
        QCOMPARE(port.errorString(), qt_error_string(EBUSY));
        return;
    }
    QVERIFY(port.setTimeouts(0, 2000, 1000));
    QCOMPARE(port.write("ok"), qint64(2));
    QCOMPARE(pty.read(2), QByteArray("ok"));
    // Ours now, and given back on close.
    QCOMPARE(openInChild(pty.slavePath(), false), qt_error_string(EBUSY));
    port.close();
    QCOMPARE(openInChild(pty.slavePath(), false), QStringLiteral("opened"));
}

void tst_Serial::lockFiles_data()
{
    QTest::addColumn<QString>("lock"); // what lies in the lock directory beforehand
    QTest::addColumn<bool>("opens");

    QTest::newRow("none") << "none" << true;
    QTest::newRow("live-owner") << "live" << false;
    QTest::newRow("live-owner-binary") << "live-binary" << false;
    QTest::newRow("dead-owner") << "stale" << true;
    QTest::newRow("zombie-owner") << "zombie" << true;
    // Left by an earlier run of this program under the same PID (as PID 1 in a container
    // whose lock directory outlived a restart): no open port of ours holds it.
    QTest::newRow("own-pid-no-port-open") << "own" << true;
    QTest::newRow("no-owner") << "garbage" << true;
    QTest::newRow("no-lock-directory") << "no-directory" << true;
}

// Other serial programs on Linux lock a port by a file "LCK..<name>" in the system's lock
// directory that holds their PID (ten characters and a new line; older ones wrote a binary
// int). A lock of a live program keeps the port busy; a stale one (its owner dead or a
// zombie, or ourselves without an open port that holds it) is replaced by ours, which lives
// while the port is open.
void tst_Serial::lockFiles()
{
    QFETCH(QString, lock);
    QFETCH(bool, opens);

    QDir locks(m_locks.path());
    for (const QString &name : locks.entryList(QDir::Files))
        QVERIFY(locks.remove(name));
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    Child owner;
    QVERIFY(owner.isReady());
    const qint32 pid = owner.pid();
    const QString path = lockFileOf(pty);
    if (lock == QLatin1String("live") || lock == QLatin1String("stale")
        || lock == QLatin1String("zombie"))
        makeFile(path, QByteArray::number(pid).rightJustified(10, ' ') + '\n');
    else if (lock == QLatin1String("own"))
        makeFile(path, QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n');
    else if (lock == QLatin1String("live-binary"))
        makeFile(path, QByteArray(reinterpret_cast<const char *>(&pid), sizeof pid));
    else if (lock == QLatin1String("garbage"))
        makeFile(path, "not a pid\n");
    if (lock == QLatin1String("stale"))
        owner.kill();
    if (lock == QLatin1String("zombie"))
        QVERIFY(owner.makeZombie());
    const QByteArray before = readFile(path);
    const QString missing = m_locks.filePath(QStringLiteral("missing"));
    if (lock == QLatin1String("no-directory"))
        setSerialLockDirectory(QFile::encodeName(missing).toStdString());

    Serial port;
    port.setFileName(pty.slavePath());
    const bool opened = port.open();
    setSerialLockDirectory(QFile::encodeName(m_locks.path()).toStdString());
    QCOMPARE(opened, opens);
    if (!opens) {
        QCOMPARE(port.errorString(), qt_error_string(EBUSY));
        QCOMPARE(readFile(path), before);
        return;
    }
    if (lock == QLatin1String("no-directory")) {
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(locks.entryList(QDir::Files).isEmpty());
    } else {
        QCOMPARE(readFile(path), QByteArray::number(::getpid()).rightJustified(10, ' ') + '\n');
        QCOMPARE(QFileInfo(path).permissions() & QFile::ReadOther, QFile::ReadOther);
        QCOMPARE(locks.entryList(QDir::Files), QStringList { QFileInfo(path).fileName() });
    }
    port.close();
    QVERIFY(!QFileInfo::exists(path));
}

// The lock file is in place before the device is opened, so that a program that honours lock
// files alone cannot take the port between our look at the lock and our own lock. The kernel
// reports both events, in order, to one inotify queue.
void tst_Serial::lockBeforeDevice()
{
    PseudoTerminal pty;
    QVERIFY(pty.isValid());
    const QString lockName = QFileInfo(lockFileOf(pty)).fileName();
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(events != -1);
    const int lockWatch = ::inotify_add_watch(events, QFile::encodeName(m_locks.path()).constData(),
                                              IN_CREATE | IN_MOVED_TO);
    const int deviceWatch =
            ::inotify_add_watch(events, QFile::encodeName(pty.slavePath()).constData(), IN_OPEN);
    QVERIFY(lockWatch != -1 && deviceWatch != -1);

    Serial port;
    port.setFileName(pty.slavePath());
    QVERIFY2(port.open(), qPrintable(port.errorString()));

    // L: our lock file appeared; D: the device was opened.
    QByteArray order;
    alignas(inotify_event) char buffer[8192];
    ssize_t size;
    while ((size = ::read(events, buffer, sizeof buffer)) > 0) {
        for (const char *at = buffer; at < buffer + size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            if (event->wd == deviceWatch && (event->mask & IN_OPEN))
                order += 'D';
            else if (event->wd == lockWatch && event->len > 0
                     && lockName == QLatin1String(event->name))
                order += 'L';
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(events);
    QCOMPARE(order, QByteArray("LD"));
}

QTEST_GUILESS_MAIN(tst_Serial)
#include "tst_serial.moc"
