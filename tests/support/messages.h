#ifndef MESSAGES_H
#define MESSAGES_H

#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

// Qt 5 has no QTest::failOnWarning. Install() puts a handler in front of QtTest's own that
// records every warning or critical message nobody announced with expect(); cleanup() of
// the test checks with QVERIFY_NO_UNEXPECTED_MESSAGES().
namespace TestMessages {

void install();

// QTest::ignoreMessage() plus the announcement.
void expect(QtMsgType type, const char *message);
void expect(QtMsgType type, const QRegularExpression &pattern);

// The messages that arrived unannounced since the last call; clears the list and any
// announcement that did not arrive (QtTest reports those itself).
QStringList takeUnexpected();

} // namespace TestMessages

#define QVERIFY_NO_UNEXPECTED_MESSAGES()                                                           \
    do {                                                                                           \
        const QStringList unexpected_ = TestMessages::takeUnexpected();                            \
        QVERIFY2(unexpected_.isEmpty(),                                                            \
                 qPrintable(QStringLiteral("unexpected messages: ") + unexpected_.join(" | ")));   \
    } while (false)

#endif // MESSAGES_H
