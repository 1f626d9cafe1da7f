#ifndef LABGLOBAL_H
#define LABGLOBAL_H

#include "core_global.h"

#include <QMessageBox>
#include <QString>

// An exported class without members or behaviour; applications link against it
// to make sure the library is loaded.
class CORE_EXPORT Core
{
public:
    Core();
    ~Core();
    Core &operator=(const Core &other);
};

// Message boxes. Each finds its own parent (the active modal widget, else the active window),
// takes the application name as its title, shows the arrow cursor while it is up and returns
// the button that closed it. Without a QApplication the text goes to the warning channel and
// the result is NoButton.
CORE_EXPORT QMessageBox::StandardButton
information(const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
CORE_EXPORT QMessageBox::StandardButton
question(const QString &text,
         QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes
                                                                             | QMessageBox::No),
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
CORE_EXPORT QMessageBox::StandardButton
warning(const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
CORE_EXPORT QMessageBox::StandardButton
critical(const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Pushes an override cursor of the given shape for its lifetime; nested ones stack.
// Does nothing in a process without a QApplication.
class CORE_EXPORT WaitCursor
{
public:
    explicit WaitCursor(Qt::CursorShape shape = Qt::WaitCursor);
    WaitCursor(const WaitCursor &) = delete;
    ~WaitCursor();
    WaitCursor &operator=(const WaitCursor &other);
};

// Sets a flag for its lifetime and puts the flag's earlier value back when it goes.
// The flag must outlive the locker.
class CORE_EXPORT BoolLocker
{
public:
    BoolLocker(bool &flag, bool value);
    ~BoolLocker();

private:
    Q_DISABLE_COPY(BoolLocker)

    bool *m_flag;
    bool m_saved;
};

// Blocks the calling thread for ms milliseconds without processing events. 0 gives up the rest
// of the time slice; a negative count returns at once.
CORE_EXPORT void sleep(int ms);
namespace lab {

// The flag bits of an analysis result that the library gives a meaning to; the application
// may use the other bits freely.
enum ResultFlag : int {
    DilutionResultFlag = 0x0002,
    LowerReportLimitFlag = 0x0004,
    UpperReportLimitFlag = 0x0008,
    LowerMarkLimitFlag = 0x0010,
    UpperMarkLimitFlag = 0x0020,
    ManualTestFlag = 0x1000,
    ManualInputFlag = 0x8000
};

} // namespace lab

#endif // LABGLOBAL_H
