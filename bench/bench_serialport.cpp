// How far past its time-out a read with nothing arriving returns, through the platform layer
// of this system (or of Windows under Wine), beside a bare pause of the same length on the
// same system (nanosleep, or Sleep). Usage, with the peer on the other end of the line:
// serialpeer -- bench_serialport {}   (under Wine: bench_serialport.exe COM5)
#include "benchutil.h"
#include "serialport_p.h"
#include "sleep_p.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    auto port = SerialPort::create();
    std::string error;
    if (!port->open(SerialPort::devicePath(argv[1]),
                    SerialPort::ReadAccess | SerialPort::WriteAccess, &error)
        || !port->setSettings({ 115200, 8, 0, 0 })) {
        std::fprintf(stderr, "open %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    char byte;
    return reportReadOvershoot(
            "read", "pause", { 20, 100, 500 }, 5,
            [&](int timeout) {
                port->setTimeouts({ 0, timeout, 0 });
            },
            [&] { return port->read(&byte, 1, &error); }, [](int ms) { sleepThread(ms); });
}
