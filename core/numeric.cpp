#include "labglobal.h"
#include "scriptengine_p.h"

namespace {

// The ratio's digits are any decimal digits of Unicode (full-width digits come from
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

// The first ratio in text: a number (an optional sign, digits, optionally a point and more
// digits), blanks, ':' or '/', blanks and a second number. This scanner gives exactly the
// matches of the pattern ([+-]?\d+(?:\.\d*)?)\s*[:/]\s*([+-]?\d+(?:\.\d*)?) under QRegExp,
// which Qt 6 no longer has: digits and blanks are QChar's, one UTF-16 unit at a time, as
// QRegExp's \d and \s took them (QRegularExpression fails on lone surrogates and reads
// surrogate pairs as one character). Every number can end only one way, so the leftmost
// match is the first start that succeeds. Nothing is kept between calls.
struct Ratio
{
    int start = -1;
    int end = -1;
    int denominator = -1;
    int denominatorEnd = -1;
};

// The end of the number that begins at i, or -1; *digitsEnd receives the end of its digits
// before the point.
int numberEnd(const QString &text, int i, int *digitsEnd)
{
    const int size = text.size();
    if (i < size && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    const int digits = i;
    while (i < size && text.at(i).isDigit())
        ++i;
    *digitsEnd = i;
    if (i == digits)
        return -1;
    if (i < size && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < size && text.at(i).isDigit())
            ++i;
    }
    return i;
}

int skipBlanks(const QString &text, int i)
{
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

Ratio findRatio(const QString &text)
{
    Ratio ratio;
    for (int start = 0; start < text.size(); ++start) {
        int digitsEnd = start;
        const int end = numberEnd(text, start, &digitsEnd);
        if (end < 0)
            continue;
        int i = skipBlanks(text, end);
        if (i < text.size() && (text.at(i) == QLatin1Char(':') || text.at(i) == QLatin1Char('/'))) {
            i = skipBlanks(text, i + 1);
            int unused = 0;
            const int denominatorEnd = numberEnd(text, i, &unused);
            if (denominatorEnd >= 0) {
                ratio.start = start;
                ratio.end = end;
                ratio.denominator = i;
                ratio.denominatorEnd = denominatorEnd;
                return ratio;
            }
        }
        // A later start inside the same digits ends the number at the same place and fails
        // the same way.
        start = qMax(start, digitsEnd - 1);
    }
    return ratio;
}

} // namespace

double fraction(const QString &text, bool *ok)
{
    const Ratio ratio = findRatio(text);
    const bool found = ratio.start >= 0;
    if (ok)
        *ok = found;
    if (!found)
        return 0.0;
    return toNumber(text.mid(ratio.start, ratio.end - ratio.start))
            / toNumber(text.mid(ratio.denominator, ratio.denominatorEnd - ratio.denominator));
}

QVariant eval(const QString &script)
{
    return evaluateScript(script);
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
