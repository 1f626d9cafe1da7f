#ifndef SCRIPTENGINE_P_H
#define SCRIPTENGINE_P_H

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <climits>
#include <cmath>
#include <utility>

// The script engine under eval(). Each build links one implementation of evaluateScript():
// scriptengine_qtscript.cpp (QtScript, Qt 5) or scriptengine_qjsengine.cpp (QJSEngine, Qt 6).
// Both hand their engine's value to ScriptVariant, so that callers get the same variant from
// either engine.
QVariant evaluateScript(const QString &script);

// Converts an engine's script value to the variant eval() returns. Adapter gives the engine's
// value type and what the engines spell differently:
//   using Value = ...;
//   bool isFunction(const Value &) const;
//   QStringList keys(const Value &) const;  own enumerable keys, without those an engine adds
//                                           to a thrown value
//   QString message(const Value &error) const;  in QtScript's words where the engines differ
//   int lineNumber(const Value &error) const;   the line a thrown error was raised on
//   QString source(const Value &regExp) const;  the pattern as QtScript gives it, with the
//                                               slashes as written and "(?:)" when empty
//
// The variant: undefined and null are invalid; booleans are bool; numbers are int when
// integral and within int (negative zero too), otherwise double; strings are QString; dates
// QDateTime; regular expressions QRegularExpression; functions and values without a variant
// form (symbols) are invalid; arrays are QVariantList and other objects a QVariantMap of their
// own enumerable properties, where an object met again inside itself becomes an empty list or
// map. An error is a QVariantMap with "name" and "message" ("Parse error" for every script that
// does not compile) and, when it was thrown, "lineNumber" and "fileName" (always empty).
template<typename Adapter>
class ScriptVariant
{
public:
    using Value = typename Adapter::Value;

    explicit ScriptVariant(const Adapter &adapter)
        : m_adapter(adapter)
    { }

    QVariant convert(const Value &value, bool thrown = false)
    {
        if (value.isUndefined() || value.isNull())
            return QVariant();
        if (value.isBool())
            return value.toBool();
        if (value.isNumber())
            return number(value.toNumber());
        if (value.isString())
            return value.toString();
        if (value.isDate())
            return value.toDateTime();
        // Before functions: QtScript's regular expressions can be called.
        if (value.isRegExp())
            return regularExpression(value);
        if (!value.isObject() || m_adapter.isFunction(value))
            return QVariant();
        if (value.isError())
            return error(value, thrown);
        for (const Value &outer : std::as_const(m_path)) {
            if (outer.strictlyEquals(value))
                return value.isArray() ? QVariant(QVariantList()) : QVariant(QVariantMap());
        }
        m_path.append(value);
        const QVariant result = value.isArray() ? QVariant(list(value)) : QVariant(map(value));
        m_path.removeLast();
        return result;
    }

private:
    static QVariant number(double value)
    {
        if (value >= INT_MIN && value <= INT_MAX && value == std::trunc(value))
            return int(value);
        return value;
    }

    QVariant regularExpression(const Value &value) const
    {
        QRegularExpression::PatternOptions options;
        if (value.property(QStringLiteral("ignoreCase")).toBool())
            options |= QRegularExpression::CaseInsensitiveOption;
        if (value.property(QStringLiteral("multiline")).toBool())
            options |= QRegularExpression::MultilineOption;
        return QRegularExpression(m_adapter.source(value), options);
    }

    QVariantList list(const Value &value)
    {
        QVariantList result;
        const auto length = quint32(value.property(QStringLiteral("length")).toNumber());
        for (quint32 i = 0; i < length; ++i)
            result.append(convert(value.property(i)));
        return result;
    }

    QVariantMap map(const Value &value)
    {
        QVariantMap result;
        const QStringList keys = m_adapter.keys(value);
        for (const QString &key : keys)
            result.insert(key, convert(value.property(key)));
        return result;
    }

    QVariantMap error(const Value &value, bool thrown)
    {
        QVariantMap result = map(value);
        result.remove(QStringLiteral("lineNumber"));
        result.remove(QStringLiteral("fileName"));
        const QString name = value.property(QStringLiteral("name")).toString();
        QString message = m_adapter.message(value);
        if (name == QLatin1String("SyntaxError") && !isRunTimeSyntaxError(message))
            message = QStringLiteral("Parse error");
        result.insert(QStringLiteral("name"), name);
        result.insert(QStringLiteral("message"), message);
        if (thrown) {
            result.insert(QStringLiteral("lineNumber"), m_adapter.lineNumber(value));
            result.insert(QStringLiteral("fileName"), QString());
        }
        return result;
    }

    // A SyntaxError that comes from running the script rather than from compiling it.
    static bool isRunTimeSyntaxError(const QString &message)
    {
        return message == QLatin1String("Unable to parse JSON string")
                || message.startsWith(QLatin1String("Invalid regular expression"));
    }

    const Adapter &m_adapter;
    QList<Value> m_path;
};

#endif // SCRIPTENGINE_P_H
