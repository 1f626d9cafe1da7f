/*
 * Exercises the message-box helpers information, warning, critical and question, the WaitCursor
 * and BoolLocker scope guards, and sleep, as a Qt Test case. Each message-box test creates a
 * MessageBoxCloser, calls one helper and then inspects the ShownBox it recorded: text, title,
 * icon, buttons, parent, cursor shape and default button. cleanup runs after every test function
 * and requires that no unexpected messages were logged, no override cursor is left and no
 * top-level widget survives, so each test must destroy everything it creates before returning. The
 * sleep tests check only a lower bound on elapsed time and, on Unix, that signals do not cut the
 * pause short.
 */
#include "labglobal.h"
#include "messageboxes.h"
#include "messages.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QtTest>

// sleepSurvivesSignals interrupts the pause with POSIX signals, which Windows has not.
#ifdef Q_OS_UNIX
#include <csignal>
#include <pthread.h>
#endif

// QTest data columns are stored as QVariant, so every enum and the function-pointer type read back
// with QFETCH must be declared as a metatype.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(QMessageBox::Icon)

using BoxFunction = QMessageBox::StandardButton (*)(const QString &, QMessageBox::StandardButtons,
                                                    QMessageBox::StandardButton);
// BoxFunction matches the signature shared by the four helpers, so icons can run once per helper
// from one data table.
Q_DECLARE_METATYPE(BoxFunction)

// The message boxes, the cursor and flag helpers and sleep, on the offscreen platform.
class tst_LabGlobal : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. The non-ASCII application name lets the title checks show that
    // the box title is the application name, carried through intact.
    void initTestCase();
    // Runs after every test function and after every data row.
    void cleanup();

    void icons_data();
    void icons();
    void noActiveWindow();
    void activeWindowParent();
    void modalDialogParent();
    void arrowOverBusyCursor();
    void defaultButton_data();
    void defaultButton();
    void questionResult_data();
    void questionResult();
    void waitCursorStacks();
    void boolLocker_data();
    void boolLocker();
    void nestedBoolLockers();
    void sleepCounts_data();
    void sleepCounts();
#ifdef Q_OS_UNIX
    void sleepSurvivesSignals();
#endif
};

void tst_LabGlobal::initTestCase()
{
    // This must run before any test so that the check in cleanup sees every message logged.
    TestMessages::install();
    QCoreApplication::setApplicationName(QStringLiteral("分析仪"));
}

void tst_LabGlobal::cleanup()
{
    QVERIFY_NO_UNEXPECTED_MESSAGES();
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // Windows created on the stack are gone by now, so any widget left here is a box or dialog
    // that outlived its test.
    QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

void tst_LabGlobal::icons_data()
{
    QTest::addColumn<BoxFunction>("function");
    QTest::addColumn<QMessageBox::Icon>("icon");

    QTest::newRow("information") << BoxFunction(information) << QMessageBox::Information;
    QTest::newRow("warning") << BoxFunction(warning) << QMessageBox::Warning;
    QTest::newRow("critical") << BoxFunction(critical) << QMessageBox::Critical;
    QTest::newRow("question") << BoxFunction(question) << QMessageBox::Question;
}

void tst_LabGlobal::icons()
{
    QFETCH(BoxFunction, function);
    QFETCH(QMessageBox::Icon, icon);

    // The closer records each box shown while it lives. With no answers given, the test expects Ok
    // back.
    MessageBoxCloser closer;
    // A line break, non-ASCII text and a literal %1 check that the text reaches the box unchanged.
    const QString text = QStringLiteral("第一行\n第二行 %1");
    QCOMPARE(function(text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton),
             QMessageBox::Ok);
    QCOMPARE(closer.boxes().size(), 1);
    const ShownBox &box = closer.boxes().first();
    QCOMPARE(box.text, text);
    QCOMPARE(box.title, QStringLiteral("分析仪"));
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
}

void tst_LabGlobal::noActiveWindow()
{
    // This is a precondition. It holds only because cleanup has already proved that no earlier
    // window survives.
    QCOMPARE(QApplication::activeWindow(), nullptr);
    MessageBoxCloser closer;
    QCOMPARE(warning(QStringLiteral("no window"), QMessageBox::Ok, QMessageBox::NoButton),
             QMessageBox::Ok);
    QCOMPARE(closer.boxes().size(), 1);
    QVERIFY(!closer.boxes().first().hasParent);
    QCOMPARE(closer.boxes().first().title, QStringLiteral("分析仪"));
}

void tst_LabGlobal::activeWindowParent()
{
    QWidget window;
    // Focus goes to the child, yet the expected parent is the top-level window that holds it.
    auto *child = new QWidget(&window);
    window.show();
    window.activateWindow();
    // Activation is asynchronous, so without this wait activeWindow could still be null when the
    // helper runs.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    child->setFocus();

    MessageBoxCloser closer;
    warning(QStringLiteral("over the window"), QMessageBox::Ok, QMessageBox::NoButton);
    QCOMPARE(closer.boxes().size(), 1);
    QCOMPARE(closer.boxes().first().parent.data(), &window);
}

void tst_LabGlobal::modalDialogParent()
{
    QWidget window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // A modal dialog over the active window must win as the parent.
    QDialog dialog(&window);
    dialog.setModal(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(QApplication::activeModalWidget(), &dialog);

    MessageBoxCloser closer;
    warning(QStringLiteral("over the dialog"), QMessageBox::Ok, QMessageBox::NoButton);
    QCOMPARE(closer.boxes().size(), 1);
    QCOMPARE(closer.boxes().first().parent.data(), &dialog);
}

void tst_LabGlobal::arrowOverBusyCursor()
{
    {
        // WaitCursor pushes a wait override cursor for the length of its scope.
        const WaitCursor busy;
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        MessageBoxCloser closer;
        critical(QStringLiteral("busy"), QMessageBox::Ok, QMessageBox::NoButton);
        QCOMPARE(closer.boxes().size(), 1);
        QCOMPARE(closer.boxes().first().cursorShape, int(Qt::ArrowCursor));
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // With no override cursor active, the box still reports an arrow cursor.
    MessageBoxCloser closer;
    information(QStringLiteral("idle"), QMessageBox::Ok, QMessageBox::NoButton);
    QCOMPARE(closer.boxes().first().cursorShape, int(Qt::ArrowCursor));
}

void tst_LabGlobal::defaultButton_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("defaultButton");

    QTest::newRow("no-button") << QMessageBox::NoButton;
    QTest::newRow("yes") << QMessageBox::Yes;
    QTest::newRow("no") << QMessageBox::No;
}

void tst_LabGlobal::defaultButton()
{
    QFETCH(QMessageBox::StandardButton, defaultButton);

    // The closer answers Yes, so the box closes whatever the default. Only the recorded default is
    // checked, including NoButton.
    MessageBoxCloser closer({ QMessageBox::Yes });
    question(QStringLiteral("default?"), QMessageBox::Yes | QMessageBox::No, defaultButton);
    QCOMPARE(closer.boxes().size(), 1);
    QCOMPARE(closer.boxes().first().defaultButton, defaultButton);
}

void tst_LabGlobal::questionResult_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");

    QTest::newRow("yes") << QMessageBox::Yes;
    QTest::newRow("no") << QMessageBox::No;
}

void tst_LabGlobal::questionResult()
{
    QFETCH(QMessageBox::StandardButton, answer);

    // The default is always Yes, so the "no" row shows that the result is the clicked button, not
    // the default.
    MessageBoxCloser closer({ answer });
    QCOMPARE(
            question(QStringLiteral("sure?"), QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
            answer);
    QCOMPARE(closer.boxes().first().icon, QMessageBox::Question);
}

void tst_LabGlobal::waitCursorStacks()
{
    {
        const WaitCursor busy;
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        {
            WaitCursor cross(Qt::CrossCursor);
            // Assigning from another WaitCursor must neither change the shape nor add an extra
            // restore when the scope ends.
            cross = busy; // assignment changes nothing
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
        }
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void tst_LabGlobal::boolLocker_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("value");
    QTest::addColumn<bool>("writtenInside");

    // writtenInside overwrites the flag inside the scope. In every row the flag must still return
    // to before, even when value equals before.
    QTest::newRow("false-to-true") << false << true << true;
    QTest::newRow("false-to-true-overwritten") << false << true << false;
    QTest::newRow("true-to-false") << true << false << true;
    QTest::newRow("true-to-true") << true << true << false;
}

void tst_LabGlobal::boolLocker()
{
    QFETCH(bool, before);
    QFETCH(bool, value);
    QFETCH(bool, writtenInside);

    bool flag = before;
    {
        // BoolLocker sets flag to value for its lifetime, then restores the value the flag held
        // when the locker was built.
        const BoolLocker locker(flag, value);
        QCOMPARE(flag, value);
        flag = writtenInside;
    }
    QCOMPARE(flag, before);
}

void tst_LabGlobal::nestedBoolLockers()
{
    bool flag = false;
    {
        // Lockers unwind in reverse order, each restoring what it saw: false to true to false,
        // then back through true to false.
        const BoolLocker outer(flag, true);
        {
            const BoolLocker inner(flag, false);
            QCOMPARE(flag, false);
        }
        QCOMPARE(flag, true);
    }
    QCOMPARE(flag, false);
}

void tst_LabGlobal::sleepCounts_data()
{
    QTest::addColumn<int>("ms");

    // Negative inputs, down to the most negative int, must return. qMax then lowers the required
    // wait to 0.
    QTest::newRow("negative") << -1;
    QTest::newRow("most-negative") << std::numeric_limits<int>::min();
    QTest::newRow("zero") << 0;
    QTest::newRow("twenty") << 20;
    // This row checks that a pause longer than one second still lasts at least 1010 ms.
    QTest::newRow("over-a-second") << 1010;
}

void tst_LabGlobal::sleepCounts()
{
    QFETCH(int, ms);

    QElapsedTimer timer;
    timer.start();
    sleep(ms);
    // Only the lower bound is certain on a shared machine.
    QVERIFY(timer.elapsed() >= qMax(ms, 0));
}

#ifdef Q_OS_UNIX
namespace {
// The handler does nothing. Installing any handler replaces SIGUSR1's default action, which would
// terminate the process.
void ignoreSignal(int) { }
} // namespace

void tst_LabGlobal::sleepSurvivesSignals()
{
    // Zeroed flags leave out SA_RESTART, so each signal interrupts the blocking wait inside sleep.
    struct sigaction action = {};
    action.sa_handler = ignoreSignal;
    struct sigaction previous = {};
    QCOMPARE(sigaction(SIGUSR1, &action, &previous), 0);

    // A second thread interrupts the pause a few times; it must still last its full length.
    const pthread_t self = pthread_self();
    // The flag is atomic because the interrupter reads it while the main thread writes it.
    std::atomic<bool> done { false };
    QThread *interrupter = QThread::create([&] {
        while (!done) {
            // pthread_kill targets the main thread, which is blocked in sleep. At 10 ms intervals
            // it interrupts a 100 ms pause about ten times.
            pthread_kill(self, SIGUSR1);
            QThread::msleep(10);
        }
    });
    interrupter->start();
    QElapsedTimer timer;
    timer.start();
    sleep(100);
    // Elapsed time is read before the interrupter stops, so thread shutdown is not counted.
    const qint64 elapsed = timer.elapsed();
    done = true;
    // The thread must finish before the old action is restored, or a late SIGUSR1 could hit the
    // default action.
    interrupter->wait();
    delete interrupter;
    sigaction(SIGUSR1, &previous, nullptr);
    QVERIFY2(elapsed >= 100, qPrintable(QString::number(elapsed)));
}
#endif

// Builds the application object and runs the private slots in declaration order, with each _data
// slot supplying rows to its test.
QTEST_MAIN(tst_LabGlobal)
#include "tst_labglobal.moc"
