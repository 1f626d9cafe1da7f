#include "labglobal.h"

#include <QRegExp>
#include <QScriptEngine>
#include <QScriptValue>

namespace {

// The pattern's digits are any decimal digits of Unicode (full-width digits come from
// Chinese input methods); toDouble() reads ASCII only, so the others count by their value.
double toNumber(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() >= 0x80) {
            const int digit = c.digitValue();
            if (digit >= 0)
                c = QLatin1Char(char('0' + digit));
        }
    }
    return text.toDouble();
}

} // namespace

double fraction(const QString &text, bool *ok)
{
    // QRegExp, not QRegularExpression: PCRE differs on lone surrogates (no match at all),
    // on digits outside the BMP and on U+180E. Matching keeps its captures in the object,
    // so each thread gets its own copy; the compiled engine is shared underneath.
    thread_local QRegExp pattern(
            QStringLiteral("([+-]?\\d+(?:\\.\\d*)?)\\s*[:/]\\s*([+-]?\\d+(?:\\.\\d*)?)"));

    const bool found = pattern.indexIn(text) >= 0;
    if (ok)
        *ok = found;
    if (!found)
        return 0.0;
    return toNumber(pattern.cap(1)) / toNumber(pattern.cap(2));
}

QVariant eval(const QString &script)
{
    QScriptEngine engine;
    return engine.evaluate(script, QString(), 1).toVariant();
}

double round(double value, int precision, char format)
{
    // The exact decimal form of a double has at most 1074 digits after the point (the
    // smallest subnormal is 2^-1074) and fewer significant ones, so more digits show nothing
    // new; the formatter would try to build them all and fail.
    const int mostDigits = 1074;
    return QString::number(value, format, qMin(precision, mostDigits)).toDouble();
}

QStringList dilutionList()
{
    return { QStringLiteral("1/1"),   QStringLiteral("1/2"),   QStringLiteral("1/4"),
             QStringLiteral("1/5"),   QStringLiteral("1/8"),   QStringLiteral("1/10"),
             QStringLiteral("1/16"),  QStringLiteral("1/20"),  QStringLiteral("1/30"),
             QStringLiteral("1/40"),  QStringLiteral("1/50"),  QStringLiteral("1/80"),
             QStringLiteral("1/100"), QStringLiteral("1/160"), QStringLiteral("1/320"),
             QStringLiteral("2/5"),   QStringLiteral("3/4"),   QStringLiteral("3/5"),
             QStringLiteral("4/5") };
}
