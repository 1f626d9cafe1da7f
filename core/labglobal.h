#ifndef LABGLOBAL_H
#define LABGLOBAL_H

#include "core_global.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// An exported class without members or behaviour; applications link against it
// to make sure the library is loaded.
class CORE_EXPORT Core
{
public:
    Core();
    ~Core();
    Core &operator=(const Core &other);
};

// Numeric and text helpers.

// The value of the first ratio in text, such as "1/10" or "3:4" (a number, optional blanks,
// ':' or '/', optional blanks, a number); 0.0 when there is none. A zero denominator gives
// an infinity or NaN and still counts as success. *ok, when given, receives whether a ratio
// was found.
CORE_EXPORT double fraction(const QString &text, bool *ok = nullptr);

// The value of a script expression, evaluated in an engine of its own. A script that fails
// yields the engine's error value as a variant; nothing survives into the next call.
CORE_EXPORT QVariant eval(const QString &script);

// value rounded as QString::number(value, format, precision) writes it ('f', 'e' or 'g').
// No defaults, so that a one-argument call still means the C library's round.
CORE_EXPORT double round(double value, int precision, char format);

// The dilution ratios offered to the user, from "1/1" to "4/5"; each is read by fraction().
CORE_EXPORT QStringList dilutionList();

#endif // LABGLOBAL_H
