#ifndef LABCORE_QTCOMPAT_H
#define LABCORE_QTCOMPAT_H

// The few calls that Qt 5 and Qt 6 spell differently. The build puts the header of the Qt it
// builds against on the include path: compat/qt5 or compat/qt6. This is Qt 6's.

#include <QLibraryInfo>

namespace LabQtCompat {

inline QString libraryPath(QLibraryInfo::LibraryPath which)
{
    return QLibraryInfo::path(which);
}

// Qt 6 has no codec for the locale to set: on Unix it always takes local 8-bit text as UTF-8
// (on Windows as the system's ANSI code page), whatever the process asks for. Nothing to do.
class LocaleEncoding
{
public:
    explicit LocaleEncoding(const char *) { }
    LocaleEncoding(const LocaleEncoding &) = delete;
    LocaleEncoding &operator=(const LocaleEncoding &) = delete;

    static bool canSet(const char *) { return true; }
};

} // namespace LabQtCompat

#endif // LABCORE_QTCOMPAT_H
