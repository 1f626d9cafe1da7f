/*
 * Each MessageBoxCloser polls every 5 ms for the application's active modal widget, records each
 * newly seen visible message box as a ShownBox, and answers it with the next queued button. A
 * process-wide message handler filters one platform warning. A count of live closers makes the
 * first closer install that handler and the last one restore the previous handler.
 */
#include "messageboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QPushButton>

namespace {

QtMessageHandler previousHandler = nullptr;
int closers = 0; // the filter is installed once, however many closers live

void dropPlatformNoise(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg
        && text == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    // Every other message goes on to the handler that was installed before.
    previousHandler(type, context, text);
}

} // namespace

MessageBoxCloser::MessageBoxCloser(QList<QMessageBox::StandardButton> answers)
    : m_answers(std::move(answers))
{
    if (closers++ == 0)
        previousHandler = qInstallMessageHandler(dropPlatformNoise);
    m_timer.setInterval(5);
    connect(&m_timer, &QTimer::timeout, this, &MessageBoxCloser::poll);
    m_timer.start();
}

MessageBoxCloser::~MessageBoxCloser()
{
    if (--closers == 0)
        qInstallMessageHandler(previousHandler);
}

QStringList MessageBoxCloser::texts() const
{
    QStringList result;
    for (const ShownBox &box : m_boxes)
        result.append(box.text);
    return result;
}

void MessageBoxCloser::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // m_closed holds the boxes already answered, so a box still visible after its click is neither
    // recorded nor answered again.
    if (!box || !box->isVisible() || m_closed.contains(box))
        return;

    ShownBox shown;
    shown.text = box->text();
    shown.title = box->windowTitle();
    shown.icon = box->icon();
    shown.buttons = box->standardButtons();
    if (QPushButton *button = box->defaultButton())
        shown.defaultButton = box->standardButton(button);
    shown.parent = box->parentWidget();
    shown.hasParent = box->parentWidget() != nullptr;
    // Only the top of the override-cursor stack is seen; with no override cursor, cursorShape
    // stays -1.
    if (const QCursor *cursor = QApplication::overrideCursor())
        shown.cursorShape = cursor->shape();
    m_boxes.append(shown);
    m_closed.append(box);

    // When the box lacks the queued button, done(NoButton) closes it anyway so the test cannot
    // hang: a queued Yes sent to an Ok-only box closes it with NoButton.
    const QMessageBox::StandardButton answer =
            m_answers.isEmpty() ? QMessageBox::Ok : m_answers.takeFirst();
    if (QAbstractButton *button = box->button(answer))
        button->click();
    else
        box->done(QMessageBox::NoButton);
}
