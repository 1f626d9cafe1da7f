#ifndef SERIAL_P_H
#define SERIAL_P_H

#include "serial.h"

// The platform layer under Serial. Serial checks state and arguments and keeps the error
// string; each system implements this contract in its own file (serial_unix.cpp). Failures
// come back as the system's text in *error, which is left alone on success.
class SerialBackend
{
public:
    struct Timeouts
    {
        int readInterval = 0;
        int readTotal = 0;
        int writeTotal = 0;
    };

    static SerialBackend *create();
    // The path open() takes for a port name.
    static QString devicePath(const QString &name);

    virtual ~SerialBackend() = default;

    virtual bool open(const QString &path, QIODevice::OpenMode mode, QString *error) = 0;
    virtual void close() = 0;
    virtual Qt::HANDLE handle() const = 0;

    virtual bool setSettings(int baudRate, int dataBits, Serial::Parity parity,
                             Serial::StopBits stopBits) = 0;
    virtual bool setTimeouts(const Timeouts &timeouts) = 0;
    virtual void clearInput() = 0;
    virtual qint64 bytesWaiting() const = 0;

    // Synchronous transfers within the time-outs; the count moved, never -1.
    virtual qint64 read(char *data, qint64 maxSize, QString *error) = 0;
    virtual qint64 write(const char *data, qint64 size, QString *error) = 0;
};

// The names of the serial ports present, found below root, the directory the system's device
// tree is read from (the real system for an empty root). Exported so that tests can point it
// at a fake tree.
CORE_EXPORT QStringList serialPortNames(const QString &root);

#endif // SERIAL_P_H
