/*
 * The Windows SerialPort holds one communications handle, opened exclusively and for synchronous
 * transfers. Line settings and time-outs go into the system's device control block and time-out
 * record, filled by the templates of serialcontrol_p.h. Because the system enforces the time-outs
 * itself, read and write only pass a clamped count to ReadFile and WriteFile. Each failure is
 * reported as the system's message text for the last error.
 */
#include "serialcontrol_p.h"
#include "serialport_p.h"
#include "serialport_win_p.h"

#include <algorithm>
#include <cwctype>

namespace {

// The system's text for the last error, without the line break that ends it.
std::string lastErrorText()
{
    // Read first, before any other call can replace the thread's last error.
    const DWORD code = ::GetLastError();
    wchar_t *text = nullptr;
    // The system allocates the buffer and stores its address in text, hence the cast; LocalFree
    // releases it. The length does not count the terminator.
    const DWORD length =
            ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                     | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    // System messages end with a line break, so "text\r\n" comes out as "text"; leading spaces go
    // too.
    size_t end = length;
    while (end > 0 && std::iswspace(text[end - 1]))
        --end;
    size_t begin = 0;
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    const std::string message = narrow(text + begin, end - begin);
    ::LocalFree(text);
    return message;
}

DWORD transferCount(std::int64_t size)
{
    // Fits the count into a DWORD: a negative size becomes 0 and anything above maxTransfer
    // becomes maxTransfer.
    return DWORD(std::clamp<std::int64_t>(size, 0, SerialPort::maxTransfer));
}

class WindowsSerial final : public SerialPort
{
public:
    WindowsSerial() = default;
    ~WindowsSerial() override { close(); }

    bool open(const std::string &path, int access, std::string *error) override;
    void close() override;
    void *handle() const override { return m_handle; }

    bool setSettings(const LineSettings &settings) override;
    bool setTimeouts(const Timeouts &timeouts) override;
    void clearInput() override;
    std::int64_t bytesWaiting() const override;

    std::int64_t read(char *data, std::int64_t maxSize, std::string *error) override;
    std::int64_t write(const char *data, std::int64_t size, std::string *error) override;

private:
    // INVALID_HANDLE_VALUE means closed, and handle() returns it as is while no port is open.
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

bool WindowsSerial::open(const std::string &path, int access, std::string *error)
{
    const DWORD desired =
            (access & ReadAccess ? GENERIC_READ : 0) | (access & WriteAccess ? GENERIC_WRITE : 0);
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = nullptr;
    // Child processes do not inherit the handle, so no other process keeps the port open.
    attributes.bInheritHandle = FALSE;
    // Share mode 0 keeps every other opener out while the port is held; without the overlapped
    // flag every transfer is synchronous.
    m_handle = ::CreateFileW(widen(path).c_str(), desired, 0, &attributes, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    // On failure m_handle is already invalid, so close() and handle() treat the port as closed.
    if (m_handle == INVALID_HANDLE_VALUE) {
        *error = lastErrorText();
        return false;
    }
    return true;
}

void WindowsSerial::close()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_handle);
    // Reset, so a second close() or the destructor does not close the handle again.
    m_handle = INVALID_HANDLE_VALUE;
}

bool WindowsSerial::setSettings(const LineSettings &settings)
{
    DCB block = {};
    block.DCBlength = sizeof block;
    // The current state is read first so that every field setLineFields leaves alone keeps the
    // driver's value.
    if (!::GetCommState(m_handle, &block))
        return false;
    setLineFields(&block, settings);
    // The driver refuses a rate or byte size it cannot do.
    return ::SetCommState(m_handle, &block) != FALSE;
}

bool WindowsSerial::setTimeouts(const Timeouts &timeouts)
{
    COMMTIMEOUTS record = {};
    setTimeoutFields(&record, timeouts);
    return ::SetCommTimeouts(m_handle, &record) != FALSE;
}

void WindowsSerial::clearInput()
{
    ::PurgeComm(m_handle, PURGE_RXCLEAR);
}

std::int64_t WindowsSerial::bytesWaiting() const
{
    // Asking also clears the port's error state; the error bits themselves are of no use here.
    // A failed call leaves the zeroed count.
    COMSTAT status = {};
    DWORD errors = 0;
    ::ClearCommError(m_handle, &errors, &status);
    // cbInQue is the number of bytes received and still waiting in the driver.
    return status.cbInQue;
}

std::int64_t WindowsSerial::read(char *data, std::int64_t maxSize, std::string *error)
{
    DWORD count = 0;
    // Under the record's time-outs a read of n bytes may end after n plus readTotal ms with fewer
    // bytes and still succeed; the count is returned even when the call fails.
    if (!::ReadFile(m_handle, data, transferCount(maxSize), &count, nullptr))
        *error = lastErrorText();
    return count;
}

std::int64_t WindowsSerial::write(const char *data, std::int64_t size, std::string *error)
{
    DWORD count = 0;
    // The write time-out works the same way, so a short count with no error text means the
    // time-out passed.
    if (!::WriteFile(m_handle, data, transferCount(size), &count, nullptr))
        *error = lastErrorText();
    return count;
}

} // namespace

std::unique_ptr<SerialPort> SerialPort::create()
{
    return std::make_unique<WindowsSerial>();
}
