// The contract test's view of Windows: COM ports in the device namespace, line settings from
// the device control block, and the port list from values the test writes into the registry.
#include "contract.h"
#include "serialcontrol_p.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace platform {

std::vector<std::pair<std::string, std::string>> devicePathRows()
{
    return {
        { "COM1", "\\\\.\\COM1" },
        { "COM10", "\\\\.\\COM10" },
        { "com3", "\\\\.\\com3" },
        { "\\\\.\\COM10", "\\\\.\\COM10" },
        { "//./COM10", "//./COM10" },
        // Only those two prefixes count as device paths.
        { "\\\\?\\COM1", "\\\\.\\\\\\?\\COM1" },
        { "\\COM1", "\\\\.\\\\COM1" },
        { "/COM1", "\\\\.\\/COM1" },
        { "", "\\\\.\\" },
    };
}

std::vector<std::string> namesOf(const std::string &port)
{
    return { port, "\\\\.\\" + port, "//./" + port };
}

std::string missingPort()
{
    return "COM99";
}

// The system's text for a missing file, as UTF-8 without the line break that ends it.
std::string missingPortText()
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                    | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
            reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string message(size_t(length) * 3, '\0');
    message.resize(size_t(::WideCharToMultiByte(CP_UTF8, 0, text, int(length), &message[0],
                                                int(message.size()), nullptr, nullptr)));
    ::LocalFree(text);
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
        message.pop_back();
    return message;
}

bool lineSettings(void *handle, SerialPort::LineSettings *settings)
{
    DCB block = {};
    block.DCBlength = sizeof block;
    if (!::GetCommState(handle, &block))
        return false;
    settings->baudRate = int(block.BaudRate);
    settings->dataBits = block.ByteSize;
    settings->parity = block.Parity;
    settings->stopBits = block.StopBits;
    return true;
}

namespace {

// The system's own record: the fields the settings set take their values, every other field,
// and every bit between them, keeps what was there.
void systemControlBlock()
{
    for (int parity = NOPARITY; parity <= SPACEPARITY; ++parity) {
        for (int stopBits = ONESTOPBIT; stopBits <= TWOSTOPBITS; ++stopBits) {
            for (const unsigned char pattern : { 0x00, 0xff, 0xa5 }) {
                DCB block;
                std::memset(&block, pattern, sizeof block);
                DCB expected = block;
                expected.BaudRate = 19200;
                expected.ByteSize = 7;
                expected.Parity = BYTE(parity);
                expected.StopBits = BYTE(stopBits);
                expected.fBinary = TRUE;
                expected.fOutxCtsFlow = FALSE;
                expected.fOutxDsrFlow = FALSE;
                expected.fDsrSensitivity = FALSE;
                expected.fOutX = FALSE;
                setLineFields(&block, { 19200, 7, parity, stopBits });
                CHECK(std::memcmp(&block, &expected, sizeof block) == 0);
            }
        }
    }
}

void systemTimeoutRecord()
{
    COMMTIMEOUTS record;
    std::memset(&record, 0xff, sizeof record);
    setTimeoutFields(&record, { 0, 2500, 70 });
    COMMTIMEOUTS expected;
    expected.ReadIntervalTimeout = 0;
    expected.ReadTotalTimeoutMultiplier = 1;
    expected.ReadTotalTimeoutConstant = 2500;
    expected.WriteTotalTimeoutMultiplier = 1;
    expected.WriteTotalTimeoutConstant = 70;
    CHECK(std::memcmp(&record, &expected, sizeof record) == 0);
}

const wchar_t fakeRoot[] = L"Software\\LabSerialPortContract";
const wchar_t serialComm[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct RegistryValue
{
    const wchar_t *name;
    DWORD type;
    std::wstring data; // written as is, terminator included only where it is part of the data
    DWORD bytes; // how many bytes of it are written
};

std::wstring withNulls(const wchar_t *text, size_t length)
{
    return std::wstring(text, length);
}

bool writeValues(HKEY base, const std::wstring &path, const std::vector<RegistryValue> &values)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(base, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                          nullptr)
        != ERROR_SUCCESS) {
        return false;
    }
    bool written = true;
    for (const RegistryValue &value : values) {
        written = written
                && ::RegSetValueExW(key, value.name, 0, value.type,
                                    reinterpret_cast<const BYTE *>(value.data.data()), value.bytes)
                        == ERROR_SUCCESS;
    }
    ::RegCloseKey(key);
    return written;
}

std::string rootName()
{
    return "Software\\LabSerialPortContract";
}

void enumeration()
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, fakeRoot);
    // No key: no ports.
    CHECK_EQUAL(SerialPort::portNames(rootName()), std::vector<std::string>());

    const std::wstring path = std::wstring(fakeRoot) + L"\\" + serialComm;
    CHECK(writeValues(HKEY_CURRENT_USER, path, {}));
    CHECK_EQUAL(SerialPort::portNames(rootName()), std::vector<std::string>());

    // Names in the order they are written, so that the registry's order is that order however
    // it keeps them. A shorter value without its terminating null follows a longer one, so a
    // read past the data would show the longer one's tail.
    const std::vector<RegistryValue> values = {
        { L"\\Device\\Serial0", REG_SZ, withNulls(L"COM3333\0", 8), 16 },
        { L"\\Device\\Serial1", REG_SZ, withNulls(L"COM1", 4), 8 },
        { L"\\Device\\Serial2", REG_DWORD, withNulls(L"\x0007\0", 2), 4 },
        { L"\\Device\\Serial3", REG_MULTI_SZ, withNulls(L"COM4\0COM5\0\0", 11), 22 },
        { L"\\Device\\Serial4", REG_EXPAND_SZ, withNulls(L"COM6\0", 5), 10 },
        { L"\\Device\\Serial5", REG_SZ, withNulls(L"COM7\0junk\0", 10), 20 },
        { L"\\Device\\Serial6", REG_BINARY, withNulls(L"COM8\0", 5), 10 },
        // Duplicates stay; an odd byte count ends inside the terminating null.
        { L"\\Device\\Serial7", REG_SZ, withNulls(L"COM3333\0", 8), 16 },
        { L"\\Device\\Serial8", REG_SZ, withNulls(L"COM10\0", 6), 11 },
        { L"\\Device\\Serial9", REG_SZ, withNulls(L"\0", 1), 2 },
    };
    CHECK(writeValues(HKEY_CURRENT_USER, path, values));
    const std::vector<std::string> expected = { "COM3333", "COM1", "COM7", "COM3333", "COM10", "" };
    CHECK_EQUAL(SerialPort::portNames(rootName()), expected);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, fakeRoot);

    // The system's own key, which this throw-away prefix lets the test write to: a port added
    // there is listed, and what was there stays in its place.
    const std::vector<std::string> before = SerialPort::portNames(std::string());
    const wchar_t *added = L"\\Device\\LabSerialPortContract";
    if (!writeValues(HKEY_LOCAL_MACHINE, serialComm,
                     { { added, REG_SZ, withNulls(L"COM77\0", 6), 12 } })) {
        std::printf("    (the system's key is not writable here; only its reading is shown)\n");
        return;
    }
    const std::vector<std::string> after = SerialPort::portNames(std::string());
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, serialComm, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key, added);
        ::RegCloseKey(key);
    }
    CHECK_EQUAL(after.size(), before.size() + 1);
    CHECK(std::count(after.begin(), after.end(), "COM77") == 1);
    std::vector<std::string> others = after;
    others.erase(std::find(others.begin(), others.end(), "COM77"));
    CHECK_EQUAL(others, before);
    CHECK_EQUAL(SerialPort::portNames(std::string()), before);
}

} // namespace

std::vector<TestCase> cases()
{
    return {
        { "system-control-block", systemControlBlock },
        { "system-timeout-record", systemTimeoutRecord },
        { "enumeration", enumeration },
    };
}

} // namespace platform
