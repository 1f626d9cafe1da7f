#ifndef CONSOLE_H
#define CONSOLE_H

#include <QByteArray>

// What a program under test wrote on standard output or error, with its line ends as this
// system's: Windows' C runtime writes the console streams in text mode, ending lines with
// "\r\n", where the tests compare lines.
inline QByteArray consoleText(QByteArray bytes)
{
    return bytes.replace("\r\n", "\n");
}

#endif // CONSOLE_H
