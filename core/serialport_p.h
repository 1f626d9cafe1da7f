#ifndef SERIALPORT_P_H
#define SERIALPORT_P_H

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The platform layer under Serial, in plain C++ so that each system's file builds and is tested
// without the toolkit. Serial checks state and arguments and keeps the error string; each
// system implements this in its own files (serial_unix.cpp and serialportinfo_unix.cpp,
// serial_win.cpp and serialportinfo_win.cpp). Texts are UTF-8.
// Failures come back as the system's text in *error, which is left alone on success.
class SerialPort
{
public:
    enum Access { ReadAccess = 1, WriteAccess = 2 };

    // A transfer moves at most what a 32-bit signed count holds, on every system alike.
    static constexpr std::int64_t maxTransfer = std::numeric_limits<std::int32_t>::max();

    // Parity and stop bits carry the codes of the Windows device control block, as Serial's
    // enumerations do: parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits 0 one,
    // 1 one and a half, 2 two.
    struct LineSettings
    {
        int baudRate = 0;
        int dataBits = 0;
        int parity = 0;
        int stopBits = 0;
    };

    // In milliseconds, none negative. A read of n bytes ends after n + readTotal ms at most,
    // and earlier when more than readInterval ms pass between two bytes (0: no interval
    // limit); a write of n bytes waits at most n + writeTotal ms.
    struct Timeouts
    {
        int readInterval = 0;
        int readTotal = 0;
        int writeTotal = 0;
    };

    static std::unique_ptr<SerialPort> create();
    // The path open() takes for a port name.
    static std::string devicePath(const std::string &name);
    // The names of the ports present, in the order the system lists them. root is where the
    // list is read from, empty for the system's own: a directory standing for / on Unix, a
    // registry key under HKEY_CURRENT_USER standing for HKEY_LOCAL_MACHINE on Windows.
    static std::vector<std::string> portNames(const std::string &root);

    SerialPort() = default;
    SerialPort(const SerialPort &) = delete;
    SerialPort &operator=(const SerialPort &) = delete;
    virtual ~SerialPort() = default;

    // access: ReadAccess, WriteAccess or both.
    virtual bool open(const std::string &path, int access, std::string *error) = 0;
    virtual void close() = 0;
    // The system handle; all bits set while closed.
    virtual void *handle() const = 0;

    // All four or none: false when the port cannot take them.
    virtual bool setSettings(const LineSettings &settings) = 0;
    virtual bool setTimeouts(const Timeouts &timeouts) = 0;
    // Discards what the port has received and not yet delivered.
    virtual void clearInput() = 0;
    // The bytes received and not yet delivered; 0 when that cannot be known.
    virtual std::int64_t bytesWaiting() const = 0;

    // Synchronous transfers within the time-outs, of at most maxTransfer bytes; the count
    // moved, never -1.
    virtual std::int64_t read(char *data, std::int64_t maxSize, std::string *error) = 0;
    virtual std::int64_t write(const char *data, std::int64_t size, std::string *error) = 0;
};

#endif // SERIALPORT_P_H
