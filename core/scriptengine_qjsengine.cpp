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

    // The texts QtScript gives for an unknown name, for bad JSON and for an error made without
    // a message, which callers may test.
    QString message(const QJSValue &error) const
    {
        static const QRegularExpression notDefined(QStringLiteral("^(.*) is not defined$"));
        if (!error.hasOwnProperty(QStringLiteral("message")))
            return QStringLiteral("Unknown error");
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

    // A stack overflow is raised on entry to the function called once too often: Qt 6.4 gives
    // the line where that function begins, Qt 6.8 any number at all. QtScript gives the line
    // of the call, which is the line of the next frame of the error's stack ("f@:1" per line).
    int lineNumber(const QJSValue &error) const
    {
        if (error.errorType() == QJSValue::RangeError
            && error.property(QStringLiteral("message")).toString()
                    == QLatin1String("Maximum call stack size exceeded.")) {
            const QString caller = error.property(QStringLiteral("stack"))
                                           .toString()
                                           .section(QLatin1Char('\n'), 1, 1);
            bool ok = false;
            const int line = caller.section(QLatin1Char(':'), -1).toInt(&ok);
            if (ok)
                return line;
        }
        return error.property(QStringLiteral("lineNumber")).toInt();
    }

    // The engine writes every slash of the pattern escaped, also one that was escaped already
    // ("a\\/b" for /a\/b/): taking the added backslashes away gives the pattern as written.
    QString source(const QJSValue &regExp) const
    {
        return regExp.property(QStringLiteral("source"))
                .toString()
                .replace(QLatin1String("\\/"), QLatin1String("/"));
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
