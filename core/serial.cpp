#include "serial.h"
#include "serial_p.h"

Serial::Serial(QObject *parent)
    : QIODevice(parent)
    , m_port(SerialBackend::create())
{ }

Serial::~Serial()
{
    if (isOpen())
        close();
}

QStringList Serial::EnumDevices()
{
    return serialPortNames(QString());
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
    QString error;
    if (!m_port->open(SerialBackend::devicePath(m_fileName), mode, &error)) {
        setErrorString(error);
        return false;
    }
    return QIODevice::open(mode);
}

void Serial::close()
{
    QIODevice::close();
    m_port->close();
}

bool Serial::setSettings(int baudRate, int dataBits, Parity parity, StopBits stopBits)
{
    if (!isOpen()) {
        qWarning("Serial::setSettings: File is not open");
        return false;
    }
    if (baudRate <= 0 || dataBits < 5 || dataBits > 8 || parity < NoParity || parity > SpaceParity
        || stopBits < OneStopBit || stopBits > TwoStopBits) {
        return false;
    }
    return m_port->setSettings(baudRate, dataBits, parity, stopBits);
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
    QString error;
    const qint64 count = m_port->read(data, maxSize, &error);
    if (!error.isEmpty())
        setErrorString(error);
    return count;
}

qint64 Serial::writeData(const char *data, qint64 size)
{
    QString error;
    const qint64 count = m_port->write(data, size, &error);
    if (!error.isEmpty())
        setErrorString(error);
    return count;
}
