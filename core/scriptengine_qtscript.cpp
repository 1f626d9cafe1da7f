#include "scriptengine_p.h"

#include <QScriptEngine>
#include <QScriptValue>

namespace {

class QtScriptAdapter
{
public:
    using Value = QScriptValue;

    explicit QtScriptAdapter(QScriptEngine &engine)
        : m_keys(engine.globalObject()
                         .property(QStringLiteral("Object"))
                         .property(QStringLiteral("keys")))
    { }

    bool isFunction(const QScriptValue &value) const { return value.isFunction(); }

    // QtScript stamps a thrown value with where it was thrown, as read-only properties.
    QStringList keys(const QScriptValue &value) const
    {
        static const QStringList stamped = { QStringLiteral("lineNumber"),
                                             QStringLiteral("fileName"),
                                             QStringLiteral("sourceId"),
                                             QStringLiteral("expressionBeginOffset"),
                                             QStringLiteral("expressionCaretOffset"),
                                             QStringLiteral("expressionEndOffset") };
        QStringList result;
        const QScriptValue names = m_keys.call(QScriptValue(), QScriptValueList { value });
        const quint32 length = names.property(QStringLiteral("length")).toUInt32();
        for (quint32 i = 0; i < length; ++i) {
            const QString name = names.property(i).toString();
            if (!stamped.contains(name) || !(value.propertyFlags(name) & QScriptValue::ReadOnly))
                result.append(name);
        }
        return result;
    }

    QString message(const QScriptValue &error) const
    {
        return error.property(QStringLiteral("message")).toString();
    }

private:
    // QScriptValue::call() is not const.
    mutable QScriptValue m_keys;
};

} // namespace

QVariant evaluateScript(const QString &script)
{
    QScriptEngine engine;
    // Taken before the script runs, which may replace it.
    const QtScriptAdapter adapter(engine);
    const QScriptValue value = engine.evaluate(script, QString(), 1);
    return ScriptVariant<QtScriptAdapter>(adapter).convert(value, engine.hasUncaughtException());
}
