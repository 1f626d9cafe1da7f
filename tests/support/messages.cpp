/*
 * Tracks warnings and critical messages that no test announced. expect tells QTest to ignore a
 * message and queues a matching expectation; handler consumes the first expectation that matches
 * or records the text as unexpected; takeUnexpected hands over that record and drops leftover
 * expectations. Messages count only after install.
 */
#include "messages.h"

#include <QMutex>
#include <variant>

namespace TestMessages {

namespace {

using Expectation = std::pair<QtMsgType, std::variant<QString, QRegularExpression>>;

QMutex mutex;
QtMessageHandler previous = nullptr;
QList<Expectation> expected;
QStringList unexpected;

bool matches(const Expectation &e, QtMsgType type, const QString &text)
{
    if (e.first != type)
        return false;
    if (const auto *s = std::get_if<QString>(&e.second))
        return *s == text;
    return std::get<QRegularExpression>(e.second).match(text).hasMatch();
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        // The lists are shared across threads, since messages can be logged from any thread.
        QMutexLocker locker(&mutex);
        // One message consumes one expectation, so two identical messages need two expect calls.
        auto it = std::find_if(expected.begin(), expected.end(),
                               [&](const Expectation &e) { return matches(e, type, text); });
        if (it != expected.end())
            expected.erase(it);
        else
            unexpected.append(text);
    }
    // Chaining keeps QTest's own handling, including its ignoreMessage checks.
    if (previous)
        previous(type, context, text);
}

} // namespace

void install()
{
    QMutexLocker locker(&mutex);
    // Only the first call installs the handler; a second install would save handler itself as
    // previous and recurse.
    if (!previous)
        previous = qInstallMessageHandler(handler);
}

void expect(QtMsgType type, const char *message)
{
    QTest::ignoreMessage(type, message);
    QMutexLocker locker(&mutex);
    expected.append({ type, QString::fromUtf8(message) });
}

void expect(QtMsgType type, const QRegularExpression &pattern)
{
    QTest::ignoreMessage(type, pattern);
    QMutexLocker locker(&mutex);
    expected.append({ type, pattern });
}

QStringList takeUnexpected()
{
    QMutexLocker locker(&mutex);
    expected.clear();
    // The exchange leaves the list empty for the next test.
    return std::exchange(unexpected, {});
}

} // namespace TestMessages
