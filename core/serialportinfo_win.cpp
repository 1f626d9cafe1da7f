#include "serialport_p.h"
#include "serialport_win_p.h"

#include <algorithm>

// COM10 and above open only through the device namespace; a name already in that form, or in
// its forward-slash spelling, is taken as given.
std::string SerialPort::devicePath(const std::string &name)
{
    if (name.compare(0, 4, "\\\\.\\") == 0 || name.compare(0, 2, "//") == 0)
        return name;
    return "\\\\.\\" + name;
}

std::vector<std::string> SerialPort::portNames(const std::string &root)
{
    std::vector<std::string> names;
    const HKEY base = root.empty() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring path = (root.empty() ? std::wstring() : widen(root) + L'\\')
            + L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
    HKEY key = nullptr;
    if (::RegOpenKeyExW(base, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;

    DWORD values = 0;
    DWORD longestName = 0; // characters, without the terminating null
    DWORD longestData = 0; // bytes
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                           &longestName, &longestData, nullptr, nullptr)
        != ERROR_SUCCESS) {
        ::RegCloseKey(key);
        return names;
    }

    std::vector<wchar_t> name(longestName + 1);
    std::vector<wchar_t> data(longestData + 1);
    for (DWORD index = 0; index < values; ++index) {
        DWORD nameSize = longestName + 1;
        DWORD dataSize = 2 * longestData + 2;
        DWORD type = REG_NONE;
        if (::RegEnumValueW(key, index, name.data(), &nameSize, nullptr, &type,
                            reinterpret_cast<BYTE *>(data.data()), &dataSize)
                    != ERROR_SUCCESS
            || type != REG_SZ) {
            continue;
        }
        // The data need not end in a null: the text stops at the first null or at the end of
        // what was read, whichever comes first.
        const auto read = data.begin() + std::min<size_t>(dataSize / sizeof(wchar_t), data.size());
        names.push_back(
                narrow(data.data(), size_t(std::find(data.begin(), read, L'\0') - data.begin())));
    }
    ::RegCloseKey(key);
    return names;
}
