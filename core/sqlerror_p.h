#ifndef SQLERROR_P_H
#define SQLERROR_P_H

#include <QSqlError>

// The error of a statement with SQLite's primary result code, as the log has always shown it
// ("19" for any failed constraint). Qt 6's driver turns on SQLite's extended result codes
// (1811 for a constraint raised by a trigger, 2067 for a unique one); the primary code is the
// low byte of each.
inline QSqlError primaryError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    if (!ok || code <= 0xff)
        return error;
    return QSqlError(error.driverText(), error.databaseText(), error.type(),
                     QString::number(code & 0xff));
}

#endif // SQLERROR_P_H
