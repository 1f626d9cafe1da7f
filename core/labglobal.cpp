/*
 * Implements the message-box helpers, the override-cursor guard, the flag guard and the sleep
 * wrapper. Every message box goes through showMessage, which writes to the warning channel when
 * the process has no QApplication; otherwise it picks a parent, pushes an arrow cursor through
 * WaitCursor and runs the box modally. WaitCursor checks hasWidgets in both its constructor and
 * its destructor, so each push is paired with one pop. Core's members do nothing.
 */
#include "labglobal.h"
#include "sleep_p.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QtDebug>

Core::Core() = default;

Core::~Core() = default;

Core &Core::operator=(const Core &)
{
    return *this;
}

namespace {

bool hasWidgets()
{
    // qobject_cast gives null for a QCoreApplication, for a QGuiApplication and for no instance at
    // all, so only a widgets application counts.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

QMessageBox::StandardButton showMessage(QMessageBox::Icon icon, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    // A console program that links the library has no widgets to show a box with.
    if (!hasWidgets()) {
        qWarning("%s", qUtf8Printable(text));
        return QMessageBox::NoButton;
    }

    // A wait cursor pushed by a caller would otherwise stay over the box; this arrow stacks above
    // it and is popped on return.
    const WaitCursor arrow(Qt::ArrowCursor);
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    // The modal widget or active window may be a child widget; window() climbs to its top-level
    // widget, which then parents the box.
    if (parent)
        parent = parent->window();

    // The parent may go away while the box runs and take the box with it.
    QPointer<QMessageBox> box =
            new QMessageBox(icon, QCoreApplication::applicationName(), text, buttons, parent,
                            Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    const int result = box->exec();
    // If the parent was destroyed during exec(), the QPointer is null, and deleting null does
    // nothing.
    delete box.data();
    // exec() returns the StandardButton value of the clicked standard button, so the cast gives
    // that button back.
    return static_cast<QMessageBox::StandardButton>(result);
}

} // namespace

QMessageBox::StandardButton information(const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Information, text, buttons, defaultButton);
}

QMessageBox::StandardButton question(const QString &text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Question, text, buttons, defaultButton);
}

QMessageBox::StandardButton warning(const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Warning, text, buttons, defaultButton);
}

QMessageBox::StandardButton critical(const QString &text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return showMessage(QMessageBox::Critical, text, buttons, defaultButton);
}

WaitCursor::WaitCursor(Qt::CursorShape shape)
{
    if (hasWidgets())
        QApplication::setOverrideCursor(QCursor(shape));
}

WaitCursor::~WaitCursor()
{
    if (hasWidgets())
        QApplication::restoreOverrideCursor();
}

WaitCursor &WaitCursor::operator=(const WaitCursor &)
{
    return *this;
}

BoolLocker::BoolLocker(bool &flag, bool value)
    : m_flag(&flag)
    , m_saved(flag)
{
    flag = value;
}

BoolLocker::~BoolLocker()
{
    *m_flag = m_saved;
}

void sleep(int ms)
{
    if (ms >= 0)
        sleepThread(ms);
}
