#ifndef SERIALPORT_UNIX_P_H
#define SERIALPORT_UNIX_P_H

#include <cerrno>

// What the files of the serial port's Unix layer share (serial_unix.cpp, seriallock_unix.cpp,
// serialportinfo_unix.cpp).

constexpr int invalidFd = -1;

// A system call repeated while a signal cuts it short.
template<typename Call>
auto retryOnSignal(Call call)
{
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

#endif // SERIALPORT_UNIX_P_H
