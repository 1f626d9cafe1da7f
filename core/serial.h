#ifndef SERIAL_H
#define SERIAL_H

#include "core_global.h"

#include <QIODevice>
#include <QScopedPointer>
#include <QStringList>

class SerialPort;

/// \file
/// The serial-port device: Serial.

/// A serial port as a sequential I/O device: exclusive opening by name, line settings,
/// time-outs and synchronous transfers that block the calling thread within those time-outs.
///
/// Like every QIODevice, a port is used from one thread at a time. A failed open, read or
/// write returns false or -1 and leaves the system's error text in errorString(); calls in
/// the wrong state are logged on Qt's warning channel.
class CORE_EXPORT Serial : public QIODevice
{
    Q_OBJECT

public:
    /// The parity bit of each character.
    enum Parity { NoParity = 0, OddParity = 1, EvenParity = 2, MarkParity = 3, SpaceParity = 4 };
    /// The stop bits after each character.
    enum StopBits { OneStopBit = 0, OneAndHalfStopBits = 1, TwoStopBits = 2 };

    /// A closed port without a name.
    explicit Serial(QObject *parent = nullptr);
    /// Closes the port if it is open.
    ~Serial() override;

    /// The names of the serial ports present, each suitable for setFileName().
    static QStringList EnumDevices();

    /// A bare name (COM3, ttyS0) is a port of the system's device namespace (\\.\ on
    /// Windows, /dev elsewhere); a device path (beginning with \\.\ or // on Windows,
    /// holding a slash elsewhere) is used as given. The name takes effect at the next open().
    void setFileName(const QString &name);
    /// The name given to setFileName().
    QString fileName() const;

    /// Opens for reading and writing without the base class's read buffer.
    bool open();
    /// Opens the port named by setFileName() for the access of mode, exclusively: a port that
    /// another program holds (or marks as held) is refused. Returns false with the reason in
    /// errorString(); an open port is not opened again (logged).
    bool open(OpenMode mode) override;
    /// Closes the port and lets go of the hold on it.
    void close() override;

    /// Applies all four or none: a value the port cannot take makes it return false. The port
    /// must be open (a closed one is logged).
    bool setSettings(int baudRate, int dataBits, Parity parity, StopBits stopBits);
    /// In milliseconds. A read of n bytes ends after n + readTotal ms at most, and earlier
    /// when more than readInterval ms pass between two bytes (0: no interval limit); a write
    /// of n bytes waits at most n + writeTotal ms.
    bool setTimeouts(int readInterval, int readTotal, int writeTotal);
    /// Discards what the port has received and not yet delivered.
    void clearInputBuffer();

    /// The bytes received and not yet read.
    qint64 bytesAvailable() const override;
    /// True: a port has no positions to seek to.
    bool isSequential() const override;
    /// The system handle of the open port; all bits set while closed.
    Qt::HANDLE handle() const;

    /// Reads up to maxSize bytes within the read time-outs; the count read, or -1 with the
    /// reason in errorString().
    qint64 readData(char *data, qint64 maxSize) override;
    /// Writes size bytes within the write time-out; the count written, or -1 with the reason
    /// in errorString().
    qint64 writeData(const char *data, qint64 size) override;

private:
    Q_DISABLE_COPY(Serial)

    QString m_fileName;
    // The system handle with whatever the platform keeps beside it.
    const QScopedPointer<SerialPort> m_port;
};

#endif // SERIAL_H
