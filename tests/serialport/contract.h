#ifndef CONTRACT_H
#define CONTRACT_H

// The contract test of the serial port's platform layer: plain C++, one program for every
// system, run against a port whose other end is played by serialpeer.

#include "serialport_p.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct TestCase
{
    const char *name;
    void (*run)();
};

// The port under test, as named on the command line.
const std::string &portName();

void reportFailure(int line, const std::string &what);

template<typename T>
std::string shown(const T &value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}
std::string shown(const std::string &bytes);
std::string shown(const std::vector<std::string> &list);

template<typename A, typename B>
bool checkEqual(const A &actual, const B &expected, const char *expression, int line)
{
    if (actual == expected)
        return true;
    reportFailure(line,
                  std::string(expression) + ": got " + shown(actual) + ", expected "
                          + shown(expected));
    return false;
}

// A failed check ends the case.
#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            reportFailure(__LINE__, #condition);                                                   \
            return;                                                                                \
        }                                                                                          \
    } while (false)
#define CHECK_EQUAL(actual, expected)                                                              \
    do {                                                                                           \
        if (!checkEqual((actual), (expected), #actual, __LINE__))                                  \
            return;                                                                                \
    } while (false)

// What the test needs of each system beyond the contract (contract_unix.cpp, contract_win.cpp).
namespace platform {

// Port names and the device paths they open.
std::vector<std::pair<std::string, std::string>> devicePathRows();
// The names under which the port under test opens.
std::vector<std::string> namesOf(const std::string &port);
// A name no port has, and the system's text for opening it.
std::string missingPort();
std::string missingPortText();

// The line settings the system reports for an open port.
bool lineSettings(void *handle, SerialPort::LineSettings *settings);

// The cases only this system can run.
std::vector<TestCase> cases();

} // namespace platform

#endif // CONTRACT_H
