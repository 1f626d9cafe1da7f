#include "superuser.h"

#include <QTemporaryDir>

#include <windows.h>

// Windows has no superuser: its read-only attribute binds administrators too. Under Wine the
// files are the host's, and a host superuser writes into them all the same; so the question is
// put to the system itself, on a read-only file of a scratch folder.
bool isSuperuser()
{
    QTemporaryDir dir;
    const std::wstring path = dir.filePath(QStringLiteral("read-only")).toStdWString();
    const HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_READONLY, nullptr);
    if (created == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(created);
    const HANDLE opened = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool writes = opened != INVALID_HANDLE_VALUE;
    if (writes)
        CloseHandle(opened);
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return writes;
}
