#ifndef MESSAGEBOXES_H
#define MESSAGEBOXES_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

// What a modal message box showed, seen while it was up.
struct ShownBox
{
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QPointer<QWidget> parent;
    bool hasParent = false;
    int cursorShape = -1; // shape of the top override cursor, -1 when there is none
};

// Closes every modal message box that comes up while it lives, answering with the next button
// of its queue (Ok once the queue is empty), and records what each box showed. While it lives
// it also drops the offscreen platform's "does not support propagateSizeHints()" line, which
// every fixed-size box causes and which says nothing about the code under test.
class MessageBoxCloser : public QObject
{
public:
    explicit MessageBoxCloser(QList<QMessageBox::StandardButton> answers = {});
    ~MessageBoxCloser() override;

    const QList<ShownBox> &boxes() const { return m_boxes; }
    QStringList texts() const;

private:
    void poll();

    QTimer m_timer;
    QList<QMessageBox::StandardButton> m_answers;
    QList<ShownBox> m_boxes;
    QList<QPointer<QMessageBox>> m_closed;
};

#endif // MESSAGEBOXES_H
