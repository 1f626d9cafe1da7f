/*
 * Checks that the message-box functions and the WaitCursor helper work in a program with only a
 * QCoreApplication, which QTEST_GUILESS_MAIN provides. Each box function must log its text once as
 * a warning and return NoButton, and the cursor must construct and copy-assign without raising any
 * message.
 */
#include "labglobal.h"
#include "messages.h"

#include <QtTest>

// Registers the button type and the function-pointer type so that the test data columns can carry
// them through QFETCH.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

using BoxFunction = QMessageBox::StandardButton (*)(const QString &, QMessageBox::StandardButtons,
                                                    QMessageBox::StandardButton);
Q_DECLARE_METATYPE(BoxFunction)

// A console program that links the library has no QApplication: the boxes fall back to the
// warning channel and the cursor helper does nothing.
class tst_ConsoleBox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestMessages::install(); }
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void boxes_data();
    void boxes();
    void waitCursor();
};

void tst_ConsoleBox::boxes_data()
{
    QTest::addColumn<BoxFunction>("function");

    QTest::newRow("information") << BoxFunction(information);
    QTest::newRow("warning") << BoxFunction(warning);
    QTest::newRow("critical") << BoxFunction(critical);
    QTest::newRow("question") << BoxFunction(question);
}

void tst_ConsoleBox::boxes()
{
    QFETCH(BoxFunction, function);

    // This guards the premise: with a GUI application present, a box could open instead of the
    // warning being logged.
    QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
    TestMessages::expect(QtWarningMsg, "错误的配置文件 profile.db\n第二行");
    QCOMPARE(function(QStringLiteral("错误的配置文件 profile.db\n第二行"),
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
             QMessageBox::NoButton);
}

void tst_ConsoleBox::waitCursor()
{
    const WaitCursor busy;
    WaitCursor arrow(Qt::ArrowCursor);
    arrow = busy;
    QVERIFY(!qobject_cast<QGuiApplication *>(QCoreApplication::instance()));
}

QTEST_GUILESS_MAIN(tst_ConsoleBox)
#include "tst_consolebox.moc"
