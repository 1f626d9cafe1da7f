/*
 * Reduces the extended SQLite result codes in Qt's errors to their primary code, the low byte, for
 * callers and for the log.
 */
#include "sqlerror_p.h"

#include <QByteArray>
#include <QtDebug>

int sqliteCode(const QSqlError &error)
{
    return error.nativeErrorCode().toInt() & 0xff;
}

QSqlError primaryError(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // An error whose code is no number or already primary is kept as it is; 2067 becomes 19.
    if (!ok || code <= 0xff)
        return error;
    return QSqlError(error.driverText(), error.databaseText(), error.type(),
                     QString::number(sqliteCode(error)));
}

void warnSqlError(const char *tag, int n, const QSqlError &error)
{
    const QByteArray id = QByteArray(tag) + '(' + QByteArray::number(n) + "):";
    qWarning() << id.constData() << primaryError(error);
}
