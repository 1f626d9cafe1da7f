#include "scriptengine_p.h"

#include <QJSEngine>
#include <QJSValue>
#include <QRegularExpression>

namespace {

class QJSEngineAdapter
{
public:
    using Value = QJSValue;

    explicit QJSEngineAdapter(QJSEngine &engine)
        : m_keys(engine.globalObject()
                         .property(QStringLiteral("Object"))
                         .property(QStringLiteral("keys")))
    { }

    bool isFunction(const QJSValue &value) const { return value.isCallable(); }

    QStringList keys(const QJSValue &value) const
    {
        QStringList result;
        const QJSValue names = m_keys.call(QJSValueList { value });
        const quint32 length = names.property(QStringLiteral("length")).toUInt();
        for (quint32 i = 0; i < length; ++i)
            result.append(names.property(i).toString());
        return result;
    }

    // The texts QtScript gives for an unknown name and for bad JSON, which callers may test.
    QString message(const QJSValue &error) const
    {
        static const QRegularExpression notDefined(QStringLiteral("^(.*) is not defined$"));
        const QString text = error.property(QStringLiteral("message")).toString();
        if (error.errorType() == QJSValue::ReferenceError) {
            const QRegularExpressionMatch match = notDefined.match(text);
            if (match.hasMatch())
                return QStringLiteral("Can't find variable: ") + match.captured(1);
        }
        if (text == QLatin1String("JSON.parse: Parse error"))
            return QStringLiteral("Unable to parse JSON string");
        return text;
    }

private:
    QJSValue m_keys;
};

} // namespace

QVariant evaluateScript(const QString &script)
{
    QJSEngine engine;
    // Taken before the script runs, which may replace it.
    const QJSEngineAdapter adapter(engine);
    // The stack trace is filled exactly when the script threw.
    QStringList stackTrace;
    const QJSValue value = engine.evaluate(script, QString(), 1, &stackTrace);
    return ScriptVariant<QJSEngineAdapter>(adapter).convert(value, !stackTrace.isEmpty());
}
