#include "seriallock_unix_p.h"
#include "serialport_p.h"
#include "serialport_unix_p.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// termios2 with BOTHER carries any baud rate; <termios.h> cannot be included beside it, so
// every terminal call here goes through ioctl().
#include <asm/termbits.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

std::string errorText(int code)
{
    return std::strerror(code);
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
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0 && terminalHeldElsewhere(fd))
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

// Parity codes as the settings carry them: none, odd, even, mark, space.
tcflag_t parityFlags(int parity)
{
    static const tcflag_t flags[] = { 0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR,
                                      PARENB | CMSPAR };
    return parity >= 0 && parity < 5 ? flags[parity] : 0;
}

constexpr int oneAndHalfStopBits = 1;
constexpr int twoStopBits = 2;

timespec toTimespec(nanoseconds span)
{
    const auto ns = std::max<nanoseconds::rep>(span.count(), 0);
    return { time_t(ns / 1000000000), long(ns % 1000000000) };
}

class UnixSerial final : public SerialPort
{
public:
    UnixSerial() = default;
    ~UnixSerial() override { close(); }

    bool open(const std::string &path, int access, std::string *error) override;
    void close() override;
    void *handle() const override;

    bool setSettings(const LineSettings &settings) override;
    bool setTimeouts(const Timeouts &timeouts) override;
    void clearInput() override;
    std::int64_t bytesWaiting() const override;

    std::int64_t read(char *data, std::int64_t maxSize, std::string *error) override;
    std::int64_t write(const char *data, std::int64_t size, std::string *error) override;

private:
    int waitFor(short events, Clock::time_point deadline, std::string *error) const;
    void drainOutput(Clock::time_point deadline) const;

    int m_fd = invalidFd;
    // The system keeps no time-outs of its own for a descriptor; they live here.
    Timeouts m_timeouts;
    SerialLockFile m_lock; // ours while open, where the lock directory lets us
};

bool UnixSerial::open(const std::string &path, int access, std::string *error)
{
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    switch (access & (ReadAccess | WriteAccess)) {
    case ReadAccess:
        flags |= O_RDONLY;
        break;
    case WriteAccess:
        flags |= O_WRONLY;
        break;
    case ReadAccess | WriteAccess:
        flags |= O_RDWR;
        break;
    default:
        *error = errorText(EINVAL);
        return false;
    }

    if (!m_lock.lock(path)) {
        *error = errorText(EBUSY);
        return false;
    }
    const int fd = retryOnSignal([&] { return ::open(path.c_str(), flags); });
    const int code = fd == invalidFd ? errno : claimTerminal(fd);
    if (code != 0) {
        if (fd != invalidFd)
            ::close(fd);
        m_lock.unlock();
        *error = errorText(code);
        return false;
    }

    m_fd = fd;
    m_timeouts = Timeouts();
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
    m_lock.unlock();
}

void *UnixSerial::handle() const
{
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(m_fd));
}

bool UnixSerial::setSettings(const LineSettings &settings)
{
    const int baudRate = settings.baudRate;
    // Termios has no one and a half stop bits. An 8250 sends them for two stop bits with five
    // data bits, but other drivers send two, so they cannot be asked for reliably.
    if (settings.stopBits == oneAndHalfStopBits)
        return false;

    termios2 old;
    if (::ioctl(m_fd, TCGETS2, &old) == -1)
        return false;

    static const tcflag_t sizes[] = { CS5, CS6, CS7, CS8 };
    const tcflag_t line = sizes[settings.dataBits - 5] | parityFlags(settings.parity)
            | (settings.stopBits == twoStopBits ? CSTOPB : 0);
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
            && std::abs(std::int64_t(now.c_ospeed) - baudRate) * 100 <= baudRate;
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

std::int64_t UnixSerial::bytesWaiting() const
{
    int count = 0;
    if (m_fd == invalidFd || ::ioctl(m_fd, FIONREAD, &count) == -1)
        return 0;
    return count;
}

// 1 when an event arrived, 0 at the deadline, -1 with *error set when the port failed.
int UnixSerial::waitFor(short events, Clock::time_point deadline, std::string *error) const
{
    pollfd entry = { m_fd, events, 0 };
    for (;;) {
        const timespec left = toTimespec(deadline - Clock::now());
        const int result = ::ppoll(&entry, 1, &left, nullptr);
        if (result > 0)
            break;
        if (result == 0)
            return 0;
        if (errno != EINTR) {
            *error = errorText(errno);
            return -1;
        }
    }
    if (entry.revents & events)
        return 1;
    *error = errorText(entry.revents & POLLNVAL ? EBADF : EIO);
    return -1;
}

std::int64_t UnixSerial::read(char *data, std::int64_t maxSize, std::string *error)
{
    const std::int64_t wanted = std::min(maxSize, maxTransfer);
    const Clock::time_point total =
            Clock::now() + milliseconds(std::max<std::int64_t>(wanted, 0) + m_timeouts.readTotal);
    Clock::time_point lastByte;
    std::int64_t count = 0;
    while (count < wanted) {
        const ssize_t n = ::read(m_fd, data + count, size_t(wanted - count));
        if (n > 0) {
            count += n;
            lastByte = Clock::now();
            continue;
        }
        if (n == 0) {
            // In raw mode only a hung-up terminal (an adapter unplugged) reads as end of file.
            *error = errorText(EIO);
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            *error = errorText(errno);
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

std::int64_t UnixSerial::write(const char *data, std::int64_t size, std::string *error)
{
    const std::int64_t wanted = std::min(size, maxTransfer);
    const Clock::time_point deadline =
            Clock::now() + milliseconds(std::max<std::int64_t>(wanted, 0) + m_timeouts.writeTotal);
    std::int64_t count = 0;
    while (count < wanted) {
        const ssize_t n = ::write(m_fd, data + count, size_t(wanted - count));
        if (n > 0) {
            count += n;
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1 && errno != EAGAIN) {
            *error = errorText(errno);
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
    const std::int64_t rate =
            ::ioctl(m_fd, TCGETS2, &tio) == 0 && tio.c_ospeed > 0 ? tio.c_ospeed : 0;
    // About ten bits a character; one millisecond where the rate is unknown.
    const nanoseconds perByte(rate > 0 ? 10 * 1000000000LL / rate : 1000000LL);
    for (;;) {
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
} // namespace

std::unique_ptr<SerialPort> SerialPort::create()
{
    return std::make_unique<UnixSerial>();
}
