#ifndef LABCORE_QTCOMPAT_H
#define LABCORE_QTCOMPAT_H

// The few calls that Qt 5 and Qt 6 spell differently. The build puts the header of the Qt it
// builds against on the include path: compat/qt5 or compat/qt6. This is Qt 5's.

#include <QLibraryInfo>
#include <QTextCodec>

namespace LabQtCompat {

inline QString libraryPath(QLibraryInfo::LibraryLocation which)
{
    return QLibraryInfo::location(which);
}

// Makes the locale's 8-bit encoding the named codec (such as "GBK") for its lifetime.
class LocaleEncoding
{
public:
    explicit LocaleEncoding(const char *codec)
        : m_saved(QTextCodec::codecForLocale())
    {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
    }
    ~LocaleEncoding() { QTextCodec::setCodecForLocale(m_saved); }
    LocaleEncoding(const LocaleEncoding &) = delete;
    LocaleEncoding &operator=(const LocaleEncoding &) = delete;

    static bool canSet(const char *codec) { return QTextCodec::codecForName(codec) != nullptr; }

private:
    QTextCodec *m_saved;
};

} // namespace LabQtCompat

#endif // LABCORE_QTCOMPAT_H
