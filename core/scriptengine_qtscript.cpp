#include "scriptengine_p.h"

#include <QScriptEngine>
#include <QScriptValue>
#include <QScriptValueIterator>

namespace {

class QtScriptAdapter
{
public:
    using Value = QScriptValue;

    bool isFunction(const QScriptValue &value) const { return value.isFunction(); }

    // Own enumerable properties. QtScript also stamps a thrown value with where it was thrown,
    // as read-only properties that a script cannot set that way, and it takes the elements of
    // an arguments object for non-enumerable ones, which they are not.
    QStringList keys(const QScriptValue &value) const
    {
        const QString callee = QStringLiteral("callee");
        const bool arguments = (value.propertyFlags(callee) & QScriptValue::SkipInEnumeration)
                && value.property(callee).isFunction();
        static const QStringList stamped = { QStringLiteral("lineNumber"),
                                             QStringLiteral("fileName"),
                                             QStringLiteral("sourceId"),
                                             QStringLiteral("expressionBeginOffset"),
                                             QStringLiteral("expressionCaretOffset"),
                                             QStringLiteral("expressionEndOffset") };
        QStringList result;
        QScriptValueIterator it(value);
        while (it.hasNext()) {
            it.next();
            bool index = false;
            it.name().toUInt(&index);
            if ((it.flags() & QScriptValue::SkipInEnumeration) && !(arguments && index))
                continue;
            if (stamped.contains(it.name()) && (it.flags() & QScriptValue::ReadOnly))
                continue;
            result.append(it.name());
        }
        return result;
    }

    QString message(const QScriptValue &error) const
    {
        return error.property(QStringLiteral("message")).toString();
    }

    int lineNumber(const QScriptValue &error) const
    {
        return int(error.property(QStringLiteral("lineNumber")).toNumber());
    }

    // QtScript gives the empty pattern as it is; later engines as "(?:)", which a literal
    // cannot be written as otherwise.
    QString source(const QScriptValue &regExp) const
    {
        const QString source = regExp.property(QStringLiteral("source")).toString();
        return source.isEmpty() ? QStringLiteral("(?:)") : source;
    }
};

} // namespace

QVariant evaluateScript(const QString &script)
{
    QScriptEngine engine;
    const QtScriptAdapter adapter;
    const QScriptValue value = engine.evaluate(script, QString(), 1);
    return ScriptVariant<QtScriptAdapter>(adapter).convert(value, engine.hasUncaughtException());
}
