// The serial port's platform layer against the contract that Serial relies on, with serialpeer
// playing the equipment on the other end of the line. Usage: tst_serialport PORT [CASE ...]
//
// The peer takes one command a line: "sync" (answers "ok"), "send HEX" (sends those bytes),
// "after MS HEX" (waits, then sends), "recv N" (reads N bytes, answers their hex) and
// "count MS" (reads nothing for MS ms, then answers how many bytes came until the line went
// quiet).

#include "contract.h"
#include "serialcontrol_p.h"
#include "sleep_p.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

std::string thePortName;
int caseFailures = 0;

void *const invalidHandle = reinterpret_cast<void *>(std::intptr_t(-1));

// Timers of some systems end a wait up to one tick early.
constexpr long long timerSlack = 16;

long long millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string toHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

// Every byte value, then line ends, XON, XOFF and NUL once more at the end of the block.
std::string binaryBlock()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += char(value);
    bytes += std::string("\r\n\n\r\x11\x13\0\x11", 8);
    return bytes;
}

// The port under test, opened and set up as a user would, with the peer answering on the
// other end.
class Line
{
public:
    Line()
        : m_port(SerialPort::create())
    { }

    bool open(std::string *why)
    {
        if (!m_port->open(SerialPort::devicePath(thePortName),
                          SerialPort::ReadAccess | SerialPort::WriteAccess, why)) {
            return false;
        }
        if (!m_port->setSettings({ 115200, 8, 0, 0 })) {
            *why = "setSettings failed";
            return false;
        }
        if (!setTimeouts({ 0, 3000, 3000 })) {
            *why = "setTimeouts failed";
            return false;
        }
        m_port->clearInput();
        if (!tell("sync") || answer() != "ok") {
            *why = "the peer does not answer";
            return false;
        }
        return true;
    }

    SerialPort &port() { return *m_port; }

    bool setTimeouts(const SerialPort::Timeouts &timeouts)
    {
        m_timeouts = timeouts;
        return m_port->setTimeouts(timeouts);
    }

    bool tell(const std::string &command)
    {
        const std::string line = command + "\n";
        std::string error;
        return m_port->write(line.data(), std::int64_t(line.size()), &error)
                == std::int64_t(line.size());
    }

    // The peer's answer line without its end; empty when none came within timeoutMs.
    std::string answer(int timeoutMs = 10000)
    {
        const SerialPort::Timeouts kept = m_timeouts;
        m_port->setTimeouts({ 0, timeoutMs, 3000 });
        std::string text;
        std::string error;
        char byte = 0;
        while (m_port->read(&byte, 1, &error) == 1 && byte != '\n')
            text += byte;
        m_port->setTimeouts(kept);
        return byte == '\n' ? text : std::string();
    }

    std::string read(std::int64_t size, std::string *error)
    {
        std::string bytes(size_t(size), '\0');
        bytes.resize(size_t(m_port->read(&bytes[0], size, error)));
        return bytes;
    }

private:
    std::unique_ptr<SerialPort> m_port;
    SerialPort::Timeouts m_timeouts;
};

#define OPEN_LINE(line)                                                                            \
    do {                                                                                           \
        std::string why;                                                                           \
        if (!(line).open(&why)) {                                                                  \
            reportFailure(__LINE__, "opening the line: " + why);                                   \
            return;                                                                                \
        }                                                                                          \
    } while (false)

void openCloseReopen()
{
    auto port = SerialPort::create();
    CHECK(port->handle() == invalidHandle);
    for (int round = 0; round < 2; ++round) {
        std::string error;
        CHECK(port->open(SerialPort::devicePath(thePortName),
                         SerialPort::ReadAccess | SerialPort::WriteAccess, &error));
        CHECK_EQUAL(error, std::string());
        CHECK(port->handle() != invalidHandle);
        port->close();
        CHECK(port->handle() == invalidHandle);
    }
    // Closing a closed port does nothing.
    port->close();
    CHECK(port->handle() == invalidHandle);

    // Destroying an open port lets the next opener in, and the line still carries data.
    std::string error;
    CHECK(port->open(SerialPort::devicePath(thePortName), SerialPort::ReadAccess, &error));
    port.reset();
    Line line;
    OPEN_LINE(line);
}

void devicePathRule()
{
    for (const auto &row : platform::devicePathRows())
        CHECK_EQUAL(SerialPort::devicePath(row.first), row.second);

    for (const std::string &name : platform::namesOf(thePortName)) {
        auto port = SerialPort::create();
        std::string error;
        if (!port->open(SerialPort::devicePath(name),
                        SerialPort::ReadAccess | SerialPort::WriteAccess, &error)) {
            reportFailure(__LINE__, "opening " + name + ": " + error);
            return;
        }
    }

    auto port = SerialPort::create();
    std::string error;
    CHECK(!port->open(SerialPort::devicePath(platform::missingPort()),
                      SerialPort::ReadAccess | SerialPort::WriteAccess, &error));
    CHECK(port->handle() == invalidHandle);
    CHECK_EQUAL(error, platform::missingPortText());
}

// The access asked for is the access the system grants: a transfer the other way moves nothing
// and leaves the system's text.
void accessModes()
{
    const std::string path = SerialPort::devicePath(thePortName);
    {
        auto port = SerialPort::create();
        std::string error;
        CHECK(port->open(path, SerialPort::WriteAccess, &error));
        CHECK(port->setTimeouts({ 0, 100, 1000 }));
        CHECK_EQUAL(port->write("\n", 1, &error), 1); // an empty command, which the peer skips
        CHECK_EQUAL(error, std::string());
        char byte = 0;
        CHECK_EQUAL(port->read(&byte, 1, &error), 0);
        CHECK(!error.empty());
    }
    {
        auto port = SerialPort::create();
        std::string error;
        CHECK(port->open(path, SerialPort::ReadAccess, &error));
        CHECK(port->setTimeouts({ 0, 100, 1000 }));
        CHECK_EQUAL(port->write("\n", 1, &error), 0);
        CHECK(!error.empty());
    }
    Line line;
    OPEN_LINE(line);
}

// The settings that a pseudo terminal carries: eight data bits, no parity, one or two stop
// bits, at the rates it knows.
void settingsReadBack()
{
    Line line;
    OPEN_LINE(line);
    for (const int rate : { 9600, 19200, 115200, 921600 }) {
        for (const int stopBits : { 0, 2 }) {
            const SerialPort::LineSettings asked = { rate, 8, 0, stopBits };
            CHECK(line.port().setSettings(asked));
            SerialPort::LineSettings now;
            CHECK(platform::lineSettings(line.port().handle(), &now));
            CHECK_EQUAL(now.baudRate, rate);
            CHECK_EQUAL(now.dataBits, 8);
            CHECK_EQUAL(now.parity, 0);
            CHECK_EQUAL(now.stopBits, stopBits);
        }
    }
    CHECK(line.tell("sync"));
    CHECK_EQUAL(line.answer(), "ok");
}

struct ReadRow
{
    const char *name;
    int bytes;
    int interval;
    int total;
    const char *peer; // commands, each ended by a line end
    const char *received;
    long long atLeast; // ms
    long long below; // ms
};

const ReadRow readRows[] = {
    // With nothing arriving a read of n bytes takes n + total ms.
    { "total-only", 1, 0, 200, "", "", 201, 2201 },
    { "per-byte-multiplier", 300, 0, 100, "", "", 400, 2400 },
    // The interval runs from a received byte; with none, the total stands.
    { "nothing-arriving-with-interval", 1, 20, 200, "", "", 201, 2201 },
    { "part-arriving", 10, 0, 300, "after 50 78797a\n", "xyz", 310, 2310 },
    // Gaps shorter than the interval do not end the read; the interval after the last does.
    { "interval-ends-read", 100, 300, 20000, "after 100 6162\nafter 150 63\nafter 150 64\n", "abcd",
      700, 10050 },
    { "no-interval-waits-for-total", 100, 0, 700, "after 100 6162\nafter 150 63\nafter 150 64\n",
      "abcd", 800, 2800 },
};

void readTimeouts()
{
    for (const ReadRow &row : readRows) {
        Line line;
        OPEN_LINE(line);
        CHECK(line.setTimeouts({ row.interval, row.total, 3000 }));
        std::string commands = row.peer;
        for (size_t end; (end = commands.find('\n')) != std::string::npos;) {
            CHECK(line.tell(commands.substr(0, end)));
            commands.erase(0, end + 1);
        }
        std::string error;
        const Clock::time_point start = Clock::now();
        const std::string received = line.read(row.bytes, &error);
        const long long elapsed = millisecondsSince(start);

        const std::string in = std::string(" in ") + row.name;
        CHECK_EQUAL(received + in, row.received + in);
        CHECK_EQUAL(error + in, in);
        if (elapsed < row.atLeast - timerSlack || elapsed >= row.below) {
            reportFailure(__LINE__,
                          std::string(row.name) + ": " + std::to_string(elapsed) + " ms, expected "
                                  + std::to_string(row.atLeast) + " to "
                                  + std::to_string(row.below));
            return;
        }
    }
}

void binaryTransfers()
{
    Line line;
    OPEN_LINE(line);
    for (const std::string &bytes : { binaryBlock(), std::string(3000, '\x13') + binaryBlock() }) {
        const std::int64_t size = std::int64_t(bytes.size());
        std::string error;
        CHECK(line.tell("recv " + std::to_string(size)));
        CHECK_EQUAL(line.port().write(bytes.data(), size, &error), size);
        CHECK_EQUAL(line.answer(), toHex(bytes));

        CHECK(line.tell("send " + toHex(bytes)));
        CHECK_EQUAL(line.read(size, &error), bytes);
        CHECK_EQUAL(error, std::string());
        CHECK_EQUAL(line.port().bytesWaiting(), 0);
    }
}

// Waits up to five seconds for the count of waiting bytes to reach count.
bool awaitWaiting(SerialPort &port, std::int64_t count)
{
    const Clock::time_point start = Clock::now();
    while (port.bytesWaiting() != count) {
        if (millisecondsSince(start) > 5000)
            return false;
        sleepThread(10);
    }
    return true;
}

void bytesWaitingAndPurge()
{
    Line line;
    OPEN_LINE(line);
    CHECK_EQUAL(line.port().bytesWaiting(), 0);
    CHECK(line.tell("send 3132333435"));
    CHECK(awaitWaiting(line.port(), 5));
    line.port().clearInput();
    CHECK_EQUAL(line.port().bytesWaiting(), 0);
    CHECK(line.setTimeouts({ 0, 100, 3000 }));
    std::string error;
    CHECK_EQUAL(line.read(5, &error), std::string());

    // What arrives afterwards is kept.
    CHECK(line.tell("send 3637"));
    CHECK(awaitWaiting(line.port(), 2));
    CHECK_EQUAL(line.read(2, &error), "67");
    CHECK_EQUAL(error, std::string());
}

// The peer stops reading, so the line's buffers fill up and a write ends short at its time-out,
// reporting what it moved; every byte counted arrives, and no other.
void writeWhilePeerNotReading()
{
    Line line;
    OPEN_LINE(line);
    CHECK(line.tell("count 5000"));
    CHECK(line.setTimeouts({ 0, 3000, 100 }));
    const std::string chunk(1000, 'w');
    std::int64_t sent = 0;
    std::int64_t last = 0;
    long long elapsed = 0;
    std::string error;
    for (int i = 0; i < 2000; ++i) {
        const Clock::time_point start = Clock::now();
        last = line.port().write(chunk.data(), std::int64_t(chunk.size()), &error);
        elapsed = millisecondsSince(start);
        CHECK(last >= 0);
        sent += last;
        if (last < std::int64_t(chunk.size()))
            break;
    }
    CHECK(last < std::int64_t(chunk.size()));
    CHECK(elapsed >= std::int64_t(chunk.size()) + 100 - timerSlack);
    CHECK(elapsed < std::int64_t(chunk.size()) + 100 + 2000);
    CHECK_EQUAL(error, std::string());
    CHECK_EQUAL(line.answer(20000), std::to_string(sent));
}

// The device control block and the time-out record as setSettings and setTimeouts fill them,
// on a record with only the fields they touch and a guard on either side.
struct GuardedControlBlock
{
    std::uint32_t guardBefore;
    std::uint32_t BaudRate;
    unsigned fBinary : 1;
    unsigned fOutxCtsFlow : 1;
    unsigned fOutxDsrFlow : 1;
    unsigned fDsrSensitivity : 1;
    unsigned fOutX : 1;
    unsigned char ByteSize;
    unsigned char Parity;
    unsigned char StopBits;
    std::uint32_t guardAfter;
};

// The system's pause, which sleep() makes: 0 gives up the time slice and returns.
void sleepPauses()
{
    Clock::time_point start = Clock::now();
    sleepThread(0);
    CHECK(millisecondsSince(start) < 1000);
    start = Clock::now();
    sleepThread(150);
    const long long elapsed = millisecondsSince(start);
    CHECK(elapsed >= 150 - timerSlack);
    CHECK(elapsed < 150 + 2000);
}

void controlBlockMapping()
{
    for (int parity = 0; parity <= 4; ++parity) {
        for (int stopBits = 0; stopBits <= 2; ++stopBits) {
            for (const auto &rate :
                 { std::make_pair(110, 5), std::make_pair(9600, 7), std::make_pair(921600, 8) }) {
                GuardedControlBlock block;
                std::memset(&block, 0xff, sizeof block);
                block.fBinary = 0;
                setLineFields(&block, { rate.first, rate.second, parity, stopBits });
                CHECK_EQUAL(block.BaudRate, std::uint32_t(rate.first));
                CHECK_EQUAL(int(block.ByteSize), rate.second);
                CHECK_EQUAL(int(block.Parity), parity);
                CHECK_EQUAL(int(block.StopBits), stopBits);
                CHECK_EQUAL(int(block.fBinary), 1);
                CHECK_EQUAL(int(block.fOutxCtsFlow), 0);
                CHECK_EQUAL(int(block.fOutxDsrFlow), 0);
                CHECK_EQUAL(int(block.fDsrSensitivity), 0);
                CHECK_EQUAL(int(block.fOutX), 0);
                CHECK_EQUAL(block.guardBefore, 0xffffffffu);
                CHECK_EQUAL(block.guardAfter, 0xffffffffu);
            }
        }
    }
}

struct TimeoutRecord
{
    std::uint32_t ReadIntervalTimeout;
    std::uint32_t ReadTotalTimeoutMultiplier;
    std::uint32_t ReadTotalTimeoutConstant;
    std::uint32_t WriteTotalTimeoutMultiplier;
    std::uint32_t WriteTotalTimeoutConstant;
};

void timeoutRecordMapping()
{
    TimeoutRecord record;
    std::memset(&record, 0xff, sizeof record);
    setTimeoutFields(&record, { 20, 300, 4000 });
    CHECK_EQUAL(record.ReadIntervalTimeout, 20u);
    CHECK_EQUAL(record.ReadTotalTimeoutMultiplier, 1u);
    CHECK_EQUAL(record.ReadTotalTimeoutConstant, 300u);
    CHECK_EQUAL(record.WriteTotalTimeoutMultiplier, 1u);
    CHECK_EQUAL(record.WriteTotalTimeoutConstant, 4000u);
}

const TestCase commonCases[] = {
    { "open-close-reopen", openCloseReopen },
    { "device-path-rule", devicePathRule },
    { "access-modes", accessModes },
    { "settings-read-back", settingsReadBack },
    { "read-timeouts", readTimeouts },
    { "binary-transfers", binaryTransfers },
    { "bytes-waiting-and-purge", bytesWaitingAndPurge },
    { "write-while-peer-not-reading", writeWhilePeerNotReading },
    { "sleep-pauses", sleepPauses },
    { "control-block-mapping", controlBlockMapping },
    { "timeout-record-mapping", timeoutRecordMapping },
};

} // namespace

const std::string &portName()
{
    return thePortName;
}

void reportFailure(int line, const std::string &what)
{
    ++caseFailures;
    std::printf("    line %d: %s\n", line, what.c_str());
}

std::string shown(const std::string &bytes)
{
    std::string text = "\"";
    for (const unsigned char byte : bytes) {
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\') {
            text += char(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        }
    }
    if (text.size() > 200)
        text = text.substr(0, 200) + "...";
    return text + "\"";
}

std::string shown(const std::vector<std::string> &list)
{
    std::string text = "{";
    for (const std::string &item : list)
        text += (text.size() > 1 ? ", " : " ") + shown(item);
    return text + " }";
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [CASE ...]\n", argv[0]);
        return 2;
    }
    thePortName = argv[1];
    std::vector<TestCase> cases(std::begin(commonCases), std::end(commonCases));
    for (const TestCase &extra : platform::cases())
        cases.push_back(extra);

    int run = 0;
    int failed = 0;
    for (const TestCase &testCase : cases) {
        bool chosen = argc == 2;
        for (int i = 2; i < argc; ++i)
            chosen = chosen || std::strcmp(argv[i], testCase.name) == 0;
        if (!chosen)
            continue;
        caseFailures = 0;
        const Clock::time_point start = Clock::now();
        std::printf("%s\n", testCase.name);
        std::fflush(stdout);
        testCase.run();
        ++run;
        failed += caseFailures > 0;
        std::printf("%s %s (%lld ms)\n", caseFailures > 0 ? "FAIL" : "PASS", testCase.name,
                    millisecondsSince(start));
        std::fflush(stdout);
    }
    std::printf("%d of %d cases passed on %s\n", run - failed, run, thePortName.c_str());
    return failed == 0 && run > 0 ? 0 : 1;
}
