#ifndef SERIALLOCK_UNIX_P_H
#define SERIALLOCK_UNIX_P_H

#include <string>

// How the serial port's Unix layer keeps other programs off a port it holds and finds a port
// that one of them holds: the lock files of serial programs and the terminal's holders.

// The lock file "LCK..<device>" in the system's lock directory, held by this process: taken
// before the device is opened, so that a program that honours lock files alone cannot take
// the port meanwhile, and removed when the port is closed.
class SerialLockFile
{
public:
    SerialLockFile() = default;
    SerialLockFile(const SerialLockFile &) = delete;
    SerialLockFile &operator=(const SerialLockFile &) = delete;
    ~SerialLockFile() { unlock(); }

    // Takes the lock of the device at devicePath: false when another process holds it. Where
    // the lock directory does not let us write, nothing is taken and a port that nobody has
    // locked may still be opened (true).
    bool lock(const std::string &devicePath);
    void unlock();

private:
    std::string m_path; // ours, or empty
};

// Whether any process holds the terminal of fd open through another descriptor. The
// exclusive mark outlives a program killed while it held the port, as long as anyone keeps
// the terminal open; with no live holder the mark is stale. Only root, which can open a
// marked terminal at all, sees every process's descriptors.
bool terminalHeldElsewhere(int fd);

// Where the lock files go; the tests point it at a directory of their own. Exported for them.
__attribute__((visibility("default"))) void setSerialLockDirectory(const std::string &dir);

#endif // SERIALLOCK_UNIX_P_H
