#ifndef SERIAL_H
#define SERIAL_H

#include "core_global.h"

#include <QIODevice>
#include <QScopedPointer>
#include <QStringList>

class SerialPort;

// A serial port as a sequential I/O device: exclusive opening by name, line settings,
// time-outs and synchronous transfers that block the calling thread within those time-outs.
class CORE_EXPORT Serial : public QIODevice
{
    Q_OBJECT

public:
    enum Parity { NoParity = 0, OddParity = 1, EvenParity = 2, MarkParity = 3, SpaceParity = 4 };
    enum StopBits { OneStopBit = 0, OneAndHalfStopBits = 1, TwoStopBits = 2 };

    explicit Serial(QObject *parent = nullptr);
    ~Serial() override;

    // The names of the serial ports present, each suitable for setFileName().
    static QStringList EnumDevices();

    // A bare name (COM3, ttyS0) is a port of the system's device namespace (\\.\ on
    // Windows, /dev elsewhere); a device path (beginning with \\.\ or // on Windows,
    // holding a slash elsewhere) is used as given. The name takes effect at the next open().
    void setFileName(const QString &name);
    QString fileName() const;

    // Opens for reading and writing without the base class's read buffer.
    bool open();
    bool open(OpenMode mode) override;
    void close() override;

    // Applies all four or none: a value the port cannot take makes it return false.
    bool setSettings(int baudRate, int dataBits, Parity parity, StopBits stopBits);
    // In milliseconds. A read of n bytes ends after n + readTotal ms at most, and earlier
    // when more than readInterval ms pass between two bytes (0: no interval limit); a write
    // of n bytes waits at most n + writeTotal ms.
    bool setTimeouts(int readInterval, int readTotal, int writeTotal);
    // Discards what the port has received and not yet delivered.
    void clearInputBuffer();

    qint64 bytesAvailable() const override;
    bool isSequential() const override;
    // The system handle of the open port; all bits set while closed.
    Qt::HANDLE handle() const;

    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    Q_DISABLE_COPY(Serial)

    QString m_fileName;
    // The system handle with whatever the platform keeps beside it.
    const QScopedPointer<SerialPort> m_port;
};

#endif // SERIAL_H
