#ifndef SERIALPORT_WIN_P_H
#define SERIALPORT_WIN_P_H

#include <windows.h>

#include <algorithm>
#include <string>

// What the files of the serial port's Windows layer share (serial_win.cpp,
// serialportinfo_win.cpp): the contract's UTF-8 texts against the system's UTF-16.

inline std::wstring widen(const std::string &text)
{
    if (text.empty())
        return std::wstring();
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(std::max(size, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], size);
    return wide;
}

inline std::string narrow(const wchar_t *text, size_t length)
{
    if (length == 0)
        return std::string();
    const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, int(length), &utf8[0], size, nullptr, nullptr);
    return utf8;
}

#endif // SERIALPORT_WIN_P_H
