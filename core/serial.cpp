/*
 * Serial is a QIODevice that hands every port operation to a platform SerialPort object made by
 * SerialPort::create() and owned from construction on. The name given to setFileName() is only
 * stored; it becomes a device path through SerialPort::devicePath() at each open(). The platform
 * layer reports failure through a std::string, which is copied into errorString(). The base class
 * is marked open only after the platform port has opened, so isOpen() holds exactly while a handle
 * exists.
 */
#include "serial.h"
#include "serial_p.h"
#include "serialport_p.h"

#include <string>

// The platform layer takes the device control block's codes, which the enumerations carry.
static_assert(Serial::NoParity == 0 && Serial::OddParity == 1 && Serial::EvenParity == 2
                      && Serial::MarkParity == 3 && Serial::SpaceParity == 4,
              "parity codes");
static_assert(Serial::OneStopBit == 0 && Serial::OneAndHalfStopBits == 1
                      && Serial::TwoStopBits == 2,
              "stop-bit codes");

namespace {

QStringList toStringList(const std::vector<std::string> &names)
{
    QStringList list;
    list.reserve(int(names.size()));
    for (const std::string &name : names)
        list.append(QString::fromStdString(name));
    return list;
}

} // namespace

QStringList serialPortNames(const QString &root)
{
    return toStringList(SerialPort::portNames(root.toStdString()));
}

Serial::Serial(QObject *parent)
    : QIODevice(parent)
    , m_port(SerialPort::create().release())
{ }

Serial::~Serial()
{
    if (isOpen())
        close();
}

QStringList Serial::EnumDevices()
{
    return toStringList(SerialPort::portNames(std::string()));
}

void Serial::setFileName(const QString &name)
{
    m_fileName = name;
}

QString Serial::fileName() const
{
    return m_fileName;
}

bool Serial::open()
{
    return open(ReadWrite | Unbuffered);
}

bool Serial::open(OpenMode mode)
{
    if (isOpen()) {
        qWarning("Serial::open: Serial (%s) is already open", qUtf8Printable(m_fileName));
        return false;
    }
    // ReadOnly and WriteOnly map one to one; ReadWrite carries both bits and so asks for both
    // accesses.
    const int access = (mode & ReadOnly ? SerialPort::ReadAccess : 0)
            | (mode & WriteOnly ? SerialPort::WriteAccess : 0);
    std::string error;
    if (!m_port->open(SerialPort::devicePath(m_fileName.toStdString()), access, &error)) {
        setErrorString(QString::fromStdString(error));
        return false;
    }
    // Reached only with the port held, so a failed platform open leaves the device closed.
    return QIODevice::open(mode);
}

void Serial::close()
{
    // The base class closes first and emits aboutToClose() while the port can still be used.
    QIODevice::close();
    m_port->close();
}

bool Serial::setSettings(int baudRate, int dataBits, Parity parity, StopBits stopBits)
{
    if (!isOpen()) {
        qWarning("Serial::setSettings: File is not open");
        return false;
    }
    // Checked here, before the platform sees the values: data bits outside 5 to 8 (9, say) return
    // false and leave the line as it was.
    if (baudRate <= 0 || dataBits < 5 || dataBits > 8 || parity < NoParity || parity > SpaceParity
        || stopBits < OneStopBit || stopBits > TwoStopBits) {
        return false;
    }
    return m_port->setSettings({ baudRate, dataBits, parity, stopBits });
}

bool Serial::setTimeouts(int readInterval, int readTotal, int writeTotal)
{
    if (readInterval < 0 || readTotal < 0 || writeTotal < 0)
        return false;
    return m_port->setTimeouts({ readInterval, readTotal, writeTotal });
}

void Serial::clearInputBuffer()
{
    m_port->clearInput();
}

qint64 Serial::bytesAvailable() const
{
    // The platform's count plus anything in the base class's buffer, which stays empty when opened
    // through open() without a mode.
    return m_port->bytesWaiting() + QIODevice::bytesAvailable();
}

bool Serial::isSequential() const
{
    return true;
}

Qt::HANDLE Serial::handle() const
{
    return m_port->handle();
}

qint64 Serial::readData(char *data, qint64 maxSize)
{
    std::string error;
    const qint64 count = m_port->read(data, maxSize, &error);
    // The count can be short of maxSize without an error, when a time-out ends the transfer.
    if (!error.empty())
        setErrorString(QString::fromStdString(error));
    return count;
}

qint64 Serial::writeData(const char *data, qint64 size)
{
    std::string error;
    const qint64 count = m_port->write(data, size, &error);
    if (!error.empty())
        setErrorString(QString::fromStdString(error));
    return count;
}
