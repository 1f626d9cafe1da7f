/*
 * Identifies a file on Windows as "volume:index" from its volume serial number and 64-bit file
 * index, shared by all of its paths; empty when it cannot be opened or read.
 */
#include "outputfile_p.h"

#include <QDir>

#include <windows.h>

QByteArray fileIdentity(const QString &path)
{
    // Opening for no access at all reads the attributes of a file that others hold open.
    const HANDLE handle =
            ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                          0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return QByteArray();
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = ::GetFileInformationByHandle(handle, &information);
    ::CloseHandle(handle);
    if (!known)
        return QByteArray();
    // The index joins its two 32-bit halves high first: high 1 and low 2 give 4294967298.
    return QByteArray::number(quint64(information.dwVolumeSerialNumber)) + ':'
            + QByteArray::number((quint64(information.nFileIndexHigh) << 32)
                                 | information.nFileIndexLow);
}
