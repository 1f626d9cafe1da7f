#include "serial_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

// termios2 with BOTHER carries any baud rate; <termios.h> cannot be included beside it, so
// every terminal call here goes through ioctl().
#include <asm/termbits.h>
#include <linux/serial.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr int invalidFd = -1;

// A transfer moves at most what a 32-bit count holds, on every system alike.
constexpr qint64 maxTransfer = std::numeric_limits<qint32>::max();

template<typename Call>
auto retryOnSignal(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// Binary transfers: the line discipline must neither edit, echo nor translate, nor take XON
// and XOFF out of the data for output flow control, and a read must see each byte as it
// arrives. Line settings and the other flow control stay as they are.
void makeRaw(termios2 *tio)
{
    tio->c_iflag &= ~(IXON | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL | BRKINT);
    tio->c_oflag &= ~OPOST;
    tio->c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    tio->c_cflag |= CREAD | CLOCAL;
    // A minimum of 1 keeps poll() honest: with 0 some kernels report input always ready.
    tio->c_cc[VMIN] = 1;
    tio->c_cc[VTIME] = 0;
}

// Whether the descriptors listed in dir (a process's "/proc/<pid>/fd/") open the character
// device, leaving out the descriptor named skip. One that cannot be listed may.
bool opensDevice(const std::string &dir, dev_t device, const std::string &skip)
{
    DIR *const descriptors = ::opendir(dir.c_str());
    if (!descriptors)
        return errno != ENOENT; // a process that just ended holds nothing
    bool found = false;
    while (const dirent *entry = ::readdir(descriptors)) {
        struct stat target;
        if (entry->d_name[0] != '.' && entry->d_name != skip
            && ::stat((dir + entry->d_name).c_str(), &target) == 0 && S_ISCHR(target.st_mode)
            && target.st_rdev == device) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

// Whether any process holds the terminal of fd open through another descriptor. The
// exclusive mark outlives a program killed while it held the port, as long as anyone keeps
// the terminal open; with no live holder the mark is stale. Only root, which can open a
// marked terminal at all, sees every process's descriptors.
bool heldElsewhere(int fd)
{
    struct stat own;
    DIR *const processes = ::fstat(fd, &own) == 0 ? ::opendir("/proc") : nullptr;
    if (!processes)
        return true;
    const std::string self = std::to_string(::getpid());
    bool held = false;
    while (const dirent *process = ::readdir(processes)) {
        if (process->d_name[0] < '1' || process->d_name[0] > '9')
            continue;
        const std::string skip = self == process->d_name ? std::to_string(fd) : std::string();
        if (opensDevice(std::string("/proc/") + process->d_name + "/fd/", own.st_rdev, skip)) {
            held = true;
            break;
        }
    }
    ::closedir(processes);
    return held;
}

// The lock files of serial programs on Linux: "LCK.." and the device's base name in the
// system's lock directory, holding the owner's PID as ten characters and a new line (older
// programs wrote a binary int).
std::string &lockDirectory()
{
    static std::string directory = [] {
        for (const char *candidate : { "/var/lock", "/run/lock" }) {
            struct stat info;
            if (::stat(candidate, &info) == 0 && S_ISDIR(info.st_mode))
                return std::string(candidate);
        }
        return std::string();
    }();
    return directory;
}

// The lock file of a device, its links followed (a by-id name locks the device it names);
// empty without a lock directory.
std::string lockFilePath(const char *device)
{
    char *const real = ::realpath(device, nullptr);
    std::string name = real ? real : device;
    std::free(real);
    name.erase(0, name.rfind('/') + 1);
    if (lockDirectory().empty() || name.empty())
        return std::string();
    return lockDirectory() + "/LCK.." + name;
}

// The PID that a lock file names: 0 when there is none or it names none, -1 when it cannot
// be read.
pid_t lockOwner(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd == invalidFd)
        return path.empty() || errno == ENOENT ? 0 : -1;
    char text[32] = {};
    const ssize_t size = retryOnSignal([&] { return ::read(fd, text, sizeof text - 1); });
    ::close(fd);
    std::int32_t binary = 0;
    const auto isText = [](char c) { return (c >= ' ' && c <= '~') || c == '\n' || c == '\t'; };
    if (size == sizeof binary && !std::all_of(text, text + size, isText))
        std::memcpy(&binary, text, sizeof binary);
    else if (size > 0)
        binary = std::int32_t(std::clamp(std::strtol(text, nullptr, 10), 0L, long(INT32_MAX)));
    return pid_t(std::max(binary, 0));
}

// Whether a lock file keeps the device from us: its owner lives, or nobody can tell.
bool lockHeld(const std::string &path)
{
    const pid_t owner = lockOwner(path);
    return owner == -1 || (owner > 0 && (::kill(owner, 0) == 0 || errno == EPERM));
}

// Writes our lock in full under a temporary name and links it into place, so that nobody
// reads it half written and no lock that appeared meanwhile is replaced; a stale lock goes
// first. The path created, or empty where the directory does not let us.
std::string createLockFile(const std::string &path)
{
    if (path.empty())
        return path;
    if (!lockHeld(path))
        ::unlink(path.c_str());
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd == invalidFd)
        return std::string();
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    const bool written = ::write(fd, text, size_t(length)) == length && ::fchmod(fd, 0644) == 0;
    ::close(fd);
    const bool linked = written && ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    return linked ? path : std::string();
}

void removeLockFile(std::string *path)
{
    if (!path->empty() && lockOwner(*path) == ::getpid())
        ::unlink(path->c_str());
    path->clear();
}

// Makes a freshly opened terminal ours alone and binary: 0, or the reason it cannot be.
int claimTerminal(int fd)
{
    // TIOCEXCL turns away later openers, but not root. An flock on the open file stops root
    // as well, and it dies with the descriptor, so a crash leaves no stale lock behind. Root
    // would also get past another program's TIOCEXCL, so that is asked for first.
    if (::flock(fd, LOCK_EX | LOCK_NB) == -1)
        return errno == EWOULDBLOCK ? EBUSY : errno;
    termios2 tio;
    if (::ioctl(fd, TCGETS2, &tio) == -1)
        return errno;
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0 && heldElsewhere(fd))
        return EBUSY;
    if (::ioctl(fd, TIOCEXCL) == -1)
        return errno;
    makeRaw(&tio);
    return ::ioctl(fd, TCSETS2, &tio) == -1 ? errno : 0;
}

tcflag_t speedCode(int baudRate)
{
    static const struct
    {
        int rate;
        tcflag_t code;
    } standard[] = {
        { 50, B50 },           { 75, B75 },           { 110, B110 },         { 134, B134 },
        { 150, B150 },         { 200, B200 },         { 300, B300 },         { 600, B600 },
        { 1200, B1200 },       { 1800, B1800 },       { 2400, B2400 },       { 4800, B4800 },
        { 9600, B9600 },       { 19200, B19200 },     { 38400, B38400 },     { 57600, B57600 },
        { 115200, B115200 },   { 230400, B230400 },   { 460800, B460800 },   { 500000, B500000 },
        { 576000, B576000 },   { 921600, B921600 },   { 1000000, B1000000 }, { 1152000, B1152000 },
        { 1500000, B1500000 }, { 2000000, B2000000 }, { 2500000, B2500000 }, { 3000000, B3000000 },
        { 3500000, B3500000 }, { 4000000, B4000000 },
    };
    for (const auto &entry : standard) {
        if (entry.rate == baudRate)
            return entry.code;
    }
    return BOTHER;
}

tcflag_t parityFlags(Serial::Parity parity)
{
    switch (parity) {
    case Serial::NoParity:
        return 0;
    case Serial::OddParity:
        return PARENB | PARODD;
    case Serial::EvenParity:
        return PARENB;
    case Serial::MarkParity:
        return PARENB | PARODD | CMSPAR;
    case Serial::SpaceParity:
        return PARENB | CMSPAR;
    }
    return 0;
}

timespec toTimespec(nanoseconds span)
{
    const auto ns = std::max<nanoseconds::rep>(span.count(), 0);
    return { time_t(ns / 1000000000), long(ns % 1000000000) };
}

class UnixSerial final : public SerialBackend
{
public:
    UnixSerial() = default;
    ~UnixSerial() override { close(); }

    bool open(const QString &path, QIODevice::OpenMode mode, QString *error) override;
    void close() override;
    Qt::HANDLE handle() const override;

    bool setSettings(int baudRate, int dataBits, Serial::Parity parity,
                     Serial::StopBits stopBits) override;
    bool setTimeouts(const Timeouts &timeouts) override;
    void clearInput() override;
    qint64 bytesWaiting() const override;

    qint64 read(char *data, qint64 maxSize, QString *error) override;
    qint64 write(const char *data, qint64 size, QString *error) override;

private:
    Q_DISABLE_COPY(UnixSerial)

    int waitFor(short events, Clock::time_point deadline, QString *error) const;
    void drainOutput(Clock::time_point deadline) const;

    int m_fd = invalidFd;
    // The system keeps no time-outs of its own for a descriptor; they live here.
    Timeouts m_timeouts;
    std::string m_lockFile; // ours while open, where the lock directory lets us
};

bool UnixSerial::open(const QString &path, QIODevice::OpenMode mode, QString *error)
{
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    switch (mode & QIODevice::ReadWrite) {
    case QIODevice::ReadOnly:
        flags |= O_RDONLY;
        break;
    case QIODevice::WriteOnly:
        flags |= O_WRONLY;
        break;
    case QIODevice::ReadWrite:
        flags |= O_RDWR;
        break;
    default:
        *error = qt_error_string(EINVAL);
        return false;
    }

    const QByteArray encoded = QFile::encodeName(path);
    const std::string lockFile = lockFilePath(encoded.constData());
    if (lockHeld(lockFile)) {
        *error = qt_error_string(EBUSY);
        return false;
    }
    const int fd = retryOnSignal([&] { return ::open(encoded.constData(), flags); });
    if (fd == invalidFd) {
        *error = qt_error_string(errno);
        return false;
    }

    const int code = claimTerminal(fd);
    if (code != 0) {
        ::close(fd);
        *error = qt_error_string(code);
        return false;
    }

    m_fd = fd;
    m_timeouts = Timeouts();
    m_lockFile = createLockFile(lockFile);
    return true;
}

void UnixSerial::close()
{
    if (m_fd == invalidFd)
        return;
    // The exclusive flag belongs to the terminal, which may outlive this descriptor.
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    m_fd = invalidFd;
    removeLockFile(&m_lockFile);
}

Qt::HANDLE UnixSerial::handle() const
{
    return reinterpret_cast<Qt::HANDLE>(static_cast<qintptr>(m_fd));
}

bool UnixSerial::setSettings(int baudRate, int dataBits, Serial::Parity parity,
                             Serial::StopBits stopBits)
{
    // Termios has no one and a half stop bits. An 8250 sends them for two stop bits with five
    // data bits, but other drivers send two, so they cannot be asked for reliably.
    if (stopBits == Serial::OneAndHalfStopBits)
        return false;

    termios2 old;
    if (::ioctl(m_fd, TCGETS2, &old) == -1)
        return false;

    static const tcflag_t sizes[] = { CS5, CS6, CS7, CS8 };
    const tcflag_t line = sizes[dataBits - 5] | parityFlags(parity)
            | (stopBits == Serial::TwoStopBits ? CSTOPB : 0);
    const tcflag_t lineMask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

    termios2 tio = old;
    makeRaw(&tio);
    // No output flow control by CTS or XON/XOFF; termios ties RTS to CTS, so input flow
    // control by RTS goes with it.
    tio.c_iflag &= ~IXON;
    tio.c_cflag &= ~(lineMask | CRTSCTS | CBAUD | CIBAUD);
    tio.c_cflag |= line | speedCode(baudRate);
    tio.c_ispeed = tio.c_ospeed = speed_t(baudRate);
    if (::ioctl(m_fd, TCSETS2, &tio) == -1)
        return false;

    // Drivers take what they cannot do without complaint and report what they did instead
    // (a pseudo terminal keeps eight data bits and no parity). Read back and refuse a
    // substitute; a rate within 1% is what the hardware's divisor gives.
    termios2 now;
    const bool taken = ::ioctl(m_fd, TCGETS2, &now) == 0 && (now.c_cflag & lineMask) == line
            && qAbs(qint64(now.c_ospeed) - baudRate) * 100 <= baudRate;
    if (!taken)
        ::ioctl(m_fd, TCSETS2, &old);
    return taken;
}

bool UnixSerial::setTimeouts(const Timeouts &timeouts)
{
    if (m_fd == invalidFd)
        return false;
    m_timeouts = timeouts;
    return true;
}

void UnixSerial::clearInput()
{
    if (m_fd != invalidFd)
        ::ioctl(m_fd, TCFLSH, TCIFLUSH);
}

qint64 UnixSerial::bytesWaiting() const
{
    int count = 0;
    if (m_fd == invalidFd || ::ioctl(m_fd, FIONREAD, &count) == -1)
        return 0;
    return count;
}

// 1 when an event arrived, 0 at the deadline, -1 with *error set when the port failed.
int UnixSerial::waitFor(short events, Clock::time_point deadline, QString *error) const
{
    pollfd entry = { m_fd, events, 0 };
    forever {
        const timespec left = toTimespec(deadline - Clock::now());
        const int result = ::ppoll(&entry, 1, &left, nullptr);
        if (result > 0)
            break;
        if (result == 0)
            return 0;
        if (errno != EINTR) {
            *error = qt_error_string(errno);
            return -1;
        }
    }
    if (entry.revents & events)
        return 1;
    *error = qt_error_string(entry.revents & POLLNVAL ? EBADF : EIO);
    return -1;
}

qint64 UnixSerial::read(char *data, qint64 maxSize, QString *error)
{
    const qint64 wanted = qMin(maxSize, maxTransfer);
    const Clock::time_point total =
            Clock::now() + milliseconds(qMax<qint64>(wanted, 0) + m_timeouts.readTotal);
    Clock::time_point lastByte;
    qint64 count = 0;
    while (count < wanted) {
        const ssize_t n = ::read(m_fd, data + count, size_t(wanted - count));
        if (n > 0) {
            count += n;
            lastByte = Clock::now();
            continue;
        }
        if (n == 0) {
            // In raw mode only a hung-up terminal (an adapter unplugged) reads as end of file.
            *error = qt_error_string(EIO);
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            *error = qt_error_string(errno);
            break;
        }
        Clock::time_point deadline = total;
        if (count > 0 && m_timeouts.readInterval > 0)
            deadline = std::min(deadline, lastByte + milliseconds(m_timeouts.readInterval));
        if (waitFor(POLLIN, deadline, error) <= 0)
            break;
    }
    return count;
}

qint64 UnixSerial::write(const char *data, qint64 size, QString *error)
{
    const qint64 wanted = qMin(size, maxTransfer);
    const Clock::time_point deadline =
            Clock::now() + milliseconds(qMax<qint64>(wanted, 0) + m_timeouts.writeTotal);
    qint64 count = 0;
    while (count < wanted) {
        const ssize_t n = ::write(m_fd, data + count, size_t(wanted - count));
        if (n > 0) {
            count += n;
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1 && errno != EAGAIN) {
            *error = qt_error_string(errno);
            return count;
        }
        if (waitFor(POLLOUT, deadline, error) <= 0)
            return count;
    }
    if (count > 0)
        drainOutput(deadline);
    return count;
}

// A write is synchronous: the bytes have left the driver when it returns, unless the write
// time-out passes first (they are then sent later, not lost). termios' own drain call
// cannot be bounded, so the output queue is watched instead.
void UnixSerial::drainOutput(Clock::time_point deadline) const
{
    termios2 tio;
    const qint64 rate = ::ioctl(m_fd, TCGETS2, &tio) == 0 && tio.c_ospeed > 0 ? tio.c_ospeed : 0;
    // About ten bits a character; one millisecond where the rate is unknown.
    const nanoseconds perByte(rate > 0 ? 10 * 1000000000LL / rate : 1000000LL);
    forever {
        int queued = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &queued) == -1 || queued <= 0)
            return;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return;
        const nanoseconds step =
                std::clamp<nanoseconds>(perByte * queued, microseconds(200), milliseconds(50));
        const timespec pause = toTimespec(std::min<nanoseconds>(step, deadline - now));
        ::nanosleep(&pause, nullptr);
    }
}

// Serial-core ports name their UART type in sysfs, and a slot that no hardware answers is
// PORT_UNKNOWN; reading the type there spares opening the port, which would raise its
// modem lines. Kernels without that attribute are asked through the 8250 port itself.
bool isPresent(const QString &ttyDir, const QString &devicePath)
{
    QFile type(ttyDir + QLatin1String("/type"));
    if (type.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const int code = type.readAll().trimmed().toInt(&ok);
        return ok && code != PORT_UNKNOWN;
    }
    const QFileInfo driver(ttyDir + QLatin1String("/device/driver"));
    if (QFileInfo(driver.symLinkTarget()).fileName() != QLatin1String("serial8250"))
        return true;

    const QByteArray encoded = QFile::encodeName(devicePath);
    const int fd = ::open(encoded.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == invalidFd)
        return errno == EBUSY; // held by another program, so it is there
    serial_struct info = {};
    const bool answers = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return answers;
}

// ttyS2 before ttyS10.
bool naturalLess(const QString &a, const QString &b)
{
    const auto split = [](const QString &name) {
        int digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        return std::make_pair(name.left(digits), name.mid(digits).toULongLong());
    };
    const auto keyA = split(a);
    const auto keyB = split(b);
    return keyA != keyB ? keyA < keyB : a < b;
}

} // namespace

// Where the lock files go; the tests point it at a directory of their own. Exported for them
// alone, and declared nowhere else.
__attribute__((visibility("default"))) void setSerialLockDirectory(const std::string &dir)
{
    lockDirectory() = dir;
}

SerialBackend *SerialBackend::create()
{
    return new UnixSerial;
}

QString SerialBackend::devicePath(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return name;
    return QLatin1String("/dev/") + name;
}

QStringList serialPortNames(const QString &root)
{
    const QDir ttys(root + QLatin1String("/sys/class/tty"));
    const QString devices = root + QLatin1String("/dev/");
    QStringList names;
    const QStringList entries = ttys.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        const QString dir = ttys.filePath(name);
        // Virtual consoles and pseudo terminals have no device behind them.
        if (QFileInfo::exists(dir + QLatin1String("/device")) && isPresent(dir, devices + name))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}
