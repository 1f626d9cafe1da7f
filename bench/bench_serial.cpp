// How far past its time-out a read with nothing arriving returns, beside a bare poll() for the
// same time on the same pseudo terminal.
#include "benchutil.h"
#include "serial.h"

#include <poll.h>
#include <pty.h>
#include <unistd.h>

int main()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    ::close(slave);

    Serial port;
    port.setFileName(QString::fromLocal8Bit(name));
    if (!port.open()) {
        std::fprintf(stderr, "open %s: %s\n", name, qPrintable(port.errorString()));
        return 1;
    }

    char byte;
    const int failed = reportReadOvershoot(
            "Serial::read", "poll()", { 50, 500, 5000 }, 5,
            [&](int timeout) { port.setTimeouts(0, timeout, 0); },
            [&] { return port.read(&byte, 1); },
            [&](int ms) {
                pollfd entry = { master, POLLIN, 0 };
                ::poll(&entry, 1, ms);
            });
    ::close(master);
    return failed;
}
